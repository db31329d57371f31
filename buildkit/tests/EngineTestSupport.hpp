#pragma once

// Shared by the engine and step tests: settings of a full build over stand-in folders, and a
// pipeline wrapper that keeps the real table's names and gates but records instead of building.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/engine/FullBuildSteps.hpp"
#include "buildkit/nativecore/BuildWrites.hpp"
#include "buildkit/pipeline/FullEmulatorBuildEngine.hpp"
#include "buildkit/pipeline/PendingBuildStep.hpp"
#include "buildkit/tests/NativeCoreTestSupport.hpp"

namespace EngineTestSupport {

namespace fs = std::filesystem;
using namespace BuildKit;

// A 2 GiB image with an FFS boot partition and a PFS3 work partition, an (empty) ADF folder and
// assets folder inside `dir`.
inline BuildSettings fullSettings(const fs::path& dir, TargetPlatform target) {
    BuildSettings settings;
    settings.targetPlatform = target;
    if (target == TargetPlatform::emulator)
        settings.emulatorProfile = EmulatorProfile::uae;
    if (target == TargetPlatform::classic)
        settings.classicMachine = "A1200";
    settings.totalBytes = 2LL * 1024 * 1024 * 1024;
    settings.partitionArgs = NativeCoreTestSupport::partitionArgs(
        {"DH0:Workbench:256:Ffs:512:1:0", "DH1:Work:remaining:Pfs3:512:0:0"});
    settings.imagePath = (dir / "out.hdf").string();
    fs::create_directories(dir / "adf");
    fs::create_directories(dir / "assets");
    settings.adfDirPath = (dir / "adf").string();
    settings.assetsRootPath = (dir / "assets").string();
    settings.pfs3AioPath = NativeCoreTestSupport::pfs3Handler(dir / "pfs3aio").string();
    return settings;
}

// A context whose image is already created and formatted by the pipeline's first step.
inline std::unique_ptr<FullBuildContext> formattedContext(const BuildSettings& settings, BuildLog log) {
    auto context = std::make_unique<FullBuildContext>(settings, std::move(log));
    FullBuildSteps::makeRDBFormatStep()->run(*context);
    return context;
}

// Runs the gates of a real step and records its name instead of its work; `effect` stands in for
// what the step would store in the context.
class RecordingStep : public FullBuildStep {
public:
    using Effect = std::function<void(FullBuildContext&, const std::string&)>;
    RecordingStep(FullBuildStepPtr real, std::vector<std::string>* ran, Effect effect)
        : real_(std::move(real)), ran_(ran), effect_(std::move(effect)) {}

    const std::string& name() const override { return real_->name(); }
    bool shouldRun(const FullBuildContext& context) const override { return real_->shouldRun(context); }
    bool isApplicable(const FullBuildContext& context) const override { return real_->isApplicable(context); }
    void plannedWrites(FullBuildContext&, BuildWrites&) const override {}
    void run(FullBuildContext& context) override {
        ran_->push_back(name());
        if (effect_)
            effect_(context, name());
    }

private:
    FullBuildStepPtr real_;
    std::vector<std::string>* ran_;
    Effect effect_;
};

inline std::vector<FullBuildStepPtr> recordingPipeline(std::vector<std::string>* ran,
                                                       const RecordingStep::Effect& effect = {}) {
    std::vector<FullBuildStepPtr> steps;
    for (auto& step : FullEmulatorBuildEngine::pipeline())
        steps.push_back(std::make_unique<RecordingStep>(std::move(step), ran, effect));
    return steps;
}

// Stands in for a row not built yet: it never runs or counts, and records its name whenever a
// build reaches it with the row's gate open, so a test can say which rows its build left out.
class LeftOutRow : public FullBuildStep {
public:
    LeftOutRow(FullBuildStepPtr real, std::vector<std::string>* reached)
        : real_(std::move(real)), reached_(reached) {}

    const std::string& name() const override { return real_->name(); }
    bool shouldRun(const FullBuildContext& context) const override {
        if (reached_ && real_->shouldRun(context))
            reached_->push_back(name());
        return false;
    }
    bool isApplicable(const FullBuildContext&) const override { return false; }
    void plannedWrites(FullBuildContext&, BuildWrites&) const override {}
    void run(FullBuildContext&) override {}

private:
    FullBuildStepPtr real_;
    std::vector<std::string>* reached_;
};

// The pipeline with its rows not built yet left out; `reached` receives the names of those a
// build reaches with their gate open, and `wrap` may replace a built row.
inline std::vector<FullBuildStepPtr>
builtRows(std::vector<std::string>* reached = nullptr,
          const std::function<FullBuildStepPtr(FullBuildStepPtr)>& wrap = {}) {
    std::vector<FullBuildStepPtr> steps;
    for (auto& step : FullEmulatorBuildEngine::pipeline()) {
        if (dynamic_cast<PendingBuildStep*>(step.get()))
            steps.push_back(std::make_unique<LeftOutRow>(std::move(step), reached));
        else
            steps.push_back(wrap ? wrap(std::move(step)) : std::move(step));
    }
    return steps;
}

} // namespace EngineTestSupport
