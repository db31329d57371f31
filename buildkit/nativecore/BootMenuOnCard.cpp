/*
 * Gathers what a PiStorm card's boot menu needs into one InstallRequest and hands it to the
 * installer in a single last call. The order matters in the middle: the Emu68 profiles come first,
 * they decide whether a config.txt body is made, and both then go into the Kickstart slot step. An
 * exception from a step ends the installation before the menu is installed, except for a failure
 * to get the VideoCore card that is no disk fault.
 */
#include <algorithm>

#include "buildkit/model/BuildSettings.hpp"
#include "buildkit/nativecore/BlankPiStormBuildEngine.hpp"
#include "buildkit/nativecore/BootMenuInstaller.hpp"
#include "buildkit/nativecore/Emu68BootFiles.hpp"
#include "diskkit/device/DiskFault.hpp"

namespace BuildKit {

namespace {

// One entry with the adjustment is enough; a plan without entries gives false.
bool anyEntryWantsPiStormGraphics(const BootMenuPlan& plan) {
    return std::any_of(plan.entries.begin(), plan.entries.end(), [](const auto& entry) {
        return entry.adjustments.count(SystemAdjustment::pistormGraphics) > 0;
    });
}

} // namespace

void installBootMenuOnCard(BootMenuInstaller& installer, Emu68BootFiles& emu68, const BuildSettings& settings,
                           const BootMenuPlan& plan, const std::filesystem::path& image,
                           const BootMenuCardFacts& card, const BuildLog& log) {
    BootMenuInstaller::InstallRequest request;
    if (plan.screenRTG)
        request.extraFiles = installer.prepareBootMenuRTG(settings, plan, image, card.releaseTag,
                                                          card.bundleIsV2, card.stagingFolder, log);
    request.install = installer.prepareEmu68Install(plan, settings, card.releaseTag, card.bundleIsV2, image,
                                                    card.stagingFolder, log);
    std::optional<std::string> configBody;
    // Without profiles the body stays empty, and the slot step is told so by nullopt.
    if (request.install.profiles) {
        // A stored board value that matches no known board counts as pistorm32lite.
        const auto board =
            fromRawValue<PiStormBoard>(settings.pistormBoard).value_or(PiStormBoard::pistorm32lite);
        configBody = emu68.configTxt(board);
    }
    request.kickSlot =
        installer.installKickstartSlots(plan, image, request.install.profiles, configBody, log);
    // All three must hold, or the request goes out with no card: a V2 bundle without a known
    // release tag, for example, asks for no download.
    if (card.bundleIsV2 && card.releaseTag && anyEntryWantsPiStormGraphics(plan)) {
        try {
            const auto file = emu68.obtainVideoCoreCard(*card.releaseTag, settings, log);
            request.videoCoreCard = NativeBuildCore::readHostFile(file);
        } catch (const std::exception& error) {
            // The systems work without the release's card; its download failing is not the build's.
            // A disk that fails is the build's, whichever file it failed under.
            if (DiskKit::isDiskFault(error))
                throw;
        }
    }
    request.assetsRoot = settings.assetsRootPath;
    request.isPiStormCard = true;
    request.adfDirPath = card.adfDirPath;
    request.exchangeDevice = BlankPiStormBuildEngine::exchangeDevice(settings);
    installer.installBootMenu(plan, image, request, log);
}

} // namespace BuildKit
