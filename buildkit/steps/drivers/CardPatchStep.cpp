#include "buildkit/emu68/Emu68Endpoints.hpp"
#include "buildkit/engine/EngineFS.hpp"
#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/engine/FullBuildSteps.hpp"
#include "buildkit/engine/StepGates.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/nativecore/BuildWrites.hpp"
#include "buildkit/packages/EngineDownloadCache.hpp"
#include "buildkit/steps/DriverDownloads.hpp"
#include "buildkit/steps/StepFiles.hpp"
#include "buildkit/steps/drivers/UserStartupOverlay.hpp"

namespace fs = std::filesystem;

namespace BuildKit {

namespace {

// "classic-cardpatch": an A1200 with a PCMCIA network card gets the CardPatch block in
// S:User-Startup and the CardPatch program from Aminet, which the block runs at boot. The card's
// driver comes later, with the network card row. A program that cannot be had leaves the block
// (it checks for the program) and the build goes on.
class CardPatchStep : public GatedBuildStep {
public:
    CardPatchStep() : GatedBuildStep("classic-cardpatch", StepGates::cardPatch) {}

    // The User-Startup block, and the program from its archive.
    void plannedWrites(FullBuildContext&, BuildWrites& writes) const override {
        writes.smallFiles(1);
        plannedCachedArchive("CardPatch.lha", writes,
                             [](const std::string& path) { return path.ends_with("cardpatch"); });
    }

    void run(FullBuildContext& context) override {
        switch (
            appendUserStartupOverlay(context, "System/S/User-Startup_CardPatch", "CardPatch", "CardPatch")) {
        case UserStartupOverlay::appended:
            context.log(localized("==> Classic: injected CardPatch User-Startup overlay (A1200 PCMCIA)"));
            break;
        case UserStartupOverlay::assetMissing:
            context.warnLeftOut("CardPatch",
                                localized("the User-Startup block that runs it is not among the assets"),
                                localized("CardPatch: User-Startup_CardPatch asset missing"));
            break;
        case UserStartupOverlay::scriptUnreadable:
            break;
        }

        fs::path archive;
        try {
            archive = obtainCachedDownload(Emu68Endpoints::current().aminetMain + "/util/boot/CardPatch.lha",
                                           "CardPatch.lha", context);
        } catch (const EngineDownloadError&) {
            // The cache has said why; the block waits for a program put there by hand, but until
            // then the card goes without it.
            context.outcome.leftOut("CardPatch",
                                    EngineDownloadCache::unavailableReason(context.settings.downloadPolicy));
            return;
        }
        const ExtractionFolder folder(context, "cardpatch-extract");
        const auto program = folder.unpackLha(archive, "CardPatch") ? findFile(folder.path(), "cardpatch")
                                                                    : std::optional<fs::path>();
        if (!program) {
            context.warnLeftOut("CardPatch", localized("its archive holds no %@ program", {"CardPatch"}),
                                localized("CardPatch binary not found in archive"));
            return;
        }
        StepFiles::writeBack(context, *program, context.bootPart, "C/CardPatch");
        context.log(localized("==> Classic: Installed C:CardPatch"));
    }
};

} // namespace

FullBuildStepPtr FullBuildSteps::makeCardPatchStep() {
    return std::make_unique<CardPatchStep>();
}

} // namespace BuildKit
