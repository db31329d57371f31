#pragma once

#include <string>
#include <vector>

#include "buildkit/engine/FullBuildStep.hpp"

namespace BuildKit {

// "accelerator": adapts a classic system to its accelerator card. iComp ACA cards get ACATool in
// C:, the chosen Kickstart ROM in Devs/Kickstarts and a Startup-Sequence block that maps it at
// boot; 68030, 68040 and 68060 cards get the MMU library's MuFastRom and MuFastChip started from
// S:User-Startup (after a check of the CPU library); the Apollo 68080 loses the MMU library payload
// and the 68040/68060 libraries SetPatch would load and crash it with.
class AcceleratorStep : public GatedBuildStep {
public:
    AcceleratorStep();
    void run(FullBuildContext& context) override;
    void plannedWrites(FullBuildContext& context, BuildWrites& writes) const override;
    // An ACA card with a Kickstart ROM needs ACATool: an address for "acatool" or a cached copy.
    std::vector<MissingInput> missingInputs(const FullBuildContext& context) const override;

    // The Startup-Sequence with the MapROM block of an ACA card after its first line that begins
    // "SetPatch" (exact case, no leading blanks); line ends made LF. Without such a line only the
    // line ends change.
    static std::string mapROMStartupSequence(const std::string& text, const std::string& accelerator,
                                             const std::string& romName);
    // The body of the "MMULibs" block of S:User-Startup.
    static const std::string& mmuBlockBody();

    static constexpr const char* acatoolArchive = "Acatool-3.5.lha";
};

} // namespace BuildKit
