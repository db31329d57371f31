#include "Orvane/core/run/NativeBuildRun.hpp"

#include "Orvane/core/model/BuildError.hpp"

namespace Orvane {

std::filesystem::path
runNativeBuild(const VivovUveziRev::BuildSettings& settings, const BuildLogModel::Appender& log,
               std::stop_token stop,
               const std::vector<std::shared_ptr<VivovUveziRev::NativeBuildEngine>>& engines) {
    try {
        return VivovUveziRev::dispatchNativeBuild(settings, log, stop, engines);
    } catch (const VivovUveziRev::BuildRefused& refused) {
        throw BuildError::commandFailed(refused.what());
    }
}

} // namespace Orvane
