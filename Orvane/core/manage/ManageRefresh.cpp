/*
 * Rebuilds the package list for the open target. The task takes the model's session, reads the
 * chosen repository, syncs its index into the support directory, loads the catalogue, reads the
 * receipts through the session and joins all of this into rows. Inside the task, model state is
 * reached through task.main, with the sync, the loading and the row building done between those
 * calls. The results are stored in one step, and only if the model still holds the same session.
 */
#include "Orvane/core/manage/ManageTask.hpp"
#include "Orvane/core/run/CustomPackageStore.hpp"
#include "Orvane/core/settings/ConfigPersistence.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/packages/PackageInstallCatalog.hpp"

namespace Orvane {

namespace fs = std::filesystem;
using BuildKit::localized;
namespace PackageCatalogLoader = BuildKit::PackageCatalogLoader;
namespace PackageRepoSync = BuildKit::PackageRepoSync;

void ManageSoftwareModel::refresh() {
    if (!session_)
        return;
    setBusy(true);
    startTask([](Task& task) { refreshTask(task); });
}

void ManageSoftwareModel::refreshTask(Task& task) {
    // The shared pointer keeps the session alive until the task ends, even if the model lets go of
    // it meanwhile. It is also what the storing step compares to tell whether the target is still
    // the same.
    const ManageSessionPtr session = task.main([](ManageSoftwareModel& m) {
        if (m.session_)
            m.setBusy(true);
        return m.session_;
    });
    if (!session)
        return;
    const ManageEnvironment& env = *task.env;
    // Read at each refresh, so a repository chosen in the settings counts without reopening.
    const BuildKit::PackageRepository repository =
        task.main([](ManageSoftwareModel& m) { return ConfigPersistence::packageRepository(m.defaults_); })
            .orElse(env.repository);

    const std::optional<fs::path> support = env.supportDirectory ? env.supportDirectory() : std::nullopt;
    if (support && (repository.baseURL.empty() || repository.publicKeyBase64.empty())) {
        // Nothing to ask: say which setting is missing and where it is given.
        task.appendLog(
            localized("Repo sync skipped: %@",
                      {repository.baseURL.empty()
                           ? localized("no package repository address is set (Settings → Packages)")
                           : localized("no repository signing key is set (Settings → Packages)")}));
    } else if (support) {
        // A failed sync is only logged: the load below still runs, on whatever the support
        // directory holds. Any outcome other than updated or failed adds no line to the log.
        const auto result =
            PackageRepoSync::sync(repository.baseURL, *support, repository.publicKeyBase64, env.repoFetch);
        if (result.kind == PackageRepoSync::SyncResult::Case::updated)
            task.appendLog(localized("Repo index synced (v%lld).", {result.indexVersion}));
        else if (result.kind == PackageRepoSync::SyncResult::Case::failed)
            task.appendLog(localized("Repo sync skipped: %@", {result.reason}));
    }
    const auto loaded = PackageCatalogLoader::loadIndex(
        support ? std::optional<fs::path>(*support / "packages.json") : std::nullopt,
        support ? std::optional<fs::path>(*support / "packages.json.sig") : std::nullopt,
        repository.publicKeyBase64, *BuildKit::PackageInstallCatalog::packages());

    // Reading the receipts is a job on the session's queue: it waits for the work queued before it
    // and throws if the target was replaced.
    auto db = session->perform([](BuildKit::HostPackageManager& manager) { return manager.loadDB(); });
    const auto customPackages =
        task.main([](ManageSoftwareModel& m) { return loadCustomPackages(m.defaults_); });
    auto rows = buildRows(db.receipts(), loaded.index.packages, cachedArchiveNames(env), customPackages);

    // A target closed meanwhile keeps what it showed: its receipts must never appear as the
    // next target's, or an Update All there would install the old target's updates.
    task.main([&](ManageSoftwareModel& m) {
        if (m.session_ != session)
            return;
        m.assign(m.index_, loaded.index);
        m.assign(m.catalogSource_, catalogSourceText(loaded.source));
        m.db_ = std::move(db);
        m.assign(m.rows_, rows);
        emit m.changed();
    });
    refreshEmu68Task(task, session);
    refreshBootMenuTask(task, session);
    task.main([](ManageSoftwareModel& m) { m.setBusy(false); });
}

} // namespace Orvane
