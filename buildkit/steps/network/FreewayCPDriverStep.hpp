#pragma once

#include <vector>

#include "buildkit/engine/FullBuildStep.hpp"

namespace BuildKit {

// "freewaycp-driver": the FreeWay CP card's host-controller driver into Devs/USBHardware, from the
// driver's project site (the StepEndpoints row "freewaycp-driver") through the download cache. A
// download that is no Amiga program fails the build: it would be loaded as a driver.
class FreewayCPDriverStep : public GatedBuildStep {
public:
    FreewayCPDriverStep();
    void run(FullBuildContext& context) override;
    // The driver, from the download cache.
    void plannedWrites(FullBuildContext& context, BuildWrites& writes) const override;
    std::vector<MissingInput> missingInputs(const FullBuildContext& context) const override;
};

} // namespace BuildKit
