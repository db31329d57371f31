/*
 * Carries out what the user does to the pane's entries: entering drawers and archives, going back
 * up, reading, creating, renaming and deleting. Navigation edits a copy of the level stack, stores
 * it with setLevels() and has navigated() list the new place. Changes go through runBusy(), then
 * to the session, whose backend does the work, and after a success the listing is read again.
 * Rename and delete carry a HostTargetsAsAsked taken when the question was put, which is checked
 * just before an entry is touched.
 */
#include <algorithm>
#include <utility>

#include "Orvane/core/browser/DiskBrowserModel.hpp"
#include "Orvane/core/browser/DiskBrowserPaneModel.hpp"
#include "Orvane/core/browser/PlainName.hpp"
#include "Orvane/core/browser/TransferSkips.hpp"
#include "Orvane/core/model/ObservedValue.hpp"
#include "buildkit/model/Localization.hpp"

namespace Orvane {

using DiskKit::joinAmigaPath;

namespace {

bool isArchiveName(const std::string& name) {
    std::string lower = name;
    // The unsigned char parameter matters: std::tolower is undefined for the negative values a
    // plain char can hold, such as bytes of UTF-8 names.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    // The length test comes first, as size() - 4 would wrap around for a name like "lha".
    return lower.size() >= 4 && (lower.compare(lower.size() - 4, 4, ".lha") == 0 ||
                                 lower.compare(lower.size() - 4, 4, ".lzh") == 0);
}

std::string trimmedOfSpacesAndTabs(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return "";
    // For " ab " first is 1 and the last match is 2, so 2 characters are kept. Blanks inside the
    // name stay.
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

} // namespace

void DiskBrowserPaneModel::openEntry(const BrowserEntry& entry) {
    if (entry.isDirectory) {
        if (levels_.empty())
            return;
        auto levels = levels_;
        levels.back().path.push_back(entry.name);
        setLevels(std::move(levels));
        navigated();
        return;
    }
    if (!isArchiveName(entry.name) || !owner_)
        return;
    QPointer<DiskBrowserPaneModel> pane(this);
    QPointer<DiskBrowserModel> owner(owner_);
    runBusy([pane, owner, entry](Completion done) {
        // The completion has to be called even with nothing left to do: busy_ is cleared only
        // there.
        if (!pane || !owner)
            return done(nullptr);
        pane->openArchiveEntry(entry, *owner, done);
    });
}

// Leaves drawers before it leaves a level: inside an archive at a/b, two calls reach the archive's
// root and a third goes back to the volume around it. At the root of the only level nothing
// happens.
void DiskBrowserPaneModel::goToParent() {
    if (levels_.empty())
        return;
    if (!levels_.back().path.empty()) {
        auto levels = levels_;
        levels.back().path.pop_back();
        setLevels(std::move(levels));
        navigated();
        return;
    }
    if (levels_.size() > 1)
        goUp();
}

void DiskBrowserPaneModel::readFile(const BrowserEntry& entry,
                                    std::function<void(Outcome<DiskKit::Bytes>)> done) {
    const auto session = currentSession();
    if (!session || levels_.empty() || !levels_.back().partitionID) {
        done(Outcome<DiskKit::Bytes>::failure(std::make_exception_ptr(BrowserError::notMounted())));
        return;
    }
    // Partition and path are fixed before the call, so navigating afterwards does not change which
    // file is read.
    const std::string partition = *levels_.back().partitionID;
    const std::string path = joinAmigaPath(currentDirectory(), entry.name);
    session->call(
        this, [partition, path](SourceSession& s) { return s.backend(partition)->readFile(path); },
        std::move(done));
}

// Common way for a change to a volume. Without a mounted partition, or while the pane is busy, the
// work is dropped and the caller is not told. afterReload runs only when both the change and the
// new listing succeeded.
void DiskBrowserPaneModel::changeVolume(std::function<void(BrowserVolumeBackend&, SourceSession&)> work,
                                        std::function<void()> afterReload) {
    const auto session = currentSession();
    if (!session || levels_.empty() || !levels_.back().partitionID)
        return;
    const std::string partition = *levels_.back().partitionID;
    QPointer<DiskBrowserPaneModel> pane(this);
    runBusy([pane, session, partition, work, afterReload](Completion done) {
        session->call(
            pane,
            [partition, work](SourceSession& s) {
                auto backend = s.backend(partition);
                work(*backend, s);
                backend->flush();
            },
            [pane, done, afterReload](Outcome<void> changed) {
                if (!changed.ok())
                    return done(changed.error());
                pane->reload([pane, done, afterReload](std::exception_ptr error) {
                    // Selected names are looked up in entries_, so a new name finds its entry only
                    // after the reload.
                    if (!error && afterReload && pane)
                        afterReload();
                    done(error);
                });
            });
    });
}

void DiskBrowserPaneModel::makeDrawer(const std::string& name) {
    const std::string path = joinAmigaPath(currentDirectory(), name);
    changeVolume([name, path](BrowserVolumeBackend& backend, SourceSession&) {
        // A typed name is one drawer here, never a path to elsewhere.
        requirePlainName(name);
        backend.makeDirectory(path);
    });
}

void DiskBrowserPaneModel::beginRename(const BrowserEntry& entry) {
    if (!canModify())
        return;
    pendingRenameAsAsked_ = asAsked({entry});
    // The draft is set before the pending entry, so whoever reacts to pendingRenameChanged already
    // finds the text filled in.
    setRenameDraft(entry.name);
    setPendingRename(entry);
}

void DiskBrowserPaneModel::beginRenameOfSelection() {
    const auto selected = selectedEntries();
    if (selected.size() == 1)
        beginRename(selected.front());
}

void DiskBrowserPaneModel::commitRename() {
    if (!pendingRename_)
        return;
    // Copied because the next line empties the optional. Clearing it first also makes a second
    // commit return at the check above.
    const BrowserEntry entry = *pendingRename_;
    setPendingRename(std::nullopt);
    renameAsAsked(entry, renameDraft_, std::exchange(pendingRenameAsAsked_, {}));
}

// The result is addressed by position: index i stands for entries[i], so callers must keep the
// order they passed in. Without a mounted place it is empty.
TransferEngine::HostTargetsAsAsked
DiskBrowserPaneModel::asAsked(const std::vector<BrowserEntry>& entries) const {
    const auto here = transferEndpoint();
    if (!here)
        return {};
    std::vector<std::string> names;
    for (const BrowserEntry& entry : entries)
        names.push_back(entry.name);
    return TransferEngine::HostTargetsAsAsked(*here, entries, names);
}

namespace {

// A host file that another program changed or put in place after the question is kept: the
// user agreed to what the question showed.
void requireAsAsked(const TransferEngine::HostTargetsAsAsked& asked, size_t i, const char* keptText) {
    try {
        asked.requireAsAsked(i);
    } catch (const TransferEngine::TargetChangedMeanwhile& e) {
        // deleteAsAsked() relies on this being a std::runtime_error: it catches that type, keeps
        // the entry and goes on with the next.
        throw std::runtime_error(BuildKit::localized(keptText, {e.name()}));
    }
}

} // namespace

void DiskBrowserPaneModel::rename(const BrowserEntry& entry, const std::string& newName) {
    renameAsAsked(entry, newName, asAsked({entry}));
}

void DiskBrowserPaneModel::renameAsAsked(const BrowserEntry& entry, const std::string& newName,
                                         TransferEngine::HostTargetsAsAsked asked) {
    const std::string name = trimmedOfSpacesAndTabs(newName);
    // A trimmed name equal to the old one is no rename: "Work " for "Work" does nothing, while
    // "work" for "Work" goes ahead, as the comparison is exact.
    if (name.empty() || name == entry.name || !currentSession() || levels_.empty() ||
        !levels_.back().partitionID)
        return;
    const std::string path = joinAmigaPath(currentDirectory(), entry.name);
    QPointer<DiskBrowserPaneModel> pane(this);
    changeVolume(
        [name, path, asked = std::move(asked)](BrowserVolumeBackend& backend, SourceSession&) {
            requirePlainName(name);
            requireAsAsked(asked, 0,
                           "“%@” was changed by another program after the question; it was not renamed.");
            backend.rename(path, name);
        },
        [pane, name] { pane->setSelection({name}); });
}

DiskBrowserPaneModel::DeleteQuestion DiskBrowserPaneModel::askToDeleteSelection() const {
    DeleteQuestion question{transferEndpoint(), selectedEntries(), {}};
    question.asAsked = asAsked(question.entries);
    return question;
}

void DiskBrowserPaneModel::deleteSelection() {
    deleteAsAsked(askToDeleteSelection());
}

// Acts only while the pane still shows the session, partition and directory of the question; after
// navigating elsewhere the answer is dropped without a message.
void DiskBrowserPaneModel::deleteAsAsked(const DeleteQuestion& question) {
    const auto here = transferEndpoint();
    if (!here || !question.place || here->session != question.place->session ||
        here->partitionID != question.place->partitionID || here->directory != question.place->directory)
        return;
    const auto session = here->session;
    // Only what is still listed goes; each keeps its place in the question.
    std::vector<size_t> doomed;
    // With A, B and C in the question and B no longer listed, doomed is {0, 2}; these indexes fit
    // both question.entries and question.asAsked.
    for (size_t i = 0; i < question.entries.size(); ++i)
        for (const BrowserEntry& entry : entries_)
            if (entry.name == question.entries[i].name) {
                doomed.push_back(i);
                break;
            }
    if (doomed.empty())
        return;
    const std::string directory = currentDirectory();
    // Safe to dereference: transferEndpoint() gave a value above, which it does only with a level
    // and a partition.
    const std::string partition = *levels_.back().partitionID;
    QPointer<DiskBrowserPaneModel> pane(this);
    runBusy([pane, session, partition, directory, question, doomed](Completion done) {
        session->call(
            pane,
            [partition, directory, question, doomed](SourceSession& s) {
                auto backend = s.backend(partition);
                // A file kept for being changed is no failure of the delete: the rest still go,
                // and the kept ones are named at the end.
                std::string kept;
                for (const size_t i : doomed) {
                    const BrowserEntry& entry = question.entries[i];
                    // Outside the try on purpose: a name refused here ends the whole delete,
                    // unlike a file kept for being changed.
                    requirePlainName(entry.name);
                    try {
                        requireAsAsked(question.asAsked, i,
                                       "“%@” was changed by another program after the question; it was not "
                                       "deleted.");
                    } catch (const std::runtime_error& e) {
                        kept += (kept.empty() ? "" : "\n") + std::string(e.what());
                        continue;
                    }
                    s.removeRecursively(*backend, joinAmigaPath(directory, entry.name), entry.isDirectory);
                    // Flushed after each entry, so what went before a later failure is already
                    // written.
                    backend->flush();
                }
                if (!kept.empty())
                    throw std::runtime_error(kept);
            },
            [pane, done](Outcome<void> deleted) {
                // What went before a failure goes from the listing too.
                const std::exception_ptr failure = deleted.ok() ? nullptr : deleted.error();
                // The error of the delete wins over one from the listing, which is reported only
                // when the delete itself succeeded.
                pane->reload(
                    [done, failure](std::exception_ptr listed) { done(failure ? failure : listed); });
            });
    });
}

} // namespace Orvane
