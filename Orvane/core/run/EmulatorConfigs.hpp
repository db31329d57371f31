#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "buildkit/model/BuildSettings.hpp"
#include "buildkit/model/HardwareCatalogues.hpp"

namespace Orvane {

// The companion emulator configurations of an emulator image: "NAME.uae" for WinUAE and Amiberry
// and "NAME.fs-uae" for FS-UAE beside the image (BuildOwnFiles names them), both an A1200 (AGA)
// with the chosen processor, 2 MB chip, 8 MB fast and 256 MB Zorro III memory, bsdsocket
// emulation, optionally a 32 MB uaegfx board, and the image as DH0:. ScummVM needs at least a
// 68040-class processor, so a 68020 or 68030 becomes a 68060 when it is included. The Kickstart the
// build was given goes into both; without one, the user is told to set it.
struct EmulatorConfigs {
    // For the build to write beside the image and put in place with it (BuildSettings::
    // companionFiles): a build that cannot write them fails, keeping the earlier image and files.
    std::vector<BuildKit::CompanionFile> files;
    // The log lines once they are in place; without files, the one warning line that says why.
    std::vector<std::string> lines;
};

// `imagePath` is the image as the files name it (the output as the user named it); `imageFile`
// the file it names, beside which they lie and after which they are named.
EmulatorConfigs emulatorConfigs(BuildKit::EmulatorProfile profile, const std::string& imagePath,
                                const std::filesystem::path& imageFile, bool rtgBoard, bool scummVM,
                                BuildKit::EmulatorCPU processor, const std::string& kickstartPath = {});

// The two texts.
std::string uaeConfigText(BuildKit::EmulatorProfile profile, const std::string& imagePath, bool rtgBoard,
                          BuildKit::EmulatorCPU processor, const std::string& kickstartPath = {});
std::string fsUaeConfigText(const std::string& imagePath, bool rtgBoard, BuildKit::EmulatorCPU processor,
                            const std::string& kickstartPath = {});

} // namespace Orvane
