#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "buildkit/engine/FullBuildStep.hpp"
#include "buildkit/nativecore/NativeBuildEngine.hpp"
#include "buildkit/pipeline/BuildRejection.hpp"

namespace BuildKit {

// The engine that turns settings into a complete, bootable image for every target: a fixed
// pipeline of steps over one shared context, with a gate before each step, a stage line for each
// step that runs, cancellation before each such step and a flush of the open partitions after it.
// The staging folder goes on every exit; the image is never deleted here.
class FullEmulatorBuildEngine : public NativeBuildEngine {
public:
    // Receives the release look-up addresses to warm at the start of a card build.
    using Prefetcher = std::function<void(const std::vector<std::string>&)>;

    // Warms the look-ups through the shared GitHub client.
    FullEmulatorBuildEngine();
    explicit FullEmulatorBuildEngine(Prefetcher prefetcher);

    std::string name() const override { return "FullEmulatorBuildEngine"; }
    bool canBuild(const BuildSettings& settings) const override { return !rejection(settings); }
    std::optional<std::string> declineReason(const BuildSettings& settings) const override;
    // What the pipeline's rows say they write (plannedWriteSteps), and after them the boot menu
    // card's systems and menu.
    bool plannedWrites(const BuildSettings& settings, BuildWrites& writes) const override;
    std::filesystem::path build(const BuildSettings& settings, const BuildLog& log,
                                std::stop_token stop) override;

    // The build over `steps` instead of the whole pipeline: for tests that leave out rows not built yet.
    std::filesystem::path build(const BuildSettings& settings, const BuildLog& log, std::stop_token stop,
                                std::vector<FullBuildStepPtr> steps);

    // The steps of the pipeline, newly made, in order.
    static std::vector<FullBuildStepPtr> pipeline();
    // Asks every row what it lacks before anything is written: logs "==> WARN: " for the warnOnly
    // answers and names them in the build's record as left out, and throws buildFailed naming each
    // missing input of the rows whose gate holds and where to supply it.
    static void checkInputs(const std::vector<FullBuildStepPtr>& steps, const FullBuildContext& context);
    // Fetches, or finds in the download cache, every download the rows whose gate holds cannot go
    // without, before anything is written; throws buildFailed naming each one that cannot be had,
    // the feature that needs it and what to do.
    static void fetchRequiredDownloads(const std::vector<FullBuildStepPtr>& steps, FullBuildContext& context);
    // The downloads a build of these settings cannot go without that the download cache does not
    // hold yet (nothing is downloaded): what an offline build would lack, for the check before it.
    // None for settings the engine cannot plan (their own checks say why).
    static std::vector<RequiredDownload> uncachedRequiredDownloads(const BuildSettings& settings);
    // Asks the rows in order, each whose gate holds in its turn, what they write, over a context
    // made as the build's is, its install media resolved as the build resolves them (a 3.2 CD's
    // disks staged as the build stages them, and then removed with the stage).
    static void plannedWriteSteps(const std::vector<FullBuildStepPtr>& steps, FullBuildContext& context,
                                  BuildWrites& writes);
    // Runs the steps in order: gate, cancellation, stage line, step, flush. A host call that met a
    // failing disk during a step (DiskKit::DiskFaultWatch) ends the run with the disk's error
    // after that step, also when the step caught the error and went on.
    static void runSteps(const std::vector<FullBuildStepPtr>& steps, FullBuildContext& context);
    // How many steps after `index` count as applicable now.
    static int64_t countApplicableSteps(size_t index, const std::vector<FullBuildStepPtr>& steps,
                                        const FullBuildContext& context);
    // The release look-ups a card build warms: none for other targets, blank or offline builds.
    static std::vector<std::string> releaseLookupURLs(const BuildSettings& settings);

    // The first rejection of the rule group of the settings' target, or of one named group.
    static std::optional<BuildRejection> rejection(const BuildSettings& settings);
    static std::optional<BuildRejection> pistormRejection(const BuildSettings& settings);
    static std::optional<BuildRejection> classicRejection(const BuildSettings& settings);
    static std::optional<BuildRejection> emulatorRejection(const BuildSettings& settings);
    // The diagnostic of that group's rejection, or nothing when the group accepts.
    static std::optional<std::string> pistormRejectReason(const BuildSettings& settings);
    static std::optional<std::string> classicRejectReason(const BuildSettings& settings);
    static std::optional<std::string> emulatorRejectReason(const BuildSettings& settings);

private:
    Prefetcher prefetcher_;
};

} // namespace BuildKit
