/*
 * Finds out which Emu68 a card or image carries, looks up the newest release for it, and updates
 * it or restores the backup. The public methods check the model's state and start a task; the task
 * bodies read and publish model fields through task.main. A refresh inspects first, publishes that
 * result, then asks for the latest tag and derives the plan that an update later needs. Writing
 * goes through runWithVolumeClosed, since the session must let go of the device first. Results are
 * published only while the session they were read from is still the model's.
 */
#include <algorithm>

#include "Orvane/core/browser/BackgroundWork.hpp"
#include "Orvane/core/inputs/AssetsBootstrapper.hpp"
#include "Orvane/core/manage/ManageHelpers.hpp"
#include "Orvane/core/manage/ManageTask.hpp"
#include "Orvane/core/run/BuildActivityState.hpp"
#include "Orvane/core/settings/ConfigPersistence.hpp"
#include "buildkit/emu68/Emu68Apply.hpp"
#include "buildkit/emu68/Emu68Inspect.hpp"
#include "buildkit/model/Localization.hpp"

namespace Orvane {

namespace fs = std::filesystem;
using BuildKit::Emu68Channel;
using BuildKit::Emu68Format;
using BuildKit::Emu68UpdatePlan;
using BuildKit::localized;
using BuildKit::PiStormBoard;
namespace Emu68Update = BuildKit::Emu68Update;

namespace {

// The settings live with the model, so the jobs call this inside task.main and carry the resulting
// policy back as a plain value. It is read anew for each lookup or download, so a change to the
// cache or offline setting counts from the next one.
BuildKit::BuildDownloadPolicy downloadPolicy(const UserDefaults& defaults) {
    const auto settings = ConfigPersistence::packageCacheSettings(defaults);
    return {settings.cacheEnabled, settings.offline};
}

// Lowers the app-wide "Emu68 update running" flag when the job ends, also when its window went
// away meanwhile: the software updater must not be held back for ever.
struct Emu68RunningFlag {
    // A QPointer reads as null once the object is destroyed, so a late call on the main thread
    // does nothing instead of touching a dead object.
    QPointer<BuildActivityState> activity;
    ~Emu68RunningFlag() {
        // The closure takes its own copy of the pointer because it may run after this flag object
        // is gone.
        onMainThread([activity = activity] {
            if (activity)
                activity->setEmu68UpdateRunning(false);
        });
    }
};

} // namespace

std::string ManageSoftwareModel::boardName(PiStormBoard board) {
    switch (board) {
    case PiStormBoard::pistorm32lite:
        return localized("PiStorm32 / PiStorm32-lite (A1200)");
    case PiStormBoard::pistorm16:
        return localized("PiStorm16 (A600)");
    case PiStormBoard::classic:
        return localized("PiStorm Classic (A500 / A2000, 40-pin)");
    }
    // Reached only by a value outside the enum; a board added later needs its own case or it shows
    // as an empty name.
    return {};
}

// Publishes in two steps: the installed state at once with checking set, then the release lookup,
// which may have to wait for the network. The session passed in is the one the result belongs to.
void ManageSoftwareModel::refreshEmu68Task(Task& task, const ManageSessionPtr& session) {
    std::optional<BuildKit::Emu68Installation> installation;
    try {
        if (const auto box = jobDevice(task, false))
            installation = Emu68Update::inspect(box->device());
    } catch (const OwnerGone&) {
        // Must stand before the catch-all, which would otherwise take the end of the owner for a
        // card without Emu68 and let the job go on.
        throw;
    } catch (...) {
        // A device that cannot be inspected is treated like one without Emu68: the status is
        // cleared and no error is shown.
        installation.reset();
    }
    const auto start = task.main([&](ManageSoftwareModel& m) -> std::optional<Emu68Status> {
        // The target may have been closed or opened anew during the inspection; a result for the
        // old session is dropped and leaves the current status alone.
        if (m.session_ != session)
            return std::nullopt;
        if (!installation) {
            m.assign(m.emu68_, std::optional<Emu68Status>());
            return std::nullopt;
        }
        const auto& receipts = m.db_.receipts();
        Emu68Status status;
        status.installation = *installation;
        // One of the three reasons is enough. A classic board whose format is not v2 still gets
        // true when a "poseidon" receipt is present, and a pistorm16 board gets it with no
        // receipts at all.
        status.needsV11 = std::any_of(receipts.begin(), receipts.end(),
                                      [](const AmigaPkg::PackageReceipt& r) { return r.id == "poseidon"; }) ||
                          installation->board == PiStormBoard::pistorm16 ||
                          installation->format == Emu68Format::v2;
        // A recorded channel wins over the format. Without one, v2 gives prerelease and every
        // other format gives stable.
        status.channel = installation->channel.value_or(
            installation->format == Emu68Format::v2 ? Emu68Channel::prerelease : Emu68Channel::stable);
        status.checking = true;
        m.assign(m.emu68_, std::optional<Emu68Status>(status));
        return status;
    });
    // Empty when the session changed or no Emu68 was found, and then no release is looked up.
    if (start)
        checkEmu68Release(task, session, *start);
}

// Works on a copy of the status and publishes it whole at the end. Both callers pass a status
// without tag or plan, so a lookup that finds no tag ends with checking cleared and still no plan,
// which updateEmu68 refuses.
void ManageSoftwareModel::checkEmu68Release(Task& task, const ManageSessionPtr& session,
                                            const Emu68Status& start) {
    const auto policy = task.main([](ManageSoftwareModel& m) { return downloadPolicy(m.defaults_); });
    const auto tag = Emu68Update::latestTag(start.channel, start.needsV11, policy, task.log);
    Emu68Status checked = start;
    checked.latestTag = tag;
    if (tag)
        checked.plan = Emu68Update::plan(start.installation, *tag, start.needsV11);
    checked.checking = false;
    task.main([&](ManageSoftwareModel& m) {
        // Both must hold: the same session, and a status that was not cleared during the lookup.
        // Otherwise an answer about one card would appear on another.
        if (m.session_ == session && m.emu68_)
            m.assign(m.emu68_, std::optional<Emu68Status>(checked));
    });
}

void ManageSoftwareModel::setEmu68Channel(Emu68Channel channel) {
    if (!emu68_ || emu68_->channel == channel)
        return;
    Emu68Status status = *emu68_;
    status.channel = channel;
    // Tag and plan belong to the channel just left. Clearing them keeps updateEmu68 from starting
    // with the old channel's plan while the new lookup runs.
    status.latestTag.reset();
    status.plan.reset();
    status.checking = true;
    assign(emu68_, std::optional<Emu68Status>(status));
    startTask([session = session_, status](Task& task) { checkEmu68Release(task, session, status); });
}

void ManageSoftwareModel::updateEmu68(PiStormBoard board) {
    // Besides refusing needless work, this is what makes the unchecked std::get in updateEmu68Task
    // valid: the status copied below holds an Update.
    if (!emu68_ || !emu68_->plan || !std::holds_alternative<Emu68UpdatePlan::Update>(emu68_->plan->value))
        return;
    setBusy(true);
    // Raised before the task starts, so there is no gap in which the job is pending but
    // unannounced. The flag object inside the task lowers it however the task ends.
    activity_.setEmu68UpdateRunning(true);
    startTask([board, status = *emu68_, activity = QPointer<BuildActivityState>(&activity_)](Task& task) {
        const Emu68RunningFlag flag{activity};
        updateEmu68Task(task, board, status);
    });
}

void ManageSoftwareModel::updateEmu68Task(Task& task, PiStormBoard board, const Emu68Status& status) {
    const auto& update = std::get<Emu68UpdatePlan::Update>(status.plan->value);
    // Declared outside the try so the clean-up below can reach it; it stays empty when the folder
    // could not be made.
    std::optional<fs::path> workDir;
    try {
        workDir = ManageHelpers::makeWorkFolder("emu68-update-");
        task.appendLog(localized("Emu68: downloading %@ for %@…", {update.to, boardName(board)}));
        const auto assets = OrvaneCore::AssetsBootstrapper::assetsDirectory();
        const auto policy = task.main([](ManageSoftwareModel& m) { return downloadPolicy(m.defaults_); });
        // Everything is fetched and staged before the card is touched.
        const auto release = Emu68Update::fetchRelease(board, status.channel, assets ? assets->string() : "",
                                                       policy, *workDir, task.log);
        // The session is flushed and closed around this call and opened again after it, also when
        // apply throws. A failed download never gets this far, so the session is then left as it
        // was.
        runWithVolumeClosed(task, [&](const DiskKit::BlockDevicePtr& device) {
            Emu68Update::apply(release, device, status.installation, board, *workDir, task.log);
        });
        task.appendLog(
            localized("Emu68 updated to %@. The previous version can be restored here.", {release.tag}));
    } catch (const OwnerGone&) {
        throw;
    } catch (const std::exception& e) {
        const std::string message = localized("Emu68 update failed: %@", {e.what()});
        task.main([message](ManageSoftwareModel& m) { m.setLastError(message); });
    }
    // Runs after a failure too, because the job may have changed the card before it stopped. The
    // model stays busy until the fresh state is in.
    refreshTask(task);
    if (workDir)
        ManageHelpers::removeQuietly(*workDir);
    task.main([](ManageSoftwareModel& m) { m.setBusy(false); });
}

void ManageSoftwareModel::restoreEmu68() {
    // Without a backup tag there is no earlier version to go back to, so nothing is started.
    if (!emu68_ || !emu68_->installation.backupTag)
        return;
    setBusy(true);
    activity_.setEmu68UpdateRunning(true);
    startTask([activity = QPointer<BuildActivityState>(&activity_)](Task& task) {
        const Emu68RunningFlag flag{activity};
        restoreEmu68Task(task);
    });
}

// Follows the same course as updateEmu68Task, but fetches no release. The work folder is made
// before the volume is closed, so failing to make it leaves the session open and the card
// untouched.
void ManageSoftwareModel::restoreEmu68Task(Task& task) {
    std::optional<fs::path> workDir;
    try {
        workDir = ManageHelpers::makeWorkFolder("emu68-restore-");
        runWithVolumeClosed(task, [&](const DiskKit::BlockDevicePtr& device) {
            Emu68Update::restore(device, *workDir, task.log);
        });
        task.appendLog(localized("Emu68 restored to the previous version."));
    } catch (const OwnerGone&) {
        throw;
    } catch (const std::exception& e) {
        const std::string message = localized("Emu68 restore failed: %@", {e.what()});
        task.main([message](ManageSoftwareModel& m) { m.setLastError(message); });
    }
    refreshTask(task);
    if (workDir)
        ManageHelpers::removeQuietly(*workDir);
    task.main([](ManageSoftwareModel& m) { m.setBusy(false); });
}

} // namespace Orvane
