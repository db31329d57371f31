#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "buildkit/engine/FullBuildStep.hpp"

namespace BuildKit {

class FullBuildContext;

// What the MiSTer extras (the shared folder and the mouse wheel) do alike: fetch their optional
// file from the MiSTer project, and start their script from S:Startup-Sequence.
namespace MiSTerExtras {

// The file of the StepEndpoints row `key` through the download cache (logical id `key`, cache key
// `cacheKey`, optional); with no usable address in the table, only a copy the cache already holds.
// Nothing when it cannot be had: the step then warns and the build goes on.
std::optional<std::filesystem::path> fetchOptional(FullBuildContext& context, const std::string& key,
                                                   const std::string& cacheKey);

// For missingInputs: a warning, before the first step, that the row's file can be had neither
// locally nor from the download cache or its address; `leftOut` names what goes without it.
std::vector<MissingInput> warnWhenUnobtainable(const FullBuildContext& context, const std::string& key,
                                               const std::string& cacheKey, bool hasLocalCopy,
                                               const std::string& leftOut);

// Places the block `name` with `body` before the first line of S:Startup-Sequence that begins
// "EndCLI" (at its end when there is none), unless the block is there already. A startup
// sequence that is absent or cannot be read is left alone: the step's files stay installed and
// only the start at boot is missing. Write failures are thrown.
void hookIntoStartupSequence(FullBuildContext& context, const std::string& name, const std::string& body);

} // namespace MiSTerExtras

} // namespace BuildKit
