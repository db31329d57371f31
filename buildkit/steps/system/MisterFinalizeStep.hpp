#pragma once

#include <map>
#include <string>

#include "buildkit/engine/FullBuildStep.hpp"
#include "buildkit/steps/icons/ProgramsWindowGrid.hpp"

namespace BuildKit {

// "late-finalize": repairs the boot scripts once nearly all software is in place (emulator
// quoting and launch order), runs the icon-position pass again, checks the Programs drawer and
// writes the real partition names into the scripts. It also owns the Programs window grid, which
// the drawer layout step calls near the end of the build.
class MisterFinalizeStep : public FullBuildStep {
public:
    const std::string& name() const override;
    void run(FullBuildContext& context) override;
    // The scripts it edits, and the icons of the second icon positions pass.
    void plannedWrites(FullBuildContext& context, BuildWrites& writes) const override;

    static void normalizeMiSTerStartup(FullBuildContext& context);
    static void moveLaunchBlocks(FullBuildContext& context);
    static void verifyProgramsDrawer(FullBuildContext& context);
    static void applyPartitionNames(FullBuildContext& context);

    // Places the top-level icons of "Programs" on the grid (curated ones already on a cell stay)
    // and sizes the drawer's window to them. Never throws.
    static void layoutProgramsWindow(FullBuildContext& context);
    static void sizeProgramsWindow(FullBuildContext& context,
                                   const std::map<ProgramsWindowGrid::GridSlot, std::string>& labels);
};

} // namespace BuildKit
