/*
 * Passes a build on to the dispatcher and translates one exception type.
 */
#include "Orvane/core/run/NativeBuildRun.hpp"

#include "Orvane/core/model/BuildError.hpp"

namespace Orvane {

std::filesystem::path runNativeBuild(const BuildKit::BuildSettings& settings,
                                     const BuildLogModel::Appender& log, std::stop_token stop,
                                     const std::vector<std::shared_ptr<BuildKit::NativeBuildEngine>>& engines,
                                     std::shared_ptr<BuildKit::ImageStaging::Target> target) {
    try {
        return BuildKit::dispatchNativeBuild(settings, log, stop, engines, std::move(target));
    } catch (const BuildKit::BuildRefused& refused) {
        // Only a refusal becomes a BuildError, keeping its message. A cancellation or an engine's
        // own error is not caught here, so the caller can still tell them apart.
        throw BuildError::refused(refused.what());
    }
}

} // namespace Orvane
