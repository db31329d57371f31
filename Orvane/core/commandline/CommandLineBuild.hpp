#pragma once

#include <ostream>

#include "Orvane/core/commandline/CommandLine.hpp"

namespace Orvane {

class SecretStore;
class UserDefaults;

// One unattended build from a profile: loads it, applies the overrides, validates and builds,
// writing the build log and the findings on `out` and failures on `err` (each line flushed as it
// is written). Returns the exit status: 0 built, 1 unusable profile or failed build, 2 refused
// (flash-existing profile or validation errors). Never throws.
int runCommandLineBuild(const CLIBuildInvocation& invocation, UserDefaults& defaults, SecretStore& secrets,
                        std::ostream& out, std::ostream& err);

} // namespace Orvane
