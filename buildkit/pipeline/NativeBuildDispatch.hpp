#pragma once

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <stop_token>
#include <vector>

#include "buildkit/nativecore/NativeBuildEngine.hpp"
#include "buildkit/pipeline/ImageStaging.hpp"

namespace BuildKit {

// No engine accepts the configuration; what() is the message for the user. Run control reports
// it as a failed command.
class BuildRefused : public std::runtime_error {
public:
    explicit BuildRefused(const std::string& message) : std::runtime_error(message) {}
};

// The engines in the order they are asked: blank image, blank PiStorm card, full build.
std::vector<std::shared_ptr<NativeBuildEngine>> defaultBuildEngines();

// Chooses the first engine that can build the settings and runs it on a thread of its own,
// returning when it ends with the image it built. Log lines of the dispatch and the engine go to
// `log` (the engine's from its thread). A stop requested on `stop` reaches the engine; the build
// then ends in BuildCancelled. When no engine accepts, logs why and throws BuildRefused; an
// engine's own failure passes unchanged.
// The engine writes a working image beside the image the output names and the dispatch moves it
// over the output, with `settings.companionFiles` beside it, only when the engine succeeded: a
// failed or cancelled build leaves the output and its companions as they were. The output is
// resolved once: as `target` resolved it when the caller gives one (whose working image the
// engine writes), else now, with `settings.workingImagePath` as its working image when set.
// After a failure a working image the caller named or resolved is left for the caller (see
// ImageStaging::setAside); one the dispatch named is removed.
// What the engine the dispatch would choose for the settings says their build writes, on each disk
// it writes to, before anything is written (the room check before a build); false when no engine
// accepts the settings or the one that does cannot tell.
bool plannedBuildWrites(
    const BuildSettings& settings, BuildWrites& writes,
    const std::vector<std::shared_ptr<NativeBuildEngine>>& engines = defaultBuildEngines());

std::filesystem::path
dispatchNativeBuild(const BuildSettings& settings, const BuildLog& log, std::stop_token stop,
                    const std::vector<std::shared_ptr<NativeBuildEngine>>& engines = defaultBuildEngines(),
                    std::shared_ptr<ImageStaging::Target> target = nullptr);

} // namespace BuildKit
