/*
 * Turns a drop into one background transfer. The main thread sorts the payloads into host paths
 * and pane entries, gathers the entries by place of origin and checks each group; the first bad
 * one refuses the whole drop. What passes is copied into a transfer body, which imports the host
 * paths first and then carries out the groups in turn. Groups hold little more than names, so a
 * worker reads the drawer again before it copies.
 */
#include <algorithm>
#include <map>

#include "Orvane/core/browser/DiskBrowserModel.hpp"
#include "Orvane/core/browser/HostItems.hpp"
#include "Orvane/core/browser/PlainName.hpp"
#include "buildkit/model/Localization.hpp"

namespace Orvane {

namespace fs = std::filesystem;
using BuildKit::localized;
using DiskKit::joinAmigaPath;

namespace {

// Source, partition and drawer together name a place of origin: two payloads from drawer "Work" of
// one partition share a key and end up in one group.
std::string groupKey(const BrowserItemIdentity& identity) {
    return identity.sourceKey + "|" + identity.partitionID + "|" + identity.basePath;
}

// The dragged entries as their drawer lists them now: a drag carries names and sizes only, the
// copy needs their protection, comment, date and link kind. An entry gone since is an error.
std::vector<BrowserEntry> listedNow(SourceSession& session, const DiskBrowserModel::DropGroup& group) {
    const auto listing = session.backend(group.endpoint.partitionID)->listEntries(group.endpoint.directory);
    std::vector<BrowserEntry> out;
    for (const BrowserEntry& dragged : group.entries) {
        const auto it = std::find_if(listing.begin(), listing.end(),
                                     [&](const BrowserEntry& e) { return e.name == dragged.name; });
        // One missing entry gives up the whole list, so nothing of this group has been copied yet;
        // groups carried out earlier stay done.
        if (it == listing.end())
            throw std::runtime_error(localized("%@ is no longer there.", {dragged.name}));
        out.push_back(*it);
    }
    return out;
}

void carryOut(const DiskBrowserModel::DropGroup& group, const TransferEndpoint& destination,
              std::stop_token stop, const TransferEngine::Tellers& tellers) {
    const TransferEndpoint& origin = group.endpoint;
    // dropGroups chooses a move only within one source and partition, so both ends lie in the same
    // opened host folder and the items can change place without a copy.
    if (group.disposition == TransferDisposition::move && origin.hostRoot && destination.hostRoot) {
        for (const BrowserEntry& entry : group.entries) {
            // A stop takes effect between two items; those already moved stay at their new place.
            TransferEngine::checkStop(stop);
            moveHostItemNoReplace(
                hostPathBelow(*origin.hostRoot, joinAmigaPath(origin.directory, entry.name), true),
                hostPathBelow(*destination.hostRoot, joinAmigaPath(destination.directory, entry.name), true));
        }
        return;
    }
    const auto entries = origin.session->sync([&](SourceSession& s) { return listedNow(s, group); });
    std::vector<std::string> leftOut;
    const TransferEngine::SkipSink skipping = [&](const TransferEngine::TransferSkip& skip) {
        // Reduces the path to the dragged entry it belongs to: "Tools/readme" gives "Tools", and a
        // plain "readme", where find answers npos, stays whole. One item left out deep in a drawer
        // thus keeps that entire drawer at its origin.
        leftOut.push_back(skip.path.substr(0, skip.path.find('/')));
        tellers.skipped(skip);
    };
    // When this throws, the removal below is not reached and the originals stay.
    TransferEngine::copy(entries, origin, destination, tellers.progress, stop, tellers.renamed, skipping,
                         tellers.ask);
    if (group.disposition != TransferDisposition::move)
        return;
    // Only what was copied whole leaves its old place, one entry after the other.
    for (const BrowserEntry& entry : entries) {
        if (std::find(leftOut.begin(), leftOut.end(), entry.name) != leftOut.end())
            continue;
        // One call and one flush for each entry, so removals made before a later failure are not
        // left pending.
        origin.session->sync([&](SourceSession& s) {
            auto backend = s.backend(origin.partitionID);
            s.removeRecursively(*backend, joinAmigaPath(origin.directory, entry.name), entry.isDirectory);
            backend->flush();
        });
    }
}

} // namespace

// None means refused, with lastError set; an empty list means there is nothing to carry out, which
// is no error.
std::optional<std::vector<DiskBrowserModel::DropGroup>>
DiskBrowserModel::dropGroups(const std::vector<BrowserDropPayload>& payloads,
                             const TransferEndpoint& destination) {
    std::vector<BrowserItemIdentity> filed;
    std::map<std::string, size_t> byKey;
    for (const auto& payload : payloads) {
        const auto* identity = std::get_if<BrowserItemIdentity>(&payload);
        if (!identity)
            continue;
        // The size before the push is the index the new identity will get: 0 for the first, 1 for
        // the second. A known key keeps its old index, under which the entries are merged: {a, b}
        // and then {b, c} give {a, b, c}.
        const auto [it, added] = byKey.emplace(groupKey(*identity), filed.size());
        if (added) {
            filed.push_back(*identity);
            continue;
        }
        auto& entries = filed[it->second].entries;
        for (const auto& entry : identity->entries)
            if (std::find(entries.begin(), entries.end(), entry) == entries.end())
                entries.push_back(entry);
    }
    std::vector<DropGroup> groups;
    for (const BrowserItemIdentity& identity : filed) {
        const auto source = openSource(identity.sourceKey);
        const bool partitionOpen =
            source && std::any_of(source->partitions().begin(), source->partitions().end(),
                                  [&](const BrowserPartition& p) { return p.id == identity.partitionID; });
        // Past this check the source is not null, which the endpoint below relies on.
        if (!partitionOpen) {
            setLastError(localized("The dragged items' source is no longer open."));
            return std::nullopt;
        }
        try {
            // Drag data may come from any program: its names must stay in their drawer.
            requirePlainPath(identity.basePath);
            for (const auto& entry : identity.entries)
                requirePlainName(entry.name);
        } catch (const BrowserError& e) {
            setLastError(e.what());
            return std::nullopt;
        }
        // A drop onto its own drawer is passed over, not refused, so other groups of the same drop
        // still go ahead.
        if (identity.sourceKey == destination.sourceKey && identity.partitionID == destination.partitionID &&
            identity.basePath == destination.directory)
            continue;
        if (identity.wouldDropIntoItself(destination.sourceKey, destination.partitionID,
                                         destination.directory)) {
            setLastError(localized("A drawer cannot be dropped into itself."));
            return std::nullopt;
        }
        DropGroup group;
        group.endpoint = sidebarDropEndpoint(*source, identity.partitionID);
        group.endpoint.directory = identity.basePath;
        // The empty fields are what the drag does not carry; listedNow supplies them for a copy,
        // while a host move needs the name alone.
        for (const auto& entry : identity.entries)
            group.entries.push_back({entry.name, entry.isDirectory, entry.size, std::nullopt, std::nullopt,
                                     std::nullopt, std::nullopt});
        group.disposition =
            identity.sourceKey == destination.sourceKey && identity.partitionID == destination.partitionID
                ? TransferDisposition::move
                : TransferDisposition::copy;
        groups.push_back(std::move(group));
    }
    return groups;
}

void DiskBrowserModel::handleDrop(const std::vector<BrowserDropPayload>& payloads,
                                  const TransferEndpoint& destination,
                                  std::vector<DiskBrowserPaneModel*> reloading) {
    if (transferProgress_)
        return;
    std::vector<fs::path> hostFiles;
    for (const auto& payload : payloads)
        if (const auto* url = std::get_if<fs::path>(&payload))
            hostFiles.push_back(*url);
    auto groups = dropGroups(payloads, destination);
    // A refusal has already told its reason, and a drop without any work starts no run.
    if (!groups || (hostFiles.empty() && groups->empty()))
        return;
    // The body runs after this call has returned, so it holds its own copies.
    runTransfer(std::move(reloading), [hostFiles, groups = std::move(*groups), destination](
                                          std::stop_token stop, const TransferEngine::Tellers& tellers) {
        if (!hostFiles.empty())
            TransferEngine::importHostItems(hostFiles, destination, tellers.progress, stop, tellers.renamed,
                                            tellers.skipped, tellers.ask);
        for (const DropGroup& group : groups)
            carryOut(group, destination, stop, tellers);
    });
}

} // namespace Orvane
