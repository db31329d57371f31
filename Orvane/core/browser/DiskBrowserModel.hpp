#pragma once

#include <QObject>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Orvane/core/browser/BrowserDeviceAccess.hpp"
#include "Orvane/core/browser/BrowserDragDrop.hpp"
#include "Orvane/core/browser/DiskBrowserPaneModel.hpp"
#include "Orvane/core/browser/OpenSource.hpp"
#include "Orvane/core/browser/TransferEngine.hpp"
#include "Orvane/core/browser/TransferReport.hpp"

namespace Orvane {

class BuildActivityState;

// The model of one file-manager window: its three panes (left and right of the two-pane layout,
// and the single pane of the sidebar layout), the sources open in it, the focus between the two
// side panes, the sidebar's choice and the one transfer that may run at a time. Panes and views
// never open or close a source themselves; this model does, and keeps the application's busy
// record in step: every open source's identity key is retained there from the moment it opens
// until its close has flushed it and given a card back to the system.
//
// Main thread only. Failures of model-level operations go to lastError (the window shows and
// clears it); the last one wins.
class DiskBrowserModel : public QObject {
    Q_OBJECT
public:
    // Reports a failure that happens after the window is gone (a flush on close); the window's
    // own lastError is used while the model lives.
    using LateErrorReporter = std::function<void(const std::string&)>;

    DiskBrowserModel(std::shared_ptr<BrowserDeviceAccess> devices, BuildActivityState& activity,
                     LateErrorReporter lateErrors = {}, QObject* parent = nullptr);
    ~DiskBrowserModel() override;

    DiskBrowserPaneModel& leftPane() { return *leftPane_; }
    DiskBrowserPaneModel& rightPane() { return *rightPane_; }
    DiskBrowserPaneModel& browserPane() { return *browserPane_; }
    const std::vector<OpenSourcePtr>& openSources() const { return openSources_; }
    OpenSourcePtr openSource(const std::string& identityKey) const;
    const std::optional<TransferProgress>& transferProgress() const { return transferProgress_; }
    const std::optional<std::string>& lastError() const { return lastError_; }
    void setLastError(std::optional<std::string> message);
    // What the last transfer tells besides a failure (the items it named anew); the window shows
    // and clears it.
    const std::optional<std::string>& lastNotice() const { return lastNotice_; }
    void setLastNotice(std::optional<std::string> message);
    const std::optional<SidebarTarget>& sidebarSelection() const { return sidebarSelection_; }
    bool hasActiveTransfer() const { return activeTransfer_ != nullptr; }

    // ---- focus ----
    // Makes the left or right pane the focused one; any other pane changes nothing.
    void focus(const DiskBrowserPaneModel& pane);
    // The right pane when it has the focus, the left one otherwise.
    DiskBrowserPaneModel& focusedPane();

    // ---- sources ----
    // Opens a source, or answers the one already open with the same identity key (a handle
    // passed along is then closed). Refused when the application's busy record says so
    // (BrowserError::sourceBusy), when the same image is open under another name
    // (BrowserError::imageInUse), or with the session's error. A source still being closed is
    // opened again once its close has ended. One that ends after the window's teardown is closed
    // again at once (BrowserError::closedWhileOpening).
    void openSource(const BrowserSourceDescriptor& descriptor,
                    std::unique_ptr<DiskKit::FileDescriptor> fileHandle, bool readOnly,
                    std::function<void(Outcome<OpenSourcePtr>)> done);
    // Takes the source out of the window at once and closes it in the background: flush (a
    // failure lands in lastError, "Changes to NAME could not be written: ..."), removal of a
    // temporary archive copy, mounting a card again; its busy key goes only after all that.
    // Refused during a transfer. Takes its own reference: the caller's is often a pane's level
    // or the list of open sources, which the close itself empties.
    void closeSource(OpenSourcePtr source);
    // Window teardown: cancels a running transfer and waits for it, closes every source as
    // closeSource does (failures to the late reporter), and clears stale temporary items.
    void closeAllSources();
    // Reopens a read-only disk for writing (after the user confirmed it): closes its session,
    // opens the device again for writing and reloads the panes showing it. Refused while a
    // transfer runs or a pane showing it is busy; a failure closes the source.
    void enableWriting(const OpenSourcePtr& source);
    void setSidebarSelection(std::optional<SidebarTarget> selection);

