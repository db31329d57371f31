/*
 * Keeps the state of one browser pane: a stack of levels (source, partition, path), the listing
 * with the place it was read from, the selection and the busy flag. The last level is the current
 * place, and opening an archive pushes another. Navigation changes the levels at once and leaves
 * the listing to reload(), which asks the session for the entries and then for the volume status.
 * runBusy() admits one operation at a time; a navigation or outside change meanwhile is remembered
 * and followed up by reloadWhenIdle(). As answers arrive later, listedPlace_ tells whether the
 * entries belong to the place now shown.
 */
#include "Orvane/core/browser/DiskBrowserPaneModel.hpp"
#include "Orvane/core/browser/BackgroundWork.hpp"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <thread>

#include <unicode/coll.h>
#include <unicode/locid.h>

#include "Orvane/core/browser/BrowserTemporaryFolders.hpp"
#include "Orvane/core/browser/DiskBrowserModel.hpp"
#include "Orvane/core/browser/PlainName.hpp"
#include "Orvane/core/model/ObservedValue.hpp"
#include "Orvane/core/run/BuildActivityState.hpp"
#include "buildkit/model/Localization.hpp"
#include "diskkit/device/AmigaDiskError.hpp"

namespace Orvane {

namespace fs = std::filesystem;
using DiskKit::joinAmigaPath;

namespace {

// Atomic, so panes created on different threads still get different numbers.
std::atomic<uint64_t> nextPaneID{1};

// Adds the components from left to right; an empty path, the root of a volume, gives an empty
// string.
std::string joined(const std::vector<std::string>& path) {
    std::string out;
    for (const auto& component : path)
        out = joinAmigaPath(out, component);
    return out;
}

} // namespace

// The pointer must not be null, as std::rethrow_exception is undefined for that; runBusy() tests
// it first.
std::string failureText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const DiskKit::AmigaDiskError& e) {
        // The volume names the whole path; the user asked for a name in the drawer shown.
        if (e.kind() == DiskKit::AmigaDiskError::Kind::entryExists) {
            const std::string& path = e.payload().path;
            // "Work/Docs/Readme" gives "Readme". Without a slash rfind returns npos, and npos + 1
            // wraps to 0, so the whole path is the name.
            return BrowserError::nameTaken(path.substr(path.rfind('/') + 1)).what();
        }
        return e.what();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return BuildKit::localized("The operation failed.");
    }
}

DiskBrowserPaneModel::DiskBrowserPaneModel(QObject* parent) : QObject(parent), id_(nextPaneID++) {}

// ---------------------------------------------------------------- state

DiskBrowserModel* DiskBrowserPaneModel::owner() const {
    return owner_;
}

void DiskBrowserPaneModel::setOwner(DiskBrowserModel* owner) {
    owner_ = owner;
}

// An unchanged selection returns early and so does not move the focus to this pane either.
void DiskBrowserPaneModel::setSelection(std::set<std::string> selection) {
    if (!assignIfChanged(selection_, selection))
        return;
    emit selectionChanged();
    // Working in a pane makes it the focused one; later, as the view expects its write to end first.
    QPointer<DiskBrowserPaneModel> pane(this);
    QPointer<DiskBrowserModel> owner(owner_);
    QTimer::singleShot(0, this, [pane, owner] {
        if (pane && owner)
            owner->focus(*pane);
    });
}

void DiskBrowserPaneModel::setRenameDraft(std::string draft) {
    if (assignIfChanged(renameDraft_, draft))
        emit renameDraftChanged();
}

void DiskBrowserPaneModel::setPendingRename(std::optional<BrowserEntry> entry) {
    if (assignIfChanged(pendingRename_, entry))
        emit pendingRenameChanged();
}

void DiskBrowserPaneModel::setErrorMessage(std::optional<std::string> message) {
    if (assignIfChanged(errorMessage_, message))
        emit errorMessageChanged();
}

// Only stores and announces the levels. The caller has to follow with navigated() or reload(), or
// the old entries stay listed.
void DiskBrowserPaneModel::setLevels(std::vector<NavLevel> levels) {
    levels_ = std::move(levels);
    emit levelsChanged();
}

