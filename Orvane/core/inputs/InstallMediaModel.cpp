/*
 * Keeps the install-media state on the main thread while the slow work, listing media and hashing
 * archives, runs on the global thread pool. startScan and checkBoingBags pass a job to
 * runOffMainThread, which queues the result back to the main thread. There it is applied only if
 * its generation is still the current one, otherwise dropped; an "ended" signal follows in both
 * cases. The static functions hold the decisions and touch no model state, so scan can run on a
 * worker. State changes go through setters that signal only when the value really differs.
 */
#include "Orvane/core/inputs/InstallMediaModel.hpp"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include <openssl/crypto.h>

#include "Orvane/core/inputs/BuildInputFiles.hpp"
#include "buildkit/model/InstallMediaNames.hpp"
#include "buildkit/model/Localization.hpp"

namespace OrvaneCore {

namespace fs = std::filesystem;
using BuildKit::AmigaOSVersion;
using BuildKit::localized;

namespace {

ADFEnumerator::Catalog sharedCatalog() {
    return BuildKit::InstallMediaCatalog::shared();
}

// Runs `work` on the shared worker pool and hands its result to `done` on the main thread,
// unless the model is gone by then.
template <typename Work, typename Done>
void runOffMainThread(InstallMediaModel* model, Work work, Done done) {
    // Becomes null when the model is destroyed. It is tested only on the main thread, where the
    // model lives, so the model cannot vanish between the test and the call.
    QPointer<InstallMediaModel> guard(model);
    QThreadPool::globalInstance()->start([guard, work = std::move(work), done = std::move(done)]() mutable {
        auto result = work();
        // Digests leave OpenSSL state in the pool thread, which may outlive the application's
        // last event; let it go with the job.
        OPENSSL_thread_stop();
        // The application object is the receiver because the model may be destroyed while the
        // worker runs; using it from the worker would be a race.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, done = std::move(done), result = std::move(result)]() mutable {
                if (guard)
                    done(*guard, std::move(result));
            },
            Qt::QueuedConnection);
    });
}

} // namespace

// An empty scanner selects the default, which asks for the shared catalogue at each scan, on the
// worker, and not at construction.
InstallMediaModel::InstallMediaModel(Scanner scanner, QObject* parent)
    : QObject(parent), scanner_(scanner ? std::move(scanner) : Scanner([](const ScanRequest& request) {
          return InstallMediaModel::scan(request, sharedCatalog());
      })) {}

InstallMediaModel::~InstallMediaModel() = default;

// The new value is stored before the signal, so a slot that reads the getter sees it. The other
// setters follow the same pattern.
void InstallMediaModel::setAdfInfoList(std::vector<ADFInfo> list) {
    if (list == adfInfoList_)
        return;
    adfInfoList_ = std::move(list);
    emit adfInfoListChanged();
}

void InstallMediaModel::setIsEnumeratingADFs(bool value) {
    if (value == isEnumeratingADFs_)
        return;
    isEnumeratingADFs_ = value;
    emit isEnumeratingADFsChanged();
}

void InstallMediaModel::setWarnings(std::vector<std::string> value) {
    if (value == warnings_)
        return;
    warnings_ = std::move(value);
    emit warningsChanged();
}

void InstallMediaModel::setSubfolderSuggestionURL(std::optional<fs::path> value) {
    if (value == subfolderSuggestionURL_)
        return;
    subfolderSuggestionURL_ = std::move(value);
    emit subfolderSuggestionURLChanged();
}

void InstallMediaModel::setBoingBag1Status(InstallMediaStatus value) {
    if (value == boingBag1Status_)
        return;
    boingBag1Status_ = value;
    emit boingBag1StatusChanged();
}

void InstallMediaModel::setBoingBag2Status(InstallMediaStatus value) {
    if (value == boingBag2Status_)
        return;
    boingBag2Status_ = value;
    emit boingBag2StatusChanged();
}

// Leaves the disk list, the generations and a running scan alone, so a scan still in flight sets
// its warnings and suggestion when it ends. Use cancelScan to discard that scan.
void InstallMediaModel::reset() {
    setWarnings({});
    setSubfolderSuggestionURL(std::nullopt);
    setBoingBag1Status(InstallMediaStatus::missing);
    setBoingBag2Status(InstallMediaStatus::missing);
}

// The worker is not interrupted. Raising the generation makes finishScan drop its outcome, and
// clearing the request in flight lets the same request be started again at once. Warnings and the
// suggestion stay as they were.
void InstallMediaModel::cancelScan() {
    ++scanGeneration_;
    scanInFlight_.reset();
    setIsEnumeratingADFs(false);
    setAdfInfoList({});
}

