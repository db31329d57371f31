#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/engine/FullBuildSteps.hpp"
#include "buildkit/engine/StepGates.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/nativecore/BuildWrites.hpp"
#include "buildkit/nativecore/Emu68BootFiles.hpp"
#include "buildkit/nativecore/NativeBuildEngineError.hpp"

namespace BuildKit {

namespace fs = std::filesystem;

namespace {

// The card's FAT boot partition: Emu68, kick.rom and a config.txt that loads it.
class PiStormFatBootStep : public GatedBuildStep {
public:
    PiStormFatBootStep() : GatedBuildStep("pistorm-fat-boot", StepGates::hasFatRoot) {}

    void plannedWrites(FullBuildContext& context, BuildWrites& writes) const override {
        if (const auto emu68 = registeredEmu68BootFiles()) {
            const auto facts = NativeBuildCore::plannedFatBootPartition(context.settings, *emu68, writes);
            context.emu68ReleaseTag = facts.releaseTag;
            context.emu68BundleIsV2 = facts.isV2;
        }
    }

    void run(FullBuildContext& context) override {
        const auto emu68 = registeredEmu68BootFiles();
        if (!emu68)
            throw NativeBuildEngineError::toolMissing(localized("Emu68 boot files"));
        // AmigaOS 3.2 media need the longer boot-up memory test of the Emu68 kernel.
        const std::string extraArgs = context.isOS32Media ? "buptest=512 bupiter=1" : "";
        const auto stage = NativeBuildCore::populateFatBootPartition(
            context.settings, context.imageURL, context.stageDir, extraArgs, *emu68, context.log);
        context.emu68ReleaseTag = stage.releaseTag;
        context.emu68BundleIsV2 = stage.format == Emu68Format::v2;
    }

    // Offline, a boot bundle the cache does not hold would stop the build once the image is made.
    std::vector<MissingInput> missingInputs(const FullBuildContext& context) const override {
        const auto emu68 = registeredEmu68BootFiles();
        if (!emu68 || !emu68->offlineProblem(context.settings))
            return {};
        return {{localized("the Emu68 PiStorm boot bundle, of which this offline build finds no copy in the "
                           "download cache (build once online)"),
                 (fs::path(context.settings.assetsRootPath) / "AmigaFiles" / "EMU68Boot").string()}};
    }
};

} // namespace

FullBuildStepPtr FullBuildSteps::makePiStormFatBootStep() {
    return std::make_unique<PiStormFatBootStep>();
}

} // namespace BuildKit
