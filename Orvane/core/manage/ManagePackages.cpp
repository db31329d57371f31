/*
 * Installs, removes, adopts and updates packages on the open image or card. Each public method
 * checks the session and starts a task, whose body runs inside performThenRefresh, so errors, the
 * refresh and the busy state are handled in one place. The bodies fetch what they need from the
 * model through task.main and reach the disk only through the session's perform. An install also
 * brings in missing dependencies, and updating everything is a series of such installs. Since the
 * target may change while a task runs, a body checks the session before it writes.
 */
#include <algorithm>

#include "Orvane/core/manage/ManageHelpers.hpp"
#include "Orvane/core/manage/ManageTask.hpp"
#include "Orvane/core/model/BrowserSourceDescriptor.hpp"
#include "amigapkg/planning/DependencyResolver.hpp"
#include "amigapkg/text/UnicodeText.hpp"
#include "buildkit/model/Localization.hpp"

namespace Orvane {

namespace fs = std::filesystem;
using AmigaPkg::lowercased;
using AmigaPkg::PackageIndex;
using BuildKit::HostPackageManager;
using BuildKit::localized;
using BuildKit::PackageError;
using ManageHelpers::joined;
using ManageHelpers::needsBuild;

namespace {

// Returns a copy, so the entry stays valid off the main thread even if the model's index is
// replaced. The match is exact, including case, and the first of several equal ids wins.
std::optional<PackageIndex::Entry> entryWithID(const PackageIndex& index, const std::string& id) {
    for (const auto& entry : index.packages)
        if (entry.id == id)
            return entry;
    return std::nullopt;
}

// The target changed under a running operation (closed, or opened anew by an Emu68 job): what
// is left of the operation must not land on another target.
class TargetChanged : public std::runtime_error {
public:
    // Thrown inside the bodies given to performThenRefresh, so the user sees it with that
    // operation's prefix, such as "Install failed: …".
    TargetChanged()
        : std::runtime_error(localized("the image or card was closed before this could be done")) {}
};

} // namespace

// A PackageError names its package or drawer in subject(), which the specific texts use. All other
// exceptions fall through to the general text with what().
std::string ManageSoftwareModel::installFailureText(const std::exception& error) {
    if (const auto* package = dynamic_cast<const PackageError*>(&error)) {
        switch (package->errorCase()) {
        case PackageError::Case::notInstallable:
            return localized("%@ can only be installed at build time (%@).",
                             {package->subject(), joined(package->details(), ", ")});
        case PackageError::Case::noRecipe:
            return localized("%@ has no install recipe yet — rebuild the image to include it.",
                             {package->subject()});
        case PackageError::Case::unknownVolume:
            return localized(
                "%@: is not a drive of this image — pick an install drawer on one of its volumes "
                "(Install Drawer menu).",
                {package->subject()});
        case PackageError::Case::emptyDrawer:
            return localized("No files found in %@ — pick the drawer that contains the application.",
                             {package->subject()});
        case PackageError::Case::notInstalled:
            return localized("%@ is not installed.", {package->subject()});
        // Listed without a text of their own: they use the general message below, and removeTask
        // words noFileList itself.
        case PackageError::Case::unsafeRecipe:
        case PackageError::Case::noFileList:
            break;
        }
    }
    return localized("Install failed: %@", {error.what()});
}

// The caller must have set busy. It is cleared here after success, when the refresh is done, and
// after a reported failure, which skips the refresh. The two errors thrown on are left to whoever
// runs the task, and the caller's remaining steps do not run.
void ManageSoftwareModel::performThenRefresh(
    Task& task, const std::function<void()>& body,
    const std::function<std::string(const std::exception&)>& failureText) {
    try {
        body();
    } catch (const OwnerGone&) {
        // Without an owner there is no model to report to, so this must not reach the handlers
        // below.
        throw;
    } catch (const BrowserError& e) {
        if (e.kind() == BrowserError::Kind::imageReplaced)
            throw; // closes the target, whatever was asked
        const std::string message = failureText(e);
        // Error and busy change in one main-thread step, so the model is not seen idle without its
        // error.
        task.main([message](ManageSoftwareModel& m) {
            m.setLastError(message);
            m.setBusy(false);
        });
        return;
    } catch (const std::exception& e) {
        const std::string message = failureText(e);
        task.main([message](ManageSoftwareModel& m) {
            m.setLastError(message);
            m.setBusy(false);
        });
        return;
    }
    refreshTask(task);
    task.main([](ManageSoftwareModel& m) { m.setBusy(false); });
}

void ManageSoftwareModel::install(const std::string& id) {
    if (!session_ || !entryWithID(index_, id))
        return;
    setBusy(true);
    startTask([id](Task& task) { installTask(task, id); });
}

// Also called for each package of an update run, so it relies on its caller for the busy state and
// reads everything else itself. The index and the installed ids are copied once, which gives the
// whole resolution one consistent view.
void ManageSoftwareModel::installTask(Task& task, const std::string& id) {
    struct Start {
        PackageIndex index;
        std::set<std::string> installed;
        ManageSessionPtr session;
    };
    const Start start = task.main([](ManageSoftwareModel& m) {
        Start s{m.index_, {}, m.session_};
        // Lower-cased here and at the lookup below, so a receipt "Foo" satisfies a dependency
        // "foo".
        for (const auto& receipt : m.db_.receipts())
            s.installed.insert(lowercased(receipt.id));
        return s;
    });
    performThenRefresh(
        task,
        [&] {
            // The session was there when the install was asked for, but may have been closed
            // before this task got its turn.
            if (!start.session)
                throw TargetChanged();
            const auto resolution = AmigaPkg::DependencyResolver::resolve({id}, start.index);
            // A dependency missing from the catalog is only warned about; the requested package is
            // still installed.
            for (const auto& missing : resolution.unresolved)
                task.appendLog(localized("WARNING: dependency '%@' (needed by %@) is not in the catalog.",
                                         {missing.missing, missing.requestedBy}));
            for (const auto& next : resolution.ordered) {
                // Looked up in the model's current index rather than the copy, so an entry dropped
                // since the start is skipped.
                const auto entry =
                    task.main([&](ManageSoftwareModel& m) { return entryWithID(m.index_, next); });
                if (!entry)
                    continue;
                // Only dependencies may be skipped. With "a" and "b" ordered and "b" requested, an
                // installed "a" is left alone, while "b" is installed even if it is there already;
                // that is how an update gets through.
                if (next != id) {
                    if (start.installed.contains(lowercased(next)))
                        continue;
                    if (needsBuild(*entry)) {
                        task.appendLog(localized(
                            "WARNING: dependency '%@' is build-time only and not installed.", {next}));
                        continue;
                    }
                    task.appendLog(localized("Installing dependency %@…", {next}));
                }
                // The archive is complete before the package's first write, so a failed download
                // leaves this package as it was.
                const fs::path archive = fetchArchive(task, *entry);
                // Read after the download, which can take long: the drawer chosen by now counts,
                // and the session may be another one.
                const auto [indexVersion, drawer, session] = task.main([](ManageSoftwareModel& m) {
                    return std::tuple(m.index_.indexVersion, m.installDirRel_, m.session_);
                });
                // Compares the session itself, not the image name. A job that closed and reopened
                // the same image has made a new session, and that ends the install too.
                if (session != start.session)
                    throw TargetChanged();
                session->perform([&](HostPackageManager& manager) {
                    // A recipe says where its files go; without one the archive goes to the drawer
                    // picked in the window.
                    if (entry->recipe)
                        manager.install(*entry, archive, indexVersion);
                    else
                        manager.installGeneric(*entry, archive, indexVersion, drawer);
                });
                task.appendLog(localized("Installed %@ %@", {entry->id, entry->version}));
            }
        },
        [](const std::exception& e) { return installFailureText(e); });
}

void ManageSoftwareModel::remove(const std::string& id, bool force) {
    if (!session_)
        return;
    setBusy(true);
    startTask([id, force](Task& task) { removeTask(task, id, force); });
}

// Without force the manager may decline, which is not an error: the files in the way are stored in
// the model so that removal can be asked for again with force.
void ManageSoftwareModel::removeTask(Task& task, const std::string& id, bool force) {
    performThenRefresh(
        task,
        [&] {
            const auto session = task.main([](ManageSoftwareModel& m) { return m.session_; });
            if (!session)
                throw TargetChanged();
            const auto outcome =
                session->perform([&](HostPackageManager& manager) { return manager.remove(id, force); });
            if (outcome.performed) {
                task.appendLog(localized("Removed %@ (%lld file(s))",
                                         {id, static_cast<int64_t>(outcome.deleted.size())}));
            } else {
                // Changed files come first, then those that could not be verified. One of the
                // former and two of the latter give a list of three.
                std::vector<std::string> blockers = outcome.keptModified;
                blockers.insert(blockers.end(), outcome.keptUnverified.begin(), outcome.keptUnverified.end());
                task.main([&](ManageSoftwareModel& m) {
                    m.setPendingForceRemoval(ForceRemoval{id, blockers});
                });
            }
        },
        [](const std::exception& e) {
            // The cast gives null for other exception types, hence the test of the pointer before
            // its case is read.
            const auto* package = dynamic_cast<const PackageError*>(&e);
            if (package && package->errorCase() == PackageError::Case::noFileList)
                return localized("Cannot tell which files are %@'s: its record on this image lists none of "
                                 "them. Nothing was removed.",
                                 {package->subject()});
            return localized("Remove failed: %@", {e.what()});
        });
}

void ManageSoftwareModel::adopt(const std::string& id, const std::string& drawer,
                                const std::string& version) {
    if (!session_)
        return;
    setBusy(true);
    // The strings are captured by value because the task can outlive the caller's arguments.
    startTask([id, drawer, version](Task& task) { adoptTask(task, id, drawer, version); });
}

void ManageSoftwareModel::adoptTask(Task& task, const std::string& id, const std::string& drawer,
                                    const std::string& version) {
    performThenRefresh(
        task,
        [&] {
            // Session and index version are read in one step, so the record is written with the
            // version that was current for this session.
            const auto [session, indexVersion] = task.main(
                [](ManageSoftwareModel& m) { return std::pair(m.session_, m.index_.indexVersion); });
            if (!session)
                throw TargetChanged();
            const auto outcome = session->perform([&](HostPackageManager& manager) {
                return manager.adopt(id, drawer, version, indexVersion);
            });
            task.appendLog(
                outcome.replacedExisting
                    ? localized("Adopted %@ at %@: %lld file(s) (replaced the previous record)",
                                {id, outcome.drawer, outcome.fileCount})
                    : localized("Adopted %@ at %@: %lld file(s)", {id, outcome.drawer, outcome.fileCount}));
        },
        [](const std::exception& e) {
            const auto* package = dynamic_cast<const PackageError*>(&e);
            // An empty drawer gets the advice to pick another one, shared with installing; other
            // errors are worded as a failed adoption.
            const std::string message = package && package->errorCase() == PackageError::Case::emptyDrawer
                                            ? installFailureText(e)
                                            : localized("Adopt failed: %@", {e.what()});
            return message;
        });
}

// The ids are gathered before the task starts, because each install refreshes the model and may
// change the rows. Busy is not set here but for each package in turn, as performThenRefresh clears
// it after every one.
void ManageSoftwareModel::updateAll() {
    std::vector<std::string> ids;
    for (const auto& row : rows_)
        if (row.status.kind == RowStatus::Kind::updateAvailable)
            ids.push_back(row.id);
    if (ids.empty()) {
        appendLog(localized("Everything is up to date."));
        return;
    }
    startTask([ids](Task& task) { updateAllTask(task, ids); });
}

// One failed package does not stop the rest: of three ids, the third is still tried when the
// second fails, since installTask reports ordinary errors itself. Only an exception that
// performThenRefresh throws on ends the run early.
void ManageSoftwareModel::updateAllTask(Task& task, const std::vector<std::string>& ids) {
    for (const auto& id : ids) {
        const bool begun = task.main([&](ManageSoftwareModel& m) {
            // Checked for each package, since the target may be closed or the index replaced
            // between two installs; such an id is passed over without an error.
            if (!m.session_ || !entryWithID(m.index_, id))
                return false;
            m.setBusy(true);
            return true;
        });
        if (begun)
            installTask(task, id);
    }
    // The number is that of the ids the run was given, including those passed over or failed.
    task.appendLog(localized("Update All: %lld package(s) processed.", {static_cast<int64_t>(ids.size())}));
}

} // namespace Orvane
