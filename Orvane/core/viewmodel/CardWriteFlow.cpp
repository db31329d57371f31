/*
 * Puts a disk image onto a card from a worker thread and reports the result in the view model's
 * log and error text. Both ways in, after a build and from the flash-existing mode, take their
 * choices on the main thread and end in the same write routine. That routine reaches the view
 * model by queuing work on the main thread and blocking for the answer, so calling it on the main
 * thread would make that thread wait for itself. The user's confirmation comes back through a
 * promise kept under a lock. Shutting down ends these waits with an exception that both ways in
 * catch.
 */
#include "Orvane/core/viewmodel/CardWriteFlow.hpp"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <type_traits>

#include "Orvane/core/cardwrite/CardWriteCancelToken.hpp"
#include "Orvane/core/cardwrite/CardWriteProgress.hpp"
#include "Orvane/core/cardwrite/DeviceImageWriter.hpp"
#include "Orvane/core/devices/DeviceAccess.hpp"
#include "Orvane/core/devices/WriteTargetCheck.hpp"
#include "Orvane/core/run/BuildActivityState.hpp"
#include "Orvane/core/settings/ConfigPersistence.hpp"
#include "Orvane/core/viewmodel/MainViewModel.hpp"
#include "buildkit/model/Localization.hpp"
#include "diskkit/device/BlockDevice.hpp"

