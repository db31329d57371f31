/*
 * Lends the block device below an open image or card to jobs that work beneath its volumes, and
 * uses this to inspect and repair the boot menu. For writing, runWithVolumeClosed takes the
 * session out of the model, flushes and closes it, runs the job, and opens the target again
 * whether or not the job succeeded. For reading, jobDevice supplies a device that can be used
 * beside the live session. The model's generation number tells whether the target was closed in
 * the meantime, in which case it is not brought back.
 */
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "Orvane/core/manage/ManageHelpers.hpp"
#include "Orvane/core/manage/ManageSessionOpening.hpp"
#include "Orvane/core/manage/ManageTask.hpp"
#include "buildkit/model/Localization.hpp"

namespace Orvane {

namespace fs = std::filesystem;
using BuildKit::localized;

// Image and card are read in one main-thread step so they belong to the same target. An image is
// opened anew by its path for either kind of access, while a card is reached through the
// descriptor already open.
DeviceBoxPtr ManageSoftwareModel::jobDevice(Task& task, bool writable) {
    const auto [image, box] =
        task.main([](ManageSoftwareModel& m) { return std::pair(m.imageURL_, m.cardDevice_); });
    if (image)
        return std::make_shared<DeviceBox>(DiskKit::BlockDevice::open(*image, 512, !writable));
    if (box && !writable) {
        // A check reads the card beside the session, whose volumes hold their partitions for
        // writing: it reads through a read-only device of its own on the same open card.
        const int copy = ::dup(box->device()->fileDescriptor());
        // dup gives a second descriptor for the same open card, so closing the copy leaves the
        // session's own one usable. A failure returns -1 with the reason in errno.
        if (copy < 0)
            throw std::system_error(errno, std::generic_category(), "dup");
        return std::make_shared<DeviceBox>(std::make_shared<DiskKit::BlockDevice>(copy, 512, true));
    }
    // A writable request for a card gets the shared box itself. With neither image nor card this
    // is null, which callers must test for.
    return box;
}

// Returns normally only when the job ran without throwing, or when there was no device to run it
// on. A job's exception reaches the caller after the target has been opened again or closed in the
// model.
void ManageSoftwareModel::runWithVolumeClosed(
    Task& task, const std::function<void(const DiskKit::BlockDevicePtr&)>& job) {
    struct Noted {
        ManageSessionPtr session;
        std::string bootPart;
        std::vector<ManagePartition> partitions;
        std::optional<fs::path> image;
        DeviceBoxPtr box;
        int64_t generation = 0;
        std::string name;
    };
    // The job opens the image anew by its name: that must still be the file the window shows.
    if (const auto current = task.main([](ManageSoftwareModel& m) { return m.session_; }))
        current->checkTarget();
    // Noting the state, clearing session_ and setting jobRunning_ happen in one main-thread step,
    // so no other main-thread code sees half of it. With session_ empty, install, remove and adopt
    // refuse to start.
    Noted noted = task.main([](ManageSoftwareModel& m) {
        Noted n{m.session_,    m.partitionName_, m.partitions_, m.imageURL_,
                m.cardDevice_, m.generation_,    m.targetName()};
        m.session_.reset();
        m.jobRunning_ = true;
        emit m.changed();
        return n;
    });
    // Every outcome ends here. A session is published, a reopening error closes the target with
    // its reason, and with neither, as when nothing was open, only the change is announced.
    const auto endJob = [&](const ManageSessionPtr& reopened, const std::optional<std::string>& reopenError) {
        task.main([&](ManageSoftwareModel& m) {
            m.jobRunning_ = false;
            // If the generation was 7 when the job began and is 8 now, the session reopened here
            // belongs to a target the user has left, so it is dropped.
            if (m.generation_ != noted.generation) {
                emit m.changed(); // closed meanwhile: the target is not brought back
                return;
            }
            if (reopened)
                m.publishSession(reopened, reopened->bootPart(), reopened->partitions());
            else if (reopenError)
                m.closeTarget(localized("%@ was closed because it could not be opened again: %@",
                                        {noted.name, *reopenError}));
            else
                emit m.changed();
        });
    };

    if (noted.session) {
        const auto failures = noted.session->flushAndClose();
        if (!failures.empty()) {
            // Writing below a volume whose last changes did not reach the disk would lose them
            // unseen: the job does not run, and the session (still sound) stays.
            const std::string detail = ManageHelpers::joined(failures, "; ");
            const std::string message =
                localized("the last changes could not be written, so nothing else was changed: %@", {detail});
            task.appendLog(message);
            // Hands the very same session back before throwing; otherwise the model would stay in
            // its job state with no session.
            endJob(noted.session, std::nullopt);
            throw std::runtime_error(message);
        }
        // The job's own writable device opens only once the session's devices are gone.
        const auto gone = noted.session->released();
        // The handle is taken before the reset, as the pointer is empty afterwards, and the wait
        // comes last: waiting while this reference still holds the session could block on itself.
        noted.session.reset();
        gone.wait();
    }

    // Kept rather than passed on at once, because the target must be opened again after a failed
    // job too.
    std::exception_ptr jobError;
    try {
        DeviceBoxPtr box =
            noted.image ? std::make_shared<DeviceBox>(DiskKit::BlockDevice::open(*noted.image, 512, false))
                        : noted.box;
        if (box)
            job(box->device());
    } catch (...) {
        jobError = std::current_exception();
    }

    // An image is opened with the boot partition and partitions noted at the start, so the window
    // returns to what it showed; a card is opened through the box it already had.
    ManageSessionPtr reopened;
    std::optional<std::string> reopenError;
    try {
        if (noted.image)
            reopened = ManageSessionOpening::openImage(*noted.image, noted.bootPart, noted.partitions,
                                                       task.env->scriptVersion, task.log);
        else if (noted.box)
            reopened = ManageSessionOpening::openCard(noted.box, task.env->scriptVersion, task.log);
    } catch (const std::exception& e) {
        reopenError = e.what();
    }
    // The model is settled before the job's error is thrown on, so the caller's handler already
    // finds the reopened or closed target.
    endJob(reopened, reopenError);
    if (jobError)
        std::rethrow_exception(jobError);
}

// Needs a recorded block from the last inspection; without one there is nothing to repair against
// and the call does nothing.
void ManageSoftwareModel::repairBootMenu() {
    if (!bootMenu_ || !bootMenu_->recordedBlock)
        return;
    setBusy(true);
    startTask([](Task& task) { repairBootMenuTask(task); });
}

void ManageSoftwareModel::repairBootMenuTask(Task& task) {
    std::optional<fs::path> workDir;
    try {
        workDir = ManageHelpers::makeWorkFolder("bootmenu-repair-");
        runWithVolumeClosed(task, [&](const DiskKit::BlockDevicePtr& device) {
            BuildKit::BootMenuRepair::repair(device, *workDir, task.log);
        });
        task.appendLog(localized("The boot menu's Kickstart choice is in order again."));
    } catch (const std::exception& e) {
        const std::string message = localized("The boot menu could not be repaired: %@", {e.what()});
        task.main([message](ManageSoftwareModel& m) { m.setLastError(message); });
    }
    // Read anew because runWithVolumeClosed has published a new session. The pointer from before
    // the repair would fail the comparison in refreshBootMenuTask, and the result would be thrown
    // away.
    const auto session = task.main([](ManageSoftwareModel& m) { return m.session_; });
    refreshBootMenuTask(task, session);
    if (workDir)
        ManageHelpers::removeQuietly(*workDir);
    task.main([](ManageSoftwareModel& m) { m.setBusy(false); });
}

// Any failure to read is published as no boot menu state, which also makes repairBootMenu refuse.
void ManageSoftwareModel::refreshBootMenuTask(Task& task, const ManageSessionPtr& session) {
    std::optional<BuildKit::BootMenuCardState> state;
    try {
        if (const auto box = jobDevice(task, false))
            state = BuildKit::BootMenuRepair::inspect(box->device());
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        state.reset();
    }
    task.main([&](ManageSoftwareModel& m) {
        if (m.session_ == session)
            m.assign(m.bootMenu_, state);
    });
}

} // namespace Orvane
