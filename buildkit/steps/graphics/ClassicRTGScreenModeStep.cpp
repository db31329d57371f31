#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/engine/FullBuildSteps.hpp"
#include "buildkit/engine/StepGates.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/nativecore/BuildWrites.hpp"
#include "buildkit/steps/graphics/ProgramStartAnchor.hpp"
#include "buildkit/steps/graphics/RTGStartupScripts.hpp"

namespace BuildKit {

namespace {

constexpr const char* screenModeAgain =
    "IF EXISTS SYS:Prefs/Env-Archive/Sys/screenmode.prefs\n"
    "  IF $ScreenModeChipset EQ \"RTG\"\n"
    "    Sys:Prefs/ScreenMode FROM SYS:Prefs/Env-Archive/Sys/screenmode.prefs "
    "USE >NIL:\n"
    "  ENDIF\n"
    "ENDIF\n";

// "classic-rtg-screenmode": a classic Amiga with an RTG card applies the stored screen mode once
// more before IPrefs, when the chipset marker says RTG (the card's driver is loaded by then).
class ClassicRTGScreenModeStep : public GatedBuildStep {
public:
    ClassicRTGScreenModeStep() : GatedBuildStep("classic-rtg-screenmode", StepGates::classicRTGScreenMode) {}

    // The Startup-Sequence.
    void plannedWrites(FullBuildContext&, BuildWrites& writes) const override { writes.smallFiles(1); }

    void run(FullBuildContext& context) override {
        const auto script = RTGStartupScripts::readStartupSequence(context);
        if (!script) {
            context.log(localized("==> Classic RTG ScreenMode: no Startup-Sequence (skipping)"));
            return;
        }
        const auto inserted = insertBeforeProgramStart(script->text, screenModeAgain, "ClassicRTGScreenMode",
                                                       context.scriptVersion, "IPrefs");
        context.fs().writeScript(inserted.result.text, context.bootPart, script->path);
        if (inserted.anchored)
            context.log(localized("==> Classic RTG: ScreenMode overlay injected before IPrefs"));
        else
            // The block is there all the same, only later in the script.
            context.warnInfo(localized("Classic RTG ScreenMode: %@ starts no IPrefs; the block was appended "
                                       "at its end",
                                       {script->path}));
    }
};

} // namespace

FullBuildStepPtr FullBuildSteps::makeClassicRTGScreenModeStep() {
    return std::make_unique<ClassicRTGScreenModeStep>();
}

} // namespace BuildKit