void DiskBrowserPaneModel::setEntries(std::vector<BrowserEntry> entries, Place place) {
    // Stored even when the entries turn out equal: two empty drawers have the same listing, yet
    // selectedEntries() and reloadWhenIdle() must know which one was read.
    listedPlace_ = std::move(place);
    if (assignIfChanged(entries_, entries))
        emit entriesChanged();
}

void DiskBrowserPaneModel::setVolumeStatus(std::optional<BrowserVolumeStatus> status) {
    volumeStatus_ = std::move(status);
    emit volumeStatusChanged();
}

void DiskBrowserPaneModel::setBusy(bool busy) {
    if (assignIfChanged(busy_, busy))
        emit busyChanged();
}

// ---------------------------------------------------------------- the current place

SourceSessionPtr DiskBrowserPaneModel::currentSession() const {
    return levels_.empty() ? nullptr : levels_.back().source->session();
}

std::optional<BrowserSourceDescriptor> DiskBrowserPaneModel::currentDescriptor() const {
    if (levels_.empty())
        return std::nullopt;
    return levels_.back().source->descriptor();
}

std::optional<fs::path> DiskBrowserPaneModel::currentHostFolderURL() const {
    if (levels_.empty())
        return std::nullopt;
    if (const auto* folder =
            std::get_if<BrowserSourceDescriptor::HostFolder>(&levels_.back().source->descriptor().source))
        return folder->url;
    return std::nullopt;
}

bool DiskBrowserPaneModel::isCurrentSourceReadOnly() const {
    // An empty stack counts as not read-only, so this alone does not permit a change; canModify()
    // asks for a session too.
    return !levels_.empty() && levels_.back().source->isReadOnly();
}

std::vector<BrowserPartition> DiskBrowserPaneModel::currentPartitions() const {
    return levels_.empty() ? std::vector<BrowserPartition>{} : levels_.back().source->partitions();
}

std::optional<BrowserPartition> DiskBrowserPaneModel::currentPartition() const {
    if (levels_.empty() || !levels_.back().partitionID)
        return std::nullopt;
    // Looked up anew at each call; an id the source no longer lists gives no partition, and
    // canModify() is then false.
    for (const BrowserPartition& p : levels_.back().source->partitions())
        if (p.id == *levels_.back().partitionID)
            return p;
    return std::nullopt;
}

std::string DiskBrowserPaneModel::currentDirectory() const {
    return levels_.empty() ? std::string() : joined(levels_.back().path);
}

DiskBrowserPaneModel::Place DiskBrowserPaneModel::currentPlace() const {
    if (levels_.empty())
        return {};
    // The source is identified by its address, so two sources are different places even with equal
    // partition and path.
    return {levels_.back().source.get(), levels_.back().partitionID, levels_.back().path};
}

std::vector<BrowserEntry> DiskBrowserPaneModel::selectedEntries() const {
    std::vector<BrowserEntry> out;
    // After navigating, entries_ still holds the previous drawer until the new listing arrives.
    // Without this test a name selected in the new place could match an entry of the old one.
    if (!(listedPlace_ == currentPlace()))
        return out;
    for (const BrowserEntry& e : entries_)
        if (selection_.count(e.name))
            out.push_back(e);
    return out;
}

// False while the pane is busy as well, so an edit that asks here cannot start during another
// operation.
bool DiskBrowserPaneModel::canModify() const {
    if (!currentSession() || isCurrentSourceReadOnly())
        return false;
    const auto partition = currentPartition();
    // An archive is only ever read, however its source was opened.
    return partition && partition->isSupported() &&
           !std::holds_alternative<BrowserPartition::Lha>(partition->kind) && !busy_;
}

bool DiskBrowserPaneModel::isShowing(const OpenSource& source) const {
    // Looks at the whole stack: a volume counts as shown while the pane is inside an archive
    // opened from it.
    return std::any_of(levels_.begin(), levels_.end(),
                       [&](const NavLevel& l) { return l.source.get() == &source; });
}

void DiskBrowserPaneModel::resetNavigation() {
    setLevels({});
    // The empty place equals currentPlace() of an empty stack, so the cleared listing counts as up
    // to date.
    setEntries({}, {});
    if (assignIfChanged(selection_, std::set<std::string>{}))
        emit selectionChanged();
    setVolumeStatus(std::nullopt);
}

