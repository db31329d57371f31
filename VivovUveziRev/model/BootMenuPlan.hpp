#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "VivovUveziRev/model/SystemFacts.hpp"

namespace VivovUveziRev {

// The boot menu of a PiStorm card with several systems: which partitions are menu systems, in
// which order and under which names they sit on the card. The planner that makes it from a
// configuration is reached through `bootMenuPlan()` of the configuration.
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

        std::string storedName() const;
        bool isGroup() const;
        bool operator==(const Entry&) const = default;
    };

    static constexpr const char* partitionName = "BOOTMENU";
    static constexpr const char* volumeName = "BootMenu";
    static constexpr int64_t sizeMiB = 16;
    static constexpr int64_t maxSystems = 16;
    static constexpr int64_t maxPartitionsPerSystem = 24;

    int64_t menuPriority = 10;
    std::vector<Entry> entries;
    std::map<std::string, std::string> cardNames; // layout name -> card name, only where they differ
    bool screenRTG = false;
    bool rescue = false;
    std::vector<std::string> kickstarts;
    std::optional<std::string> roadshowArchivePath;

    // The card name of a layout partition: its entry in `cardNames`, else the name itself.
    std::string cardName(const std::string& name) const;

    // A title as the menu's buttons show it: "|", "%", "_", double quotes and line breaks become
    // spaces, blanks are trimmed, and it is cut to 28 characters (as the user sees characters)
    // and trimmed again.
    static std::string buttonTitle(std::string_view title);

    bool operator==(const BootMenuPlan&) const = default;
};

} // namespace VivovUveziRev