    // ---- transfers ----
    // The body runs on a worker thread with a stop token and the run's tellers: progress, the
    // items it names anew, those it leaves out, and the question before a replace (answered by the
    // replace prompt; every file is replaced while none is set); at most one run at a time (a
    // second is not started). At the end: a failure other than a stop goes to lastError, the
    // transfer's report (transferReport: how many files arrived after a stop, what was left out
    // and renamed, also before a failure) to lastNotice, the progress goes, and the given panes
    // that are not busy reload.
    using TransferBody = std::function<void(std::stop_token, const TransferEngine::Tellers&)>;
    void runTransfer(std::vector<DiskBrowserPaneModel*> reloading, TransferBody body);
    // Copies the source pane's selection into the destination pane's drawer; does nothing when
    // it does not apply (no place, no selection, a destination that cannot be changed).
    void copySelection(DiskBrowserPaneModel& from, DiskBrowserPaneModel& to);
    // Hands a snapshot to the main thread, where it becomes transferProgress; any thread.
    void publishProgress(const TransferProgress& progress);
    // A drop of pane entries and host files onto `destination`. Checked whole first (sources
    // still open, plain names and paths, no drawer into itself), then carried out as one run:
    // host files imported, each group of entries copied, or moved within one partition.
    void handleDrop(const std::vector<BrowserDropPayload>& payloads, const TransferEndpoint& destination,
                    std::vector<DiskBrowserPaneModel*> reloading);
    TransferEndpoint sidebarDropEndpoint(const OpenSource& source, const std::string& partitionID) const;
    // Asks the running transfer to stop before its next item (the window's Cancel button); a
    // question it waits on is then answered Stop.
    void cancelTransfer();
    // Shows a transfer's question before a replace and hands the user's answer to `answer`, once
    // (main thread). The run waits for it, or for its stop.
    using ReplacePrompt = std::function<void(const TransferEngine::ReplaceQuestion&,
                                             std::function<void(TransferEngine::ReplaceAnswer)> answer)>;
    void setReplacePrompt(ReplacePrompt prompt) { replacePrompt_ = std::move(prompt); }

    // The disk a physical-device source was opened from (its name at least).
    Disk diskOf(const BrowserSourceDescriptor& descriptor) const;
    void rememberDisk(const Disk& disk) { knownDisks_[disk.id] = disk; }
    const std::shared_ptr<BrowserDeviceAccess>& devices() const { return devices_; }
    BuildActivityState& activity() { return activity_; }

    // A group of dropped entries that share their place of origin.
    struct DropGroup {
        TransferEndpoint endpoint;
        std::vector<BrowserEntry> entries;
        TransferDisposition disposition = TransferDisposition::copy;
    };

signals:
    void openSourcesChanged();
    void transferProgressChanged();
    void lastErrorChanged();
    void lastNoticeChanged();
    void sidebarSelectionChanged();
    void focusChanged();

private:
    struct TransferRun;
    struct CloseJob {
        SourceSessionPtr session;
        BrowserSourceDescriptor descriptor;
    };
    void setTransferProgress(std::optional<TransferProgress> progress);
    // The replace prompt's answer to `question`, waited for on a worker thread; Stop once the model
    // is gone, TransferCancelled once `stop` is asked for first.
    static TransferEngine::ReplaceAnswer askOnMainThread(const QPointer<DiskBrowserModel>& model,
                                                         const TransferEngine::ReplaceQuestion& question,
                                                         std::stop_token stop);
    void finishTransfer(const std::shared_ptr<TransferRun>& run, std::exception_ptr error,
                        TransferEnding ending, const std::vector<QPointer<DiskBrowserPaneModel>>& reloading);
    void removeSource(const OpenSourcePtr& source);
    // Closes, removes, remounts on a worker; then, on the main thread, releases the keys and
    // opens what waited for them. `teardown`: failures go to the late reporter.
    void closeInBackground(std::vector<CloseJob> jobs, std::shared_ptr<TransferRun> transfer, bool teardown);
    void keyClosed(const std::string& key);
    // The groups of a drop, or a refusal (in lastError) as the answer none.
    std::optional<std::vector<DropGroup>> dropGroups(const std::vector<BrowserDropPayload>& payloads,
                                                     const TransferEndpoint& destination);

    std::shared_ptr<BrowserDeviceAccess> devices_;
    BuildActivityState& activity_;
    LateErrorReporter lateErrors_;
    DiskBrowserPaneModel* leftPane_;
    DiskBrowserPaneModel* rightPane_;
    DiskBrowserPaneModel* browserPane_;
    std::vector<OpenSourcePtr> openSources_;
    uint64_t focusedPaneID_ = 0;
    std::optional<TransferProgress> transferProgress_;
    std::optional<std::string> lastError_;
    std::optional<std::string> lastNotice_;
    std::optional<SidebarTarget> sidebarSelection_;
    std::shared_ptr<TransferRun> activeTransfer_;
    ReplacePrompt replacePrompt_;
    std::map<std::string, Disk> knownDisks_;
    // Keys whose close still runs, and what waits to open them again.
    std::map<std::string, int> closing_;
    std::map<std::string, std::vector<std::function<void()>>> waitingForClose_;
    // Teardowns so far: an open that ends after one keeps nothing.
    uint64_t teardowns_ = 0;
};

} // namespace Orvane
