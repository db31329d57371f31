#include "buildkit/pipeline/NativeBuildDispatch.hpp"

#include <exception>
#include <thread>

#include "buildkit/model/BuildSettings.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/nativecore/BlankImageNativeBuildEngine.hpp"
#include "buildkit/nativecore/BlankPiStormBuildEngine.hpp"
#include "buildkit/nativecore/StageFolder.hpp"
#include "buildkit/pipeline/FullEmulatorBuildEngine.hpp"
#include "buildkit/pipeline/ImageStaging.hpp"
#include "diskkit/device/DiskFault.hpp"
#include "diskkit/device/DiskFaultWatch.hpp"
#include "diskkit/volume/AmigaVolumeCopy.hpp"

namespace BuildKit {

namespace fs = std::filesystem;

namespace {

// A blank configuration that no engine took is explained by the blank engine of its target
// first: the rejection rules below only know that it is blank.
void logBlankDecline(const BuildSettings& settings,
                     const std::vector<std::shared_ptr<NativeBuildEngine>>& engines, const BuildLog& log) {
    if (!settings.blankAmigaPartitions)
        return;
    const std::string wanted = settings.targetPlatform == TargetPlatform::pistorm
                                   ? "BlankPiStormBuildEngine"
                                   : "BlankImageNativeBuildEngine";
    for (const auto& engine : engines) {
        if (engine->name() != wanted)
            continue;
        if (const auto reason = engine->declineReason(settings))
            log("==> " + engine->name() + " declined: " + *reason);
        return;
    }
}

[[noreturn]] void refuse(const BuildSettings& settings,
                         const std::vector<std::shared_ptr<NativeBuildEngine>>& engines,
                         const BuildLog& log) {
    logBlankDecline(settings, engines, log);
    std::optional<BuildRejection> rejection;
    switch (settings.targetPlatform) {
    case TargetPlatform::pistorm:
        rejection = FullEmulatorBuildEngine::pistormRejection(settings);
        break;
    case TargetPlatform::classic:
        rejection = FullEmulatorBuildEngine::classicRejection(settings);
        break;
    case TargetPlatform::emulator:
        rejection = FullEmulatorBuildEngine::emulatorRejection(settings);
        break;
    }
    std::string message;
    std::string detail;
    if (rejection) {
        message = rejection->userFacingFix();
        detail = " (" + rejection->diagnostic() + ")";
    } else {
        // No rule names the cause: the general message stands alone.
        message = localized("This configuration can't be built. Adjust the configuration and try again.");
    }
    log("==> Build engine: can't build this configuration" + detail + ". " + message);
    throw BuildRefused(message);
}

// Whether a build's failure stands over a disk fault recorded during it: a stop the user asked for,
// and the disk's own error.
bool standsOverRecordedFault(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const BuildCancelled&) {
        return true;
    } catch (const std::exception& error) {
        return DiskKit::isDiskFault(error);
    } catch (...) {
        return false;
    }
}

} // namespace

std::vector<std::shared_ptr<NativeBuildEngine>> defaultBuildEngines() {
    return {std::make_shared<BlankImageNativeBuildEngine>(), std::make_shared<BlankPiStormBuildEngine>(),
            std::make_shared<FullEmulatorBuildEngine>()};
}

fs::path dispatchNativeBuild(const BuildSettings& settings, const BuildLog& log, std::stop_token stop,
                             const std::vector<std::shared_ptr<NativeBuildEngine>>& engines,
                             std::shared_ptr<ImageStaging::Target> target) {
    std::shared_ptr<NativeBuildEngine> chosen;
    for (const auto& engine : engines) {
        if (engine->canBuild(settings)) {
            chosen = engine;
            break;
        }
    }
    if (!chosen)
        refuse(settings, engines, log);
    log("==> Native build engine (" + chosen->name() + "): handling this configuration");
    // Whichever engine builds, a host call of the build that met a failing disk fails it with the
    // disk's error, also when the code around the call caught the error and went on: the engine's
    // thread joins this watch, and a fault it recorded is the build's failure.
    DiskKit::DiskFaultWatch diskFaults;
    // Before this build makes folders of its own, whichever engine it is.
    sweepEndedBuildFolders(log);

    // The engine writes a working image beside the output; only a complete one replaces it.
    BuildSettings copy = settings;
    const fs::path output(settings.imagePath);
    const bool workingGiven = target || settings.workingImagePath.has_value();
    if (!target)
        target = ImageStaging::target(output, settings.workingImagePath
                                                  ? std::optional<fs::path>(*settings.workingImagePath)
                                                  : std::nullopt);
    const fs::path working = target->workingPath();
    copy.workingImagePath = working.string();
    const ImageStaging::Claim claim = ImageStaging::claim(target);
    if (const auto note = ImageStaging::takeTookOverNote(*claim.output))
        log("==> WARN: " + *note);

    std::exception_ptr failure;
    {
        // The caller's stop reaches the engine through the worker's own token, joined before the
        // worker starts: a stop asked for from the build's own thread (its log, say) before this
        // thread got as far as joining them would otherwise be heard only once the build had ended.
        std::stop_source workerStop;
        std::stop_callback forward(stop, [&workerStop] { workerStop.request_stop(); });
        std::thread worker([&, watch = DiskKit::DiskFaultWatch::share(), token = workerStop.get_token()] {
            const DiskKit::DiskFaultWatch::Join joined(watch);
            try {
                chosen->build(copy, log, token);
            } catch (const DiskKit::AmigaVolumeCopyCancelled&) {
                failure = std::make_exception_ptr(BuildCancelled());
            } catch (...) {
                failure = std::current_exception();
            }
        });
        worker.join();
    }
    if (const auto fault = diskFaults.take(); fault && (!failure || !standsOverRecordedFault(failure)))
        failure = fault;
    if (!failure) {
        try {
            if (const auto warning = ImageStaging::commit(claim, settings.companionFiles))
                log("==> WARN: " + *warning);
            return output;
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // A caller that named the working image decides what becomes of it; otherwise it goes.
    if (!workingGiven) {
        std::error_code ignored;
        fs::remove(working, ignored);
    }
    std::rethrow_exception(failure);
}

bool plannedBuildWrites(const BuildSettings& settings, BuildWrites& writes,
                        const std::vector<std::shared_ptr<NativeBuildEngine>>& engines) {
    for (const auto& engine : engines)
        if (engine->canBuild(settings))
            return engine->plannedWrites(settings, writes);
    return false;
}

} // namespace BuildKit