// Gives the place a transfer reads from or writes to. A drawer passed as into is appended to the
// directory; a file passed there is ignored, so the target stays the drawer shown.
std::optional<TransferEndpoint>
DiskBrowserPaneModel::transferEndpoint(const std::optional<BrowserEntry>& into) const {
    const auto session = currentSession();
    if (levels_.empty() || !session || !levels_.back().partitionID)
        return std::nullopt;
    std::string directory = currentDirectory();
    if (into && into->isDirectory)
        directory = joinAmigaPath(directory, into->name);
    const auto host = currentHostFolderURL();
    return TransferEndpoint{session, *levels_.back().partitionID, directory, host.has_value(),
                            host,    levels_.back().source->id()};
}

std::optional<BrowserItemTransfer> DiskBrowserPaneModel::dragItem(const BrowserEntry& entry) const {
    const auto session = currentSession();
    if (levels_.empty() || !session || !levels_.back().partitionID)
        return std::nullopt;
    BrowserItemTransfer item;
    item.identity = {levels_.back().source->id(),
                     *levels_.back().partitionID,
                     currentDirectory(),
                     {{entry.name, entry.isDirectory, entry.size}}};
    item.liveSession = session;
    // Only an entry of a host folder has a file on the host; for others hostFileURL stays unset
    // and the item is known by its identity and session.
    if (const auto host = currentHostFolderURL()) {
        fs::path url = *host;
        for (const auto& component : levels_.back().path)
            url /= component;
        item.hostFileURL = url / entry.name;
    }
    return item;
}

void DiskBrowserPaneModel::sortEntries(std::vector<BrowserEntry>& entries) {
    // The user's language orders the names; the C locale of a bare environment has no order of
    // its own beyond code points, so the root collation stands in for it.
    icu::Locale locale = icu::Locale::getDefault();
    if (locale.isBogus() || std::string(locale.getName()) == "en_US_POSIX")
        locale = icu::Locale::getRoot();
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
    // With secondary strength accents still count but case does not: "readme" and "README" compare
    // equal, and the stable sort leaves them in the order they came in.
    if (U_SUCCESS(status))
        collator->setStrength(icu::Collator::SECONDARY); // letter case does not count
    std::stable_sort(entries.begin(), entries.end(), [&](const BrowserEntry& a, const BrowserEntry& b) {
        // Drawers come before files, whatever their names.
        if (a.isDirectory != b.isDirectory)
            return a.isDirectory;
        // Without a collator the names are ordered by their bytes; collator must not be used then.
        if (!U_SUCCESS(status))
            return a.name < b.name;
        // A fresh status for each comparison, since ICU functions do nothing when handed a status
        // that already holds a failure.
        UErrorCode compareStatus = U_ZERO_ERROR;
        return collator->compareUTF8(a.name, b.name, compareStatus) == UCOL_LESS;
    });
}

// ---------------------------------------------------------------- busy work, showing, reloading

void DiskBrowserPaneModel::runBusy(BusyOperation operation) {
    // The operation is dropped, not queued, and nothing is reported. An accepted operation must
    // call its completion on every path, or busy_ stays set and later operations are dropped too.
    if (busy_)
        return;
    setBusy(true);
    QPointer<DiskBrowserPaneModel> pane(this);
    operation([pane](std::exception_ptr error) {
        if (!pane)
            return;
        if (error)
            pane->setErrorMessage(failureText(error));
        pane->setBusy(false);
        // Has to follow setBusy(false): reloadWhenIdle() returns at once while the pane is busy.
        pane->reloadWhenIdle();
    });
}

// Expects the levels to be changed already. The selection is cleared because its names belong to
// the place just left.
void DiskBrowserPaneModel::navigated() {
    if (assignIfChanged(selection_, std::set<std::string>{}))
        emit selectionChanged();
    if (busy_) {
        // The listing follows once the busy work ends; until then selectedEntries() gives nothing.
        reloadWanted_ = true;
        return;
    }
    QPointer<DiskBrowserPaneModel> pane(this);
    runBusy([pane](Completion done) { pane->reload(done); });
}