InstallMediaModel::ScanOutcome InstallMediaModel::scan(const ScanRequest& request,
                                                       const ADFEnumerator::Catalog& catalog) {
    // A request with neither path returns this as it is: no rows, no suggestion and an unknown
    // folder version.
    ScanOutcome outcome;
    if (request.isoURL && request.adfDirectoryURL)
        outcome.list = ADFEnumerator::scanISOAndFolder(*request.isoURL, *request.adfDirectoryURL,
                                                       request.locales, request.version, catalog);
    else if (request.isoURL)
        outcome.list = ADFEnumerator::scanISO(*request.isoURL, request.locales, request.version, catalog);
    else if (request.adfDirectoryURL)
        outcome.list =
            ADFEnumerator::scanFolder(*request.adfDirectoryURL, request.locales, request.version, catalog);
    // These checks concern the folder alone, so they also run when an image is scanned with it,
    // and an image-only scan keeps their defaults.
    if (request.adfDirectoryURL) {
        outcome.escomDetected = folderHasEscomADFs(*request.adfDirectoryURL);
        outcome.suggestion = ADFEnumerator::betterSubfolder(*request.adfDirectoryURL);
        outcome.folderVersion = folderVersion(*request.adfDirectoryURL);
    }
    return outcome;
}

void InstallMediaModel::startScan(const ScanRequest& request, LogLine log,
                                  VersionUndetected versionUndetected,
                                  FolderVersionFound folderVersionFound) {
    // A request equal to the running one is ignored together with its callbacks; the callbacks of
    // the first call are the ones used.
    if (scanInFlight_ == request)
        return;
    scanInFlight_ = request;
    // With scan 4 running, a different request becomes 5; when 4 comes back it no longer matches
    // and is dropped, whichever finishes first.
    const int64_t generation = ++scanGeneration_;
    setIsEnumeratingADFs(true);
    setAdfInfoList({});
    // The scanner and the request are copied into the job, so the worker never reads the model's
    // members.
    runOffMainThread(
        this, [scanner = scanner_, request] { return scanner(request); },
        [generation, request, log = std::move(log), versionUndetected = std::move(versionUndetected),
         folderVersionFound = std::move(folderVersionFound)](InstallMediaModel& model, ScanOutcome outcome) {
            model.finishScan(generation, request, std::move(outcome), log, versionUndetected,
                             folderVersionFound);
        });
}

void InstallMediaModel::finishScan(int64_t generation, const ScanRequest& request, ScanOutcome outcome,
                                   const LogLine& log, const VersionUndetected& versionUndetected,
                                   const FolderVersionFound& folderVersionFound) {
    // The list, the busy flag and the request in flight now belong to a newer scan or were cleared
    // by a cancel, so they must not be touched here.
    if (generation != scanGeneration_) {
        emit scanTaskEnded(generation, false);
        return;
    }
    // Cleared before the signals and callbacks below, so that code they run can ask for the same
    // scan again without being taken for a duplicate.
    scanInFlight_.reset();
    setAdfInfoList(std::move(outcome.list));
    setIsEnumeratingADFs(false);

    int64_t found = 0, verified = 0, missing = 0;
    // The list also holds rows for absent disks, so its size is not the number found. Ten rows
    // with two missing and five verified give 8 found, 5 verified and 2 missing.
    for (const auto& row : adfInfoList_) {
        found += row.status != ADFStatus::missing;
        verified += row.status == ADFStatus::verified;
        missing += row.status == ADFStatus::missing;
    }
    std::string label;
    if (request.isoURL && request.adfDirectoryURL)
        label = localized(" (ISO + folder)");
    else if (request.adfDirectoryURL)
        label = localized(" (folder)");
    // Told before the warnings are made, so that a version the names reveal is no longer undetected.
    const bool rescanFollows = folderVersionFound && folderVersionFound(outcome.folderVersion);
    if (log && !rescanFollows)
        log(localized("ADF scan%@: %lld found (%lld verified), %lld missing",
                      {label, (long long)found, (long long)verified, (long long)missing}));
    // A null catalogue and one without disk digests both count as no checksum database.
    const auto catalog = sharedCatalog();
    setWarnings(buildWarnings(found, catalog && !catalog->adfByMd5.empty(),
                              versionUndetected && versionUndetected(), outcome.escomDetected,
                              outcome.suggestion));
    setSubfolderSuggestionURL(outcome.suggestion ? std::optional<fs::path>(outcome.suggestion->url)
                                                 : std::nullopt);
    emit scanTaskEnded(generation, true);
}

