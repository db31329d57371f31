#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Orvane/core/browser/BrowserValues.hpp"
#include "Orvane/core/browser/SourceSession.hpp"
#include "diskkit/formats/HostNames.hpp"

namespace Orvane {

// The content type of entries dragged out of a pane.
inline constexpr const char* browserItemsContentType = "com.orvane.browser-items";

// What a drag of pane entries carries, as JSON any program may offer in a drop:
// {"sourceKey": "...", "partitionID": "...", "basePath": "S/Tools",
//  "entries": [{"name": "...", "isDirectory": false, "size": 123}]}.
struct BrowserItemIdentity {
    struct Entry {
        std::string name;
        bool isDirectory = false;
        int64_t size = 0;
        bool operator==(const Entry&) const = default;
    };

    std::string sourceKey;
    std::string partitionID;
    std::string basePath; // the entries' drawer, "" at the partition root
    std::vector<Entry> entries;

    bool operator==(const BrowserItemIdentity&) const = default;

    std::string toJSON() const;
    // Requires the four keys and the three keys of every entry, each of its type; other keys are
    // ignored. Anything else throws std::invalid_argument. The names are not judged here: a drop
    // checks them before it uses them.
    static BrowserItemIdentity fromJSON(const std::string& json);

    // True when the destination lies in or below one of the dragged drawers (same source and
    // partition; the drawer's path itself or its path followed by "/").
    bool wouldDropIntoItself(const std::string& destinationSourceKey,
                             const std::string& destinationPartitionID, const std::string& directory) const;
};

// One dragged row: what it is, the session it comes from (to make files of it for other
// programs) and, for a host folder, its own file.
struct BrowserItemTransfer {
    BrowserItemIdentity identity;
    SourceSessionPtr liveSession;
    std::optional<std::filesystem::path> hostFileURL;

    // The serialised form: the identity's JSON alone.
    std::string serialized() const { return identity.toJSON(); }
    // Whether a receiver that wants files gets a folder (first entry a drawer) or a file.
    bool offersFolder() const { return !identity.entries.empty() && identity.entries.front().isDirectory; }
    bool offersFile() const { return !identity.entries.empty() && !identity.entries.front().isDirectory; }

    // A file or folder for another program: the host file itself, or the first entry copied out
    // into a new folder of "Orvane-DragExports" (a drawer with its tree, without soft links and
    // links to drawers). Every name takes the form this computer's files can have (control
    // characters replaced, too long a name shortened, as every extraction does), and the entries
    // that got another name are listed. Blocks: runs the copy as a job of the session, so it is
    // called from a worker thread. BrowserError::notMounted without a session or entry.
    struct Exported {
        std::filesystem::path file;
        std::vector<DiskKit::HostRename> renamed;
    };
    Exported exportToFile() const;
};

// One dropped thing: entries of a pane, or a file or folder of the computer.
using BrowserDropPayload = std::variant<BrowserItemIdentity, std::filesystem::path>;

enum class TransferDisposition { copy, move };

} // namespace Orvane
