#pragma once

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Orvane/core/browser/BrowserDragDrop.hpp"
#include "Orvane/core/browser/BrowserValues.hpp"
#include "Orvane/core/browser/OpenSource.hpp"
#include "Orvane/core/browser/Outcome.hpp"
#include "Orvane/core/browser/ReplaceQuestions.hpp"
#include "Orvane/core/browser/TransferEngine.hpp"
#include "Orvane/core/desktop/Disk.hpp"

namespace Orvane {

class DiskBrowserModel;

// Called once when asynchronous pane work ends: with nothing on success, else its failure.
using Completion = std::function<void(std::exception_ptr)>;
// Work a pane runs under its busy flag; it calls the completion when it is done.
using BusyOperation = std::function<void(Completion)>;

// One level of a pane's navigation: an open source, the partition browsed and the drawer path.
// Levels above the first are archives entered from the level below.
struct NavLevel {
    OpenSourcePtr source;
    std::optional<std::string> partitionID;
    std::vector<std::string> path;
    std::optional<std::string> archiveLabel; // the archive's file name, on levels above the first

    bool operator==(const NavLevel&) const = default;
};

// The state of one pane of the file manager: what it shows (a stack of navigation levels; only
// the last is current), the listing of the current drawer, the selection, the status bar's
// volume line, the busy flag, the last error and a rename in progress; and the operations the
// views call. Main thread only. Volume work runs as jobs of the source's session and its results
// are applied back on the main thread; operations that take a Completion or a done function
// report there, never by throwing.
//
// While the pane is busy, a second busy operation is dropped without a word. Navigating while a
// listing is on its way is allowed: the listing is then stale, selectedEntries() gives nothing
// until the listing of the new place has arrived (it is fetched once the busy work ends), so no
// operation ever acts on names of another drawer.
class DiskBrowserPaneModel : public QObject {
    Q_OBJECT
public:
    explicit DiskBrowserPaneModel(QObject* parent = nullptr);

    // ---- state ----
    uint64_t id() const { return id_; }
    DiskBrowserModel* owner() const;
    void setOwner(DiskBrowserModel* owner);

    const std::vector<NavLevel>& levels() const { return levels_; }
    // Kept in entry order: drawers first, then by name compared case-insensitively in the
    // user's locale; equal names keep the back-end's order ("a10" comes before "a9").
    const std::vector<BrowserEntry>& entries() const { return entries_; }
    const std::set<std::string>& selection() const { return selection_; }
    const std::optional<BrowserVolumeStatus>& volumeStatus() const { return volumeStatus_; }
    bool isBusy() const { return busy_; }
    const std::optional<std::string>& errorMessage() const { return errorMessage_; }
    const std::optional<BrowserEntry>& pendingRename() const { return pendingRename_; }
    const std::string& renameDraft() const { return renameDraft_; }

    // Written by the views. A selection that really changes makes this pane the focused one.
    void setSelection(std::set<std::string> selection);
    void setRenameDraft(std::string draft);
    void setPendingRename(std::optional<BrowserEntry> entry); // absent cancels a rename
    void setErrorMessage(std::optional<std::string> message); // absent when dismissed

    // ---- the current place ----
    SourceSessionPtr currentSession() const;
    std::optional<BrowserSourceDescriptor> currentDescriptor() const;
    std::optional<std::filesystem::path> currentHostFolderURL() const;
    bool isCurrentSourceReadOnly() const;
    std::vector<BrowserPartition> currentPartitions() const;
    std::optional<BrowserPartition> currentPartition() const;
    // The last level's path joined with "/".
    std::string currentDirectory() const;
    // The entries of `entries` whose names are selected, in entry order; none while the listing
    // belongs to another place than the current one.
    std::vector<BrowserEntry> selectedEntries() const;
    // A session, a writable source, a current partition of a supported kind, and not busy.
    bool canModify() const;
    // Whether any level shows this very object.
    bool isShowing(const OpenSource& source) const;
    // Empties levels, entries and selection and drops the volume line.
    void resetNavigation();
    // Where a transfer into (or out of) this pane goes: the current drawer, or the drawer given.
    std::optional<TransferEndpoint>
    transferEndpoint(const std::optional<BrowserEntry>& into = std::nullopt) const;
    // The drag item of one row.
    std::optional<BrowserItemTransfer> dragItem(const BrowserEntry& entry) const;

    // ---- showing and leaving sources ----
    void runBusy(BusyOperation operation);
    // Makes the source the only level, at the root of the given partition or of the first one
    // that can be browsed.
    void setRoot(const OpenSourcePtr& source, const std::optional<std::string>& partitionID);
    void show(const OpenSourcePtr& source, const std::optional<std::string>& partitionID, Completion done);
    // Asks the owner to open the source (or find it open) and shows it.
    void open(const BrowserSourceDescriptor& descriptor, std::unique_ptr<DiskKit::FileDescriptor> fileHandle,
              bool readOnly, Completion done);
    // Lists the current drawer and the volume line; a failing listing changes nothing, a failing
    // volume line only drops it. Selected names that vanished leave the selection.
    void reload(Completion done);
    // The folder of this computer the pane lists (a host folder's drawer shown), which other
    // programs may change; none for every other source.
    std::optional<std::filesystem::path> watchedHostFolder() const;
    // Another program changed the listed host folder: it is listed again, once whatever the pane
    // is busy with has ended, so what another program added, removed or renamed shows.
    void noticeOutsideChange();
    void showPartition(const std::string& partitionID);
    // Back to level `level`, keeping `depth` components of its path (a breadcrumb).
    void goTo(size_t level, size_t depth);
    // Leaves an archive level; a temporary archive no pane shows any more is closed.
    void goUp();
    void openArchiveEntry(const BrowserEntry& entry, DiskBrowserModel& owner, Completion done);
    // The descriptor of an LHA archive of the listing: a host folder's file as it is, any other
    // source's copied out into a folder of "Orvane-ArchiveExtracts".
    void archiveDescriptor(const BrowserEntry& entry,
                           std::function<void(Outcome<BrowserSourceDescriptor>)> done);
    // Unmounts and opens a disk of the computer (read-only unless `writable`) and shows it; a disk
    // already open in the window is shown as it is.
    void openDevice(const Disk& disk, bool writable, Completion done);
    void closeCurrentSource();
    // Asks the owner to reopen the current disk for writing (after the user confirmed).
    void enableWriting();

