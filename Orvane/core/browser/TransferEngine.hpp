#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

#include "Orvane/core/browser/BrowserValues.hpp"
#include "Orvane/core/browser/SourceSession.hpp"
#include "diskkit/ffs/AmigaHostNames.hpp"
#include "diskkit/volume/AmigaVolumeTypes.hpp"

namespace Orvane {

// One place a transfer reads from or writes to: a drawer of a partition of an open source.
struct TransferEndpoint {
    SourceSessionPtr session;
    std::string partitionID;
    // "/"-joined drawer names, "" for the root; for a host folder relative to `hostRoot`.
    std::string directory;
    bool isHostFolder = false;
    // The source's folder when it is a host folder; whether an endpoint is one is decided by it.
    std::optional<std::filesystem::path> hostRoot;
    std::string sourceKey; // the source's identity key
};

// One thing to copy, relative to the source endpoint's drawer; the first component is the name
// of the selected entry.
struct TransferItem {
    std::string relativePath;
    bool isDirectory = false;
    int64_t size = 0; // 0 for a drawer
    // Present exactly when the listed entry carries protection bits (Amiga volumes).
    std::optional<DiskKit::AmigaEntryMetadata> metadata;
    std::optional<DiskKit::AmigaTimePoint> modified; // as listed, where the source keeps dates

    bool operator==(const TransferItem&) const = default;
};

// One snapshot of a running transfer. Drawers are not counted as files.
struct TransferProgress {
    int64_t filesDone = 0;
    int64_t filesTotal = 0;
    int64_t bytesDone = 0;
    int64_t bytesTotal = 0;
    std::string currentName; // the item being worked on; "" before the first

