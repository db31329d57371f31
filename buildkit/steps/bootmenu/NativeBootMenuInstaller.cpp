/*
 * Adapts the BootMenuInstaller interface to functions of NativeBuildCore. The overrides hand their
 * arguments on in the order they got them and return what comes back, so the class holds no state
 * and makes no decisions. Callers reach it through the factory at the end alone, since the class
 * sits in an unnamed namespace. What gets installed is changed in those functions; a change of
 * signature has to be made here as well.
 */
#include "buildkit/steps/bootmenu/NativeBootMenuInstaller.hpp"

#include "buildkit/bootmenu/BootMenuInstallation.hpp"
#include "buildkit/bootmenu/Emu68Install.hpp"
#include "buildkit/bootmenu/KickstartSlotInstall.hpp"
#include "buildkit/steps/bootmenu/HdmiBootMenuFiles.hpp"

namespace BuildKit {

namespace fs = std::filesystem;

namespace {

class NativeBootMenuInstaller : public BootMenuInstaller {
public:
    std::vector<BootMenuFile> prepareBootMenuRTG(const BuildSettings& settings, const BootMenuPlan& plan,
                                                 const fs::path& image,
                                                 const std::optional<std::string>& releaseTag, bool isV2,
                                                 const fs::path& stagingFolder,
                                                 const BuildLog& log) override {
        return NativeBuildCore::hdmiBootMenuFiles(settings, plan, image, releaseTag, isV2, stagingFolder,
                                                  log);
    }

    NativeBuildCore::Emu68Install prepareEmu68Install(const BootMenuPlan& plan, const BuildSettings& settings,
                                                      const std::optional<std::string>& releaseTag, bool isV2,
                                                      const fs::path& image, const fs::path& stagingFolder,
                                                      const BuildLog& log) override {
        // The qualifier is needed: the plain name would find this member first, and the call would
        // then run into itself without end. The same holds for installKickstartSlots and
        // installBootMenu below.
        return NativeBuildCore::prepareEmu68Install(plan, settings, releaseTag, isV2, image, stagingFolder,
                                                    log);
    }

    std::optional<BootMenuPlan::KickSlot>
    installKickstartSlots(const BootMenuPlan& plan, const fs::path& image,
                          const std::optional<BootMenuPlan::Emu68Profiles>& profiles,
                          const std::optional<std::string>& configTxtBody, const BuildLog& log) override {
        return NativeBuildCore::installKickstartSlots(plan, image, profiles, configTxtBody, log);
    }

    void installBootMenu(const BootMenuPlan& plan, const fs::path& image, const InstallRequest& request,
                         const BuildLog& log) override {
        NativeBuildCore::installBootMenu(plan, image, request, log);
    }

    void plannedWrites(const BootMenuPlan& plan, const BuildSettings& settings,
                       BuildWrites& writes) override {
        NativeBuildCore::plannedBootMenu(plan, settings, writes);
    }

    std::optional<std::string> installProblem(const BootMenuPlan& plan, const fs::path& assetsRoot) override {
        return NativeBuildCore::bootMenuInstallProblem(plan, assetsRoot);
    }
};

} // namespace

std::shared_ptr<BootMenuInstaller> makeNativeBootMenuInstaller() {
    // A new object on every call, owned by whoever holds the pointer. As there is no state, two
    // installers behave the same and sharing one is no different from making another.
    return std::make_shared<NativeBootMenuInstaller>();
}

} // namespace BuildKit
