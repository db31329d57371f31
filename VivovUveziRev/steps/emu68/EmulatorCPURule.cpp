/*
 * Raises the emulated CPU to a 68060 when the scummvm package is selected, but leaves a configured
 * 68040 as it is.
 */
#include "VivovUveziRev/steps/emu68/EmulatorCPURule.hpp"

#include "VivovUveziRev/engine/FullBuildContext.hpp"
#include "VivovUveziRev/model/RawEnum.hpp"

namespace VivovUveziRev {

EmulatorCPU effectiveEmulatorCPU(EmulatorCPU configured, bool upgrade) {
    return upgrade && configured != EmulatorCPU::mc68040 ? EmulatorCPU::mc68060 : configured;
}

EmulatorCPU effectiveEmulatorCPU(const FullBuildContext& context) {
    // A missing or unknown setting counts as 68020, which the upgrade then raises like the others.
    const EmulatorCPU configured =
        fromRawValue<EmulatorCPU>(context.settings.emulatorCPU.value_or("")).value_or(EmulatorCPU::mc68020);
    return effectiveEmulatorCPU(configured, context.isPackageSelected("scummvm"));
}

} // namespace VivovUveziRev