namespace Orvane {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using BuildKit::localized;

namespace {

// 4194304 bytes, given to DeviceImageWriter as its chunk size.
constexpr int64_t chunkSize = 4 * 1024 * 1024;

// The flow's thread was told to stop waiting for the main thread (the view model is going).
class FlowAbandoned : public std::exception {
public:
    const char* what() const noexcept override { return "the card write was abandoned"; }
};

// The division drops the remainder: 7340031 bytes, one short of 7 MiB, gives "6".
std::string wholeMiB(int64_t bytes) {
    return std::to_string(bytes / (1024 * 1024));
}

} // namespace

CardWriteFlow::CardWriteFlow(MainViewModel& model) : model_(model) {}

// The view model has normally called shutDown already; the thread is then no longer joinable and
// this second call does nothing more.
CardWriteFlow::~CardWriteFlow() {
    shutDown();
}

void CardWriteFlow::shutDown() {
    // Set before the join. The thread may be waiting in onMain for the main thread, which is about
    // to block here; without the flag each would wait for the other. It is never set back.
    shuttingDown_ = true;
    if (flashThread_.joinable()) {
        // The stop reaches an open question through confirm's loop and a running write through the
        // stop callback that cancels its token.
        flashThread_.request_stop();
        flashThread_.join();
    }
}

// Runs `work` on the main thread and waits for its result. A view model that goes meanwhile
// drops the work, which ends the wait with FlowAbandoned.
template <typename F> auto CardWriteFlow::onMain(F work) -> decltype(work()) {
    using Result = decltype(work());
    // Shared, because the queued lambda may outlast this call when the wait is given up; a promise
    // on this stack would be gone by then.
    auto promise = std::make_shared<std::promise<Result>>();
    auto future = promise->get_future();
    QMetaObject::invokeMethod(
        &model_,
        [promise, work = std::move(work)]() mutable {
            // An exception from `work` must not escape into Qt's event loop. It is stored in the
            // promise and thrown again on the waiting thread by future.get().
            try {
                if constexpr (std::is_void_v<Result>) {
                    work();
                    promise->set_value();
                } else {
                    promise->set_value(work());
                }
            } catch (...) {
                promise->set_exception(std::current_exception());
            }
        },
        Qt::QueuedConnection);
    // Waits in steps of 50 ms so that a shutdown is noticed soon even though the queued work will
    // not run while the main thread sits in a join. A result that is already there is taken even
    // when the flag is set.
    while (future.wait_for(50ms) != std::future_status::ready)
        if (shuttingDown_)
            throw FlowAbandoned();
    try {
        return future.get();
    } catch (const std::future_error&) {
        throw FlowAbandoned();
    }
}

bool CardWriteFlow::writeImageToCardAfterBuild(std::stop_token stop) {
    struct Plan {
        bool toCard = false;
        std::optional<std::string> disk;
        std::optional<fs::path> image;
        ConfigPersistence::CardWriteOptions options;
        bool commandLine = false;
    };
    try {
        // One visit to the main thread takes all the choices together, so a change made on screen
        // afterwards cannot mix old and new values in this write.
        const Plan plan = onMain([this] {
            return Plan{model_.buildsToCard(), model_.selectedDiskID(), model_.builtImageURL(),
                        ConfigPersistence::cardWriteOptions(model_.userDefaults()),
                        model_.commandLineCard().has_value()};
        });
        if (!plan.toCard)
            return true;
        if (!plan.disk) {
            onMain([this] {
                model_.setBuildError(localized("Build destination is set to SD/CF card, but no target disk "
                                               "is selected. Pick a card in “Select "
                                               "target disk”, then build again (the image was built and can "
                                               "be written later with “Flash "
                                               "existing image”)."));
                model_.appendLog(localized(
                    "⚠️ Card destination selected but no target disk — skipping card write."));
            });
            return false;
        }
        if (!plan.image)
            return false;
        // An unattended write is always read back: nobody is there to look at the card.
        return writeImageToCard(*plan.image, *plan.disk, plan.options.writeFullImage,
                                plan.commandLine || plan.options.verifyAfterWriting, localized("Build"), stop,
                                true);
    } catch (const FlowAbandoned&) {
        // The view model is shutting down, so nothing is reported; the caller only learns that the
        // image did not reach the card.
        return false;
    }
}

void CardWriteFlow::flashSelectedImage() {
    // A second click while the first write waits for its confirmation starts nothing either.
    if (model_.isRunning() || model_.isBuilding() || flashing_)
        return;
    // An image picked by hand wins over the one the last build made.
    const auto image = model_.imageURL() ? model_.imageURL() : model_.builtImageURL();
    if (!image) {
        model_.setLastError(localized("Choose an image to flash first."));
        return;
    }
    const auto disk = model_.selectedDiskID();
    if (!disk) {
        model_.setLastError(localized("Choose a target disk first."));
        return;
    }
    // Read here, on the main thread, and copied into the thread below, which may not touch the
    // settings itself.
    const auto options = ConfigPersistence::cardWriteOptions(model_.userDefaults());
    const std::string title = localized("Flash %@", {image->filename().string()});
    if (flashThread_.joinable())
        flashThread_.join(); // the previous write has ended
    // Set before the thread starts, not inside it: a second click could otherwise pass the check
    // at the top before the thread had run its first line.
    flashing_ = true;
    flashThread_ = std::jthread([this, image = *image, disk = *disk, options, title](std::stop_token stop) {
        try {
            writeImageToCard(image, disk, options.writeFullImage, options.verifyAfterWriting, title, stop);
        } catch (const FlowAbandoned&) {
            // The view model went while the card was written.
        }
        // The thread's last act, reached after an abandoned write too. Once it is seen as false,
        // the join in the next flashSelectedImage has only the end of this lambda to wait for.
        flashing_ = false;
    });
}

// Blocks until resolveConfirm gives the answer, or returns true at once when the user has switched
// the question off. Called on the writing thread only, as it waits for the main one.
bool CardWriteFlow::confirm(const std::string& diskID, const std::string& imageName, std::stop_token stop) {
    auto answer = std::make_shared<std::promise<bool>>();
    auto future = answer->get_future();
    const bool ask = onMain([&] {
        if (!ConfigPersistence::cardWriteOptions(model_.userDefaults()).confirmBeforeErasing)
            return false;
        CardWriteConfirmRequest request;
        request.id = BuildKit::Uuid::random();
        // Stays as the name, with no size filled in, when the disk is not in the view model's
        // list.
        request.cardName = diskID;
        for (const Disk& disk : model_.disks())
            if (disk.id == diskID) {
                request.cardName = disk.name;
                request.cardSize = decimalGigabytesText(disk.sizeBytes);
                break;
            }
        request.title = localized("Erase and write to “%@”?", {request.cardName});
        request.devNode = "/dev/" + diskID;
        request.imageName = imageName;
        {
            const std::lock_guard hold(answerLock_);
            // Stored before the request is published, so that an answer given as soon as the
            // request appears finds a promise to fulfil.
            pendingAnswer_ = answer;
        }
        model_.setPendingCardWriteConfirm(request);
        return true;
    });
    if (!ask)
        return true;
    while (future.wait_for(50ms) != std::future_status::ready) {
        // If the user answered just before this, resolveConfirm finds no open question and does
        // nothing, and the future still holds the user's own answer.
        if (shuttingDown_ || stop.stop_requested()) {
            // Nobody will answer now: the question goes, and the card stays untouched.
            onMain([this] { resolveConfirm(false); });
            break;
        }
    }
    return future.get();
}

void CardWriteFlow::resolveConfirm(bool answer) {
    if (!model_.pendingCardWriteConfirm())
        return;
    std::shared_ptr<std::promise<bool>> pending;
    {
        const std::lock_guard hold(answerLock_);
        // Moving the promise out under the lock leaves none behind, so it cannot be fulfilled
        // twice, which would throw.
        pending = std::move(pendingAnswer_);
    }
    // The question is cleared before the promise wakes the writing thread, so the flow never goes
    // on with an answered request still showing.
    model_.setPendingCardWriteConfirm(std::nullopt);
    if (pending)
        pending->set_value(answer);
}

// Goes through the numbered steps in order. A refusal before step 6 returns false with the card
// unwritten; from step 6 on, the closing report has to run to take the busy state back.
// FlowAbandoned can leave from any onMain outside the device work.
bool CardWriteFlow::writeImageToCard(const fs::path& image, const std::string& diskID, bool full, bool verify,
                                     const std::string& title, std::stop_token stop, bool afterBuild) {
    struct Setting {
        std::optional<Disk> chosen;
        bool commandLine = false;
        std::shared_ptr<DiskService> service;
        DeviceAccessEnvironment environment;
        BuildLogModel::Appender log;
    };
    const Setting setting = onMain([&] {
        Setting s;
        s.commandLine = model_.commandLineCard().has_value();
        // The command line's card comes first, but only when its ID is the one asked for;
        // otherwise the first disk in the list with that ID is taken.
        if (s.commandLine && model_.commandLineCard()->id == diskID)
            s.chosen = model_.commandLineCard();
        for (const Disk& disk : model_.disks())
            if (!s.chosen && disk.id == diskID)
                s.chosen = disk;
        s.service = model_.diskService();
        s.environment = model_.deviceAccessEnvironment();
        // The device work logs through this appender directly from its own thread, without a trip
        // through onMain for each line.
        s.log = model_.log().appender();
        return s;
    });
    // Puts `message` in the error text and `line` in the log, and answers false so that a check
    // can return its result directly.
    auto abort = [&](const std::string& message, const std::string& line) {
        onMain([&] {
            model_.setBuildError(message);
            model_.appendLog(line);
        });
        return false;
    };

    // 1-4: the card as chosen is still there, free, and big enough; the image is readable and not
    // on it.
    if (!setting.chosen)
        return abort(localized("%@ is no longer connected. Choose the card again.", {diskID}),
                     localized("❌ Card write aborted: the target card is not in the disk list."));
    Disk card;
    try {
        card = checkWriteTarget({*setting.chosen, image, std::nullopt, setting.commandLine}, *setting.service,
                                setting.environment.policy);
    } catch (const WriteTargetRefusal& refusal) {
        // The error text is the refusal's own in each case; the kind only chooses the log line.
        switch (refusal.kind()) {
        case WriteTargetRefusal::Kind::imageTooLarge:
            return abort(refusal.what(), localized("❌ Card write aborted: image exceeds card capacity."));
        case WriteTargetRefusal::Kind::imageOnCard:
            return abort(refusal.what(),
                         localized("❌ Card write aborted: image and target card are the same device."));
        default:
            return abort(refusal.what(), localized("❌ Card write aborted: %@", {refusal.what()}));
        }
    }
    // Who else holds the card or the image; asked on the main thread, where they change.
    struct Busy {
        // Empty when nothing holds the card or the image. refuseBusy dereferences it, so it may be
        // called only when this is set.
        std::optional<std::string> reason;
        bool inSoftwareManager = false;
    };
    auto busyNow = [&] {
        const auto& activity = BuildActivityState::shared();
        return Busy{activity.cardWriteBusyReason(diskID, image, afterBuild),
                    activity.managedDeviceID() == diskID};
    };
    auto refuseBusy = [&](const Busy& busy) {
        model_.setBuildError(*busy.reason);
        model_.appendLog(busy.inSoftwareManager
                             ? localized("❌ Card write aborted: the card is open in Manage Amiga Software.")
                             : localized("❌ Card write aborted: %@", {*busy.reason}));
    };
    // A first look before the question, so that the user is not asked to confirm a write that
    // would be refused anyway.
    if (onMain([&] {
            const Busy busy = busyNow();
            if (busy.reason)
                refuseBusy(busy);
            return busy.reason.has_value();
        }))
        return false;

    // 5: the user's word; on the command line, --card was it.
    if (!setting.commandLine && !confirm(diskID, image.filename().string(), stop)) {
        // A stop while the question is open ends here too, because confirm then resolves it with
        // false.
        onMain(
            [&] { model_.appendLog(localized("✋ Card write cancelled — “%@” left untouched.", {diskID})); });
        return false;
    }

    // 6: from here on the card is being written: isRunning, the busy record and the banner together.
    auto token = std::make_shared<CardWriteCancelToken>();
    // Holds the token by shared pointer, so a cancel called after this function has returned still
    // finds a live object.
    const std::function<void()> cancelWrite = [token] { token->cancel(); };
    // Asked again in the same step as it starts: the card may have been opened elsewhere while the
    // user thought it over.
    const bool started = onMain([&] {
        const Busy busy = busyNow();
        if (busy.reason) {
            refuseBusy(busy);
            return false;
        }
        model_.cardWriteProgress().begin(localized("Unmounting %@…", {diskID}), cancelWrite);
        // Only the closing onMain sets this back, so the device work below must not return early
        // or let an exception out.
        model_.setIsRunning(true);
        model_.appendLog("==> " + title + " → card " + diskID + (full ? localized(" (exact copy)…") : "…"));
        return true;
    });
    if (!started)
        return false;
    // A stop requested before this line runs the callback at once, in the constructor; the token
    // is then cancelled before the device work begins and the first throwIfCancelled ends it.
    const std::stop_callback buildCancelled(stop, [token] { token->cancel(); });

    auto cardLog = [log = setting.log](const std::string& line) { log("   [card] " + line); };
    QPointer<MainViewModel> model(&model_);
    auto progress = [model, diskID](const DeviceImageWriter::Progress& report) {
        // Verifying is counted against the bytes written, writing against the bytes to write, with
        // the scanned bytes as its position.
        const std::string label =
            report.verifying
                ? localized("Verifying card %@ — %@ / %@ MiB",
                            {diskID, wholeMiB(report.bytesVerified), wholeMiB(report.bytesWritten)})
                : localized("Writing to card %@ — %@ / %@ MiB",
                            {diskID, wholeMiB(report.bytesScanned), wholeMiB(report.bytesToWrite)});
        const double fraction = report.fraction();
        // Queued without waiting, so a slow main thread does not hold up the write. The lambda
        // takes finished values, not `report`, which is only a reference for the length of this
        // call.
        QMetaObject::invokeMethod(
            model.data(),
            [model, fraction, label] {
                if (model)
                    model->cardWriteProgress().update(fraction, label);
            },
            Qt::QueuedConnection);
    };

    // 7: the device work, on this thread.
    std::exception_ptr failure;
    // Whatever is thrown in here is kept rather than passed on, because the volumes must be
    // mounted and the busy state ended first.
    try {
        if (!setting.commandLine) {
            DeviceAccess::unmountDisk(diskID, true, setting.environment);
            // Unmounting takes time, and a disk can be swapped meanwhile.
            card = checkWriteTarget({card, image, std::nullopt, true}, *setting.service,
                                    setting.environment.policy);
        }
        // Looked at between the slow steps, so that a cancel during the unmount ends the run
        // before any authorization is asked for.
        token->throwIfCancelled();
        onMain(
            [&] { model_.cardWriteProgress().begin(localized("Waiting for authorization…"), cancelWrite); });
        DiskKit::FileDescriptor raw = DeviceAccess::openRawDevice(card, true, setting.environment);
        token->throwIfCancelled();
        {
            // The device works on a duplicate descriptor, and this inner scope ends it before
            // `raw` is closed below.
            DiskKit::BlockDevice device(::dup(raw.get()), 512, false);
            DeviceImageWriter::write(image, device, chunkSize, full, verify, cardLog, progress, *token);
        }
        // A close can report a write error that showed up late, so a failed close counts as a
        // failed write.
        if (!raw.close())
            throw std::runtime_error(localized("closing %@ failed: %@", {diskID, std::strerror(errno)}));
    } catch (...) {
        // FlowAbandoned lands here as well; the mount below still runs, and as the shutdown flag
        // stays set, the closing onMain leaves the same way.
        failure = std::current_exception();
    }

    // 8: the card's volumes come back whatever happened; an unattended run never touched them.
    if (!setting.commandLine)
        DeviceAccess::mountDisk(diskID, cardLog, setting.environment);

    // 9
    bool cancelled = false;
    std::string message;
    if (failure) {
        try {
            // Thrown again only to sort it by type: a cancel is told apart from a failure, and a
            // failure supplies its text.
            std::rethrow_exception(failure);
        } catch (const CardWriteCancelled&) {
            cancelled = true;
        } catch (const std::exception& error) {
            message = error.what();
        } catch (...) {
            message = localized("an unknown error");
        }
    }
    // Banner, running state and result change in one step on the main thread, so no other event
    // there sees a half-ended write.
    onMain([&] {
        model_.cardWriteProgress().end();
        model_.setIsRunning(false);
        if (!failure) {
            model_.appendLog(localized("✅ Written to card %@ successfully.", {diskID}));
        } else if (cancelled) {
            // A cancel goes to the log only and sets no error text.
            model_.appendLog(localized(
                "✋ Card write cancelled — “%@” is only partially written; re-flash before use.", {diskID}));
        } else {
            model_.setBuildError(localized("Card write failed: %@", {message}));
            model_.appendLog(localized("❌ Card write failed: %@", {message}));
        }
    });
    // A null exception pointer means success; a cancelled write answers false like a failed one.
    return !failure;
}

} // namespace Orvane
