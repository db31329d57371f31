/*
 * Writes two text markers onto the boot partition, stages the first-boot payload folder from the
 * assets, and then adjusts locale files on that partition. The wording of the markers and the
 * rewrite of the script come from the PreFirstBootMarkers functions, so the code here only moves
 * files between host and image. The order in run matters, since the script edit works on the
 * folder that the payload goes into. A missing payload folder is logged and the step goes on.
 */
#include <chrono>
#include <filesystem>

#include "buildkit/engine/EngineFS.hpp"
#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/engine/FullBuildSteps.hpp"
#include "buildkit/engine/StepGates.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/nativecore/BuildWrites.hpp"
#include "buildkit/steps/StepFiles.hpp"
#include "buildkit/steps/system/PreFirstBootMarkersText.hpp"

namespace BuildKit {

namespace {

// Tried in this order, and the first one that is an existing folder wins. plannedWrites and
// stagePayload both walk this list, so the estimate covers the same folder that is staged; keep
// the two loops alike.
const char* const payloadCandidates[] = {"AmigaFiles/System/OneTimeRunWB", "AmigaFiles/OneTimeRunWB",
                                         "AmigaFiles/System/S/OneTimeRunWB"};

const std::pair<const char*, const char*> localePresets[] = {
    {"Prefs/Presets/Locale.prefs", "Prefs/Env-Archive/Sys/Locale.prefs"},
    {"Prefs/Presets/Locale.prefs.info", "Prefs/Env-Archive/Sys/Locale.prefs.info"},
};

// "pre-first-boot-markers": records where the system was staged from and for which platform,
// puts the one-time Workbench payload in place, gives the classic RTG screen switch more time and
// activates the locale preset for the first boot.
class PreFirstBootMarkersStep : public GatedBuildStep {
public:
    PreFirstBootMarkersStep() : GatedBuildStep("pre-first-boot-markers", StepGates::always) {}

    // The two markers, the assets' first-boot payload, the locale script and the locale preset
    // with its icon.
    void plannedWrites(FullBuildContext& context, BuildWrites& writes) const override {
        writes.smallFiles(5);
        // S and S/OneTimeRunWB, which run creates itself whether or not a payload exists.
        writes.image.folders += 2;
        for (const char* candidate : payloadCandidates) {
            std::error_code error;
            // With an error_code, is_directory returns false for a missing path instead of
            // throwing, so the loop simply tries the next candidate.
            if (std::filesystem::is_directory(context.assetsRoot / candidate, error)) {
                writes.image.addTree(context.assetsRoot / candidate);
                return;
            }
        }
    }

    void run(FullBuildContext& context) override {
        EngineFS& fs = context.fs();
        const std::string& boot = context.bootPart;
        fs.writeText(PreFirstBootMarkers::sourceMarker(context.settings, context.hasFatRoot, context.is39ISO),
                     boot, "Install/orvane-adf-staged.txt");
        fs.makeDirectory(boot, "S");
        fs.makeDirectory(boot, "S/OneTimeRunWB");
        fs.writeText(PreFirstBootMarkers::stagedMarker(context.settings, std::chrono::system_clock::now()),
                     boot, "S/orvane-staged.txt");
        // Must come before extendLocaleWait, which reads S/OneTimeRunWB/localesettings from the
        // boot partition and not from the assets.
        stagePayload(context);
        extendLocaleWait(context);
        activateLocalePreset(context);
    }

private:
    static void stagePayload(FullBuildContext& context) {
        for (const char* candidate : payloadCandidates) {
            const auto folder = context.assetsRoot / candidate;
            std::error_code error;
            if (std::filesystem::is_directory(folder, error)) {
                context.fs().stageOneTimeRunWBPayload(folder, context.bootPart, "S/OneTimeRunWB");
                return;
            }
        }
        context.log(localized("==> NOTE: No OneTimeRunWB payload found in Assets."));
    }

    static void extendLocaleWait(FullBuildContext& context) {
        if (!PreFirstBootMarkers::needsLongLocaleWait(context.settings))
            return;
        const std::string path = "S/OneTimeRunWB/localesettings";
        const auto script = StepFiles::readScript(context, context.bootPart, path, "pull-");
        const auto extended = script ? PreFirstBootMarkers::extendLocaleWait(*script) : std::nullopt;
        // Empty either because no script was read or because it holds no matching wait; in both
        // cases nothing is written or logged.
        if (!extended)
            return;
        context.fs().writeScript(*extended, context.bootPart, path);
        context.log(
            localized("==> localesettings: extended WAIT to 15 for the slow Classic RTG screen switch"));
    }

    static void activateLocalePreset(FullBuildContext& context) {
        if (!context.fs().exists(context.bootPart, "Prefs/Env-Archive/Sys"))
            return;
        // Each pair is handled on its own, so a missing preset does not keep its icon from being
        // copied, nor the reverse.
        for (const auto& [source, destination] : localePresets) {
            const auto work = StepFiles::workingFile(context, "locale-");
            if (context.fs().extractFile(context.bootPart, source, work)) {
                // A missing or unwritable preset only means the first boot keeps the default locale.
                try {
                    auto& volume = context.sessions.session(context.bootPart);
                    volume.makeDirectory("Prefs/Env-Archive/Sys");
                    volume.copyFromHost(work, destination, false);
                } catch (const std::exception&) {
                }
            }
            // Placed after the catch so that the host working file is removed even when the copy
            // onto the volume threw.
            EngineFS::removeHostItem(work);
        }
    }
};

} // namespace

FullBuildStepPtr FullBuildSteps::makePreFirstBootMarkersStep() {
    return std::make_unique<PreFirstBootMarkersStep>();
}

} // namespace BuildKit
