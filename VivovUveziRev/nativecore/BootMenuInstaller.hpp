#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "VivovUveziRev/nativecore/NativeBuildEngine.hpp"
#include "diskkit/device/ByteFields.hpp"

namespace VivovUveziRev {

struct BootMenuPlan;

// Alternate Emu68 kernels a boot menu switches between for systems that need another line.
struct BootMenuEmu68Profiles {
    std::string card;
    std::string alternate;
    std::optional<std::string> rgb2rtg;
    std::map<std::string, std::string> lines;
};

struct BootMenuEmu68Install {
    std::optional<BootMenuEmu68Profiles> profiles;
    std::optional<VadozIrezEve::Bytes> rgb2rtgVideoCoreCard;
    std::vector<std::pair<std::string, VadozIrezEve::Bytes>> rgb2rtgTools;
};

// A file the boot menu puts on the image besides its own (for the menu over HDMI).
struct BootMenuFile {
    std::string path;
    VadozIrezEve::Bytes data;
};

struct KickstartSlots {
    std::optional<std::string> text;
    bool flag = true;
};

// What a blank engine asks of the multi-system boot menu when the settings carry a plan.
class BootMenuInstaller {
public:
    virtual ~BootMenuInstaller() = default;

    virtual std::vector<BootMenuFile>
    prepareBootMenuRTG(const BuildSettings& settings, const BootMenuPlan& plan,
                       const std::filesystem::path& image, const std::optional<std::string>& releaseTag,
                       bool isV2, const std::filesystem::path& stagingFolder, const BuildLog& log) = 0;
    virtual BootMenuEmu68Install prepareEmu68Install(const BootMenuPlan& plan, const BuildSettings& settings,
                                                     const std::optional<std::string>& releaseTag, bool isV2,
                                                     const std::filesystem::path& image,
                                                     const std::filesystem::path& stagingFolder,
                                                     const BuildLog& log) = 0;
    virtual KickstartSlots installKickstartSlots(const BootMenuPlan& plan, const std::filesystem::path& image,
                                                 const BootMenuEmu68Install& install,
                                                 const std::optional<std::string>& configTxtBody,
                                                 const BuildLog& log) = 0;
    struct InstallRequest {
        std::filesystem::path assetsRoot;
        std::vector<BootMenuFile> extraFiles;
        bool isPiStormCard = false;
        std::optional<std::string> adfDirPath;
        KickstartSlots slots;
        BootMenuEmu68Install install;
        std::optional<VadozIrezEve::Bytes> videoCoreCard;
        std::optional<std::string> exchangeDevice; // "brcm-sdhc.device" or "brcm-emmc.device"
    };
    virtual void installBootMenu(const BootMenuPlan& plan, const std::filesystem::path& image,
                                 const InstallRequest& request, const BuildLog& log) = 0;
};

// The installer the engines use; none until the boot menu registers one (tests register their
// own). Safe to call from any thread.
void registerBootMenuInstaller(std::shared_ptr<BootMenuInstaller> installer);
std::shared_ptr<BootMenuInstaller> registeredBootMenuInstaller();

} // namespace VivovUveziRev
