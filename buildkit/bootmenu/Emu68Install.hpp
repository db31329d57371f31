#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "buildkit/model/BootMenuPlan.hpp"
#include "buildkit/model/BuildSettings.hpp"
#include "buildkit/model/HardwareCatalogues.hpp"
#include "buildkit/nativecore/BootMenuInstaller.hpp"

// The Emu68 installations a boot menu card needs beside its own: Emu68 1.0.7 for systems that
// need the 1.0 line on a card that runs 1.1, and RGB2RTG for systems that show their screen
// through it. Both go onto the FAT boot partition; the profiles name them for the menu.

namespace BuildKit::NativeBuildCore {

// What an RGB2RTG download gave the card: its profile's configuration lines, its VideoCore card
// and the Amiga programs that come with it.
struct RGB2RTGSetup {
    std::string lines;
    std::optional<DiskKit::Bytes> videoCoreCard;
    std::vector<std::pair<std::string, DiskKit::Bytes>> tools;
};

inline constexpr const char* alternateEmu68Tag = "v1.0.7";
inline constexpr const char* alternateEmu68Folder = "Emu68-v1.0.7";
inline constexpr const char* rgb2rtgProfileName = "RGB2RTG";
inline constexpr const char* rgb2rtgFolder = "Emu68-RGB2RTG";
// Download folders are searched this deep, no deeper.
inline constexpr int downloadSearchDepth = 8;
// A VideoCore card or a config.txt of a download larger than this is taken as absent.
inline constexpr int64_t maxDownloadFileBytes = 16ll * 1024 * 1024;

// Profiles for the card's systems and the files they boot, staged on the image's FAT boot
// partition; empty when no system needs another Emu68 or the card cannot run one. Throws on
// download and write failures and when a profile does not fit the Kickstart slot.
Emu68Install prepareEmu68Install(const BootMenuPlan& plan, const BuildSettings& settings,
                                 const std::optional<std::string>& cardTag, bool cardBundleIsV2,
                                 const std::filesystem::path& image, const std::filesystem::path& stageDir,
                                 const BuildLog& log);

// Unpacks the chosen RGB2RTG download and copies its kernels onto the card; nothing (with a
// warning) when there is no usable download. `titles` name the systems that boot it.
std::optional<RGB2RTGSetup> installRGB2RTG(const BuildSettings& settings, PiStormBoard board,
                                           const std::string& titles, const std::filesystem::path& image,
                                           const std::filesystem::path& stageDir, const BuildLog& log);

// Throws layoutError naming the first profile whose Kickstart slot text is not 512 bytes.
void checkProfileFitsSlot(const BootMenuPlan::Emu68Profiles& profiles);

std::string cardProfileLines(PiStormBoard board);
std::string alternateProfileLines(const std::string& folder, const std::string& kernel);
// The kernel file name of a board ("Emu68-pistorm32lite", "Emu68-pistorm16", "Emu68-pistorm").
std::string emu68KernelName(PiStormBoard board);

// Look-ups in an unpacked download.
std::optional<std::filesystem::path> findEmu68Kernel(const std::filesystem::path& folder, PiStormBoard board);
std::vector<std::pair<std::string, std::filesystem::path>>
emu68KernelVariants(const std::filesystem::path& folder);
std::optional<std::filesystem::path> firstFile(const std::string& name, const std::filesystem::path& folder);
// The kernel a config.txt among `files` names; only a file among `files` is taken.
std::optional<std::filesystem::path> kernelFromConfigTxt(const std::vector<std::filesystem::path>& files);
// The files below a folder: hidden entries skipped, each folder's entries by name, sub-folders
// expanded in place, `depth` levels at most; links to folders are not followed.
std::vector<std::filesystem::path> filesOfDownload(const std::filesystem::path& folder, int depth);

} // namespace BuildKit::NativeBuildCore
