#pragma once

#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Orvane/core/downloads/AminetDownloader.hpp"
#include "buildkit/packages/PackageInstallCatalog.hpp"

namespace OrvaneCore {

// Runs a piece of work on the main thread later, in the order posted.
using MainThreadPoster = std::function<void(std::function<void()>)>;

// Posts through the Qt event loop of the application object.
MainThreadPoster applicationMainThreadPoster();

// Fetches the archives of a build's packages, at most four at a time, keeping
// the package cache.
namespace PackageDownloadOrchestrator {

struct PrepResult {
    // The package's display name when it was not prepared.
    std::optional<std::string> failed;
    // Taken from the package cache rather than downloaded now.
    bool cached = false;
    // Why the build cannot go on without it: a user's package whose file is no LHA archive.
    std::optional<std::string> stopsBuild = std::nullopt;
    // The package it is of.
    const BuildKit::PackageInstall* package = nullptr;
    // Why it was not prepared.
    std::string reason = {};
    // Not prepared, and not failed either: a step of the build obtains it on its own.
    bool leftToItsStep = false;
    // What ended its preparation that is no package being unavailable (this computer's disk
    // failing): the preparation, and so the build, fails with it.
    std::exception_ptr fault = nullptr;
};

// Whether a step of the build obtains the package on its own when it is not prepared here; asked
// from the download workers, several at a time.
using FetchedByItsStep = std::function<bool(const BuildKit::PackageInstall&)>;

// What a preparation left: the folder the build takes its archives from, and the packages it goes
// on without.
struct PreparedPackages {
    std::optional<std::filesystem::path> staging;
    struct LeftOut {
        // As the user chose it.
        std::string name;
        std::string reason;
        bool operator==(const LeftOut&) const = default;
    };
    // Each package not prepared, and why.
    std::vector<LeftOut> leftOut;
};

// What tests replace: the network and the folder in which staging folders are
// made.
struct Environment {
    DownloadNetwork network;
    std::filesystem::path temporaryFolder;

    // The real network and the system's temporary folder.
    static Environment standard();
};

// Gathers the archives of every package that has one in a new folder
// "Orvane-Packages-<UUID>" of the temporary folder (the archive itself, or a
// link into the package cache) and answers it; nothing when no package has an
// archive. Packages that cannot be prepared are logged and left out, and named
// in `leftOut`: the build goes on without them. One that `fetchedByItsStep` answers true for is
// neither: a line says that its step obtains it. A user's package whose file is not an LHA archive
// stops the build instead: throws, naming the package, with nothing staged and
// that file gone from the cache. Progress and summary lines come from the
// calling thread, the downloads' own lines from the workers. Throws when the
// cache or staging folder cannot be made. Runs in the calling thread's disk fault watch
// (DiskKit::DiskFaultWatch; its own when there is none), its workers too: a disk that fails while
// a package is downloaded, read or linked into the staging folder is no package that is
// unavailable, and throws that disk's error, naming the file, with nothing staged.
PreparedPackages preparePackages(const std::vector<BuildKit::PackageInstall>& packages, bool offline,
                                 bool cacheEnabled, const DownloadLog& log,
                                 const FetchedByItsStep& fetchedByItsStep = {},
                                 const Environment& environment = Environment::standard());

// The archives preparePackages would take from the package cache for these packages without
// downloading anything, chosen as it chooses them and leaving the cache as it is: for the room
// check before a build (what is still to be downloaded is not known before then).
std::vector<std::filesystem::path> cachedArchives(const std::vector<BuildKit::PackageInstall>& packages,
                                                  bool cacheEnabled);

// Downloads again every package that has a copy in the package cache. A copy is
// replaced only by a successful download. Lines reach `log` through `post`.
// Answers (re-downloaded, failed).
std::pair<int, int> redownloadCachedPackages(const std::vector<BuildKit::PackageInstall>& packages,
                                             const DownloadLog& log,
                                             const MainThreadPoster& post = applicationMainThreadPoster(),
                                             const Environment& environment = Environment::standard());

// A new, empty folder "Orvane-Packages-<UUID>" in `temporaryFolder`.
std::filesystem::path makeStagingFolder(const std::filesystem::path& temporaryFolder);

// The names under which a package's archive may lie in the cache, in lookup
// order.
std::vector<std::string> cacheCandidates(const BuildKit::PackageInstall& package);

} // namespace PackageDownloadOrchestrator

} // namespace OrvaneCore