// Follows up what came in during busy work. An outside change always lists again, as the same
// place may now hold other entries; a navigation does so only if its place has not been listed
// yet.
void DiskBrowserPaneModel::reloadWhenIdle() {
    if ((!reloadWanted_ && !outsideChange_) || busy_)
        return;
    const bool relist = outsideChange_;
    // Cleared before the new listing starts, so a change that arrives while it runs sets them
    // again and is not lost.
    reloadWanted_ = outsideChange_ = false;
    // An example: the user enters another drawer while a delete runs, and the reload at the end of
    // the delete already lists that drawer; a second listing would add nothing.
    if (!relist && listedPlace_ == currentPlace())
        return;
    QPointer<DiskBrowserPaneModel> pane(this);
    runBusy([pane](Completion done) { pane->reload(done); });
}

// Replaces the whole stack by one level at the root of a partition, and lists nothing itself.
// Without a given partition the source chooses; if it has none either, reload() shows an empty
// listing.
void DiskBrowserPaneModel::setRoot(const OpenSourcePtr& source,
                                   const std::optional<std::string>& partitionID) {
    setLevels(
        {NavLevel{source, partitionID ? partitionID : source->firstBrowsablePartition(), {}, std::nullopt}});
    if (assignIfChanged(selection_, std::set<std::string>{}))
        emit selectionChanged();
}

// Does not set the pane busy; a caller that needs other operations held off has to wrap it in
// runBusy().
void DiskBrowserPaneModel::show(const OpenSourcePtr& source, const std::optional<std::string>& partitionID,
                                Completion done) {
    setRoot(source, partitionID);
    reload(std::move(done));
}

void DiskBrowserPaneModel::open(const BrowserSourceDescriptor& descriptor,
                                std::unique_ptr<DiskKit::FileDescriptor> fileHandle, bool readOnly,
                                Completion done) {
    // Only the owner opens sources, so without one this ends without an error and the pane stays
    // as it is.
    if (!owner_) {
        done(nullptr);
        return;
    }
    QPointer<DiskBrowserPaneModel> pane(this);
    owner_->openSource(descriptor, std::move(fileHandle), readOnly,
                       [pane, done](Outcome<OpenSourcePtr> outcome) {
                           if (!pane)
                               return done(nullptr);
                           if (!outcome.ok())
                               return done(outcome.error());
                           pane->setRoot(outcome.value(), std::nullopt);
                           pane->reload(done);
                       });
}

// Reads the entries, then the volume status, and calls done after both. A failed listing is
// reported and leaves the old entries; a failed status only clears the status and counts as
// success.
void DiskBrowserPaneModel::reload(Completion done) {
    const auto session = currentSession();
    if (!session || levels_.empty() || !levels_.back().partitionID) {
        // Nothing can be listed, but the place is recorded, so it is not taken for one still
        // waiting for its listing.
        setEntries({}, currentPlace());
        setVolumeStatus(std::nullopt);
        done(nullptr);
        return;
    }
    // Place, partition and directory are taken together before the call. If the user navigates
    // before the answer comes, the entries are stored under the place they were read from, and
    // selectedEntries() gives nothing until the right listing arrives.
    const Place place = currentPlace();
    const std::string partition = *levels_.back().partitionID;
    const std::string directory = currentDirectory();
    QPointer<DiskBrowserPaneModel> pane(this);
    session->call(
        this,
        [partition, directory](SourceSession& s) { return s.backend(partition)->listEntries(directory); },
        [pane, session, place, partition, done](Outcome<std::vector<BrowserEntry>> listing) {
            if (!listing.ok())
                return done(listing.error());
            std::vector<BrowserEntry> entries = std::move(listing.value());
            sortEntries(entries);
            pane->setEntries(entries, place);
            // Asked for only now, so the entries already show while the status is still being
            // read.
            session->call(
                pane, [partition](SourceSession& s) { return s.backend(partition)->volumeStatus(); },
                [pane, entries, done](Outcome<BrowserVolumeStatus> status) {
                    pane->setVolumeStatus(status.ok() ? std::optional(status.value()) : std::nullopt);
                    // Names that vanished leave the selection: {a, b} with a listing of b and c
                    // becomes {b}. It is assigned directly and not through setSelection(), which
                    // would give this pane the focus on a mere reload.
                    std::set<std::string> kept;
                    for (const BrowserEntry& e : entries)
                        if (pane->selection_.count(e.name))
                            kept.insert(e.name);
                    if (assignIfChanged(pane->selection_, kept))
                        emit pane->selectionChanged();
                    done(nullptr);
                });
        });
}

