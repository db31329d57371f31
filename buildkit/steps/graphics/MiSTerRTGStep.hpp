#pragma once

#include "buildkit/engine/FullBuildStep.hpp"

namespace BuildKit {

// "mister-rtg": the RTG display of the MiSTer's Amiga cores. For the Minimig core the RTG card
// driver archive published with the core ("MiSTer_RTG.lha", address in the step endpoints under
// "mister-rtg") gives Devs, Libs and the MiSTer's Picasso96 settings, and the monitor uaegfx
// goes; every MiSTer build with a screen mode gets the Picasso96 block before LoadWB.
class MiSTerRTGStep : public GatedBuildStep {
public:
    MiSTerRTGStep();
    void run(FullBuildContext& context) override;
    // The driver archive's Devs and Libs (at most all of it), copied and unpacked in the staging
    // folder, and the Startup-Sequence.
    void plannedWrites(FullBuildContext& context, BuildWrites& writes) const override;
    // The Minimig's driver archive must be cached or have an address.
    std::vector<MissingInput> missingInputs(const FullBuildContext& context) const override;

    // The "MiSTerRTG" block in S:Startup-Sequence; a script that has it already is not rewritten.
    static void insertMiSTerRTGStartupBlock(FullBuildContext& context);

    static constexpr const char* endpointKey = "mister-rtg";
    static constexpr const char* archiveName = "MiSTer_RTG.lha";
};

} // namespace BuildKit