void InstallMediaModel::checkBoingBags(std::optional<fs::path> boingBag1, std::optional<fs::path> boingBag2,
                                       int64_t generation) {
    using Digests = std::pair<std::optional<std::string>, std::optional<std::string>>;
    // An archive that was not chosen gets no digest, and boingBagStatus then reports it as
    // missing.
    runOffMainThread(
        this,
        [boingBag1, boingBag2] {
            return Digests{boingBag1 ? ADFEnumerator::md5Hex(*boingBag1) : std::nullopt,
                           boingBag2 ? ADFEnumerator::md5Hex(*boingBag2) : std::nullopt};
        },
        [boingBag1, boingBag2, generation](InstallMediaModel& model, Digests digests) {
            // The caller has raised the generation since, so both statuses keep their present
            // values for the newer check to set.
            if (generation != model.boingBagGeneration_) {
                emit model.boingBagCheckEnded(generation, false);
                return;
            }
            const auto catalog = sharedCatalog();
            model.setBoingBag1Status(boingBagStatus(boingBag1, digests.first, 1, catalog));
            model.setBoingBag2Status(boingBagStatus(boingBag2, digests.second, 2, catalog));
            emit model.boingBagCheckEnded(generation, true);
        });
}

// Each condition is tested on its own, so several warnings can appear together, in this fixed
// order.
std::vector<std::string> InstallMediaModel::buildWarnings(
    int64_t foundCount, bool checksumDatabaseLoaded, bool versionUndetected, bool escomDetected,
    const std::optional<ADFEnumerator::SubfolderSuggestion>& subfolderSuggestion) {
    std::vector<std::string> warnings;
    // Silent when no disk was found, since there is then nothing to judge by file name.
    if (foundCount >= 1 && !checksumDatabaseLoaded)
        warnings.push_back(
            localized("No install media checksum database loaded; using filename heuristics."));
    if (versionUndetected)
        warnings.push_back(
            localized("OS version could not be detected. Select a version for accurate checks."));
    // 250 disks give no warning, 251 do.
    if (foundCount > 250)
        warnings.push_back(localized("Large ADF library detected (%lld disks). Scanning may take longer.",
                                     {(long long)foundCount}));
    if (escomDetected)
        warnings.push_back(
            localized("Escom ADFs detected. These are missing language files and are not supported."));
    if (subfolderSuggestion) {
        const std::string folder = displayName(subfolderSuggestion->url);
        const long long own = subfolderSuggestion->ownCount, count = subfolderSuggestion->count;
        // The singular form depends only on the top-level count; zero takes the plural.
        warnings.push_back(
            own == 1
                ? localized("Builds use only the top level of the ADF folder (%lld disk there), but its "
                            "subfolder \u201C%@\u201D contains %lld.",
                            {own, folder, count})
                : localized("Builds use only the top level of the ADF folder (%lld disks there), but its "
                            "subfolder \u201C%@\u201D contains %lld.",
                            {own, folder, count}));
    }
    return warnings;
}

bool InstallMediaModel::folderHasEscomADFs(const fs::path& folder) {
    for (const auto& entry : listFolder(folder, true)) {
        if (lowerExtension(entry.name) != "adf")
            continue;
        // The extension test above guarantees a full stop, so rfind cannot fail here.
        const std::string base = entry.name.substr(0, entry.name.rfind('.'));
        if (lowerCased(base).find("escom") != std::string::npos)
            return true;
    }
    return false;
}

AmigaOSVersion InstallMediaModel::folderVersion(const fs::path& folder) {
    std::optional<AmigaOSVersion> newest;
    bool amigaOS39 = false;
    for (const auto& entry : listFolder(folder, true)) {
        if (lowerExtension(entry.name) != "adf")
            continue;
        const AmigaOSVersion named = BuildKit::AmigaOSVersionDetector::version(entry.name);
        // Kept in a flag and out of the comparison, so 3.9 cannot displace another release. Names
        // revealing 3.1, 3.2.2 and 3.9 give 3.2.2.
        if (named == AmigaOSVersion::v39)
            amigaOS39 = true;
        else if (named != AmigaOSVersion::unknown && (!newest || named > *newest))
            newest = named; // the releases before 3.9 in the enumeration are in release order
    }
    return newest.value_or(amigaOS39 ? AmigaOSVersion::v39 : AmigaOSVersion::unknown);
}

// A digest found in the catalogue outweighs the name. Without a digest or a match the name
// decides, and it can give no more than present.
InstallMediaStatus InstallMediaModel::boingBagStatus(const std::optional<fs::path>& url,
                                                     const std::optional<std::string>& md5, int number,
                                                     const ADFEnumerator::Catalog& catalog) {
    if (!url)
        return InstallMediaStatus::missing;
    if (md5 && catalog && !catalog->lhaByMd5.empty() && catalog->lhaByMd5.count(*md5) > 0)
        return InstallMediaStatus::verified;
    const std::string name = lowerCased(displayName(*url));
    // The words and the digit may stand anywhere in the name: "BoingBag39-2.lha" is present for
    // number 2 but missing for number 1.
    const bool named = name.find("boing") != std::string::npos && name.find("bag") != std::string::npos &&
                       name.find(std::to_string(number)) != std::string::npos;
    return named ? InstallMediaStatus::present : InstallMediaStatus::missing;
}

} // namespace OrvaneCore
