#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "buildkit/model/BootMenuPlan.hpp"
#include "buildkit/nativecore/BootMenuInstaller.hpp"
#include "buildkit/nativecore/NativeBuildEngine.hpp"
#include "diskkit/device/ByteFields.hpp"

// The boot menu partition written onto a laid-out card: Kestrand and its preferences tool with
// their icons, the AmigaOS commands the menu and its rescue shell need, the scripts, Kestrand's
// configuration and the Emu68 profiles; then every system of the menu made to come back to it,
// and the card's volumes given their disk icons.
namespace BuildKit::NativeBuildCore {

// Where the menu program and its preferences tool sit in the assets folder. A user's copy under
// "UserFiles/" at the same relative path comes first: updates of the assets never replace it.
inline constexpr const char* kestrandAsset = "AmigaFiles/Kestrand/Kestrand";
inline constexpr const char* bootMenuPrefsAsset = "AmigaFiles/Kestrand/BootMenuPrefs";
// Neither Amiga program is anywhere near this; a larger file is not taken.
inline constexpr int64_t maxMenuProgramBytes = 4 * 1024 * 1024;

struct MenuPrograms {
    DiskKit::Bytes kestrand;
    DiskKit::Bytes prefs;
};

// Both programs read from the assets; NativeBuildEngineError::layoutError naming the missing (or
// empty, or oversized) file's place in the assets folder.
MenuPrograms readMenuPrograms(const std::filesystem::path& assetsRoot);

// What installBootMenu and the menu's Emu68 and Kickstart installations write, for the room check
// before a build: the menu's programs, icons, scripts and configuration, the commands and libraries
// it takes from the ADFs, each system's edits (its graphics card, the fuller Roadshow), and on a
// card each system's Kickstart file and room for the Emu68 kernels the menu adds (as large as the
// card's own each).
void plannedBootMenu(const BootMenuPlan& plan, const BuildSettings& settings, BuildWrites& writes);

// Why the menu of `plan` cannot be installed with these assets: a missing program or a plan over
// the menu's limits. The engines ask before they write anything.
std::optional<std::string> bootMenuInstallProblem(const BootMenuPlan& plan,
                                                  const std::filesystem::path& assetsRoot);

// Writes the menu onto the image's "BOOTMENU" partition, then adjusts the plan's systems and
// gives the card's volumes their icons. The programs and the plan's limits are checked before the
// image is opened; a later failure leaves what was written before it.
void installBootMenu(const BootMenuPlan& plan, const std::filesystem::path& image,
                     const BootMenuInstaller::InstallRequest& request, const BuildLog& log);

} // namespace BuildKit::NativeBuildCore
