#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "buildkit/model/BootMenuPlan.hpp"
#include "buildkit/nativecore/NativeBuildEngine.hpp"
#include "diskkit/device/ByteFields.hpp"

namespace BuildKit {

struct BuildWrites;

// A file the boot menu puts on the image besides its own (for the menu over HDMI), by its path
// on the menu volume.
struct BootMenuFile {
    std::string path;
    DiskKit::Bytes data;
    bool operator==(const BootMenuFile&) const = default;
};

namespace NativeBuildCore {

// The further Emu68 installations a boot menu card needs for its systems: the profiles the menu
// switches between, and RGB2RTG's VideoCore card and programs for the systems that boot it.
struct Emu68Install {
    std::optional<BootMenuPlan::Emu68Profiles> profiles;
    std::optional<DiskKit::Bytes> rgb2rtgVideoCoreCard;
    std::vector<std::pair<std::string, DiskKit::Bytes>> rgb2rtgTools; // path in a system, bytes
};

} // namespace NativeBuildCore

// What a blank engine asks of the multi-system boot menu when the settings carry a plan.
class BootMenuInstaller {
public:
    virtual ~BootMenuInstaller() = default;

    virtual std::vector<BootMenuFile>
    prepareBootMenuRTG(const BuildSettings& settings, const BootMenuPlan& plan,
                       const std::filesystem::path& image, const std::optional<std::string>& releaseTag,
                       bool isV2, const std::filesystem::path& stagingFolder, const BuildLog& log) = 0;
    virtual NativeBuildCore::Emu68Install prepareEmu68Install(const BootMenuPlan& plan,
                                                              const BuildSettings& settings,
                                                              const std::optional<std::string>& releaseTag,
                                                              bool isV2, const std::filesystem::path& image,
                                                              const std::filesystem::path& stagingFolder,
                                                              const BuildLog& log) = 0;
    virtual std::optional<BootMenuPlan::KickSlot>
    installKickstartSlots(const BootMenuPlan& plan, const std::filesystem::path& image,
                          const std::optional<BootMenuPlan::Emu68Profiles>& profiles,
                          const std::optional<std::string>& configTxtBody, const BuildLog& log) = 0;
    struct InstallRequest {
        std::filesystem::path assetsRoot;
        std::vector<BootMenuFile> extraFiles;
        bool isPiStormCard = false;
        std::optional<std::string> adfDirPath;
        std::optional<BootMenuPlan::KickSlot> kickSlot;
        NativeBuildCore::Emu68Install install;
        std::optional<DiskKit::Bytes> videoCoreCard;
        std::optional<std::string> exchangeDevice; // "brcm-sdhc.device" or "brcm-emmc.device"
    };
    virtual void installBootMenu(const BootMenuPlan& plan, const std::filesystem::path& image,
                                 const InstallRequest& request, const BuildLog& log) = 0;
    // What installing the menu writes, for the room check before a build: the menu volume's files,
    // the edits of each system it starts, and on a card the Kickstart files and Emu68 kernels of
    // its systems.
    virtual void plannedWrites(const BootMenuPlan& plan, const BuildSettings& settings,
                               BuildWrites& writes) = 0;
    // Why the menu cannot be installed from these assets (its program missing, the plan over the
    // menu's limits); engines ask before they write anything.
    virtual std::optional<std::string> installProblem(const BootMenuPlan& plan,
                                                      const std::filesystem::path& assetsRoot) = 0;
};

class Emu68BootFiles;

// What a card's boot menu needs of the card's Emu68 besides the menu's own files.
struct BootMenuCardFacts {
    std::optional<std::string> releaseTag; // the Emu68 release the card runs
    bool bundleIsV2 = false;
    std::filesystem::path stagingFolder;
    std::optional<std::string> adfDirPath;
};

// The boot menu of a PiStorm card whose partitions are laid out and filled: the menu's HDMI files,
// the Emu68 profiles, the Kickstart slots and the release's VideoCore card prepared, then the menu
// installed. The blank card engine and the full build share it.
void installBootMenuOnCard(BootMenuInstaller& installer, Emu68BootFiles& emu68, const BuildSettings& settings,
                           const BootMenuPlan& plan, const std::filesystem::path& image,
                           const BootMenuCardFacts& card, const BuildLog& log);

// The installer the engines use: the one registered (tests may register their own), else the
// boot menu of this library; registering nullptr goes back to that. Safe to call from any thread.
void registerBootMenuInstaller(std::shared_ptr<BootMenuInstaller> installer);
std::shared_ptr<BootMenuInstaller> registeredBootMenuInstaller();

} // namespace BuildKit
