#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/engine/FullBuildSteps.hpp"
#include "buildkit/engine/StepGates.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/nativecore/BuildWrites.hpp"
#include "buildkit/steps/graphics/ProgramStartAnchor.hpp"
#include "buildkit/steps/graphics/RTGStartupScripts.hpp"

namespace BuildKit {

namespace {

// "rtg-finalize": UAE and Amiberry open Workbench on the emulator's RTG display: the chipset
// marker says "UAEGFX", and the Picasso96 block runs before LoadWB.
class RTGFinalizeStep : public GatedBuildStep {
public:
    RTGFinalizeStep() : GatedBuildStep("rtg-finalize", StepGates::rtgFinalize) {}

    // The chipset marker and the Startup-Sequence.
    void plannedWrites(FullBuildContext&, BuildWrites& writes) const override { writes.smallFiles(2); }

    void run(FullBuildContext& context) override {
        context.fs().writeText("UAEGFX\n", context.bootPart, RTGStartupScripts::chipsetMarker);
        context.log(
            localized("==> RTG: ScreenModeChipset=UAEGFX (apply uaegfx screenmode, not native fallback)"));
        const auto script = RTGStartupScripts::readStartupSequence(context);
        if (!script)
            return;
        const auto inserted = insertBeforeProgramStart(script->text, RTGStartupScripts::picasso96Block,
                                                       "UAERTG", context.scriptVersion, "LoadWB");
        context.fs().writeScript(inserted.result.text, context.bootPart, script->path);
        if (!inserted.anchored)
            // The block is there all the same, only later in the script.
            context.warnInfo(localized("RTG: %@ starts no LoadWB; the UAERTG block was appended at its end",
                                       {script->path}));
    }
};

} // namespace

FullBuildStepPtr FullBuildSteps::makeRTGFinalizeStep() {
    return std::make_unique<RTGFinalizeStep>();
}

} // namespace BuildKit
