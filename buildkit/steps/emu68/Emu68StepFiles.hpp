#pragma once

#include <filesystem>
#include <string>

#include "buildkit/engine/FullBuildContext.hpp"

namespace BuildKit::Emu68StepFiles {

// Puts a host file onto the system partition at `amigaPath` (its folder made first), replacing a
// file there; UAE metadata is not applied. Errors are thrown on.
void install(FullBuildContext& context, const std::filesystem::path& host, const std::string& amigaPath);

// A new host path in the build's staging folder: prefix, UUID, suffix.
std::filesystem::path stageFile(const FullBuildContext& context, const std::string& prefix,
                                const std::string& suffix = "");

// The second-to-last path component of a release download address (its tag), when that is a
// plain release word; "latest" for an address with fewer components; nothing for any other.
std::optional<std::string> versionFromDownloadURL(const std::string& url);

} // namespace BuildKit::Emu68StepFiles
