#pragma once

#include <optional>
#include <string>

namespace VivovUveziRev {

class FullBuildContext;

// The icon passes driven by the asset tables. Only the icon-position pass is here: the late
// finalize step runs it a second time near the end of the build.
struct CSVIconPassesStep {
    // A table's icon type cell ("drawer", "3", ...) as the icon's type number, or "" for none.
    static std::string iconTypeCode(const std::string& cell);
    // The partition a table's drive cell names: the boot partition for the system's names, none
    // for the FAT boot partition or an empty cell, else the first own partition named or labelled
    // so (any case), or the one at position i for "DH" + i.
    static std::optional<std::string> resolvePartition(const std::string& cell,
                                                       const FullBuildContext& context);
    // Sets types, positions and drawer windows from "IconPositions.CSV" for the rows of the image's
    // Workbench version. Throws only when an icon cannot be written back.
    static void applyIconPositions(FullBuildContext& context);
};

} // namespace VivovUveziRev
