/*
 * Settles the emulated CPU in two stages: the context overload turns the stored setting and the
 * package selection into plain values, and the other overload applies the rule to them alone.
 */
#include "buildkit/steps/emu68/EmulatorCPURule.hpp"

#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/model/RawEnum.hpp"

namespace BuildKit {

EmulatorCPU effectiveEmulatorCPU(EmulatorCPU configured, bool upgrade) {
    return upgrade && configured != EmulatorCPU::mc68040 ? EmulatorCPU::mc68060 : configured;
}

EmulatorCPU effectiveEmulatorCPU(const FullBuildContext& context) {
    const EmulatorCPU configured =
        fromRawValue<EmulatorCPU>(context.settings.emulatorCPU.value_or("")).value_or(EmulatorCPU::mc68020);
    return effectiveEmulatorCPU(configured, context.isPackageSelected("scummvm"));
}

} // namespace BuildKit
