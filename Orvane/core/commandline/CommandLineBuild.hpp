#pragma once

#include <ostream>

#include "Orvane/core/commandline/CommandLine.hpp"

namespace Orvane {

class SecretStore;
class UserDefaults;

// One unattended build from a profile: loads it, applies the overrides, checks the card named with
// --card, validates and builds, then writes the image to the card and reads it back, writing the
// build log, the progress of long copies (see CommandLineProgress; `outIsTerminal`: `out` is a
// terminal), the findings and the closing summary on `out` and failures on `err` (each line
// flushed as it is written). Returns the exit status: 0 built (and written) with everything chosen,
// 1 unusable profile, failed build or failed card write, 2 refused (flash-existing profile,
// validation errors, a card destination without --card, a card that cannot be written), 3 built
// (and written) without some of what was chosen. Never throws.
int runCommandLineBuild(const CLIBuildInvocation& invocation, UserDefaults& defaults, SecretStore& secrets,
                        std::ostream& out, std::ostream& err, bool outIsTerminal = false);

} // namespace Orvane
