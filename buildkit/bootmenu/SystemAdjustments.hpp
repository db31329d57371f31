#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "buildkit/model/BootMenuPlan.hpp"
#include "buildkit/nativecore/BootMenuInstaller.hpp"
#include "buildkit/nativecore/NativeBuildEngine.hpp"
#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/device/ByteFields.hpp"

// The fixes a system imported from another machine gets on a boot-menu card, applied in this
// order for `pistormGraphics`: the Apollo board check, the Emu68Info detection, the graphics
// files, the VideoCore card driver, VC4_LEGACY_ID on monitor icons; then the full Roadshow library
// for `roadshowFull`. Each works on the entry's system partition only, leaves a mark so that a
// second run writes nothing, and flushes only when it changed something. The image overloads open
// their own writable device; the device overloads let a caller hold it.
namespace BuildKit::SystemAdjustments {

using Device = DiskKit::BlockDevicePtr;
using Image = std::filesystem::path;

// ---- startup scripts ----

// The pure transforms are StartupScriptFixes::fixApolloBoardCheck and fixEmu68InfoDetect.
void applyApolloBoardCheckFix(const BootMenuPlan::Entry& entry, const Image& image, const BuildLog& log);
void applyApolloBoardCheckFix(const BootMenuPlan::Entry& entry, const Device& device, const BuildLog& log);
void fixStartupMobility(const BootMenuPlan::Entry& entry, const Image& image, const BuildLog& log);
void fixStartupMobility(const BootMenuPlan::Entry& entry, const Device& device, const BuildLog& log);

// ---- card graphics ----

// The card's own graphics files (Amiga path, bytes) for a system whose monitor is not there yet.
void addGraphicsMonitor(const BootMenuPlan::Entry& entry, const std::vector<BootMenuFile>& files,
                        const Image& image, const BuildLog& log);
void addGraphicsMonitor(const BootMenuPlan::Entry& entry, const std::vector<BootMenuFile>& files,
                        const Device& device, const BuildLog& log);
// The VideoCore card driver: replaces an older one; RGB2RTG's own (`isRGB2RTG`) is always written.
void installRGB2RTGPicasso96(const BootMenuPlan::Entry& entry, DiskKit::ByteView driver, const Image& image,
                             bool isRGB2RTG, const BuildLog& log);
void installRGB2RTGPicasso96(const BootMenuPlan::Entry& entry, DiskKit::ByteView driver, const Device& device,
                             bool isRGB2RTG, const BuildLog& log);
void addVC4LegacyID(const BootMenuPlan::Entry& entry, const Image& image, const BuildLog& log);
// The icon with its tool types replaced by `toolTypes`; throws when it is no icon.
DiskKit::Bytes iconData(DiskKit::ByteView icon, const std::vector<std::string>& toolTypes);
void addVC4LegacyID(const BootMenuPlan::Entry& entry, const Device& device, const BuildLog& log);

// ---- network ----

inline constexpr const char* roadshowDemoMarker = "demonstration version";

// The full bsdsocket.library of a Roadshow LHA archive (the release archive inside it unpacked
// too), the 68020 build when `preferring020` and there is one; none when the archive holds only
// the demo or no library. Unpacking errors are thrown; what did not come out as stored is told in
// `notUnpacked`, one reason each.
std::optional<DiskKit::Bytes> fullRoadshowLibrary(const std::filesystem::path& archive, bool preferring020,
                                                  std::vector<std::string>& notUnpacked);

// Replaces the Roadshow demo's bsdsocket.library by the full one from the user's archive.
void upgradeRoadshowToFull(const BootMenuPlan::Entry& entry, const std::optional<std::string>& archivePath,
                           const Image& image, const BuildLog& log);
void upgradeRoadshowToFull(const BootMenuPlan::Entry& entry, const std::optional<std::string>& archivePath,
                           const Device& device, const BuildLog& log);

// ---- RGB2RTG ----

// RGB2RTG's settings programs (name, bytes) in the system's C and the start-up block in its
// S:User-Startup, for a system on the RGB2RTG Emu68 line.
void installRGB2RTGPrograms(const BootMenuPlan::Entry& entry,
                            const std::vector<std::pair<std::string, DiskKit::Bytes>>& tools,
                            const Image& image, const BuildLog& log);
void installRGB2RTGPrograms(const BootMenuPlan::Entry& entry,
                            const std::vector<std::pair<std::string, DiskKit::Bytes>>& tools,
                            const Device& device, const BuildLog& log);

} // namespace BuildKit::SystemAdjustments
