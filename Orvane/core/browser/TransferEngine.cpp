/*
 * Turns selected entries into a flat, ordered list of items and copies them from one endpoint to
 * another. copy() lists the source, settles target names and replacements, and starts writing
 * after that, inside flushingDestination(), so that a failure or stop is followed by a flush too.
 * Items, source paths and target paths share one index, which ties the steps together. Volume
 * access happens in jobs of the owning session, run one after another and not nested, since a
 * session may not wait for itself.
 */
#include "Orvane/core/browser/TransferEngine.hpp"

#include <map>
#include <set>

#include "Orvane/core/browser/HostItems.hpp"
#include "Orvane/core/browser/NamesApart.hpp"
#include "Orvane/core/browser/PlainName.hpp"
#include "Orvane/core/browser/ReplaceQuestions.hpp"
#include "Orvane/core/browser/TransferSkips.hpp"
#include "Orvane/core/desktop/PrivateTemporaryFolder.hpp"
#include "diskkit/volume/AmigaVolumeCopy.hpp"
#include "diskkit/volume/AmigaVolumeOperations.hpp"
#include "diskkit/volume/HostExtraction.hpp"

namespace Orvane {

namespace fs = std::filesystem;
using DiskKit::joinAmigaPath;

namespace TransferEngine {

namespace {

// Appends a drawer before listing it, so that a copy in list order makes the drawer before filling
// it. With "Work" selected and "Docs" inside it, the nested call gets relativePath "Work/Docs" and
// depth 2, while `directory` stays the drawer the selection was made in.
void collect(BrowserVolumeBackend& backend, const std::string& directory, const BrowserEntry& entry,
             const std::string& relativePath, int depth, std::vector<TransferItem>& items) {
    if (entry.link == DiskKit::AmigaLinkKind::soft || entry.link == DiskKit::AmigaLinkKind::hardDirectory)
        return;
    // Checked once links are dropped, so the name of a link that is left out cannot fail the
    // listing. For other entries a throw here ends the listing before copy() has written anything.
    requirePlainName(entry.name);
    std::optional<DiskKit::AmigaEntryMetadata> metadata;
    if (entry.protection)
        metadata = DiskKit::AmigaEntryMetadata{*entry.protection, entry.comment.value_or(""), entry.modified};
    if (!entry.isDirectory) {
        items.push_back({relativePath, false, entry.size, metadata, entry.modified});
        return;
    }
    // Files have returned above, so the limit applies to drawers: a selected one has depth 1, and
    // one at exactly maxTreeDepth is still listed. The limit also ends the recursion on a volume
    // whose drawers loop back on themselves.
    if (depth > DiskKit::AmigaVolumeCopy::maxTreeDepth)
        throw BrowserError::treeTooDeep(joinAmigaPath(directory, relativePath));
    items.push_back({relativePath, true, 0, metadata, entry.modified});
    for (const BrowserEntry& child : backend.listEntries(joinAmigaPath(directory, relativePath)))
        collect(backend, directory, child, relativePath + "/" + child.name, depth + 1, items);
}

// The host file or folder of an endpoint's relative path.
fs::path hostURL(const TransferEndpoint& endpoint, const std::string& relativePath, bool forWriting) {
    return hostPathBelow(*endpoint.hostRoot, joinAmigaPath(endpoint.directory, relativePath), forWriting);
}

// An item whose copy needs one session only (the destination's for a host source, the source's
// for a host destination), inside a job of that session.
void copyWithin(SourceSession& session, const TransferItem& item, const std::string& target,
                const TransferEndpoint& from, const TransferEndpoint& to) {
    const std::string sourcePath = joinAmigaPath(from.directory, item.relativePath);
    const std::string destinationPath = joinAmigaPath(to.directory, target);
    if (item.isDirectory) {
        if (to.hostRoot)
            DiskKit::makeHostFolder(hostURL(to, target, true));
        else
            session.backend(to.partitionID)->makeDirectory(destinationPath);
    } else if (from.hostRoot) {
        session.backend(to.partitionID)
            ->copyFromHost(hostURL(from, item.relativePath, false), destinationPath);
    } else {
        // copy() comes here only when one side is a host folder, and this branch has a volume
        // source, so to.hostRoot is set and hostURL() may dereference it.
        session.backend(from.partitionID)->extractToHost(sourcePath, hostURL(to, target, true));
    }
}

// An item between two volumes: read in the source's session, written in the destination's.
void copyBetweenVolumes(const TransferItem& item, const std::string& target, const TransferEndpoint& from,
                        const TransferEndpoint& to) {
    const std::string sourcePath = joinAmigaPath(from.directory, item.relativePath);
    const std::string destinationPath = joinAmigaPath(to.directory, target);
    if (item.isDirectory) {
        // The drawer's metadata is left for copy() to set after the contents are written.
        to.session->sync(
            [&](SourceSession& s) { s.backend(to.partitionID)->makeDirectory(destinationPath); });
        return;
    }
    // The comparison is strict: a file of exactly 64 MiB still goes through memory, one byte more
    // takes the host file.
    if (item.size > largeFileBytes) {
        // A whole 4 GiB file in memory would starve the machine: it goes through a host file.
        ScopedTemporaryFolder staging("amiga-transfer-");
        const fs::path file = staging.path() / "file";
        from.session->sync(
            [&](SourceSession& s) { s.backend(from.partitionID)->extractToHost(sourcePath, file); });
        to.session->sync([&](SourceSession& s) {
            auto backend = s.backend(to.partitionID);
            backend->copyFromHost(file, destinationPath);
            if (item.metadata)
                backend->setMetadata(destinationPath, *item.metadata);
        });
        return;
    }
    // The read finishes before the write job is queued. Both partitions may belong to one session,
    // and a nested sync() would then wait on its own queue and trip the precondition.
    const DiskKit::Bytes data = from.session->sync(
        [&](SourceSession& s) { return s.backend(from.partitionID)->readFile(sourcePath); });
    to.session->sync([&](SourceSession& s) {
        s.backend(to.partitionID)->writeFile(destinationPath, data, item.metadata);
    });
}

} // namespace

void flushingDestination(const TransferEndpoint& to, const std::function<void()>& body) {
    // A volume gathers its bookkeeping over the whole transfer and writes it once, at the flush.
    auto batching = [&](bool on) {
        to.session->sync([&](SourceSession& s) { s.backend(to.partitionID)->setBatchingWrites(on); });
    };
    auto flush = [&] {
        // Both steps share one job, so no other job of this session can run between the end of
        // batching and the flush.
        to.session->sync([&](SourceSession& s) {
            s.backend(to.partitionID)->setBatchingWrites(false);
            s.flushAll();
        });
    };
    // Switching batching on is inside the try as well, so if it fails the handler still switches
    // batching off.
    try {
        if (!to.hostRoot)
            batching(true);
        body();
        flush();
    } catch (...) {
        // Reached when the body failed or when the flush above did, which makes this a second try.
        // Its own error is swallowed so that the rethrow below passes on the first one.
        try {
            flush();
        } catch (...) {
        }
        throw;
    }
}

std::vector<std::string> destinationPaths(SourceSession& session, const TransferEndpoint& to,
                                          const std::vector<std::string>& relativePaths) {
    if (to.hostRoot)
        return relativePaths;
    auto backend = session.backend(to.partitionID);
    if (!backend->storesLatin1Names())
        return relativePaths;
    // The items of each host folder the paths reach; a parent sorts before what it holds.
    std::map<std::string, std::set<std::string>> itemsOf;
    // Registers every prefix of a path under its parent. "a/b/c" puts "a" under "", "b" under "a"
    // and "c" under "a/b"; the last round has `end` at npos and takes the whole path. For a
    // top-level item parentEnd is npos, and npos + 1 wraps to 0, so the whole name is inserted.
    // The sets absorb prefixes that several paths share.
    for (const std::string& path : relativePaths)
        for (size_t end = path.find('/');; end = path.find('/', end + 1)) {
            const std::string item = path.substr(0, end);
            const size_t parentEnd = item.rfind('/');
            itemsOf[parentEnd == std::string::npos ? std::string() : item.substr(0, parentEnd)].insert(
                item.substr(parentEnd + 1));
            if (end == std::string::npos)
                break;
        }
    // A host folder copied into a drawer of the same name on the volume merges with it: a new name
    // steers clear of what that drawer holds at every level, as a file there would be replaced.
    std::map<std::string, std::string> amigaPathOf = {{"", ""}};
    std::map<std::string, std::vector<BrowserEntry>> presentIn = {{"", backend->listEntries(to.directory)}};
    for (const auto& [folder, items] : itemsOf) {
        // Named already among the items of its own parent, which sorts before it.
        const std::string parentPath = amigaPathOf.at(folder);
        // A folder with no matching drawer on the volume gets an empty list here, so no name
        // counts as taken. The reference survives the insertions into presentIn below, because
        // std::map does not move its elements.
        const std::vector<BrowserEntry>& present = presentIn[folder];
        std::vector<std::string> taken;
        for (const BrowserEntry& entry : present)
            taken.push_back(entry.name);
        const std::vector<std::string> hostNames(items.begin(), items.end());
        const std::vector<std::string> names = DiskKit::amigaNamesOf(hostNames, taken);
        for (size_t i = 0; i < hostNames.size(); ++i) {
            const std::string hostPath = folder.empty() ? hostNames[i] : folder + "/" + hostNames[i];
            amigaPathOf[hostPath] = joinAmigaPath(parentPath, names[i]);
            const std::string key = DiskKit::amigaNameKey(names[i]);
            // Names are matched by key, not by spelling, and the listing uses the spelling on the
            // volume. It is stored under the host path, ready for when the outer loop reaches that
            // folder, which sorts after its parent.
            for (const BrowserEntry& entry : present)
                if (entry.isDirectory && DiskKit::amigaNameKey(entry.name) == key)
                    presentIn[hostPath] = backend->listEntries(
                        joinAmigaPath(to.directory, joinAmigaPath(parentPath, entry.name)));
        }
    }
    std::vector<std::string> targets;
    targets.reserve(relativePaths.size());
    // Keeps the order and length of relativePaths, as copy() looks up items and targets by the
    // same index.
    for (const std::string& path : relativePaths)
        targets.push_back(amigaPathOf.at(path));
    requireNamesApart(relativePaths, targets);
    return targets;
}

// Compares last components only: a file "x" inside a renamed drawer is not reported, as the
// drawer's own item has already told of that change. Without a slash, npos + 1 wraps to 0 and the
// whole path is the name.
void tellRename(const RenameSink& renamed, const std::string& source, const std::string& target) {
    const auto ownName = [](const std::string& path) { return path.substr(path.rfind('/') + 1); };
    if (renamed && ownName(source) != ownName(target))
        renamed({source, target});
}

void checkStop(const std::stop_token& stop) {
    if (stop.stop_requested())
        throw TransferCancelled();
}

std::vector<TransferItem> transferItems(SourceSession& session, const std::string& partitionID,
                                        const std::string& directory,
                                        const std::vector<BrowserEntry>& entries) {
    auto backend = session.backend(partitionID);
    std::vector<TransferItem> items;
    for (const BrowserEntry& entry : entries)
        collect(*backend, directory, entry, entry.name, 1, items);
    return items;
}

void copy(const std::vector<BrowserEntry>& entries, const TransferEndpoint& from, const TransferEndpoint& to,
          const ProgressSink& progress, std::stop_token stop, const RenameSink& renamed,
          const SkipSink& skipped, const ReplaceAsker& ask) {
    const std::vector<TransferItem> items = from.session->sync(
        [&](SourceSession& s) { return transferItems(s, from.partitionID, from.directory, entries); });
    std::vector<std::string> paths;
    paths.reserve(items.size());
    for (const TransferItem& item : items)
        paths.push_back(item.relativePath);
    const std::vector<std::string> targets =
        to.session->sync([&](SourceSession& s) { return destinationPaths(s, to, paths); });
    TransferProgress snapshot;
    for (const TransferItem& item : items) {
        snapshot.filesTotal += item.isDirectory ? 0 : 1;
        snapshot.bytesTotal += item.size;
    }
    ItemSkips<TransferItem> skips(items, skipped, snapshot);
    HostTargetsAsAsked asAsked;
    if (ask) {
        // The listing job has ended before the questions are asked, so no session is held up while
        // the user decides, and batching has not begun yet.
        const auto present = to.session->sync([&](SourceSession& s) { return presentAt(s, to, targets); });
        asAsked = HostTargetsAsAsked(to, items, targets);
        askAboutReplacing(items, present, ask, skips);
    }
    progress(snapshot);
    flushingDestination(to, [&] {
        auto begin = [&](const TransferItem& item) {
            // begin() is called outside skips.attempt(), so a stop leaves the loop directly and is
            // not treated as a failure of the item. An item already being copied is finished
            // first.
            checkStop(stop);
            snapshot.currentName = item.relativePath;
            progress(snapshot);
        };
        auto done = [&](size_t i) {
            const TransferItem& item = items[i];
            tellRename(renamed, item.relativePath, targets[i]);
            if (item.isDirectory)
                return;
            snapshot.filesDone += 1;
            snapshot.bytesDone += item.size;
            progress(snapshot);
        };
        const SourceSessionPtr& worker = from.hostRoot ? to.session : from.session;
        for (size_t i = 0; i < items.size();) {
            if (from.hostRoot || to.hostRoot) {
                // The job advances `i` itself, by reference. With 150 items the jobs cover 0 to
                // 63, 64 to 127 and 128 to 149; items left out count towards the 64.
                const size_t end = std::min(items.size(), i + itemsPerJob);
                worker->sync([&](SourceSession& s) {
                    for (; i < end; ++i) {
                        if (skips.isLeftOut(i))
                            continue;
                        begin(items[i]);
                        if (skips.attempt(i, [&] {
                                // Runs right before the copy and within the attempt, so whatever
                                // it throws is handled like a failure of the copy itself.
                                asAsked.requireAsAsked(i);
                                copyWithin(s, items[i], targets[i], from, to);
                            }))
                            done(i);
                        else
                            progress(snapshot);
                    }
                });
            } else {
                if (!skips.isLeftOut(i)) {
                    begin(items[i]);
                    if (skips.attempt(i, [&] { copyBetweenVolumes(items[i], targets[i], from, to); }))
                        done(i);
                    else
                        progress(snapshot);
                }
                ++i;
            }
        }
        if (!to.hostRoot) {
            // Drawers get their metadata last, after everything inside them: writing into a
            // drawer would change its date again.
            to.session->sync([&](SourceSession& s) {
                auto backend = s.backend(to.partitionID);
                // Going backwards reaches inner drawers before outer ones: for "A", "A/B", "A/B/f"
                // it sets "A/B", then "A". The test `i-- > 0` keeps the unsigned index from
                // wrapping and covers an empty list. A stop or a failure that ends the transfer
                // skips this pass.
                for (size_t i = items.size(); i-- > 0;)
                    if (items[i].isDirectory && items[i].metadata && !skips.isLeftOut(i))
                        backend->setMetadata(joinAmigaPath(to.directory, targets[i]), *items[i].metadata);
            });
        }
    });
}

} // namespace TransferEngine

} // namespace Orvane
