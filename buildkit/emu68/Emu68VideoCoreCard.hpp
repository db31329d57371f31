#pragma once

#include <filesystem>
#include <string>

#include "buildkit/model/BuildEnvironment.hpp"
#include "buildkit/nativecore/NativeBuildEngine.hpp"

namespace BuildKit::Emu68Boot {

// The VideoCore.card published with one Emu68 release, through the download cache, checked: it
// must be an Amiga load file of at least 1000 bytes. Throws NativeBuildEngineError::buildFailed
// with the missing-card or broken-card message.
std::filesystem::path obtainVideoCoreCard(const std::string& tag, const BuildDownloadPolicy& policy,
                                          const BuildLog& log);

// True when the host file begins with the Amiga load-file (hunk header) magic 0x000003F3.
bool isAmigaLoadFile(const std::filesystem::path& file);

} // namespace BuildKit::Emu68Boot
