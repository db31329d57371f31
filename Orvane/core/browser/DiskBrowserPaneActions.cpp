#include <algorithm>

#include "Orvane/core/browser/DiskBrowserModel.hpp"
#include "Orvane/core/browser/DiskBrowserPaneModel.hpp"
#include "Orvane/core/browser/PlainName.hpp"
#include "Orvane/core/model/ObservedValue.hpp"

namespace Orvane {

using DiskKit::joinAmigaPath;

namespace {

bool isArchiveName(const std::string& name) {
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return lower.size() >= 4 && (lower.compare(lower.size() - 4, 4, ".lha") == 0 ||
                                 lower.compare(lower.size() - 4, 4, ".lzh") == 0);
}

std::string trimmedOfSpacesAndTabs(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return "";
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
        if (!pane || !owner)
            return done(nullptr);
        pane->openArchiveEntry(entry, *owner, done);
    });
}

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
    const std::string partition = *levels_.back().partitionID;
    const std::string path = joinAmigaPath(currentDirectory(), entry.name);
    session->call(
        this, [partition, path](SourceSession& s) { return s.backend(partition)->readFile(path); },
        std::move(done));
}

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
    const BrowserEntry entry = *pendingRename_;
    setPendingRename(std::nullopt);
    rename(entry, renameDraft_);
}

void DiskBrowserPaneModel::rename(const BrowserEntry& entry, const std::string& newName) {
    const std::string name = trimmedOfSpacesAndTabs(newName);
    if (name.empty() || name == entry.name || !currentSession() || levels_.empty() ||
        !levels_.back().partitionID)
        return;
    const std::string path = joinAmigaPath(currentDirectory(), entry.name);
    QPointer<DiskBrowserPaneModel> pane(this);
    changeVolume(
        [name, path](BrowserVolumeBackend& backend, SourceSession&) {
            requirePlainName(name);
            backend.rename(path, name);
        },
        [pane, name] { pane->setSelection({name}); });
}

void DiskBrowserPaneModel::deleteSelection() {
    const auto session = currentSession();
    if (!session || levels_.empty() || !levels_.back().partitionID)
        return;
    const std::vector<BrowserEntry> doomed = selectedEntries();
    const std::string directory = currentDirectory();
    const std::string partition = *levels_.back().partitionID;
    QPointer<DiskBrowserPaneModel> pane(this);
    runBusy([pane, session, partition, directory, doomed](Completion done) {
        session->call(
            pane,
            [partition, directory, doomed](SourceSession& s) {
                auto backend = s.backend(partition);
                for (const BrowserEntry& entry : doomed) {
                    requirePlainName(entry.name);
                    s.removeRecursively(*backend, joinAmigaPath(directory, entry.name), entry.isDirectory);
                    backend->flush();
                }
            },
            [pane, done](Outcome<void> deleted) {
                if (!deleted.ok())
                    return done(deleted.error());
                pane->reload(done);
            });
    });
}

} // namespace Orvane
