#pragma once

#include <string>
#include <vector>

namespace BuildKit {

class FullBuildContext;

// "newmeter": tunes the tool types of the NewMeter icon in WBStartup (or WBStartup/Disabled) for
// the built machine: a start-up delay that suits its processor, a fixed look, the idle-task mode
// and, on PiStorm cards, the four Raspberry Pi gauges.
namespace NewMeterStep {

// 5 with a FAT boot partition; else 40 for a 68000 machine, 15 for the others.
int delayValue(const FullBuildContext& context);
// "68000" for an A500, A600 or A2000 (any case), "68020" for any other or no machine.
std::string cpuFamily(const FullBuildContext& context);

// The look every build gets, in order.
extern const std::vector<std::string> toolTypeDefaults;
// The gauges of a PiStorm card, in order.
extern const std::vector<std::string> pistormGauges;

// The icon's tool-type lines edited for the build (the lines as exported, in place).
void configure(std::vector<std::string>& lines, const FullBuildContext& context);

} // namespace NewMeterStep

} // namespace BuildKit
