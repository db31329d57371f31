#pragma once

#include <string>
#include <vector>

#include "buildkit/model/HardwareCatalogues.hpp"

namespace Orvane {

// Writes the companion emulator configurations beside an emulator image: "NAME.uae" for WinUAE and
// Amiberry and "NAME.fs-uae" for FS-UAE, both an A1200 (AGA) with the chosen processor, 2 MB chip,
// 8 MB fast and 256 MB Zorro III memory, bsdsocket emulation, optionally a 32 MB uaegfx board, and
// the image as DH0:. Never fails the build: returns the log lines that report the outcome, a
// single warning line when a file cannot be written. ScummVM needs at least a 68040-class
// processor, so a 68020 or 68030 becomes a 68060 when it is included. The Kickstart the build was
// given goes into both; without one, the user is told to set it.
std::vector<std::string> writeEmulatorConfigs(BuildKit::EmulatorProfile profile, const std::string& imagePath,
                                              bool rtgBoard, bool scummVM, BuildKit::EmulatorCPU processor,
                                              const std::string& kickstartPath = {});

// The two texts, for the writer above.
std::string uaeConfigText(BuildKit::EmulatorProfile profile, const std::string& imagePath, bool rtgBoard,
                          BuildKit::EmulatorCPU processor, const std::string& kickstartPath = {});
std::string fsUaeConfigText(const std::string& imagePath, bool rtgBoard, BuildKit::EmulatorCPU processor,
                            const std::string& kickstartPath = {});

} // namespace Orvane
