/*
 * Derives the CPU text from the build's target; the tests run in order and the first that holds
 * decides.
 */
#include "VivovUveziRev/steps/packages/AminetPackageInstallStep.hpp"
#include "VivovUveziRev/engine/FullBuildContext.hpp"
#include "VivovUveziRev/model/RawEnum.hpp"
#include "VivovUveziRev/steps/emu68/EmulatorCPURule.hpp"

namespace VivovUveziRev {

std::string AminetPackageInstallStep::cpuLabel(const FullBuildContext& context) {
    const BuildSettings& settings = context.settings;
    // Comes before the platform tests, so a classic accelerator setting has no effect here.
    if (context.hasFatRoot || settings.isBigMig())
        return "68060";
    if (settings.targetPlatform == TargetPlatform::classic)
        return settings.classicAccelerator.value_or("");
    if (!settings.emulatorProfile || settings.emulatorProfile == EmulatorProfile::mister)
        return "";
    // With scummvm selected, a configured 68020 is reported as the 68060.
    return rawString(effectiveEmulatorCPU(context));
}

} // namespace VivovUveziRev
