#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "buildkit/model/BuildSettings.hpp"
#include "buildkit/pipeline/NativeBuildDispatch.hpp"
#include "testing/TempFiles.hpp"

namespace AppCoreTestSupport {

// A build engine that accepts any settings, writes `bytes` to the image it is given when set (a
// build that got some way), logs "waiting for a stop" and then waits until the build is cancelled.
struct WaitingEngine : BuildKit::NativeBuildEngine {
    std::optional<std::string> bytes;
    std::atomic<bool> started = false;

    std::string name() const override { return "WaitingEngine"; }
    bool canBuild(const BuildKit::BuildSettings&) const override { return true; }
    // Writes at most the few bytes given: nothing the room check needs to count.
    bool plannedWrites(const BuildKit::BuildSettings&, BuildKit::BuildWrites&) const override {
        return false;
    }
    std::filesystem::path build(const BuildKit::BuildSettings& settings, const BuildKit::BuildLog& log,
                                std::stop_token stop) override {
        const std::filesystem::path target(settings.writtenImagePath());
        if (bytes)
            OrvaneTesting::writeText(target, *bytes);
        log("waiting for a stop");
        started = true;
        while (!stop.stop_requested())
            // clock-ok: polls for the stop the test sends
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        BuildKit::throwIfStopped(stop);
        return target;
    }
};

} // namespace AppCoreTestSupport
