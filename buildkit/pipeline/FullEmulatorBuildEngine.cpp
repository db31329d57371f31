#include "buildkit/pipeline/FullEmulatorBuildEngine.hpp"

#include "buildkit/emu68/Emu68Endpoints.hpp"
#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/engine/StepGates.hpp"
#include "buildkit/model/BuildSettings.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/nativecore/BootMenuInstaller.hpp"
#include "buildkit/nativecore/BuildWrites.hpp"
#include "buildkit/nativecore/ContentMap.hpp"
#include "buildkit/nativecore/ISOStaging.hpp"
#include "buildkit/nativecore/NativeBuildEngineError.hpp"
#include "buildkit/packages/EngineDownloadCache.hpp"
#include "buildkit/packages/GitHubAPI.hpp"
#include "buildkit/pipeline/BootMenuCompletion.hpp"
#include "diskkit/device/DiskFault.hpp"
#include "diskkit/device/DiskFaultWatch.hpp"

namespace BuildKit {

namespace {

std::optional<std::string> diagnosticOf(const std::optional<BuildRejection>& rejection) {
    if (!rejection)
        return std::nullopt;
    return rejection->diagnostic();
}

// Which install media the build reads: the ADF folder, an OS 3.9 CD, or the ADFs of a 3.2 CD
// staged into the staging folder.
void resolveOSSource(FullBuildContext& context) {
    const auto source = ISOStaging::resolveOSSource(context.settings.isoPath, context.settings.adfDirPath,
                                                    context.stageDir, context.log);
    context.is39ISO = source.is39ISO;
    context.effectiveADFDir = source.adfDir;
}

// Ends the build's use of its staging folder and its open partitions on every exit; what was
// flushed stays on the image, nothing more is written.
class StageGuard {
public:
    explicit StageGuard(FullBuildContext& context) : context_(context) {}
    ~StageGuard() { context_.removeStage(); }
    StageGuard(const StageGuard&) = delete;
    StageGuard& operator=(const StageGuard&) = delete;

private:
    FullBuildContext& context_;
};

// Runs a part of the build's work in its watch. A host call that met a failing disk during it is
// the build's error, whatever the code around the call made of it: one that caught the error and
// went on would leave an item out as "could not be unpacked" or "not found", and one that failed
// for a reason of its own afterwards would give that reason. A stop the user asked for stays one.
template <class Part>
void watchedPart(DiskKit::DiskFaultWatch& diskFaults, const FullBuildContext& context, const Part& part) {
    try {
        part();
    } catch (const std::exception& error) {
        if (!DiskKit::isDiskFault(error) && !context.stop.stop_requested())
            if (const auto fault = diskFaults.take())
                std::rethrow_exception(fault);
        throw;
    }
    if (const auto fault = diskFaults.take())
        std::rethrow_exception(fault);
}

} // namespace

FullEmulatorBuildEngine::FullEmulatorBuildEngine()
    : FullEmulatorBuildEngine(
          // The client the steps ask, so that their look-ups find the answers waiting.
          [](const std::vector<std::string>& urls) { Emu68Endpoints::gitHub()->prefetch(urls); }) {}

FullEmulatorBuildEngine::FullEmulatorBuildEngine(Prefetcher prefetcher)
    : prefetcher_(std::move(prefetcher)) {}

std::optional<std::string> FullEmulatorBuildEngine::declineReason(const BuildSettings& settings) const {
    return diagnosticOf(rejection(settings));
}

std::filesystem::path FullEmulatorBuildEngine::build(const BuildSettings& settings, const BuildLog& log,
                                                     std::stop_token stop) {
    return build(settings, log, std::move(stop), pipeline());
}

std::filesystem::path FullEmulatorBuildEngine::build(const BuildSettings& givenSettings, const BuildLog& log,
                                                     std::stop_token stop,
                                                     std::vector<FullBuildStepPtr> steps) {
    // Every build: an imported system that needs an older Emu68 must keep it on the card.
    const BuildSettings settings = NativeBuildCore::checkImportedEmu68(givenSettings, log);
    // The menu's own pieces are checked before the pipeline writes the card, not after it.
    if (settings.bootMenu)
        if (const auto problem =
                registeredBootMenuInstaller()->installProblem(*settings.bootMenu, settings.assetsRootPath))
            throw NativeBuildEngineError::layoutError(*problem);

    FullBuildContext context(settings, log, stop);
    {
        StageGuard stage(context);
        // Everything the build does from here on is watched for a failing disk (the release
        // look-ups only fetch answers into memory, on threads of their own).
        DiskKit::DiskFaultWatch diskFaults;
        watchedPart(diskFaults, context, [&] {
            checkInputs(steps, context);
            fetchRequiredDownloads(steps, context);
        });
        if (const auto urls = releaseLookupURLs(settings); !urls.empty() && prefetcher_)
            prefetcher_(urls);
        watchedPart(diskFaults, context, [&] {
            resolveOSSource(context);
            context.refreshOS32Media();
        });
        runSteps(steps, context);
        watchedPart(diskFaults, context, [&] {
            context.sessions.flushAll();
            context.sessions.releaseAll();
        });
        watchedPart(diskFaults, context, [&] { NativeBuildCore::finishBootMenuCard(context); });
        log(localized("==> [native-engine] Full build complete: %@", {context.settings.imagePath}));
    }
    return context.imageURL;
}

void FullEmulatorBuildEngine::checkInputs(const std::vector<FullBuildStepPtr>& steps,
                                          const FullBuildContext& context) {
    std::string missing;
    for (const auto& step : steps) {
        const auto inputs = step->missingInputs(context);
        // What a step that does not run in this build lacks is no concern of it.
        if (inputs.empty() || !step->shouldRun(context))
            continue;
        for (const auto& input : inputs) {
            if (input.warnOnly) {
                // A step's name is not one the user knows; the step says what goes without.
                const std::string& item = input.leftOut.empty() ? step->name() : input.leftOut;
                context.log(localized("==> WARN: %@ is missing %@ — %@", {item, input.what, input.where}));
                context.outcome.leftOut(item, localized("it lacks %@ — %@", {input.what, input.where}));
            } else
                missing += localized("\n- %@: %@ — %@", {step->name(), input.what, input.where});
        }
    }
    if (!missing.empty())
        throw NativeBuildEngineError::refused(
            localized("This build needs what it does not have, so nothing was written:%@", {missing}));
}

void FullEmulatorBuildEngine::fetchRequiredDownloads(const std::vector<FullBuildStepPtr>& steps,
                                                     FullBuildContext& context) {
    std::string missing;
    for (const auto& step : steps) {
        const auto downloads = step->requiredDownloads(context);
        // What a step that does not run in this build needs is no concern of it.
        if (downloads.empty() || !step->shouldRun(context))
            continue;
        for (const auto& download : downloads) {
            try {
                EngineDownloadCache::fetch(download.request, context.settings.downloadPolicy, context.log,
                                           context.stop);
            } catch (const EngineDownloadError&) {
                context.throwIfCancelled();
                const std::string why =
                    context.settings.downloadPolicy.offline
                        ? localized("is not in the download cache, and this build works offline")
                        : localized("could not be downloaded and is not in the download cache");
                missing += localized("\n- %@ needs %@, which %@. %@",
                                     {download.feature, download.request.cacheKey, why, download.remedy});
            }
        }
    }
    if (!missing.empty())
        throw NativeBuildEngineError::refused(localized(
            "This build cannot go without files it could not get, so nothing was written:%@", {missing}));
}

std::vector<RequiredDownload>
FullEmulatorBuildEngine::uncachedRequiredDownloads(const BuildSettings& settings) {
    std::vector<RequiredDownload> uncached;
    try {
        FullBuildContext context(settings, [](const std::string&) {}, {});
        StageGuard stage(context);
        for (const auto& step : pipeline()) {
            auto downloads = step->requiredDownloads(context);
            if (downloads.empty() || !step->shouldRun(context))
                continue;
            for (auto& download : downloads)
                if (!EngineDownloadCache::cachedFile(download.request))
                    uncached.push_back(std::move(download));
        }
    } catch (const std::exception&) {
        return {};
    }
    return uncached;
}

bool FullEmulatorBuildEngine::plannedWrites(const BuildSettings& givenSettings, BuildWrites& writes) const {
    if (rejection(givenSettings))
        return false;
    try {
        const BuildSettings settings =
            NativeBuildCore::checkImportedEmu68(givenSettings, [](const std::string&) {});
        FullBuildContext context(settings, [](const std::string&) {}, {});
        StageGuard stage(context);
        resolveOSSource(context);
        context.refreshOS32Media();
        // A CD's disks, staged for the build's whole time.
        writes.staged.addTree(context.stageDir);
        plannedWriteSteps(pipeline(), context, writes);
        if (settings.bootMenu) {
            NativeBuildCore::plannedContentMappings(settings.partitionContentMappings,
                                                    context.buildsOwnFiles(), writes);
            if (const auto installer = registeredBootMenuInstaller())
                installer->plannedWrites(*settings.bootMenu, settings, writes);
        }
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

void FullEmulatorBuildEngine::plannedWriteSteps(const std::vector<FullBuildStepPtr>& steps,
                                                FullBuildContext& context, BuildWrites& writes) {
    for (const auto& step : steps)
        if (step->shouldRun(context))
            step->plannedWrites(context, writes);
}

void FullEmulatorBuildEngine::runSteps(const std::vector<FullBuildStepPtr>& steps,
                                       FullBuildContext& context) {
    int64_t k = 0;
    // Within a build this is the build's own watch; run on their own, the steps watch alike.
    DiskKit::DiskFaultWatch diskFaults;
    for (size_t i = 0; i < steps.size(); ++i) {
        const auto& step = *steps[i];
        if (!step.shouldRun(context))
            continue;
        context.throwIfCancelled();
        ++k;
        const int64_t n = k + countApplicableSteps(i, steps, context);
        context.log("==> [native-engine] stage: " + std::to_string(k) + "/" + std::to_string(n) + " " +
                    step.name());
        // A step that met a failing disk fails the build with the disk's error, also when it
        // caught the error and went on without its part.
        watchedPart(diskFaults, context, [&] {
            steps[i]->run(context);
            context.sessions.flushAll();
        });
    }
}

int64_t FullEmulatorBuildEngine::countApplicableSteps(size_t index,
                                                      const std::vector<FullBuildStepPtr>& steps,
                                                      const FullBuildContext& context) {
    int64_t count = 0;
    for (size_t i = index + 1; i < steps.size(); ++i)
        if (steps[i]->isApplicable(context))
            ++count;
    return count;
}

std::optional<std::string> FullEmulatorBuildEngine::pistormRejectReason(const BuildSettings& settings) {
    return diagnosticOf(pistormRejection(settings));
}
std::optional<std::string> FullEmulatorBuildEngine::classicRejectReason(const BuildSettings& settings) {
    return diagnosticOf(classicRejection(settings));
}
std::optional<std::string> FullEmulatorBuildEngine::emulatorRejectReason(const BuildSettings& settings) {
    return diagnosticOf(emulatorRejection(settings));
}

} // namespace BuildKit
