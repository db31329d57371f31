#pragma once

#include <optional>
#include <string>

#include "buildkit/engine/FullBuildStep.hpp"

namespace BuildKit {

// "iprefs-relocate": IPrefs starts just before EndCLI, after Workbench has opened its screen, so
// that an RTG screen mode raises no requester; the dock, when its start script is on the image
// and the script does not start it yet, starts there too, after the first boot.
class IPrefsRelocateStep : public GatedBuildStep {
public:
    IPrefsRelocateStep();
    void run(FullBuildContext& context) override;
    // The Startup-Sequence.
    void plannedWrites(FullBuildContext& context, BuildWrites& writes) const override;

    // The script (line ends made LF) with its IPrefs line replaced by a comment (a script without
    // one gets the comment beside the new start) and "Run >NIL: IPrefs" (and the delayed dock
    // start) in front of its last EndCLI line; nothing when it has no EndCLI line or was relocated
    // before.
    static std::optional<std::string> relocateIPrefs(const std::string& script, bool addDockLaunch);
};

} // namespace BuildKit
