#include "Orvane/core/downloads/PackageDownloadOrchestrator.hpp"

#include <QCoreApplication>
#include <QMetaObject>
#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "Orvane/core/downloads/DownloadSemaphore.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/model/Uuid.hpp"
#include "buildkit/packages/PackageCache.hpp"
#include "diskkit/device/DiskFault.hpp"
#include "diskkit/device/DiskFaultWatch.hpp"
#include "diskkit/formats/HostFile.hpp"

namespace fs = std::filesystem;
using BuildKit::PackageInstall;
using BuildKit::PackageInstallSource;

namespace OrvaneCore {

MainThreadPoster applicationMainThreadPoster() {
    return [](std::function<void()> work) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
    };
}

namespace PackageDownloadOrchestrator {

namespace {

const std::string emDash = "\u2014";
constexpr int downloadSlots = 4;

// Whether an error that ended a package's preparation means the package cannot be had: its
// download failed or was refused, or the file system refused a name or a link. This computer's
// disk failing does not: the build stops with it, as everything written since is in doubt.
bool meansUnavailable(const std::exception& error) {
    if (dynamic_cast<const AminetError*>(&error))
        return true;
    if (dynamic_cast<const std::system_error*>(&error))
        return !DiskKit::isDiskFault(error);
    return false;
}

bool isDiskFault(const std::exception_ptr& error) {
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return DiskKit::isDiskFault(e);
    } catch (...) {
        return false;
    }
}

bool isScriptManaged(const PackageInstall& p) {
    return std::holds_alternative<PackageInstallSource::ScriptManaged>(p.source.value);
}

// A package that could not be prepared: the build goes on without it, unless a step of the build
// fetches it on its own (and then either installs it or stops the build before its first step).
PrepResult failedLines(const PackageInstall& package, const std::string& why, const DownloadLog& log,
                       const FetchedByItsStep& fetchedByItsStep) {
    const std::string& name = package.name;
    if (fetchedByItsStep && fetchedByItsStep(package)) {
        log("Packages: " + name + " not prepared (" + why + ") " + emDash + " its own build step obtains it");
        PrepResult result;
        result.leftToItsStep = true;
        return result;
    }
    log("\u26a0\ufe0f Packages: failed to prepare " + name + ": " + why);
    log("\u26a0\ufe0f Packages: build will continue without " + name + ".");
    PrepResult result;
    result.failed = name;
    result.reason = BuildKit::localized("it could not be had: %@", {why});
    return result;
}

// The first candidate the cache holds as a usable copy. Whatever else lies
// under a candidate name (another file, a link, a folder, a FIFO) is a miss and,
// with a `log` (the preparation, which downloads it again), is cleared out of
// the way; without one the cache is only looked at.
std::optional<fs::path> usableCachedCopy(const fs::path& cache, const std::vector<std::string>& candidates,
                                         const std::vector<std::string>& digests, const DownloadLog& log) {
    for (const auto& name : candidates) {
        if (name.empty())
            continue;
        const fs::path file = cache / name;
        std::error_code ec;
        if (fs::symlink_status(file, ec).type() == fs::file_type::not_found)
            continue;
        if (AminetDownloader::isUsableCopy(file, digests))
            return file;
        if (!log)
            continue;
        log("Packages: Cached " + name + " hash mismatch, re-downloading");
        fs::remove(file, ec);
    }
    return std::nullopt;
}

// Puts `file` into the staging folder: nothing to do when it was downloaded
// there, else a link to it under its own name, replacing whatever was there.
void linkIntoStaging(const fs::path& file, const fs::path& staging) {
    if (file.parent_path() == staging)
        return;
    const fs::path link = staging / file.filename();
    std::error_code ignored;
    fs::remove(link, ignored);
    // Made aside and renamed into place, so two packages of one archive never
    // trip over each other.
    const fs::path fresh = staging / (".link-" + BuildKit::Uuid::random().text());
    fs::create_symlink(file, fresh);
    std::error_code ec;
    DiskKit::renameHostFile(fresh, link, ec);
    if (ec) {
        fs::remove(fresh, ignored);
        throw fs::filesystem_error("cannot link the archive into the staging folder", fresh, link, ec);
    }
}

fs::path download(const PackageInstall& package, const fs::path& into, const DownloadLog& downloaderLog,
                  const DownloadLog& fetchingLog, const DownloadNetwork& network) {
    const auto digests = package.acceptedMD5Hashes();
    if (const auto* aminet = package.source.aminet()) {
        fetchingLog("Packages: fetching " + package.name + " from " + aminet->path);
        return AminetDownloader::download(aminet->path, into, digests, aminet->primaryURL, aminet->backupURL,
                                          downloaderLog, network);
    }
    const auto& direct = *package.source.direct();
    fetchingLog("Packages: fetching " + package.name + " from " + direct.url);
    const std::string fileName =
        package.archiveBasename().value_or(PackageInstall::archiveBasename(std::string_view(direct.url)));
    return AminetDownloader::download(direct.url, into, fileName, digests, downloaderLog, network);
}

// What a file is when it is not an LHA archive (every header level has the method, such as
// "-lh5-", at bytes 2 to 6); none when it is one.
std::optional<std::string> notLHAArchive(const fs::path& file) {
    // Read through the kit's host calls: a disk that fails to read the file throws, as it is no
    // file of the wrong kind.
    const auto bytes = DiskKit::readHostFileStart(file, 7).value_or(DiskKit::Bytes{});
    const std::string text(bytes.begin(), bytes.end());
    const std::string_view head(text);
    if (head.size() == 7 && head[2] == '-' && head[6] == '-' &&
        (head.substr(3, 2) == "lh" || head.substr(3, 2) == "lz" || head.substr(3, 2) == "pm"))
        return std::nullopt;
    if (head.starts_with("PK\x03\x04"))
        return "a ZIP archive";
    if (head.starts_with("\x1f\x8b"))
        return "a gzip file";
    if (const size_t text = head.find_first_not_of(" \t\r\n"); text != head.npos && head[text] == '<')
        return "a web page";
    if (head.empty())
        return "empty";
    return "something else";
}

// A user's package names any address; what it leads to must be an archive the build can unpack.
std::optional<std::string> userArchiveRefusal(const PackageInstall& package, const fs::path& file) {
    if (!package.isUserDefined)
        return std::nullopt;
    const auto what = notLHAArchive(file);
    if (!what)
        return std::nullopt;
    const auto* direct = package.source.direct();
    return "The custom package \u201c" + package.name + "\u201d is not an LHA archive: the file from " +
           (direct ? direct->url : file.filename().string()) + " is " + *what +
           ". Custom packages must be LHA archives (.lha or .lzh); correct its address in Settings "
           "\u2192 Packages \u2192 Custom Packages.";
}

struct Child {
    const PackageInstall& package;
    const fs::path& cache;
    const fs::path& staging;
    bool offline;
    bool cacheEnabled;
    const DownloadLog& log;
    const DownloadNetwork& network;
    const FetchedByItsStep& fetchedByItsStep;

