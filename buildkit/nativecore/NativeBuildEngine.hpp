#pragma once

#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

namespace BuildKit {

struct BuildSettings;
struct BuildWrites;

// One line of build log; called on the build's thread.
using BuildLog = std::function<void(const std::string&)>;

// A build engine: says whether it can build a configuration, and builds it. The dispatch asks
// the engines in a fixed order and runs the first that accepts.
class NativeBuildEngine {
public:
    virtual ~NativeBuildEngine() = default;

    virtual std::string name() const = 0;
    // No side effects beyond looking at files the settings name.
    virtual bool canBuild(const BuildSettings& settings) const = 0;
    // Builds the image and returns where it is. `stop` is the build's cancellation: the engine
    // stops at its next check and throws BuildCancelled.
    virtual std::filesystem::path build(const BuildSettings& settings, const BuildLog& log,
                                        std::stop_token stop) = 0;
    // The first rule that makes canBuild answer false, for the log of a refusal; nothing when
    // the engine accepts or has no rule to tell.
    virtual std::optional<std::string> declineReason(const BuildSettings&) const { return std::nullopt; }
    // What a build of these settings writes, on each disk it writes to, as far as the files the
    // settings name tell before anything is written (the room check before a build); false when
    // the engine cannot tell (its own checks say why the settings cannot be built). May use the
    // temporary folder the build would, leaving nothing there.
    virtual bool plannedWrites(const BuildSettings& settings, BuildWrites& writes) const = 0;
};

// The build was stopped by its cancellation; not a failure of the configuration.
class BuildCancelled : public std::exception {
public:
    const char* what() const noexcept override { return "build cancelled"; }
};

// Throws BuildCancelled when a stop was requested.
inline void throwIfStopped(const std::stop_token& stop) {
    if (stop.stop_requested())
        throw BuildCancelled();
}

} // namespace BuildKit
