#pragma once

#include <string_view>

#include "buildkit/model/BuildSettings.hpp"

namespace BuildKit {

class FullBuildContext;

// Whether Picasso96 is installed by a step of its own in a build. Such a step ("p96-install", or
// "pistorm-p96" on PiStorm cards) takes the user's iComp archive, else the archive the package
// preparation staged, else the shareware through the download cache, and the build stops before
// its first step when none of them can be had: so the Picasso96 archive is never a package the
// build goes on without, and the package rows leave it to that step.
namespace P96StepRuns {

bool inBuild(const FullBuildContext& context);
// The same, asked before the build starts, of the settings it will start with; false when no
// build could be started with them.
bool forSettings(const BuildSettings& settings);
// Whether an archive of that file name is the one those steps install (any letter case).
bool ownsArchive(std::string_view archiveName);

} // namespace P96StepRuns

} // namespace BuildKit
