/*
 * Keeps the state of one browser window and moves slow work off the main thread. Opens, closes,
 * reopenings for writing and transfers run on a session or a worker, and their results come back
 * to the main thread, where a guarded pointer tells whether the model still exists. A count of
 * pending closes for each key makes a new open of that source wait, and a teardown count exposes
 * opens that end too late. Teardown stops the running transfer and waits for it in the background
 * before it closes the sessions.
 */
#include "Orvane/core/browser/DiskBrowserModel.hpp"
#include "Orvane/core/browser/BackgroundWork.hpp"

#include <QCoreApplication>

#include <condition_variable>
#include <future>
#include <mutex>

#include "Orvane/core/browser/BrowserTemporaryFolders.hpp"
#include "Orvane/core/browser/PlainName.hpp"
#include "Orvane/core/browser/RenameNotice.hpp"
#include "Orvane/core/desktop/PrivateTemporaryFolder.hpp"
#include "Orvane/core/model/ObservedValue.hpp"
#include "Orvane/core/run/BuildActivityState.hpp"
#include "buildkit/model/Localization.hpp"
#include "diskkit/device/BlockDevice.hpp"

namespace Orvane {

namespace fs = std::filesystem;
using BuildKit::localized;

// Shared by the model and the worker, so either may let go first. The worker fulfils `finished` as
// its last step; closeInBackground waits for that before it touches a session.
struct DiskBrowserModel::TransferRun {
    std::stop_source stop;
    std::shared_future<void> finished;
};

namespace {

// Only these two kinds have a path to compare for a second name; the others answer none and skip
// that check in openSource.
std::optional<fs::path> imagePath(const BrowserSourceDescriptor& d) {
    if (const auto* image = std::get_if<BrowserSourceDescriptor::Image>(&d.source))
        return image->url;
    if (const auto* adf = std::get_if<BrowserSourceDescriptor::Adf>(&d.source))
        return adf->url;
    return std::nullopt;
}

std::optional<fs::path> hostFolderOf(const BrowserSourceDescriptor& d) {
    if (const auto* folder = std::get_if<BrowserSourceDescriptor::HostFolder>(&d.source))
        return folder->url;
    return std::nullopt;
}

// Closes a session and what it leaves behind: its own copy of an archive in `extracts`, a card
// taken from the system for it. Worker thread; answers the flush's failure, "" for none.
std::string finishClose(const SourceSessionPtr& session, const BrowserSourceDescriptor& descriptor,
                        BrowserDeviceAccess& devices, const fs::path& extracts) {
    // A failed close is kept as text and not thrown, so the steps after it still run. The close
    // comes first because the copy may only go, and the card only return to the system, once the
    // session has let go of them.
    std::string failure;
    try {
        session->sync([](SourceSession& s) { s.close(); });
    } catch (...) {
        failure = failureText(std::current_exception());
    }
    if (const auto* archive = std::get_if<BrowserSourceDescriptor::LhaArchive>(&descriptor.source)) {
        // Only the copies this window made, in their own folder of the extracts.
        const fs::path folder = archive->hostURL.parent_path();
        // With extracts "E", the archive "E/x1/a.lha" has its folder "E/x1" removed, while one
        // kept elsewhere stays. The test for an empty `extracts` matters: a bare "a.lha" has an
        // empty parent folder, which would otherwise compare equal to it.
        if (archive->isTemporary && !extracts.empty() && folder.parent_path() == extracts)
            removeTemporaryItem(folder);
    }
    if (const auto* device = std::get_if<BrowserSourceDescriptor::PhysicalDevice>(&descriptor.source)) {
        // A failed mount is not reported; the answer tells of the close alone.
        try {
            devices.mountDisk(device->bsdName);
        } catch (...) {
        }
    }
    return failure;
}

// An empty path tells finishClose to remove nothing, so a failure here never holds up a close.
fs::path extractsFolderOrNone() {
    try {
        return archiveExtractsFolder();
    } catch (...) {
        return {};
    }
}

// A session no window keeps: its window closed, or went, while it opened. It never held a busy
// key; it is closed as a closed source is, its failure reported late.
void closeUnkept(SourceSessionPtr session, BrowserSourceDescriptor descriptor,
                 std::shared_ptr<BrowserDeviceAccess> devices,
                 DiskBrowserModel::LateErrorReporter lateErrors) {
    // The captures are evaluated on the calling thread, so the extracts folder is looked up before
    // the worker starts.
    BackgroundWork::start([session = std::move(session), descriptor = std::move(descriptor),
                           devices = std::move(devices), lateErrors = std::move(lateErrors),
                           extracts = extractsFolderOrNone()] {
        const std::string failure = finishClose(session, descriptor, *devices, extracts);
        if (!failure.empty() && lateErrors)
            onMainThread([lateErrors, failure, name = descriptor.displayName()] {
                lateErrors(localized("Changes to %@ could not be written: %@", {name, failure}));
            });
    });
}

} // namespace

DiskBrowserModel::DiskBrowserModel(std::shared_ptr<BrowserDeviceAccess> devices, BuildActivityState& activity,
                                   LateErrorReporter lateErrors, QObject* parent)
    : QObject(parent), devices_(std::move(devices)), activity_(activity), lateErrors_(std::move(lateErrors)),
      leftPane_(new DiskBrowserPaneModel(this)), rightPane_(new DiskBrowserPaneModel(this)),
      browserPane_(new DiskBrowserPaneModel(this)) {
    // The left pane starts with the focus, which agrees with the fallback in focusedPane.
    focusedPaneID_ = leftPane_->id();
    for (DiskBrowserPaneModel* pane : {leftPane_, rightPane_, browserPane_})
        pane->setOwner(this);
}

// Asks for the stop but does not wait. The worker holds its own reference to the run; after
// closeAllSources the model has none left and nothing is asked here.
DiskBrowserModel::~DiskBrowserModel() {
    // A run still going ends on its own; it finds no model to report to.
    if (activeTransfer_)
        activeTransfer_->stop.request_stop();
}

// Null when no open source has the key. Callers also use it to test whether a source they hold is
// still part of the window.
OpenSourcePtr DiskBrowserModel::openSource(const std::string& identityKey) const {
    for (const auto& source : openSources_)
        if (source->id() == identityKey)
            return source;
    return nullptr;
}

void DiskBrowserModel::setLastError(std::optional<std::string> message) {
    lastError_ = std::move(message);
    emit lastErrorChanged();
}

void DiskBrowserModel::setLastNotice(std::optional<std::string> message) {
    lastNotice_ = std::move(message);
    emit lastNoticeChanged();
}

void DiskBrowserModel::setTransferProgress(std::optional<TransferProgress> progress) {
    if (assignIfChanged(transferProgress_, progress))
        emit transferProgressChanged();
}

void DiskBrowserModel::focus(const DiskBrowserPaneModel& pane) {
    if ((&pane == leftPane_ || &pane == rightPane_) && focusedPaneID_ != pane.id()) {
        focusedPaneID_ = pane.id();
        emit focusChanged();
    }
}

DiskBrowserPaneModel& DiskBrowserModel::focusedPane() {
    return focusedPaneID_ == rightPane_->id() ? *rightPane_ : *leftPane_;
}

// A remembered disk wins over one built from the descriptor, which has only an id and a name. Any
// other kind of source gets a default Disk.
Disk DiskBrowserModel::diskOf(const BrowserSourceDescriptor& descriptor) const {
    Disk disk;
    if (const auto* device = std::get_if<BrowserSourceDescriptor::PhysicalDevice>(&descriptor.source)) {
        if (const auto it = knownDisks_.find(device->bsdName); it != knownDisks_.end())
            return it->second;
        disk.id = device->bsdName;
        disk.name = device->displayName;
    }
    return disk;
}

// ---------------------------------------------------------------- opening

void DiskBrowserModel::openSource(const BrowserSourceDescriptor& descriptor,
                                  std::unique_ptr<DiskKit::FileDescriptor> fileHandle, bool readOnly,
                                  std::function<void(Outcome<OpenSourcePtr>)> done) {
    try {
        // Called for its exception alone, which is the refusal; the value it returns is not used.
        activity_.busyReason(descriptor);
    } catch (...) {
        done(Outcome<OpenSourcePtr>::failure(std::current_exception()));
        return;
    }
    const std::string key = descriptor.identityKey();
    if (auto existing = openSource(key)) {
        fileHandle.reset();
        // This answer comes before openSource returns, others only later, so a caller must be
        // ready for both.
        done(Outcome<OpenSourcePtr>::capture([&] { return existing; }));
        return;
    }
    // A second name of an open image (another hard link): two sessions would write it at once.
    if (const auto path = imagePath(descriptor)) {
        const auto identity = DiskKit::HostFileIdentity::ofPath(*path);
        for (const auto& source : openSources_) {
            const auto other = imagePath(source->descriptor());
            // The test of `identity` comes first because two files without one would compare as
            // equal empty values and be taken for the same image.
            if (identity && other && DiskKit::HostFileIdentity::ofPath(*other) == identity) {
                done(Outcome<OpenSourcePtr>::failure(
                    std::make_exception_ptr(BrowserError::imageInUse(source->descriptor().displayName()))));
                return;
            }
        }
    }
    if (closing_.count(key)) {
        // Opened again while its close still writes: once that is done, so a card write or a
        // second session never meets pending writes.
        auto handle = std::make_shared<std::unique_ptr<DiskKit::FileDescriptor>>(std::move(fileHandle));
        // The handle sits in a shared pointer because a std::function must be copyable and a
        // unique_ptr is not. The retry goes through openSource from the top, so every check is
        // made again. Holding `this` is enough here: the entry lives in the model's own map and
        // only keyClosed runs it.
        waitingForClose_[key].push_back([this, descriptor, handle, readOnly, done] {
            openSource(descriptor, std::move(*handle), readOnly, done);
        });
        return;
    }
    // The source joins openSources_ only when the open has ended, so a second request for the same
    // key can get this far too; the answer below sorts that out.
    auto session = std::make_shared<SourceSession>(descriptor, std::move(fileHandle), readOnly);
    // The answer comes through the application object: a window gone meanwhile still gets its
    // session closed, and one closed meanwhile (a later teardown) keeps nothing open.
    QPointer<DiskBrowserModel> model(this);
    session->call(
        QCoreApplication::instance(), [](SourceSession& s) { return s.open(); },
        [model, session, descriptor, key, done, teardown = teardowns_, devices = devices_,
         lateErrors = lateErrors_](Outcome<std::vector<BrowserPartition>> outcome) {
            if (!outcome.ok()) {
                if (model)
                    done(Outcome<OpenSourcePtr>::failure(outcome.error()));
                return;
            }
            // An open begun at count 0 that ends after closeAllSources finds 1, so its session is
            // closed and not kept. Without the count it would join a window that has already been
            // torn down.
            if (!model || model->teardowns_ != teardown) {
                closeUnkept(session, descriptor, devices, lateErrors);
                if (model)
                    done(Outcome<OpenSourcePtr>::failure(
                        std::make_exception_ptr(BrowserError::closedWhileOpening(descriptor.displayName()))));
                return;
            }
            // Another open of the same key may have ended first; its source is the answer, and the
            // list never gets two with one key.
            if (auto existing = model->openSource(key)) {
                done(Outcome<OpenSourcePtr>::capture([&] { return existing; }));
                return;
            }
            // Read-only as asked, or because the file may not be written.
            auto source =
                std::make_shared<OpenSource>(descriptor, session, outcome.value(), session->isReadOnly());
            model->openSources_.push_back(source);
            // Retained before the signal and the answer go out, so whoever reacts to them finds
            // the key in the busy record. closeInBackground releases it.
            model->activity_.retainBrowserKey(key);
            emit model->openSourcesChanged();
            done(Outcome<OpenSourcePtr>::capture([&] { return source; }));
        });
}

// ---------------------------------------------------------------- closing

void DiskBrowserModel::removeSource(const OpenSourcePtr& source) {
    // Only the window lets go here; the key stays retained until the close has ended. `source`
    // must not refer to an element of openSources_ or of a pane's level, since both may be emptied
    // below; closeSource passes its own copy.
    std::erase(openSources_, source);
    if (sidebarSelection_ && sidebarSelection_->sourceKey == source->id()) {
        sidebarSelection_.reset();
        emit sidebarSelectionChanged();
    }
    for (DiskBrowserPaneModel* pane : {leftPane_, rightPane_, browserPane_})
        if (pane->isShowing(*source))
            pane->resetNavigation();
    emit openSourcesChanged();
}

void DiskBrowserModel::closeSource(OpenSourcePtr source) {
    if (transferProgress_) {
        setLastError(
            localized("Cannot close %@ while a transfer is running.", {source->descriptor().displayName()}));
        return;
    }
    // A second close of the same source ends here, so its session is not closed and its key not
    // released twice.
    if (!openSource(source->id()))
        return;
    removeSource(source);
    closeInBackground({{source->session(), source->descriptor()}}, nullptr, false);
}

void DiskBrowserModel::closeAllSources() {
    // Counted up before anything else, so that opens still under way are seen as too late when
    // they end.
    ++teardowns_;
    // The move leaves activeTransfer_ empty: progress still on its way is dropped, and the worker
    // that closes the sessions gets the run to wait for.
    auto transfer = std::move(activeTransfer_);
    std::vector<CloseJob> jobs;
    for (const auto& source : openSources_)
        jobs.push_back({source->session(), source->descriptor()});
    openSources_.clear();
    emit openSourcesChanged();
    for (DiskBrowserPaneModel* pane : {leftPane_, rightPane_, browserPane_}) {
        pane->resetNavigation();
    }
    closeInBackground(std::move(jobs), std::move(transfer), true);
}

void DiskBrowserModel::closeInBackground(std::vector<CloseJob> jobs, std::shared_ptr<TransferRun> transfer,
                                         bool teardown) {
    // Marked before the worker starts, so an open asked for right after the close already waits.
    // It is a count because one key can have more than one close pending.
    for (const auto& job : jobs)
        closing_[job.descriptor.identityKey()] += 1;
    // Found here: the background asks nothing of the application object.
    fs::path extracts, exports;
    // Whichever lookup fails leaves its path empty, and empty paths are passed over below.
    try {
        extracts = archiveExtractsFolder();
        exports = dragExportsFolder();
    } catch (...) {
    }
    QPointer<DiskBrowserModel> model(this);
    // `activity` travels as a plain pointer and is used even when the model is gone, so the record
    // must outlive the last close.
    BackgroundWork::start([jobs = std::move(jobs), transfer, devices = devices_, activity = &activity_, model,
                           lateErrors = lateErrors_, teardown, extracts, exports] {
        // The transfer works on these sessions, so it has to end before the first one closes. The
        // stop is asked for first, which also wakes a run that waits for an answer about replacing
        // a file.
        if (transfer) {
            transfer->stop.request_stop();
            transfer->finished.wait();
        }
        for (size_t i = 0; i < jobs.size(); ++i) {
            const CloseJob& job = jobs[i];
            const std::string failure = finishClose(job.session, job.descriptor, *devices, extracts);
            // Runs once, after the last close but before that source's key is released: with three
            // jobs, at index 2.
            if (teardown && i + 1 == jobs.size()) {
                for (const fs::path& folder : {exports, extracts})
                    if (!folder.empty())
                        removeStaleTemporaryItems(folder, std::chrono::seconds(staleTemporaryItemSeconds));
            }
            const std::string key = job.descriptor.identityKey();
            const std::string name = job.descriptor.displayName();
            // The key is released before keyClosed, because the opens waiting there ask the busy
            // record again.
            onMainThread([activity, model, key, name, failure, lateErrors, teardown] {
                activity->releaseBrowserKey(key);
                if (!failure.empty()) {
                    const std::string message =
                        localized("Changes to %@ could not be written: %@", {name, failure});
                    // Teardown reports late even while the model lives, as its window is going
                    // away. Without a reporter the message is dropped.
                    if (model && !teardown)
                        model->setLastError(message);
                    else if (lateErrors)
                        lateErrors(message);
                }
                if (model)
                    model->keyClosed(key);
            });
        }
        // With no sources the loop above never reaches a last job, so the clean-up is done here.
        if (teardown && jobs.empty()) {
            for (const fs::path& folder : {exports, extracts})
                if (!folder.empty())
                    removeStaleTemporaryItems(folder, std::chrono::seconds(staleTemporaryItemSeconds));
        }
    });
}

void DiskBrowserModel::keyClosed(const std::string& key) {
    // With two closes pending the first brings the count to 1 and stops here; the second brings it
    // to 0 and lets the waiting opens go.
    if (--closing_[key] > 0)
        return;
    closing_.erase(key);
    // Taken out and erased before any of them runs, because an open can add to these maps again.
    const auto waiting = std::move(waitingForClose_[key]);
    waitingForClose_.erase(key);
    for (const auto& open : waiting)
        open();
}

// ---------------------------------------------------------------- writing to a disk

void DiskBrowserModel::enableWriting(const OpenSourcePtr& source) {
    // Other kinds of source, and disks that are already writable, are left as they are without a
    // message.
    if (!std::holds_alternative<BrowserSourceDescriptor::PhysicalDevice>(source->descriptor().source) ||
        !source->isReadOnly())
        return;
    const std::string inUse = localized("Cannot change the access mode while the source is in use.");
    if (transferProgress_) {
        setLastError(inUse);
        return;
    }
    // Only the last level of a pane counts as what it shows; a pane without levels shows nothing.
    for (DiskBrowserPaneModel* pane : {leftPane_, rightPane_, browserPane_})
        if (!pane->levels().empty() && pane->levels().back().source == source && pane->isBusy()) {
            setLastError(inUse);
            return;
        }
    QPointer<DiskBrowserModel> model(this);
    // Held weakly, so the worker does not keep a source alive that is closed meanwhile.
    std::weak_ptr<OpenSource> weakSource = source;
    // The disk is looked up now, on the main thread, because knownDisks_ belongs to the model.
    BackgroundWork::start([model, weakSource, oldSession = source->session(),
                           descriptor = source->descriptor(), disk = diskOf(source->descriptor()),
                           devices = devices_] {
        SourceSessionPtr session;
        std::vector<BrowserPartition> partitions;
        std::exception_ptr error;
        try {
            // The old session has to let go of the device before it is opened again. If this close
            // fails, the device is not opened for writing at all and the error path below closes
            // the source.
            oldSession->sync([](SourceSession& s) { s.close(); });
            auto handle = devices->openRawDevice(disk, true);
            session = std::make_shared<SourceSession>(descriptor, std::move(handle), false);
            partitions = session->sync([](SourceSession& s) { return s.open(); });
        } catch (...) {
            error = std::current_exception();
        }
        onMainThread([model, weakSource, session, partitions, error, descriptor, devices] {
            auto source = weakSource.lock();
            if (!model || !source || !model->openSource(source->id())) {
                // Closed, or its window gone, while it was opened again for writing.
                if (session)
                    closeUnkept(session, descriptor, devices,
                                model ? model->lateErrors_ : LateErrorReporter{});
                return;
            }
            // The old session has been told to close by now and no new one took its place, so the
            // source cannot stay in the window.
            if (error) {
                model->setLastError(failureText(error));
                model->closeSource(source);
                return;
            }
            // The OpenSource object stays and only its contents change, so pane levels that point
            // to it remain valid and its busy key needs no new retain.
            source->setSession(session);
            source->setPartitions(partitions);
            source->setReadOnly(false);
            for (DiskBrowserPaneModel* pane : {model->leftPane_, model->rightPane_, model->browserPane_}) {
                if (!pane->levels().empty() && pane->levels().back().source == source && !pane->isBusy()) {
                    QPointer<DiskBrowserPaneModel> target(pane);
                    // `done` is called even when the pane has gone, so that the busy run is always
                    // brought to an end.
                    pane->runBusy([target](Completion done) {
                        if (target)
                            target->reload(done);
                        else
                            done(nullptr);
                    });
                }
            }
        });
    });
}

void DiskBrowserModel::setSidebarSelection(std::optional<SidebarTarget> selection) {
    // Choosing the same target again does not load the pane anew.
    if (sidebarSelection_ == selection)
        return;
    sidebarSelection_ = selection;
    emit sidebarSelectionChanged();
    if (!selection)
        return;
    // The selection is kept and announced even when its source is not open; the pane then stays as
    // it was.
    auto source = openSource(selection->sourceKey);
    if (!source)
        return;
    QPointer<DiskBrowserPaneModel> pane(browserPane_);
    browserPane_->runBusy([pane, source, partition = selection->partitionID](Completion done) {
        if (pane)
            pane->show(source, partition, done);
        else
            done(nullptr);
    });
}

// ---------------------------------------------------------------- transfers

void DiskBrowserModel::publishProgress(const TransferProgress& progress) {
    QPointer<DiskBrowserModel> model(this);
    onMainThread([model, progress] {
        // A snapshot that arrives after the run has ended is dropped; otherwise it would bring the
        // progress back with nothing left to clear it.
        if (model && model->activeTransfer_)
            model->setTransferProgress(progress);
    });
}

TransferEngine::ReplaceAnswer
DiskBrowserModel::askOnMainThread(const QPointer<DiskBrowserModel>& model,
                                  const TransferEngine::ReplaceQuestion& question, std::stop_token stop) {
    // Shared because the worker may leave on a stop while the prompt still holds the answer
    // function; a late answer then lands in a live object.
    struct Pending {
        std::mutex mutex;
        std::condition_variable_any answered;
        std::optional<TransferEngine::ReplaceAnswer> answer;
        void give(TransferEngine::ReplaceAnswer a) {
            {
                const std::lock_guard lock(mutex);
                // The first answer counts and later ones change nothing.
                if (!answer)
                    answer = a;
            }
            answered.notify_all();
        }
    };
    auto pending = std::make_shared<Pending>();
    onMainThread([model, question, pending] {
        if (!model) {
            pending->give(TransferEngine::ReplaceAnswer::stop);
            return;
        }
        if (!model->replacePrompt_) {
            pending->give(TransferEngine::ReplaceAnswer::replace);
            return;
        }
        model->replacePrompt_(question, [pending](TransferEngine::ReplaceAnswer a) { pending->give(a); });
    });
    // Must not be called on the main thread, which would then wait for itself. The wait ends with
    // an answer or a stop; it is false only when there is no answer, so one already given still
    // counts after a stop.
    std::unique_lock lock(pending->mutex);
    if (!pending->answered.wait(lock, stop, [&] { return pending->answer.has_value(); }))
        throw TransferCancelled();
    return *pending->answer;
}

void DiskBrowserModel::runTransfer(std::vector<DiskBrowserPaneModel*> reloading, TransferBody body) {
    // Ends without a message, and `body` is not called.
    if (activeTransfer_)
        return;
    auto run = std::make_shared<TransferRun>();
    auto finished = std::make_shared<std::promise<void>>();
    run->finished = finished->get_future().share();
    activeTransfer_ = run;
    // An empty progress marks the run from its start: handleDrop, closeSource and enableWriting
    // look at it to see that a transfer is under way.
    setTransferProgress(TransferProgress{});
    std::vector<QPointer<DiskBrowserPaneModel>> panes(reloading.begin(), reloading.end());
    QPointer<DiskBrowserModel> model(this);
    BackgroundWork::start([run, finished, body = std::move(body), panes, model] {
        // The tellers write here without a lock and by reference, so the body must not call them
        // from several threads at once or after it has returned.
        TransferEnding ending;
        TransferEngine::Tellers tellers;
        tellers.progress = [model, &ending](const TransferProgress& p) {
            ending.progress = p;
            onMainThread([model, p] {
                if (model && model->activeTransfer_)
                    model->setTransferProgress(p);
            });
        };
        tellers.renamed = [&ending](const DiskKit::AmigaRename& r) { ending.renamed.push_back(r); };
        tellers.skipped = [&ending](const TransferEngine::TransferSkip& skip) {
            ending.skipped.push_back(skip);
        };
        tellers.ask = [model, stop = run->stop.get_token()](const TransferEngine::ReplaceQuestion& question) {
            return askOnMainThread(model, question, stop);
        };
        std::exception_ptr error;
        try {
            // Whatever the body throws is caught, so the result is still posted and `finished`
            // still fulfilled; a teardown would otherwise wait for ever.
            body(run->stop.get_token(), tellers);
        } catch (...) {
            error = std::current_exception();
        }
        onMainThread([run, model, error, ending = std::move(ending), panes]() mutable {
            if (model) {
                model->finishTransfer(run, error, std::move(ending), panes);
                return;
            }
            for (const auto& pane : panes)
                if (pane && !pane->isBusy())
                    pane->runBusy([pane](Completion done) { pane->reload(done); });
        });
        finished->set_value();
    });
}

void DiskBrowserModel::finishTransfer(const std::shared_ptr<TransferRun>& run, std::exception_ptr error,
                                      TransferEnding ending,
                                      const std::vector<QPointer<DiskBrowserPaneModel>>& reloading) {
    std::optional<std::string> failure;
    // Thrown again only to tell a stop from a failure: a stop marks the ending for the report and
    // sets no error.
    if (error) {
        try {
            std::rethrow_exception(error);
        } catch (const TransferCancelled&) {
            ending.stopped = true;
        } catch (...) {
            failure = failureText(error);
        }
    }
    // Comes before the error and does not depend on it, so a failed run still tells what it left
    // out or renamed.
    if (const auto report = transferReport(ending))
        setLastNotice(*report);
    if (failure)
        setLastError(*failure);
    // Teardown lets go of its run before the run ends; the progress still goes with it.
    if (!activeTransfer_ || activeTransfer_ == run) {
        activeTransfer_.reset();
        setTransferProgress(std::nullopt);
    }
    for (const auto& pane : reloading) {
        if (!pane || pane->isBusy())
            continue;
        QPointer<DiskBrowserPaneModel> target = pane;
        pane->runBusy([target](Completion done) {
            if (target)
                target->reload(done);
            else
                done(nullptr);
        });
    }
}

void DiskBrowserModel::cancelTransfer() {
    // The run stays active until finishTransfer, so no second one can start while this one winds
    // down.
    if (activeTransfer_)
        activeTransfer_->stop.request_stop();
}

void DiskBrowserModel::copySelection(DiskBrowserPaneModel& from, DiskBrowserPaneModel& to) {
    const auto source = from.transferEndpoint();
    const auto destination = to.transferEndpoint();
    if (!source || !destination || !to.canModify())
        return;
    const std::vector<BrowserEntry> entries = from.selectedEntries();
    if (entries.empty())
        return;
    // Entries and both endpoints are copied into the body, so moving on in either pane does not
    // change what is copied or where to.
    runTransfer({&from, &to}, [entries, source = *source, destination = *destination](
                                  std::stop_token stop, const TransferEngine::Tellers& t) {
        TransferEngine::copy(entries, source, destination, t.progress, stop, t.renamed, t.skipped, t.ask);
    });
}

TransferEndpoint DiskBrowserModel::sidebarDropEndpoint(const OpenSource& source,
                                                       const std::string& partitionID) const {
    const auto root = hostFolderOf(source.descriptor());
    // Points at the top of the partition, with an empty directory; dropGroups puts the drawer in
    // afterwards. A host root is set only for a host folder, and carryOut tells by it whether it
    // can move on the host.
    return {source.session(), partitionID, "", root.has_value(), root, source.id()};
}

} // namespace Orvane