    PrepResult run() const {
        const std::string& name = package.name;
        const auto candidates = cacheCandidates(package);
        const auto digests = package.acceptedMD5Hashes();
        // The file goes: a cached copy would stand in for the address at the next build too.
        const auto refused = [&](const fs::path& file, bool cached) -> std::optional<PrepResult> {
            auto why = userArchiveRefusal(package, file);
            if (!why)
                return std::nullopt;
            std::error_code ignored;
            fs::remove(file, ignored);
            return PrepResult{name, cached, std::move(why)};
        };
        const auto fromCache = [&](const fs::path& file) -> PrepResult {
            if (auto result = refused(file, true))
                return *result;
            linkIntoStaging(file, staging);
            return {std::nullopt, true};
        };
        try {
            if (cacheEnabled)
                if (auto file = usableCachedCopy(cache, candidates, digests, log))
                    return fromCache(*file);
            if (offline) {
                if (fetchedByItsStep && fetchedByItsStep(package))
                    return failedLines(package, "offline, and it is not in the package cache", log,
                                       fetchedByItsStep);
                log("Offline mode: " + name + " is not cached " + emDash + " skipping.");
                PrepResult result;
                result.failed = name;
                result.reason =
                    BuildKit::localized("the build is offline and it is not in the package cache");
                return result;
            }
        } catch (const std::exception& e) {
            if (!meansUnavailable(e))
                throw;
            return failedLines(package, e.what(), log, fetchedByItsStep);
        }
        if (const auto* direct = package.source.direct(); direct && direct->url.empty()) {
            const auto archive =
                std::find_if(candidates.begin(), candidates.end(),
                             [](const std::string& candidate) { return !candidate.empty(); });
            return failedLines(
                package,
                BuildKit::localized("its download address is not known; put %@ into %@",
                                    {archive != candidates.end() ? *archive : name, cache.string()}),
                log, fetchedByItsStep);
        }
        std::string why;
        try {
            const DownloadLog prefixed = [this](const std::string& line) { log("Packages: " + line); };
            const fs::path file = download(package, cacheEnabled ? cache : staging, prefixed, log, network);
            if (auto result = refused(file, false))
                return *result;
            linkIntoStaging(file, staging);
            return {std::nullopt, false};
        } catch (const std::exception& e) {
            if (!meansUnavailable(e))
                throw;
            why = e.what();
        }
        try {
            if (cacheEnabled)
                if (auto file = usableCachedCopy(cache, candidates, digests, log)) {
                    log("Packages: " + name + " unreachable (" + why + ") " + emDash + " using cached copy");
                    return fromCache(*file);
                }
        } catch (const std::exception& e) {
            if (!meansUnavailable(e))
                throw;
            why = e.what();
        }
        return failedLines(package, why, log, fetchedByItsStep);
    }
};

bool isPlainFileName(const std::string& name) {
    try {
        AminetDownloader::requireSafeFileName(name, name);
        return true;
    } catch (const AminetError&) {
        return false;
    }
}

// Why a package cannot be prepared before anything is fetched: an address that
// is not http(s), a cache name that is no plain file name, or one that an
// earlier package already uses for a different archive.
std::optional<std::string> refusal(const PackageInstall& package,
                                   std::map<std::string, const PackageInstall*>& claimed) {
    std::vector<std::string> candidates;
    try {
        // An address whose last component holds a control character makes no archive name.
        candidates = cacheCandidates(package);
        // A user's package may name any address. One that is not http(s) is refused before the
        // cache is looked at: a cached archive of the same file name came from somewhere else.
        // One whose address this version does not know (an empty one) can still come from the cache.
        if (const auto* direct = package.source.direct(); direct && !direct->url.empty())
            AminetDownloader::requireHTTPURL(direct->url);
        for (const auto& name : candidates)
            if (!name.empty())
                AminetDownloader::requireSafeFileName(name, name);
    } catch (const std::exception& e) {
        return e.what();
    }
    for (const auto& name : candidates) {
        auto it = claimed.find(name);
        if (it == claimed.end())
            continue;
        const auto digests = package.acceptedMD5Hashes();
        if (digests.empty() || digests != it->second->acceptedMD5Hashes())
            return "its archive " + name + " is also the archive of " + it->second->name +
                   ", and the two list different checksums";
    }
    for (const auto& name : candidates)
        if (!name.empty())
            claimed.emplace(name, &package);
    return std::nullopt;
}

// Results in the order the children finish.
class ResultQueue {
public:
    void push(PrepResult result) {
        {
            std::lock_guard lock(mutex_);
            results_.push_back(std::move(result));
        }
        ready_.notify_one();
    }
    PrepResult pop() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return !results_.empty(); });
        PrepResult r = std::move(results_.front());
        results_.pop_front();
        return r;
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<PrepResult> results_;
};

} // namespace

