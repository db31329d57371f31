#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "buildkit/engine/FullBuildStep.hpp"

namespace BuildKit {

// "rovik-autostart": makes the built system start the rovik agent at every boot: S/StartRovik waits
// for the network and starts the agent with the user's token, and a block of S:User-Startup runs it
// detached. The agent runs any command it is sent, so nothing is written without a token the
// launcher's command line carries safely, and the token is never logged.
class RovikAutostartStep : public GatedBuildStep {
public:
    RovikAutostartStep();
    void run(FullBuildContext& context) override;
    // The launcher script and User-Startup.
    void plannedWrites(FullBuildContext& context, BuildWrites& writes) const override;

    // Why a token (already trimmed) cannot go onto the launcher's command line, as the step's
    // warning; nothing when it can: printable ASCII without blanks and shell characters.
    static std::optional<std::string> tokenProblem(const std::string& token);
    // The text of S/StartRovik; `portArgument` is "" for the default port, else " PORT=<port>".
    static std::string rovikLauncherScript(const std::string& token, const std::string& portArgument);
    // The nine lines of the S:User-Startup block, each ending in a line feed.
    static const std::string& userStartupBlock();
};

} // namespace BuildKit
