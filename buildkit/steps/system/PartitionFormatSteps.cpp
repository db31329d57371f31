/*
 * Defines two build steps and the factories that hand them out. The first checks the inputs, then
 * creates the partitioned and formatted image; the second writes small scripts onto the boot
 * partition, so it needs an image that already exists. Both announce their disk use through
 * plannedWrites, apart from run.
 */
#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/engine/FullBuildSteps.hpp"
#include "buildkit/engine/StepGates.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/nativecore/BuildWrites.hpp"
#include "buildkit/nativecore/NativeBuildEngineError.hpp"

namespace BuildKit {

namespace {

// Names the target for the log line only. The order of the tests decides: a build with a PiStorm
// geometry is labelled "PiStorm" even if its platform setting says classic.
std::string targetLabel(const FullBuildContext& context) {
    if (context.pistormGeometry)
        return "PiStorm";
    if (context.settings.targetPlatform == TargetPlatform::classic)
        return "Classic";
    // Must come before the switch, which dereferences the optional.
    if (!context.settings.emulatorProfile)
        return "emulator";
    switch (*context.settings.emulatorProfile) {
    case EmulatorProfile::mister:
        return "MiSTer (Minimig)";
    case EmulatorProfile::uae:
        return "UAE (FS-UAE / WinUAE / vAmiga)";
    case EmulatorProfile::amiberry:
        return "Amiberry";
    }
    // Reached only by a profile value that none of the cases names; without it the function could
    // end without returning a string.
    return "emulator";
}

// Creates the image: partition tables, the Rigid Disk Block with its handlers, formatted
// partitions.
class RDBFormatStep : public GatedBuildStep {
public:
    RDBFormatStep() : GatedBuildStep("rdb+format", StepGates::always) {}

    // Plans from the same partitions, settings and geometry that run passes to buildDisk, so a
    // change to one call's arguments belongs in the other too.
    void plannedWrites(FullBuildContext& context, BuildWrites& writes) const override {
        NativeBuildCore::plannedDisk(context.partitions, context.settings, context.pistormGeometry, writes);
    }

    void run(FullBuildContext& context) override {
        // The inputs are read after the output is replaced; refuse before anything is written.
        NativeBuildCore::checkOutputAndInputs(context.settings);
        context.log(
            localized("==> [native-engine] Full %@ build: RDB + format (%@)",
                      {targetLabel(context),
                       localizedCount(static_cast<int64_t>(context.partitions.size()), "partition")}));
        NativeBuildCore::buildDisk(context.partitions, context.settings, context.imageURL, context.log,
                                   context.pistormGeometry, context.effectiveADFDir);
    }
};

// Scripts written for other Emu68 set-ups call C:EMU68INFO; without it they stop with
// "Unknown command".
class EMU68INFOStep : public GatedBuildStep {
public:
    // In an AmigaDOS script a line starting with a semicolon is a comment, so only the last line
    // acts: QUIT 0 ends the script with return code 0, which the calling script sees as success.
    static constexpr const char* stub = "; EMU68INFO stub (macOS build)\n"
                                        "; Upstream environments may call C:EMU68INFO. This stub prevents "
                                        "\"Unknown command\".\n"
                                        "QUIT 0\n";

    EMU68INFOStep() : GatedBuildStep("emu68info-stub", StepGates::hasFatRoot) {}

    // One small file for each writeScript call in run; keep the two counts in step.
    void plannedWrites(FullBuildContext&, BuildWrites& writes) const override { writes.smallFiles(2); }

    void run(FullBuildContext& context) override {
        context.fs().writeScript(stub, context.bootPart, "C/EMU68INFO");
        context.fs().writeScript(stub, context.bootPart, "C/emu68info");
        context.log(localized("==> Installed C:EMU68INFO stub"));
    }
};

} // namespace

FullBuildStepPtr FullBuildSteps::makeRDBFormatStep() {
    return std::make_unique<RDBFormatStep>();
}

FullBuildStepPtr FullBuildSteps::makeEMU68INFOStep() {
    return std::make_unique<EMU68INFOStep>();
}

} // namespace BuildKit
