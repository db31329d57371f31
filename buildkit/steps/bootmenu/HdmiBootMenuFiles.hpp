#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "buildkit/model/BootMenuPlan.hpp"
#include "buildkit/model/BuildSettings.hpp"
#include "buildkit/nativecore/BootMenuInstaller.hpp"
#include "buildkit/nativecore/NativeBuildEngine.hpp"
#include "diskkit/device/ByteFields.hpp"

namespace BuildKit::NativeBuildCore {

// The files that show the boot menu on the Raspberry Pi's HDMI output, for the BootMenu volume,
// in this order: rtg.library and emulation.library of the user's (or the shareware) Picasso96,
// its monitor as Devs/Monitors/VideoCore with a VideoCore icon, the VideoCore card driver of the
// card's Emu68 release (or of Emu68-tools), the Picasso96 settings of the assets, icon.library and
// iffparse.library from the ADFs or a system on the menu. Reads the card only; writes nothing on
// it. Work happens in a folder inside `stageDir` that is gone when the call returns. A missing
// piece is NativeBuildEngineError::buildFailed naming it.
std::vector<BootMenuFile> hdmiBootMenuFiles(const BuildSettings& settings, const BootMenuPlan& plan,
                                            const std::filesystem::path& imageURL,
                                            const std::optional<std::string>& emu68ReleaseTag,
                                            bool emu68BundleIsV2, const std::filesystem::path& stageDir,
                                            const BuildLog& log);

// A file or folder below `folder` by a relative path, each component matched without regard to
// case where the exact name is not there.
std::optional<std::filesystem::path> resolveCaseInsensitive(const std::string& relativePath,
                                                            const std::filesystem::path& folder);
// The Picasso96 monitor icon made a VideoCore one: the tool types of the assets' table with
// BOARDTYPE=VideoCore first.
DiskKit::Bytes videoCoreMonitorIcon(const std::filesystem::path& source,
                                    const std::filesystem::path& assetsRoot,
                                    const std::filesystem::path& workDir);

} // namespace BuildKit::NativeBuildCore