    bool operator==(const TransferProgress&) const = default;
};

// Thrown when a transfer sees its stop request (before an item); the run drops it silently.
class TransferCancelled : public std::runtime_error {
public:
    TransferCancelled() : std::runtime_error("transfer cancelled") {}
};

// Copies files and drawers from one place of the file manager to another, carrying the Amiga
// metadata between Amiga volumes. Onto an Amiga volume every item is named as amigaNamesOf names
// it among the items of its folder, beside what the volume's drawer it goes into holds already
// (at every level where a host folder merges into a drawer the volume has): a name with a
// character Latin-1 lacks would be stored with a "?" (a wildcard to AmigaDOS), and two such
// names would become one, the second file replacing the first. It runs on a worker thread and
// does each volume step as a job of the session that owns the back-end, one after another. It
// only copies: it never deletes, leaves existing names to the destination back-end and never
// opens or closes sources.
namespace TransferEngine {

// Called on the worker thread for each snapshot: at the start, before each item, after each file.
using ProgressSink = std::function<void(const TransferProgress&)>;
// Called on the worker thread for each item once it is written under another name than its
// source's (paths relative to the source's and the destination's drawer).
using RenameSink = std::function<void(const DiskKit::AmigaRename&)>;
// An item a transfer left out, with everything below it when it is a drawer, and why; its path
// is relative to the source's drawer.
struct TransferSkip {
    std::string path;
    bool isDirectory = false;
    std::string reason;
    bool operator==(const TransferSkip&) const = default;
};
// Called on the worker thread for each item left out. With one, an item whose own name, size or
// content the destination refuses is left out and the transfer goes on (itemRefusal in
// TransferSkips.hpp); without one, that failure ends the transfer as any other does.
using SkipSink = std::function<void(const TransferSkip&)>;

// An item of a transfer whose name the destination's drawer holds already, as the user is asked
// about it: a file would replace the one there, a drawer would merge into the one there.
struct ReplaceQuestion {
    std::string name;    // the name there
    bool merges = false; // a drawer onto a drawer
    int64_t incomingSize = 0;
    std::optional<DiskKit::AmigaTimePoint> incomingDate;
    int64_t presentSize = 0;
    std::optional<DiskKit::AmigaTimePoint> presentDate;
    bool operator==(const ReplaceQuestion&) const = default;
};
// Skip leaves the item out (a drawer with everything in it) and keeps what is there; Replace All
// replaces this and every later one unasked; Stop ends the transfer before anything is written.
enum class ReplaceAnswer { replace, skip, replaceAll, stop };
// Called on the worker thread, outside every session's job, for each such item in order, before
// anything is written; waits for the user. A file onto a drawer or a drawer onto a file is not
// asked about: the destination refuses it as before. Without one, every file is replaced.
using ReplaceAsker = std::function<ReplaceAnswer(const ReplaceQuestion&)>;

// Everything a run of transfers tells and asks on its way.
struct Tellers {
    ProgressSink progress;
    RenameSink renamed;
    SkipSink skipped;
    ReplaceAsker ask;
};

// Items done in one job of a session where that session does all the work (host files in or
// out): a few rather than one, as each job costs a hand-over to the session's thread, and few
// enough that other work on the source (another pane's listing) gets its turn in between.
constexpr size_t itemsPerJob = 64;

// Files above this size go through a temporary host file, not memory.
constexpr int64_t largeFileBytes = 64LL * 1024 * 1024;

// The items for the selected entries of a drawer, depth first: each drawer before what it
// holds, each selected entry's tree before the next one. Soft links and links to drawers are
// left out; links to files are files. On the session's queue.
std::vector<TransferItem> transferItems(SourceSession& session, const std::string& partitionID,
                                        const std::string& directory,
                                        const std::vector<BrowserEntry>& entries);

// Copies the entries of `from`'s drawer into `to`'s drawer. Every drawer of a volume destination
// gets its metadata once everything inside it is written; the destination is flushed at the end,
// and once more after a failure or a stop (TransferCancelled, checked before each item). What was
// copied before a failure stays.
void copy(const std::vector<BrowserEntry>& entries, const TransferEndpoint& from, const TransferEndpoint& to,
          const ProgressSink& progress, std::stop_token stop, const RenameSink& renamed = {},
          const SkipSink& skipped = {}, const ReplaceAsker& ask = {});

// One file or folder of the host to import; relativePath begins with the dropped item's name.
struct HostImportItem {
    std::filesystem::path sourceURL;
    std::string relativePath;
    bool isDirectory = false;
    int64_t size = 0;
    std::optional<DiskKit::AmigaTimePoint> modified;
    bool operator==(const HostImportItem&) const = default;
};

// Walks dropped files and folders: each folder before its contents (sorted by name, hidden ones
// left out), each dropped item's tree before the next. Links are read through for files and
// never followed into folders; an item that cannot be read ends the walk with its error.
std::vector<HostImportItem> collectHostItems(const std::vector<std::filesystem::path>& urls);

// Recreates dropped host files and folders in `to`, under copy()'s rules of progress, stop and
// flush. No Amiga metadata is carried.
void importHostItems(const std::vector<std::filesystem::path>& urls, const TransferEndpoint& to,
                     const ProgressSink& progress, std::stop_token stop, const RenameSink& renamed = {},
                     const SkipSink& skipped = {}, const ReplaceAsker& ask = {});

// Shared by copy and import: runs `body`, then flushes the destination; after a failure of
// either it flushes once more, ignoring that flush's own failure, and passes the first one on.
void flushingDestination(const TransferEndpoint& to, const std::function<void()>& body);
// The path each of `relativePaths` (a tree, each drawer before what it holds) gets below `to`'s
// drawer, under the naming rule above; on `to`'s session's queue. Refused whole, before anything
// is written, when two of them would still be one item there (requireNamesApart).
std::vector<std::string> destinationPaths(SourceSession& session, const TransferEndpoint& to,
                                          const std::vector<std::string>& relativePaths);
// Tells `renamed` of an item written at `target` when that gave it another name than `source`.
void tellRename(const RenameSink& renamed, const std::string& source, const std::string& target);
// Throws TransferCancelled when a stop was asked for.
void checkStop(const std::stop_token& stop);

} // namespace TransferEngine

} // namespace Orvane
