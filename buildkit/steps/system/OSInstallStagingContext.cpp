/*
 * Adapts the build's context to the staging sequence: the target, media and folder settings are
 * copied into plain inputs, and the caller's hooks are wrapped before both go to the overload that
 * does the work. Results come back through the wrapped afterSource hook, so the context is filled
 * in partway through the sequence.
 */
#include "buildkit/steps/system/OSInstallStagingContext.hpp"
#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/model/BuildOutcome.hpp"

namespace BuildKit::OSInstallStaging {

void runStagingSequence(FullBuildContext& context, const ExtractionPlan& plan, const StagingHooks& hooks) {
    StagingInputs inputs;
    // Borrowed pointer: the context keeps the tree, which must outlive the sequence.
    inputs.system = context.systemTree.get();
    inputs.stageDir = context.stageDir;
    inputs.assetsRoot = context.assetsRoot;
    inputs.isClassic = context.settings.targetPlatform == TargetPlatform::classic;
    inputs.isPiStorm = context.settings.targetPlatform == TargetPlatform::pistorm;
    inputs.hasFatRoot = context.hasFatRoot;
    inputs.isOS32Media = context.isOS32Media;
    inputs.hasFloppy = context.settings.hasFloppy;
    inputs.is39ISO = context.is39ISO;
    inputs.isoPath = context.settings.isoPath;
    // The context hears what the source gave before the later stages run, so hooks such as the
    // Boing Bag updates read the detected version from it.
    StagingHooks withContext = hooks;
    withContext.afterSource = [&](const StagingOutcome& outcome) {
        context.workbenchADF = outcome.workbenchADF;
        // Without the else branch, a version stored earlier, for example while planning the
        // writes, would outlive an outcome that has none.
        if (outcome.resolvedADFVersion)
            context.resolvedADFVersion =
                std::vector<int>(outcome.resolvedADFVersion->begin(), outcome.resolvedADFVersion->end());
        else
            context.resolvedADFVersion.reset();
        context.detectedWBVersion = outcome.detectedWBVersion;
        for (const auto& disk : outcome.disksLeftOut)
            context.outcome.leftOut(disk.disk, disk.reason);
        if (hooks.afterSource)
            hooks.afterSource(outcome);
    };
    runStagingSequence(inputs, plan, context.log, context.stop, withContext);
}

} // namespace BuildKit::OSInstallStaging
