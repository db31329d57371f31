#pragma once

#include "buildkit/engine/FullBuildStep.hpp"

namespace BuildKit {

// A row of the pipeline whose step is not built yet. It keeps the row's name and gate, so builds
// that do not need it pass it by, and fails every build that reaches it instead of skipping work
// the user asked for.
class PendingBuildStep : public GatedBuildStep {
public:
    using GatedBuildStep::GatedBuildStep;
    // Throws unsupportedConfiguration naming the step.
    void run(FullBuildContext& context) override;
    // A build that reaches it fails before it writes anything of its own.
    void plannedWrites(FullBuildContext&, BuildWrites&) const override {}
};

inline FullBuildStepPtr pending(std::string name, StepCondition gate, StepCondition count = nullptr) {
    return std::make_unique<PendingBuildStep>(std::move(name), gate, count);
}

} // namespace BuildKit
