#pragma once

#include <memory>
#include <string>
#include <utility>

namespace VivovUveziRev {

class FullBuildContext;

// One step of the full build pipeline. Steps keep no state of their own: what one step learns
// for a later one goes through the context.
class FullBuildStep {
public:
    virtual ~FullBuildStep() = default;

    // The name shown in the stage line; fixed when the step is made.
    virtual const std::string& name() const = 0;
    // Asked right before the step; false skips it without a line.
    virtual bool shouldRun(const FullBuildContext&) const { return true; }
    // Asked only to count the stage total of the progress line.
    virtual bool isApplicable(const FullBuildContext&) const { return true; }
    // Does the step's work; every failure is thrown and ends the build.
    virtual void run(FullBuildContext& context) = 0;
};

using FullBuildStepPtr = std::unique_ptr<FullBuildStep>;

// A condition of the step table, read at the moment it is asked.
using StepCondition = bool (*)(const FullBuildContext&);

// A step whose gate and count are conditions of the step table (see StepGates.hpp). Most steps
// derive from this and only write run(); the count defaults to the gate.
class GatedBuildStep : public FullBuildStep {
public:
    GatedBuildStep(std::string name, StepCondition gate, StepCondition count = nullptr)
        : name_(std::move(name)), gate_(gate), count_(count ? count : gate) {}

    const std::string& name() const override { return name_; }
    bool shouldRun(const FullBuildContext& context) const override { return gate_(context); }
    bool isApplicable(const FullBuildContext& context) const override { return count_(context); }

private:
    std::string name_;
    StepCondition gate_;
    StepCondition count_;
};

} // namespace VivovUveziRev