fs::path makeStagingFolder(const fs::path& temporary) {
    const fs::path staging = temporary / ("Orvane-Packages-" + BuildKit::Uuid::random().text());
    fs::create_directories(staging);
    return staging;
}

Environment Environment::standard() {
    std::error_code ec;
    fs::path temporary = fs::temp_directory_path(ec);
    return Environment{DownloadNetwork::standard(), ec ? fs::path("/tmp") : temporary};
}

std::vector<std::string> cacheCandidates(const PackageInstall& package) {
    if (const auto* aminet = package.source.aminet()) {
        std::vector<std::string> names{AminetDownloader::lastPathComponent(aminet->path)};
        if (aminet->primaryURL)
            names.push_back(AminetDownloader::lastPathComponent(*aminet->primaryURL));
        return names;
    }
    if (const auto* direct = package.source.direct()) {
        std::vector<std::string> names;
        if (auto name = package.archiveBasename())
            names.push_back(*name);
        names.push_back(PackageInstall::archiveBasename(std::string_view(direct->url)));
        return names;
    }
    return {};
}

std::vector<fs::path> cachedArchives(const std::vector<PackageInstall>& packages, bool cacheEnabled) {
    std::vector<fs::path> archives;
    if (!cacheEnabled)
        return archives;
    fs::path cache;
    try {
        cache = BuildKit::PackageCache::directory();
    } catch (const std::exception&) {
        return archives;
    }
    std::map<std::string, const PackageInstall*> claimed;
    for (const auto& package : packages) {
        if (isScriptManaged(package) || refusal(package, claimed))
            continue;
        const auto file =
            usableCachedCopy(cache, cacheCandidates(package), package.acceptedMD5Hashes(), nullptr);
        if (file && !userArchiveRefusal(package, *file))
            archives.push_back(*file);
    }
    return archives;
}