// The folder on the host that matches the drawer shown, or nothing when the source is not a host
// folder.
std::optional<fs::path> DiskBrowserPaneModel::watchedHostFolder() const {
    auto folder = currentHostFolderURL();
    if (folder)
        for (const auto& component : levels_.back().path)
            *folder /= component;
    return folder;
}

void DiskBrowserPaneModel::noticeOutsideChange() {
    if (!watchedHostFolder())
        return;
    // Many changes in a row (a copy from a shell) come as many notices: while one listing runs,
    // the rest make one more after it.
    outsideChange_ = true;
    // Lists at once when idle; otherwise the flag stays set and the completion in runBusy() comes
    // back here.
    reloadWhenIdle();
}

void DiskBrowserPaneModel::showPartition(const std::string& partitionID) {
    if (levels_.empty())
        return;
    // Only the first level is kept, so any archives opened on top of it are left; its path goes
    // too, as it belonged to the partition shown before.
    NavLevel first = levels_.front();
    first.partitionID = partitionID;
    first.path.clear();
    setLevels({first});
    navigated();
}

void DiskBrowserPaneModel::goTo(size_t level, size_t depth) {
    if (level >= levels_.size())
        return;
    std::vector<NavLevel> kept(levels_.begin(), levels_.begin() + ptrdiff_t(level) + 1);
    auto& path = kept.back().path;
    // depth is the number of drawers kept: Work/Docs/Old with depth 1 becomes Work. The limit
    // matters, as resize with a larger number would append empty names.
    path.resize(std::min(depth, path.size()));
    setLevels(std::move(kept));
    navigated();
}

// Leaves the top level, such as an archive, for the one beneath; the last remaining level is never
// removed.
void DiskBrowserPaneModel::goUp() {
    if (levels_.size() <= 1)
        return;
    // Copied before the stack is replaced, since the source is still needed below to decide
    // whether to close it.
    const NavLevel removed = levels_.back();
    std::vector<NavLevel> kept(levels_.begin(), levels_.end() - 1);
    setLevels(std::move(kept));
    navigated();
    const auto* archive =
        std::get_if<BrowserSourceDescriptor::LhaArchive>(&removed.source->descriptor().source);
    // Only an archive that was extracted to a temporary copy is closed on leaving; one opened
    // straight from a host folder stays open.
    if (!archive || !archive->isTemporary || !owner_)
        return;
    // Another pane may still be inside the same archive. This pane is among the three too and may
    // hold the source in a lower level.
    for (DiskBrowserPaneModel* pane : {&owner_->leftPane(), &owner_->rightPane(), &owner_->browserPane()})
        if (pane->isShowing(*removed.source))
            return;
    owner_->closeSource(removed.source);
}

// Describes an archive for opening. On a host folder the file is used where it lies and done is
// called before returning; on a volume it is first extracted to a temporary copy and done follows
// when the session has finished.
void DiskBrowserPaneModel::archiveDescriptor(const BrowserEntry& entry,
                                             std::function<void(Outcome<BrowserSourceDescriptor>)> done) {
    using D = BrowserSourceDescriptor;
    auto fail = [&](std::exception_ptr error) { done(Outcome<D>::failure(std::move(error))); };
    try {
        requirePlainName(entry.name);
    } catch (...) {
        return fail(std::current_exception());
    }
    if (const auto host = currentHostFolderURL()) {
        const fs::path url = hostPathBelow(*host, joinAmigaPath(currentDirectory(), entry.name), false);
        const std::string key = "host:" + BuildActivityState::standardizedPath(url);
        return done(Outcome<D>::capture([&] { return D{D::LhaArchive{url, key, entry.name, false}}; }));
    }
    const auto session = currentSession();
    if (!session || levels_.empty() || !levels_.back().partitionID)
        return fail(std::make_exception_ptr(BrowserError::notMounted()));
    fs::path copy;
    try {
        copy = makeArchiveExtractFolder(entry.name);
    } catch (...) {
        return fail(std::current_exception());
    }
    const std::string partition = *levels_.back().partitionID;
    const std::string path = joinAmigaPath(currentDirectory(), entry.name);
    // Made from where the archive lies and not from its copy: source id S, partition P and path
    // a.lha give "S|P|a.lha", the same each time the entry is opened although the copies may
    // differ.
    const std::string key = levels_.back().source->id() + "|" + partition + "|" + path;
    session->call(
        this, [partition, path, copy](SourceSession& s) { s.backend(partition)->extractToHost(path, copy); },
        [done, copy, key, name = entry.name](Outcome<void> outcome) {
            if (!outcome.ok())
                return done(Outcome<D>::failure(outcome.error()));
            done(Outcome<D>::capture([&] { return D{D::LhaArchive{copy, key, name, true}}; }));
        });
}

