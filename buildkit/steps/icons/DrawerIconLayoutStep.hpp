#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "buildkit/engine/FullBuildStep.hpp"

namespace BuildKit {

class FullBuildContext;

// "drawer-icon-layout": after every installer added its icons, lays out the Programs drawer,
// drops Prefs/Trident.info when Trident is not on the image, and tidies "Prefs" and "Tools": the
// staged system's icons stay, the others move onto a grid below them and the drawer's window
// grows to show it. Runs in every full build and never fails it.
class DrawerIconLayoutStep : public GatedBuildStep {
public:
    DrawerIconLayoutStep();
    void run(FullBuildContext& context) override;
    // The icons of Programs and of the stock drawers written again where they move (the system's,
    // and the icons the packages bring), and the drawers' own icons with their windows fitted.
    void plannedWrites(FullBuildContext& context, BuildWrites& writes) const override;

    // Lower-cased drawer name to the lower-cased icon names "IconPositions.CSV" places for this
    // build (rows included with "TRUE", of the image's Workbench version, whose file is exactly
    // drawer/name). Empty without a readable table.
    static std::map<std::string, std::set<std::string>> curatedIcons(const FullBuildContext& context);
    // Lays out one drawer of the boot partition and fits its window; logs what it moved.
    static void layoutDrawer(const std::string& drawer, const std::set<std::string>& stock,
                             const std::set<std::string>& curated, FullBuildContext& context);
    // Grows the drawer's window (never shrinks it) to show the grid, within 640 across and the
    // room below the window's top on the screen.
    static void fitWindow(const std::string& drawer, const std::vector<int32_t>& columns, int64_t bottomY,
                          FullBuildContext& context);
};

} // namespace BuildKit