PreparedPackages preparePackages(const std::vector<PackageInstall>& packages, bool offline, bool cacheEnabled,
                                 const DownloadLog& log, const FetchedByItsStep& fetchedByItsStep,
                                 const Environment& environment) {
    std::vector<const PackageInstall*> kept;
    for (const auto& p : packages)
        if (!isScriptManaged(p))
            kept.push_back(&p);
    if (kept.empty())
        return {};
    // The build's watch when it has one: a fault met here is its fault too.
    DiskKit::DiskFaultWatch diskFaults;
    const fs::path cache = BuildKit::PackageCache::directory();
    const fs::path staging = makeStagingFolder(environment.temporaryFolder);

    ResultQueue results;
    std::map<std::string, const PackageInstall*> claimed;
    std::vector<const PackageInstall*> toFetch;
    for (const auto* p : kept) {
        if (auto why = refusal(*p, claimed)) {
            PrepResult result = failedLines(*p, *why, log, fetchedByItsStep);
            result.package = p;
            results.push(std::move(result));
        } else
            toFetch.push_back(p);
    }

    std::vector<PreparedPackages::LeftOut> leftOut;
    DownloadSemaphore semaphore(downloadSlots);
    {
        std::vector<std::jthread> children;
        children.reserve(toFetch.size());
        for (const auto* p : toFetch)
            children.emplace_back(DiskKit::DiskFaultWatch::carried([&, p] {
                PrepResult result;
                {
                    DownloadSlot slot(semaphore);
                    try {
                        result = Child{*p,
                                       cache,
                                       staging,
                                       offline,
                                       cacheEnabled,
                                       log,
                                       environment.network,
                                       fetchedByItsStep}
                                     .run();
                    } catch (...) {
                        result.fault = std::current_exception();
                    }
                }
                result.package = p;
                results.push(std::move(result));
            }));

        const size_t total = kept.size();
        const size_t step = total < 10 ? 1 : total / 10;
        std::vector<std::string> failed;
        std::string stopsBuild;
        std::exception_ptr fault;
        size_t fromCache = 0;
        bool leftToSteps = false;
        for (size_t done = 1; done <= total; ++done) {
            PrepResult r = results.pop();
            if (r.fault)
                fault = fault ? fault : r.fault;
            else if (r.stopsBuild)
                stopsBuild += (stopsBuild.empty() ? "" : " ") + *r.stopsBuild;
            else if (r.failed) {
                failed.push_back(*r.failed);
                leftOut.push_back({*r.failed, r.reason});
            }
            fromCache += r.cached ? 1 : 0;
            leftToSteps = leftToSteps || r.leftToItsStep;
            if (done == total || done % step == 0)
                log("Preparing packages (" + std::to_string(done) + "/" + std::to_string(total) +
                    " complete)...");
        }
        // A disk that failed, also where the code around it caught the error and went on, fails the
        // preparation with the disk's own error (which names the file) rather than a package
        // told as unavailable; nothing of it is staged.
        if (const auto recorded = diskFaults.take(); recorded && !isDiskFault(fault))
            fault = recorded;
        if (fault) {
            children.clear();
            std::error_code ignored;
            fs::remove_all(staging, ignored);
            std::rethrow_exception(fault);
        }
        if (!failed.empty()) {
            std::string names;
            for (const auto& n : failed)
                names += (names.empty() ? "" : ", ") + n;
            log("\u26a0\ufe0f Packages: " + std::to_string(failed.size()) +
                " package(s) unavailable: " + names);
        } else if (stopsBuild.empty()) {
            log(std::string(leftToSteps ? "Packages: all other selected packages ready"
                                        : "Packages: all selected packages ready") +
                (fromCache > 0 ? " (" + std::to_string(fromCache) + " from cache)" : std::string()));
        }
        if (!stopsBuild.empty()) {
            children.clear();
            std::error_code ignored;
            fs::remove_all(staging, ignored);
            throw std::runtime_error(stopsBuild);
        }
    }
    return {staging, std::move(leftOut)};
}

