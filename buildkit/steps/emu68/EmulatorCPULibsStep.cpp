#include <array>
#include <vector>

#include "buildkit/engine/EngineFS.hpp"
#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/engine/FullBuildSteps.hpp"
#include "buildkit/engine/StepGates.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/model/RawEnum.hpp"
#include "buildkit/nativecore/BuildWrites.hpp"
#include "buildkit/steps/emu68/EmulatorCPURule.hpp"
#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/volume/HostCopySupport.hpp"

namespace BuildKit {

namespace {

// "emulator-cpu-libs": UAE and Amiberry systems keep only the processor library of the emulated
// CPU (a wrong one alerts when a program opens it). Never fails the build.
class EmulatorCPULibsStep : public GatedBuildStep {
public:
    EmulatorCPULibsStep() : GatedBuildStep("emulator-cpu-libs", StepGates::emulatorCPULibs) {}

    // Deletes libraries only.
    void plannedWrites(FullBuildContext&, BuildWrites&) const override {}

    static std::vector<std::string> wrongCPULibraries(EmulatorCPU cpu) {
        switch (cpu) {
        case EmulatorCPU::mc68040:
            return {"68060.library"};
        case EmulatorCPU::mc68060:
            return {"68040.library"};
        default:
            return {"68040.library", "68060.library"};
        }
    }

    void run(FullBuildContext& context) override {
        const EmulatorCPU cpu = effectiveEmulatorCPU(context);
        const std::string cpuText = rawString(cpu);
        context.log(localized("==> Emulator: CPU = %@", {cpuText}));

        EngineFS& fs = context.fs();
        for (const std::string& library : wrongCPULibraries(cpu)) {
            const std::string path = "Libs/" + library;
            if (!fs.exists(context.bootPart, path))
                continue;
            // The system still boots with the library in place; say so instead of claiming it went.
            try {
                context.sessions.session(context.bootPart).deleteItem(path);
                context.log(
                    localized("==> Emulator: removed %@ — wrong CPU library for a %@ (it alerts when opened)",
                              {path, cpuText}));
            } catch (const DiskKit::AmigaDiskError& error) {
                // A write the image did not take is no library left in place: the image is in doubt.
                if (DiskKit::stopsHostCopy(error))
                    throw;
                context.warnInfo(localized("could not remove %@: %@", {path, std::string(error.what())}));
            }
        }

        if (cpu != EmulatorCPU::mc68040 && cpu != EmulatorCPU::mc68060)
            return;
        const std::string library = cpu == EmulatorCPU::mc68060 ? "68060.library" : "68040.library";
        if (fs.exists(context.bootPart, "Libs/" + library))
            context.log(localized("==> Emulator: %@ found in SYS:Libs (from MMULibs.adf)", {library}));
        else
            context.warnLeftOut(
                library, localized("it is not on the image, and an emulated %@ needs it", {cpuText}),
                localized("%@ NOT found in SYS:Libs — SetPatch loads it on an emulated %@; is "
                          "MMULibs.adf in your ADF folder?",
                          {library, cpuText}));
        // Not every release's CPU library needs it (3.1's does not); a disk that was there and did
        // not unpack is named on its own.
        if (!fs.exists(context.bootPart, "Libs/mmu.library"))
            context.warnInfo(localized("mmu.library NOT found in SYS:Libs — %@ depends on it; is "
                                       "MMULibs.adf in your ADF folder?",
                                       {library}));
    }
};

} // namespace

FullBuildStepPtr FullBuildSteps::makeEmulatorCPULibsStep() {
    return std::make_unique<EmulatorCPULibsStep>();
}

} // namespace BuildKit
