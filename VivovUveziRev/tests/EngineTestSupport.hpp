#pragma once

// Shared by the engine and step tests: settings of a full build over stand-in folders, and a
// pipeline wrapper that keeps the real table's names and gates but records instead of building.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "VivovUveziRev/engine/FullBuildContext.hpp"
#include "VivovUveziRev/engine/FullBuildSteps.hpp"
#include "VivovUveziRev/engine/FullEmulatorBuildEngine.hpp"
#include "VivovUveziRev/tests/NativeCoreTestSupport.hpp"

namespace EngineTestSupport {

namespace fs = std::filesystem;
using namespace VivovUveziRev;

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

} // namespace EngineTestSupport
