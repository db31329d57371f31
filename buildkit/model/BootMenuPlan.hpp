#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "buildkit/model/SystemFacts.hpp"

namespace BuildKit {

// The boot menu of a PiStorm card with several systems: which partitions are menu systems, in
// which order and under which names they sit on the card. Made afresh from a configuration by
// `bootMenuPlan()` of the configuration; never updated in place.
struct BootMenuPlan {
    struct Member {
        std::string editorName;  // the partition's name in the layout
        std::string storedName;  // its drive name on the card
        std::string runtimeName; // its drive name while its system runs
        bool isBoot = false;
        bool operator==(const Member&) const = default;
    };

    struct Entry {
        std::string partitionName; // the lead partition's name in the layout
        std::string title;
        int64_t priority = 0;
        std::vector<Member> members; // lead first
        std::optional<std::string> kickstartPath;
        std::set<SystemAdjustment> adjustments;
        std::optional<Emu68Line> emu68;

        // The boot member's drive name on the card, else `partitionName`.
        std::string storedName() const;
        // The system's partitions take other drive names while it runs.
        bool isGroup() const;
        bool operator==(const Entry&) const = default;
    };

    // The Emu68 profiles a card's menu switches between (named by the profile that starts each).
    struct Emu68Profiles {
        std::string card;      // the card's own Emu68
        std::string alternate; // the other (1.0) line
        std::optional<std::string> rgb2rtg;
        std::map<std::string, std::string> lines; // profile name -> its Raspberry Pi configuration lines

        // The profile an entry starts with.
        std::string name(const Entry& entry) const;
        bool operator==(const Emu68Profiles&) const = default;
    };

    // Where the Kickstart slot file's data sits on the card.
    struct KickSlot {
        int64_t block = 0; // 512-byte block
        int64_t bytes = 0;
        bool operator==(const KickSlot&) const = default;
    };

    struct IconPosition {
        int64_t x = 0;
        int64_t y = 0;
        bool operator==(const IconPosition&) const = default;
    };

    static constexpr const char* partitionName = "BOOTMENU";
    static constexpr const char* volumeName = "BootMenu";
    static constexpr int64_t sizeMiB = 16;
    static constexpr int64_t maxSystems = 16;
    static constexpr int64_t maxPartitionsPerSystem = 24;
    // Kestrand reads at most this many bytes of its configuration (16383, not 16384).
    static constexpr int64_t maxConfigBytes = 16383;
    static constexpr int64_t timeoutSeconds = 10;
    static constexpr const char* defaultKickFile = "kick.rom";
    static constexpr const char* kickSlotFile = "kickstart.cfg";
    static constexpr int64_t kickSlotBytes = 64;
    static constexpr int64_t profileSlotBytes = 512;
    static constexpr const char* rtgMonitorName = "VideoCore";
    static constexpr const char* workbenchToolName = "Boot Menu";
    static constexpr const char* prefsToolName = "Boot Menu Prefs";
    static constexpr IconPosition diskIconPosition{105, 4};
    static constexpr IconPosition exchangeIconPosition{105, 80};
    // Imported systems that can get a letter (A ... Z, AA ... ZZ); later ones keep their names.
    static constexpr int64_t systemLetterCount = 702;
    // Most user-perceived characters of a menu button.
    static constexpr int64_t maxTitleCharacters = 28;

    // What the menu volume needs of AmigaOS for the rescue shell and for ENV:.
    static const std::vector<std::string>& rescueCommands();
    static const std::vector<std::string>& rescueLibraries();
    static const std::vector<std::string>& envCommands();
    // The block imported systems run to come back to the menu, and the text that begins it.
    static constexpr const char* resetMarker = "; Kestrand:";
    static const std::string& resetBlock();

    int64_t menuPriority = 10;
    std::vector<Entry> entries;
    std::map<std::string, std::string> cardNames; // layout name -> card name, only where they differ
    bool screenRTG = false;
    bool rescue = false;
    std::vector<std::string> kickstarts; // the k-th (from 1) is stored as "KICK" + k + ".ROM"
    std::optional<std::string> roadshowArchivePath;

    // The card name of a layout partition: its entry in `cardNames`, else the name itself.
    std::string cardName(const std::string& name) const;
    // Why the menu cannot hold this plan (too many systems, or too many partitions in one).
    std::optional<std::string> limitProblem() const;

    // The text of S:Kestrand.cfg. `firstCylinders` maps a drive name on the card to its first
    // cylinder; KICK and EMU68 lines need a Kickstart slot.
    std::string configText(const std::map<std::string, int64_t>& firstCylinders,
                           const std::optional<KickSlot>& kickSlot,
                           const std::optional<Emu68Profiles>& profiles) const;
    // The Kickstart slot file: exactly `bytes` long when its content fits, longer otherwise (the
    // caller compares). `profile` is a profile's name and its configuration lines.
    static std::string kickSlotText(const std::string& file,
                                    const std::optional<std::pair<std::string, std::string>>& profile,
                                    int64_t bytes);
    // An entry's Kickstart file on the FAT boot partition: its own ROM's, else the card's.
    std::string kickFile(const Entry& entry) const;
    static std::string kickFileName(int64_t index);          // "KICK" + (index + 1) + ".ROM"
    static std::string profilePath(const std::string& name); // on the menu volume

    // S:Startup-Sequence of the menu volume: `rtg` mounts the VideoCore monitor first, `rescue`
    // offers the rescue shell, `env` makes ENV: and ENVARC: in RAM.
    static std::string menuStartupSequence(bool rtg, bool rescue, bool env);
    // S:Rescue: lists the systems whose drives take other names while they run.
    std::string rescueScript() const;

    // A title cleaned for the menu: the characters Kestrand's configuration gives a meaning (and
    // every control or line-separating character) become spaces, then it is trimmed and cut to
    // 28 user-perceived characters.
    static std::string buttonTitle(std::string_view text);
    // The k-th (from 0) system letter, or nothing past the last.
    static std::optional<std::string> systemLetter(int64_t index);

    bool operator==(const BootMenuPlan&) const = default;
};

} // namespace BuildKit