// Two waits in a row: first for the descriptor, then for the opened source. The level is pushed
// only after both succeeded, so a failure leaves the pane where it was.
void DiskBrowserPaneModel::openArchiveEntry(const BrowserEntry& entry, DiskBrowserModel& owner,
                                            Completion done) {
    QPointer<DiskBrowserPaneModel> pane(this);
    QPointer<DiskBrowserModel> model(&owner);
    archiveDescriptor(
        entry, [pane, model, done, label = entry.name](Outcome<BrowserSourceDescriptor> descriptor) {
            if (!descriptor.ok())
                return done(descriptor.error());
            if (!pane || !model)
                return done(nullptr);
            model->openSource(
                descriptor.value(), nullptr, false, [pane, done, label](Outcome<OpenSourcePtr> source) {
                    if (!source.ok())
                        return done(source.error());
                    if (!pane)
                        return done(nullptr);
                    auto levels = pane->levels_;
                    levels.push_back({source.value(), source.value()->firstBrowsablePartition(), {}, label});
                    pane->setLevels(std::move(levels));
                    if (assignIfChanged(pane->selection_, std::set<std::string>{}))
                        emit pane->selectionChanged();
                    // Calls reload() directly because openEntry() runs this inside runBusy():
                    // navigated() would find the pane busy and only note that a listing is wanted.
                    pane->reload(done);
                });
        });
}

void DiskBrowserPaneModel::openDevice(const Disk& disk, bool writable, Completion done) {
    using D = BrowserSourceDescriptor;
    const D descriptor{D::PhysicalDevice{disk.id, disk.name + " (" + disk.id + ")"}};
    if (owner_)
        owner_->rememberDisk(disk);
    try {
        // Called for its exception, not its result: a throw ends the opening before the disk is
        // unmounted.
        if (owner_)
            owner_->activity().busyReason(descriptor);
    } catch (...) {
        return done(std::current_exception());
    }
    // A device that is already open needs neither an unmount nor a new handle, so the null handle
    // goes with the descriptor.
    if (owner_ && owner_->openSource(descriptor.identityKey())) {
        open(descriptor, nullptr, !writable, std::move(done));
        return;
    }
    if (!owner_)
        return done(nullptr);
    // The unmount and the authorisation wait block: they run on a worker of their own.
    QPointer<DiskBrowserPaneModel> pane(this);
    // devices is captured by itself so that the worker does not have to reach through the pane or
    // its owner.
    BackgroundWork::start([pane, disk, writable, descriptor, done, devices = owner_->devices()] {
        // A lambda holding a unique_ptr cannot be copied; the shared pointer around it keeps the
        // callback copyable, and the handle is moved out once on the main thread.
        std::shared_ptr<std::unique_ptr<DiskKit::FileDescriptor>> handle;
        std::exception_ptr error;
        try {
            devices->unmountDisk(disk.id, false);
            handle = std::make_shared<std::unique_ptr<DiskKit::FileDescriptor>>(
                devices->openRawDevice(disk, writable));
        } catch (...) {
            error = std::current_exception();
        }
        onMainThread([pane, descriptor, handle, writable, error, done] {
            if (!pane)
                return;
            if (error)
                return done(error);
            pane->open(descriptor, std::move(*handle), !writable, done);
        });
    });
}

void DiskBrowserPaneModel::closeCurrentSource() {
    // Passes on the top level's source only: inside an archive that is the archive, not the volume
    // it lies on.
    if (!levels_.empty() && owner_)
        owner_->closeSource(levels_.back().source);
}

void DiskBrowserPaneModel::enableWriting() {
    // Applies to the top level's source as well. For an archive canModify() stays false whatever
    // the owner does here.
    if (!levels_.empty() && owner_)
        owner_->enableWriting(levels_.back().source);
}

} // namespace Orvane
