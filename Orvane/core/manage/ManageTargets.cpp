/*
 * Opens an image or a card as the window's target and closes it again. An opening is admitted on
 * the main thread, then its worker waits for earlier closes, checks that nobody else uses the
 * target, opens a session, publishes it and refreshes the rows. Closing empties the model at once
 * and leaves flushing, releasing the devices and mounting the card to background work. The two
 * meet in pendingCloses_, whose futures hold back a new opening, and in the activity state's
 * marks, which keep others off the target.
 */
#include <algorithm>

#include "Orvane/core/browser/BackgroundWork.hpp"
#include "Orvane/core/browser/BrowserDeviceAccess.hpp"
#include "Orvane/core/devices/WriteTargetCheck.hpp"
#include "Orvane/core/manage/ManageHelpers.hpp"
#include "Orvane/core/manage/ManageSessionOpening.hpp"
#include "Orvane/core/manage/ManageTask.hpp"
#include "Orvane/core/model/BrowserSourceDescriptor.hpp"
#include "Orvane/core/run/BuildActivityState.hpp"
#include "buildkit/model/Localization.hpp"
#include "diskkit/preview/PreviewContainerLister.hpp"

namespace Orvane {

namespace fs = std::filesystem;
using BuildKit::localized;

void ManageSoftwareModel::openImage(const fs::path& url) {
    startOpening([url](Task& task) { openImageTask(task, url); });
}

void ManageSoftwareModel::openCard(const Disk& disk) {
    startOpening([disk](Task& task) { openCardTask(task, disk); });
}

void ManageSoftwareModel::startOpening(std::function<void(Task&)> open) {
    setLastError(std::nullopt);
    // Tested and set on the main thread, so two quick requests cannot both pass: the second finds
    // opening_ already true.
    if (opening_ || jobRunning_) {
        setLastError(localized(opening_
                                   ? "Another image or card is still being opened. Try again once it is open."
                                   : "Emu68 or the boot menu of %@ is being written. Try again when that has "
                                     "ended.",
                               {targetName()}));
        return;
    }
    // close() returns before the flush has ended; the new task waits for it in
    // waitForPendingCloses.
    if (hasTarget())
        close();
    opening_ = true;
    startTask(std::move(open));
}

void ManageSoftwareModel::waitForPendingCloses(Task& task) {
    // The list is copied on the main thread but waited for on the worker, so the window stays
    // responsive. Shared futures let several tasks wait for the same close.
    const auto closes = task.main([](ManageSoftwareModel& m) { return m.pendingCloses_; });
    for (const auto& close : closes)
        close.wait();
}

void ManageSoftwareModel::openImageTask(Task& task, const fs::path& given) {
    // An earlier target of this window may still be flushing: the same file must not be opened
    // again before its last writes are out.
    waitForPendingCloses(task);
    // The checks, the opening and the managed mark all use this one spelling of the path.
    const fs::path url = BuildActivityState::standardizedPath(given);
    const std::string name = url.filename().string();
    // Ends a failed opening: clearing opening_ lets the next one start, and as no session was
    // published the model stays without a target.
    const auto fail = [&](const std::string& message) {
        task.main([message](ManageSoftwareModel& m) {
            m.setLastError(message);
            m.setBusy(false);
            m.opening_ = false;
        });
    };
    // Checking and setting busy share one hop, so nothing else on the main thread comes between
    // them. A refusal leaves the busy flag alone, as it was not yet set here.
    const bool admitted = task.main([&](ManageSoftwareModel& m) {
        std::optional<std::string> refusal;
        if (m.activity_.isOpenInBrowser(url))
            refusal = localized("%@ is open in the Amiga File Manager. Close it there first.", {name});
        else if (m.activity_.isBeingBuilt(url))
            refusal = localized("%@ is currently being written by a build.", {name});
        if (refusal) {
            m.setLastError(*refusal);
            m.opening_ = false;
            return false;
        }
        m.setBusy(true);
        return true;
    });
    if (!admitted)
        return;

    ManageSessionOpening::ImageLayout layout;
    try {
        // A file that is gone or unreadable says so, rather than passing for an empty image.
        DiskKit::BlockDevice::open(url, 512, true);
        const auto info = DiskKit::PreviewContainerLister::inspect(url, 1, 1);
        if (info.category != DiskKit::PreviewInfo::Category::hardDiskImage || info.partitions.empty())
            return fail(localized("%@ has no Amiga partitions.", {name}));
        layout = ManageSessionOpening::imageLayout(info);
    } catch (const std::exception& e) {
        return fail(localized("Could not open %@: %@", {name, e.what()}));
    }
    ManageSessionPtr session;
    try {
        session = ManageSessionOpening::openImage(url, layout.bootPart, layout.partitions,
                                                  task.env->scriptVersion, task.log);
    } catch (const std::exception& e) {
        return fail(localized("Could not open %@: %@", {name, e.what()}));
    }
    // The hop waits for its result, so capturing locals by reference is sound. Session, path and
    // mark are set together, so no close can fall between them and miss one.
    task.main([&](ManageSoftwareModel& m) {
        m.publishSession(session, layout.bootPart, layout.partitions);
        m.assign(m.imageURL_, std::optional<fs::path>(url));
        m.assign(m.card_, std::optional<Disk>());
        m.activity_.setManagedImagePath(url.string());
        m.opening_ = false;
    });
    // The model holds the session now. A reference kept here would make a close that starts during
    // the refresh wait for this task.
    session.reset();
    refreshTask(task);
    task.main([](ManageSoftwareModel& m) { m.setBusy(false); });
}

void ManageSoftwareModel::openCardTask(Task& task, const Disk& disk) {
    waitForPendingCloses(task);
    const bool admitted = task.main([&](ManageSoftwareModel& m) {
        std::optional<std::string> refusal;
        // A busy device is reported by an exception, whose message becomes the refusal.
        try {
            m.activity_.busyReason(
                BrowserSourceDescriptor{BrowserSourceDescriptor::PhysicalDevice{disk.id, disk.name}});
        } catch (const std::exception& e) {
            refusal = e.what();
        }
        const std::string key = BrowserSourceDescriptor{
            BrowserSourceDescriptor::PhysicalDevice{
                disk.id, disk.name}}.identityKey();
        if (!refusal) {
            // The map holds a count for each key, so an entry of 0 means the card is no longer
            // open there.
            const auto open = m.activity_.browserOpenKeys().find(key);
            if (open != m.activity_.browserOpenKeys().end() && open->second != 0)
                refusal =
                    localized("%@ is open in the Amiga File Manager. Close it there first.", {disk.name});
        }
        if (refusal) {
            m.setLastError(*refusal);
            m.opening_ = false;
            return false;
        }
        m.setBusy(true);
        return true;
    });
    if (!admitted)
        return;

    const auto& env = *task.env;
    DeviceBoxPtr box;
    ManageSessionPtr session;
    try {
        // Unmounting comes first because the check below wants nothing mounted, and the raw device
        // is opened only after that check has passed.
        env.devices->unmountDisk(disk.id, false);
        // The card about to be written must still be the one picked, whole and with nothing mounted.
        if (env.diskService)
            checkWriteTarget({disk, std::nullopt, std::nullopt, true}, *env.diskService, env.policy);
        auto handle = env.devices->openRawDevice(disk, true);
        // The box shares one open device between session and model, and lets closeTarget wait
        // until its last user has gone.
        box = std::make_shared<DeviceBox>(
            std::make_shared<DiskKit::BlockDevice>(handle->release(), 512, false));
        session = ManageSessionOpening::openCard(box, env.scriptVersion, task.log);
    } catch (const std::exception& e) {
        const std::string message = localized("Could not open %@: %@", {disk.name, e.what()});
        // The device is let go before the card is mounted again. The session is still empty here,
        // as its assignment is the last step of the try block.
        box.reset();
        env.devices->mountDisk(disk.id);
        task.main([message](ManageSoftwareModel& m) {
            m.setLastError(message);
            m.setBusy(false);
            m.opening_ = false;
        });
        return;
    }
    task.main([&](ManageSoftwareModel& m) {
        m.publishSession(session, session->bootPart(), session->partitions());
        m.cardDevice_ = box;
        m.assign(m.card_, std::optional<Disk>(disk));
        m.assign(m.imageURL_, std::optional<fs::path>());
        m.activity_.setManagedDeviceID(disk.id);
        m.opening_ = false;
    });
    session.reset();
    box.reset();
    refreshTask(task);
    task.main([](ManageSoftwareModel& m) { m.setBusy(false); });
}

// Runs on the main thread with the earlier target already closed: overwriting an open session_
// would drop it without its flush. The fields are set directly, and one signal covers them all.
void ManageSoftwareModel::publishSession(const ManageSessionPtr& session, const std::string& bootPart,
                                         const std::vector<ManagePartition>& partitions) {
    ++generation_;
    session_ = session;
    partitionName_ = bootPart;
    partitions_ = partitions;
    emit changed();
}

void ManageSoftwareModel::close() {
    closeTarget(std::nullopt);
}

// Does nothing when no target is open, so closing twice is harmless. Otherwise the order matters:
// take what the background work needs, empty the fields, then start that work.
void ManageSoftwareModel::closeTarget(const std::optional<std::string>& reason) {
    if (!session_ && !card_ && !imageURL_)
        return;
    ManageSessionPtr session = std::move(session_);
    DeviceBoxPtr box = std::move(cardDevice_);
    const std::optional<Disk> card = card_;
    // Read before the fields are cleared, because targetName() builds the name from them.
    const std::string name = targetName();
    const std::optional<std::string> imagePath =
        imageURL_ ? std::optional<std::string>(imageURL_->string()) : std::nullopt;
    const std::optional<std::string> deviceID = card ? std::optional<std::string>(card->id) : std::nullopt;

    ++generation_;
    session_.reset();
    imageURL_.reset();
    card_.reset();
    cardDevice_.reset();
    emu68_.reset();
    partitionName_.clear();
    partitions_.clear();
    rows_.clear();
    db_ = AmigaPkg::PackageDB({});
    if (reason) {
        appendLog(*reason);
        lastError_ = reason;
    }
    emit changed();

    // The marks stay until the last writes are out and the card is mounted again: until then a
    // card write or the file manager must keep off the target.
    auto done = std::make_shared<std::promise<void>>();
    // Registered before the work starts, so an opening requested right after this call already
    // finds the future to wait for.
    pendingCloses_.push_back(done->get_future().share());
    QPointer<ManageSoftwareModel> guard(this);
    // Guarded apart from the model, because the marks must be cleared even when the model was
    // destroyed meanwhile.
    QPointer<BuildActivityState> activity(&activity_);
    auto devices = env_->devices;
    BackgroundWork::start([session = std::move(session), box = std::move(box), card, devices, done, guard,
                           activity, imagePath, deviceID, name]() mutable {
        std::vector<std::string> failures;
        if (session) {
            failures = session->flushAndClose();
            // Running operations may still hold it; the devices close only when the last has gone.
            const auto gone = session->released();
            session.reset();
            gone.wait();
        }
        // The box follows the session, which works through its device.
        if (box) {
            const auto gone = box->released();
            box.reset();
            gone.wait();
        }
        // Mounted only after the flush and the release of the device, so the system never has the
        // card mounted while this session still writes to it.
        if (card && devices)
            devices->mountDisk(card->id);
        onMainThread([guard, activity, imagePath, deviceID, failures, name] {
            if (activity) {
                // A mark is cleared only if it still names this target; one set since for another
                // target stays.
                if (imagePath && activity->managedImagePath() == imagePath)
                    activity->setManagedImagePath(std::nullopt);
                if (deviceID && activity->managedDeviceID() == deviceID)
                    activity->setManagedDeviceID(std::nullopt);
            }
            if (guard && !failures.empty()) {
                const std::string message = localized("The last changes to %@ could not be written: %@",
                                                      {name, ManageHelpers::joined(failures, "; ")});
                guard->appendLog(message);
                guard->setLastError(message);
            }
        });
        // Fulfilled after the hop that clears the marks has been posted, and before the one below,
        // which would otherwise find this close unfinished and keep it in the list.
        done->set_value();
        onMainThread([guard] {
            if (!guard)
                return;
            auto& closes = guard->pendingCloses_;
            // Polls without waiting and drops whatever is ready. With one close finished and
            // another still flushing, the list shrinks from 2 to 1.
            closes.erase(std::remove_if(closes.begin(), closes.end(),
                                        [](const std::shared_future<void>& f) {
                                            return f.wait_for(std::chrono::seconds(0)) ==
                                                   std::future_status::ready;
                                        }),
                         closes.end());
            emit guard->changed();
        });
    });
}

} // namespace Orvane