std::pair<int, int> redownloadCachedPackages(const std::vector<PackageInstall>& packages,
                                             const DownloadLog& log, const MainThreadPoster& post,
                                             const Environment& environment) {
    fs::path cache;
    try {
        cache = BuildKit::PackageCache::directory();
    } catch (const std::exception&) {
        return {0, 0};
    }
    std::vector<const PackageInstall*> kept;
    for (const auto& p : packages) {
        try {
            if (!isScriptManaged(p) && BuildKit::PackageCache::cachedFile(cache, cacheCandidates(p)))
                kept.push_back(&p);
        } catch (const std::invalid_argument&) {
            // No archive name can be made of its address, so nothing of it is in the cache.
        }
    }
    if (kept.empty())
        return {0, 0};

    const auto postLine = [&](std::string line) { post([log, line = std::move(line)] { log(line); }); };
    const DownloadLog discard = [](const std::string&) {};
    std::atomic<int> succeeded = 0, failed = 0;
    DownloadSemaphore semaphore(downloadSlots);
    {
        std::vector<std::jthread> children;
        for (const auto* p : kept)
            children.emplace_back([&, p] {
                DownloadSlot slot(semaphore);
                postLine("Re-downloading " + p->name + "\u2026");
                // The fresh copy is fetched beside the cache and replaces the old one
                // only once it has arrived and passed its checks: a failed download
                // keeps offline builds working.
                const fs::path scratch = cache / (".redownload-" + BuildKit::Uuid::random().text());
                try {
                    fs::create_directories(scratch);
                    const fs::path file = download(*p, scratch, discard, discard, environment.network);
                    const std::string name = file.filename().string();
                    fs::rename(file, cache / name);
                    for (const auto& other : cacheCandidates(*p))
                        if (other != name && isPlainFileName(other)) {
                            std::error_code ignored;
                            fs::remove(cache / other, ignored);
                        }
                    ++succeeded;
                } catch (const std::exception& e) {
                    postLine("\u26a0\ufe0f Failed to re-download " + p->name + ": " + e.what());
                    ++failed;
                }
                std::error_code ignored;
                fs::remove_all(scratch, ignored);
            });
    }
    return {succeeded.load(), failed.load()};
}

} // namespace PackageDownloadOrchestrator

} // namespace OrvaneCore
