#pragma once

#include <filesystem>
#include <string>

#include "buildkit/model/BuildSettings.hpp"
#include "buildkit/model/Emu68Types.hpp"
#include "buildkit/nativecore/NativeBuildEngine.hpp"

namespace BuildKit::Emu68Boot {

// The board from the settings' text: "pistorm16" and "classic" as named, anything else 32-lite.
PiStormBoard boardFromSettings(const std::string& pistormBoard);

// The storage-overlay block of config.txt for a board (no final line break).
std::string configTxt(PiStormBoard board);
// The HDMI lines from the screen settings (no final line break).
std::string videoModeLines(const BuildSettings& settings);
// The whole config.txt of a 1.1 bundle, as generated into the staging folder.
std::string v11ConfigText(const BuildSettings& settings, const std::filesystem::path& stageDir);
void writeV11ConfigTxt(const BuildSettings& settings, const std::filesystem::path& stageDir);

// The kernel argument line of cmdline.txt, or nothing for a 1.1 PiStorm32-lite (which uses
// Emu68's built-in defaults).
std::optional<std::string> cmdlineText(const BuildSettings& settings, Emu68Format format,
                                       const std::string& extraArguments);
// Writes cmdline.txt, cmdlineBAK.txt and cmdline-classic.txt (one line, the same in all three)
// onto the FAT boot partition of `image`, through host copies in `workDir`.
void writeCmdline(const std::filesystem::path& image, const BuildSettings& settings,
                  const std::filesystem::path& workDir, Emu68Format format, const std::string& extraArguments,
                  const BuildLog& log);

} // namespace BuildKit::Emu68Boot
