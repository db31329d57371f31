#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "buildkit/engine/FullBuildStep.hpp"

namespace BuildKit {

class FullBuildContext;

// "csv-icon-passes": edits the icons of the built image from the asset tables, in three passes:
// icon types and tool types from the install rules ("ListofPackagestoInstall.CSV"), types,
// positions and drawer windows from "IconPositions.CSV", and the frameless flag of every colour
// icon below the system's drawers. Every icon is copied to a working file, patched there and copied
// back only when it changed. Runs in every full build; the late finalize step runs the
// icon-position pass a second time.
class CSVIconPassesStep : public GatedBuildStep {
public:
    CSVIconPassesStep();
    void run(FullBuildContext& context) override;
    // Each icon a row of the tables edits, and every icon of the borderless pass's folders, written
    // again once each.
    void plannedWrites(FullBuildContext& context, BuildWrites& writes) const override;
    // What applyIconPositions writes: each icon a row of IconPositions.CSV places, once.
    static void plannedIconPositions(const FullBuildContext& context, BuildWrites& writes);

    // The folders of the borderless pass: "Tools", "System", "Prefs", "Programs", "Utilities",
    // "WBStartup", "Devs", "Storage", and on PiStorm cards "PiStorm" and "Emu68".
    static std::vector<std::string> borderlessFolders(const FullBuildContext& context);

    // The install rows that ask for it change an installed icon's type and replace or merge its
    // tool types from a tool-type source file. Throws only when an icon cannot be written back.
    static void applyToolTypePass(FullBuildContext& context);
    // Sets types, positions and drawer windows from "IconPositions.CSV" for the rows of the image's
    // Workbench version. Throws only when an icon cannot be written back.
    static void applyIconPositions(FullBuildContext& context);
    // Sets the frameless flag of every colour icon below the folders of the boot partition and logs
    // how many of the icons found it changed. Throws only when an icon cannot be written back.
    static void makeColorIconsBorderless(FullBuildContext& context, const std::vector<std::string>& folders);

    // Rewrites the tool types of the ".info" working file from a source file: its lines (blank lines
    // and "#" or ";" comments left out), or, when its first line holds ";", a table whose
    // "newvalue"/"newtooltype"/"value"/"tooltype" column (else the first column) gives them. Mode
    // "replace" (any case) replaces them all; any other mode merges: a new tool type replaces the
    // existing ones of its key (the text before "=", any case) and the others stay. True when the
    // tool types were rewritten; false when the icon or source is missing or unreadable, the source
    // gives no tool types or the icon cannot be rewritten.
    static bool applyToolTypes(const std::filesystem::path& infoURL, const std::string& mode,
                               const std::filesystem::path& sourceURL, const std::filesystem::path& stageDir);
    // The tool-type source a table cell names, a path relative to the user's table folder or to the
    // assets' "AmigaFiles/System", "AmigaFiles" or the assets folder itself (the first regular file
    // wins); nothing for an empty cell or one that climbs out with "..".
    static std::optional<std::filesystem::path> locateToolTypeSource(const std::string& cell,
                                                                     const FullBuildContext& context);

    // A table's icon type cell ("drawer", "3", ...) as the icon's type number, or "" for none.
    static std::string iconTypeCode(const std::string& cell);
    // The partition a table's drive cell names: the boot partition for the system's names, none
    // for the FAT boot partition or an empty cell, else the first own partition named or labelled
    // so (any case), or the one at position i for "DH" + i.
    static std::optional<std::string> resolvePartition(const std::string& cell,
                                                       const FullBuildContext& context);
};

} // namespace BuildKit