    // ---- actions on entries ----
    // Enters a drawer, or opens an ".lha"/".lzh" file as an archive level; other files: nothing.
    void openEntry(const BrowserEntry& entry);
    void goToParent();
    void readFile(const BrowserEntry& entry, std::function<void(Outcome<DiskKit::Bytes>)> done);
    void makeDrawer(const std::string& name);
    void beginRename(const BrowserEntry& entry);
    void beginRenameOfSelection();
    void commitRename();
    // The name as typed, trimmed of spaces and tabs; refused (errorMessage) unless plain.
    void rename(const BrowserEntry& entry, const std::string& newName);
    // The entries a question about deleting them names, taken when it is asked: a file of this
    // computer that another program changes or puts in its place while the question is up is
    // not what the user agreed to delete.
    struct DeleteQuestion {
        std::optional<TransferEndpoint> place; // the drawer they are in
        std::vector<BrowserEntry> entries;
        TransferEngine::HostTargetsAsAsked asAsked;
    };
    DeleteQuestion askToDeleteSelection() const;
    // Deletes the entries of the question still listed, drawers with everything in them, while
    // the pane still shows their drawer. A host file changed since the question is kept, and
    // named once the others went; any other failure stops.
    void deleteAsAsked(const DeleteQuestion& question);
    // Both at once.
    void deleteSelection();

    // ---- edits of entry information ----
    // Protection (first, flushed) and comment of an entry; absent values stay as they are.
    void applyInfo(const BrowserEntry& entry, std::optional<uint32_t> protection,
                   std::optional<std::string> comment, Completion done);
    // Tool types, default tool (absent removes it) and stack size (absent keeps it) of a ".info"
    // icon of the current drawer, edited on a copy and written back whole.
    void saveToolTypes(const std::string& infoName, const std::vector<std::string>& toolTypes,
                       const std::optional<std::string>& defaultTool, std::optional<uint32_t> stack,
                       Completion done);

    // ---- pack as LHA ----
    // What a pack answers: the archive's size and the items stored under other names than
    // their own (named as LHAWriter::archive names them, relative to the pane's drawer).
    struct PackedArchive {
        int64_t bytes = 0;
        std::vector<DiskKit::AmigaRename> renamed;
    };
    // Packs the entries (drawers with their trees) into an LHA archive at `destination`, written
    // beside it and renamed into place, so a failure leaves what was there. Does not make the
    // pane busy.
    void packAsLHA(const std::vector<BrowserEntry>& entries, const std::filesystem::path& destination,
                   std::function<void(Outcome<PackedArchive>)> done);

    // Sorts a listing into entry order.
    static void sortEntries(std::vector<BrowserEntry>& entries);

signals:
    void levelsChanged();
    void entriesChanged();
    void selectionChanged();
    void volumeStatusChanged();
    void busyChanged();
    void errorMessageChanged();
    void pendingRenameChanged();
    void renameDraftChanged();
    // An icon file was rewritten: row icons must be loaded again.
    void iconsChanged();

private:
    struct Place {
        const OpenSource* source = nullptr;
        std::optional<std::string> partitionID;
        std::vector<std::string> path;
        bool operator==(const Place&) const = default;
    };
    Place currentPlace() const;
    void setLevels(std::vector<NavLevel> levels);
    void setEntries(std::vector<BrowserEntry> entries, Place place);
    void setVolumeStatus(std::optional<BrowserVolumeStatus> status);
    void setBusy(bool busy);
    // A change of what the pane shows: the selection goes and a listing is asked for.
    void navigated();
    void reloadWhenIdle();
    // Runs `work` (volume steps) on the current session's partition, then a flush and a reload,
    // as one busy operation.
    void changeVolume(std::function<void(BrowserVolumeBackend&, SourceSession&)> work,
                      std::function<void()> afterReload = {});
    // What the host files among `entries` are now, for a question about them.
    TransferEngine::HostTargetsAsAsked asAsked(const std::vector<BrowserEntry>& entries) const;
    void renameAsAsked(const BrowserEntry& entry, const std::string& newName,
                       TransferEngine::HostTargetsAsAsked asked);

    uint64_t id_;
    QPointer<DiskBrowserModel> owner_;
    std::vector<NavLevel> levels_;
    std::vector<BrowserEntry> entries_;
    Place listedPlace_;
    std::set<std::string> selection_;
    std::optional<BrowserVolumeStatus> volumeStatus_;
    bool busy_ = false;
    bool reloadWanted_ = false;
    bool outsideChange_ = false; // a listing of the same place is wanted all the same
    std::optional<std::string> errorMessage_;
    std::optional<BrowserEntry> pendingRename_;
    TransferEngine::HostTargetsAsAsked pendingRenameAsAsked_; // what it was when the rename began
    std::string renameDraft_;
};

// The text of a failure for the user: what() of an exception, else a general text.
std::string failureText(const std::exception_ptr& error);

} // namespace Orvane
