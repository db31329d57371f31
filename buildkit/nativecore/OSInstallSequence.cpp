/*
 * Runs the OS staging steps in a fixed order: it fills the system tree from the CD or the plan's
 * ADFs, then applies the fixes that work on the filled tree. The target flags in the inputs choose
 * which fixes run. What the source step learns is collected in the outcome, which goes to the
 * first hook, supplies the Workbench disk to a later step and is returned to the caller.
 */
#include "buildkit/model/Localization.hpp"
#include "buildkit/nativecore/ISOStaging.hpp"
#include "buildkit/nativecore/OSInstallStaging.hpp"

namespace BuildKit::OSInstallStaging {

namespace {

std::optional<std::string> fileName(const std::optional<std::filesystem::path>& url) {
    if (!url)
        return std::nullopt;
    return url->filename().string();
}

} // namespace

StagingOutcome runStagingSequence(const StagingInputs& inputs, const ExtractionPlan& plan,
                                  const BuildLog& log, std::stop_token stop, const StagingHooks& hooks) {
    StagingOutcome outcome;
    // The caller must set system; its default is null, and every step below works on this tree.
    const StagedTree& sys = *inputs.system;
    // Both conditions count: with is39ISO set but no CD path, the ADF branch runs. The CD branch
    // sets only the version, so restoreWorkbench later gets no Workbench disk.
    if (inputs.is39ISO && inputs.isoPath) {
        log(localized("==> OS 3.9 ISO detected — full ISO extraction mode"));
        ISOStaging::stageOS39CD(*inputs.isoPath, sys, true, log);
        outcome.detectedWBVersion = "3.9";
    } else {
        if (!plan.otherReleases.empty() && plan.resolvedVersion) {
            const std::string version = versionText(*plan.resolvedVersion);
            const std::string why =
                plan.resolvedVersionWasChosen
                    ? localized("AmigaOS %@ selected", {version})
                    : localized("Auto: AmigaOS %@ is the newest release in the ADF folder", {version});
            log(localized("==> %@ — ignoring %lld ADF(s) from other releases",
                          {why, int64_t(plan.otherReleases.size())}));
        }
        // Recorded before the extraction, so disksLeftOut lists disks of other releases first,
        // then those that are no install disks, then those that did not unpack whole.
        for (const auto* group : {&plan.otherReleases, &plan.notInstallDisks})
            for (const auto& [adf, reason] : *group) {
                log(localized("==> Left out %@: %@", {adf.filename().string(), reason}));
                outcome.disksLeftOut.push_back({adf.filename().string(), reason});
            }
        for (auto& disk : extractADFs(plan, sys, log, stop))
            outcome.disksLeftOut.push_back(std::move(disk));
        outcome.workbenchADF = plan.workbenchADF;
        outcome.resolvedADFVersion = plan.resolvedVersion;
        const auto latest = plan.latestVersionADF();
        auto [version, line] =
            workbenchVersionLine(fileName(plan.workbenchADF), plan.highestVersion(), fileName(latest));
        log(line);
        outcome.detectedWBVersion = version;
    }
    // The outcome is complete here; no later step changes it.
    if (hooks.afterSource)
        hooks.afterSource(outcome);
    mergeLocale(sys, log);
    // A classic target always takes this step, a PiStorm one only with OS 3.2 media.
    if (inputs.isClassic || (inputs.isPiStorm && inputs.isOS32Media))
        decompressZFiles(sys, log);
    if (inputs.hasFatRoot)
        prepareWBStartup(sys, log);
    if (hooks.beforeHDToolBox)
        hooks.beforeHDToolBox();
    log(localized("==> Sanitizing SYS_HOST root: removing Install/Extras ADF junk"));
    installHDToolBox(sys, inputs.stageDir, log, inputs.isClassic, inputs.hasFatRoot);
    // These steps follow the root clean-up that is part of installHDToolBox, so what they write is
    // not subject to it.
    if (inputs.hasFatRoot || inputs.isClassic) {
        restoreWorkbench(sys, outcome.workbenchADF, inputs.stageDir, inputs.hasFatRoot, log);
        canonicalizeCorePaths(sys, inputs.assetsRoot, inputs.hasFloppy, log);
        applyColorIcons(sys, log);
    }
    return outcome;
}

} // namespace BuildKit::OSInstallStaging
