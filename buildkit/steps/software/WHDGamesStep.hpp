#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "buildkit/engine/FullBuildStep.hpp"
#include "buildkit/nativecore/BuildWrites.hpp"
#include "diskkit/device/ByteFields.hpp"

namespace BuildKit {

// "whdload-games": the user's WHDLoad games collection on this computer (LHA archives of WHDLoad
// installs and ready game drawers, in any arrangement of sub-folders) copied ready to play into one
// games drawer at the root of a partition, after a check that the partition has room; the drawer
// gets an icon, and an installed iGame is pointed at it with its games list written, so the games
// show at first boot without a scan. Links on the host are never followed; a failed item is a
// warning and the others are installed.
class WHDGamesStep : public GatedBuildStep {
public:
    struct Item {
        enum class Kind { archive, drawer };
        Kind kind;
        std::filesystem::path url;
        // The sub-folder of the collection it was found in, "/"-joined; empty at the top.
        std::string relDir;
        bool operator==(const Item&) const = default;
    };

    struct GameEntry {
        std::string title;
        // "DH1:WHDGames/Sports/Game/Game.slave"
        std::string amigaPath;
        bool operator==(const GameEntry&) const = default;
    };

    WHDGamesStep();
    void run(FullBuildContext& context) override;
    // The collection's games and drawers on the image, with the games drawer, its icon and
    // iGame's files, and the largest archive unpacked in the staging folder.
    void plannedWrites(FullBuildContext& context, BuildWrites& writes) const override;

    // The drawer name the settings ask for, blanks trimmed, "/", ":" and control characters
    // dropped; "WHDGames" when nothing is left.
    static std::string drawerName(const std::optional<std::string>& wanted);
    // The own partition named exactly as asked (else a warning and the fallback): the first own
    // partition that is not bootable, else the boot partition.
    static std::string targetPartition(FullBuildContext& context);
    // Archives (".lha", ".lzh", not "._" files) and game drawers (folders holding a ".slave") below
    // the folder, in each folder's entries in the locale's case-blind order; hidden entries and
    // links are passed over, the inside of a game drawer is not looked at.
    static void collectItems(const std::filesystem::path& folder, const std::string& relDir,
                             std::vector<Item>& into);
    static bool folderHoldsSlave(const std::filesystem::path& folder);
    // What the items are, read once: each archive's member list gives both what it puts on the
    // image and what it holds unpacked in the staging folder (one that cannot be read counts as one
    // file of twice its own size).
    struct Collection {
        // The archives' members and the game drawers' trees, as they are copied.
        WrittenFiles onImage;
        // The archive that unpacks to the most: the archives are unpacked one at a time into the
        // build's staging folder on their way to the volume, while game drawers go on from where
        // they are.
        WrittenFiles largestArchive;
        // What the items take on an Amiga volume: per file its size rounded up to 512 bytes, plus
        // 512; a drawer every entry below it. Sums saturate instead of wrapping round.
        int64_t estimatedBytes = 0;
    };
    // Game drawers leave out the build's own files (`own`) they hold, as their copy does.
    static Collection measure(const std::vector<Item>& items, const BuildOwnFiles* own = nullptr);
    // The games of the ".slave" files below a host folder, by Amiga path in the locale's case-blind
    // order; titles from the slave's own name where it has one, else from its drawer or file name.
    static std::vector<GameEntry> gameEntries(const std::filesystem::path& folder,
                                              const std::string& amigaBase);
    // The game name a slave of structure version 10 or later stores; none otherwise.
    static std::optional<std::string> slaveName(DiskKit::ByteView data);
    // iGame's games list: one ";"-separated line per game, occurrence numbers per title (case
    // ignored); quotes, control characters and ";" of titles and paths cannot break a line.
    static std::string gamesListCSV(const std::vector<GameEntry>& entries);
    // Writes iGame's repository and games list when iGame is on the boot partition; never fails.
    static void configureIGame(FullBuildContext& context, const std::string& gamesPath,
                               const std::vector<GameEntry>& entries);
};

} // namespace BuildKit
