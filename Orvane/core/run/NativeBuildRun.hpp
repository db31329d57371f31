#pragma once

#include <filesystem>
#include <memory>
#include <stop_token>
#include <vector>

#include "Orvane/core/run/BuildLogModel.hpp"
#include "buildkit/pipeline/NativeBuildDispatch.hpp"

namespace Orvane {

// Hands a build's settings to the first engine that accepts them and waits for its image. Meant
// for the build task's thread (BuildController::run): the dispatch's lines and the engine's go
// to `log` (the log model's appender, so they are dropped once the model is gone); a stop on
// `stop` reaches the engine, which then ends in BuildKit::BuildCancelled, the cancellation
// the controller recognises. A configuration no engine accepts is refused with
// BuildError::refused carrying the user's message; an engine's own error passes unchanged.
// `target`: the output as the build resolved it when it began (BuildController::stagingTarget).
std::filesystem::path runNativeBuild(const BuildKit::BuildSettings& settings,
                                     const BuildLogModel::Appender& log, std::stop_token stop,
                                     const std::vector<std::shared_ptr<BuildKit::NativeBuildEngine>>&
                                         engines = BuildKit::defaultBuildEngines(),
                                     std::shared_ptr<BuildKit::ImageStaging::Target> target = nullptr);

} // namespace Orvane
