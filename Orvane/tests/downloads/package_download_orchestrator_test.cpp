/*
 * Tests the preparation of a build's packages against a loopback server, with the application data
 * folder redirected to a temporary one. Small builders make package descriptions, the fixture
 * supplies the server, cache, log and environment, and most tests call preparePackages or
 * redownloadCachedPackages and then look at log lines, request counts and folders. Preparation
 * gathers archives in a staging folder: links into the package cache when that is enabled, the
 * files themselves when it is not. Downloads overlap, so the tests search, split or sort log lines
 * where their order is not fixed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "Orvane/core/downloads/PackageDownloadOrchestrator.hpp"
#include "Orvane/tests/support/DownloadTestSupport.hpp"
#include "buildkit/inspect/DataFolder.hpp"
#include "testing/StandInArchives.hpp"
#include "testing/TempFiles.hpp"
#include "testing/qt/EventLoop.hpp"

using namespace OrvaneCore;
using namespace OrvaneCoreTesting;
using BuildKit::PackageInstall;
using BuildKit::PackageInstallSource;
using OrvaneTesting::LoopbackHttpServer;
using OrvaneTesting::TempDir;
namespace fs = std::filesystem;
namespace Orchestrator = OrvaneCore::PackageDownloadOrchestrator;

namespace {

using Reply = LoopbackHttpServer::Reply;

const std::string emDash = "\u2014";
const std::string warn = "\u26a0\ufe0f";

// The first digest becomes md5Hash and the rest become alternates: {a, b, c} gives a, then {b, c}.
// An empty list must be left out, because begin() + 1 would step past its end; the package then
// has nothing to be checked against.
PackageInstall withDigests(PackageInstall p, const std::vector<std::string>& md5s) {
    if (!md5s.empty()) {
        p.md5Hash = md5s.front();
        p.alternateMD5Hashes.assign(md5s.begin() + 1, md5s.end());
    }
    return p;
}

PackageInstall direct(const std::string& name, const std::string& url,
                      std::optional<std::string> archiveName = {},
                      const std::vector<std::string>& md5s = {}) {
    PackageInstall p;
    p.id = name;
    p.name = name;
    p.source.value = PackageInstallSource::Direct{url, std::move(archiveName)};
    return withDigests(p, md5s);
}

// The archive is named after the last part of path, so util/b.lha is looked for as b.lha. Mirrors
// come from the network object, not from the package.
PackageInstall aminet(const std::string& name, const std::string& path,
                      const std::vector<std::string>& md5s = {}, std::optional<std::string> primary = {}) {
    PackageInstall p;
    p.id = name;
    p.name = name;
    p.source.value = PackageInstallSource::Aminet{path, std::move(primary), std::nullopt};
    return withDigests(p, md5s);
}

// Leaves source.value at its default, and the tests expect such a package to be passed over: it
// counts in no total and causes no download.
PackageInstall scriptManaged(const std::string& name) {
    PackageInstall p;
    p.id = name;
    p.name = name;
    return p;
}

// A loopback server, a data folder (and with it the package cache) and a
// temporary folder of the test's own.
class PackageDownloadOrchestratorTest : public ::testing::Test {
protected:
    // Declaration order matters: members are built from top to bottom, and loopback needs server,
    // while environment needs loopback and temporary.
    LoopbackHttpServer server;
    LoopbackNetwork loopback{server};
    TempDir data;
    TempDir temporary;
    Orchestrator::Environment environment{loopback.network, temporary.path()};
    RecordedLog log;

    PackageDownloadOrchestratorTest() { BuildKit::overrideApplicationSupportDirectory(data.path()); }
    // The body runs before the members are destroyed, so the override is lifted while the data
    // folder still exists, and later tests do not inherit it.
    ~PackageDownloadOrchestratorTest() override {
        BuildKit::overrideApplicationSupportDirectory(std::nullopt);
    }

    fs::path cache() const { return data / "Orvane" / "PackageCache"; }

    // Returns only the staging folder, and passes no rule for packages that a build step fetches
    // itself. The log is shared by all calls in one test, so lines add up.
    std::optional<fs::path> prepare(const std::vector<PackageInstall>& packages, bool offline,
                                    bool cacheEnabled) {
        return Orchestrator::preparePackages(packages, offline, cacheEnabled, log.sink(), {}, environment)
            .staging;
    }
};

TEST_F(PackageDownloadOrchestratorTest, TwentyFivePackagesReportProgressAndOverlapFourAtATime) {
    std::vector<PackageInstall> packages;
    for (int i = 0; i < 25; ++i) {
        const std::string path = "/p/" + std::to_string(i) + ".lha";
        server.addReplies(path, {Reply(200, payloadBytes(100 + i, char(i)), {}, std::nullopt, 4)});
        packages.push_back(direct("Package " + std::to_string(i), server.url(path)));
    }
    // Not part of the total: the lines below count to 25, not 26.
    packages.push_back(scriptManaged("Scripted"));
    const auto staging = prepare(packages, false, false);
    ASSERT_TRUE(staging);
    EXPECT_EQ(staging->parent_path(), temporary.path());
    EXPECT_EQ(staging->filename().string().rfind("Orvane-Packages-", 0), 0u);

    std::vector<std::string> progress;
    for (const auto& line : log.lines())
        if (line.rfind("Preparing packages (", 0) == 0)
            progress.push_back(line);
    std::vector<std::string> expected;
    // With 25 packages a line is due after every second one and after the last, 13 in all; with
    // two packages, as in the cache test, each one gets a line.
    for (int done : {2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 25})
        expected.push_back("Preparing packages (" + std::to_string(done) + "/25 complete)...");
    EXPECT_EQ(progress, expected);
    EXPECT_EQ(log.lines().back(), "Packages: all selected packages ready");
    EXPECT_EQ(server.maxConcurrentRequests(), 4);
    // Without the cache the archives land in the staging folder itself.
    for (int i = 0; i < 25; ++i)
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(*staging / (std::to_string(i) + ".lha"))));
    // With the cache disabled, nothing may be written to it either.
    EXPECT_FALSE(fs::exists(cache() / "0.lha"));
}

// Both an empty list and one with nothing to download give no staging folder, rather than an empty
// one. Callers must therefore check the optional before use.
TEST_F(PackageDownloadOrchestratorTest, NothingToFetchMakesNothing) {
    EXPECT_EQ(prepare({}, false, true), std::nullopt);
    EXPECT_EQ(prepare({scriptManaged("A"), scriptManaged("B")}, false, true), std::nullopt);
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(folderEntries(temporary.path()), std::vector<std::string>{});
}

TEST_F(PackageDownloadOrchestratorTest, TheCacheIsUsedOnlyWhileItsCopiesAreSound) {
    const std::string good = payloadBytes(2000, 'a');
    const std::string fresh = payloadBytes(2000, 'b');
    fs::create_directories(cache());
    OrvaneTesting::writeText(cache() / "a.lha", good);
    // This content cannot match B's digest, so the entry counts as unusable: B is fetched once and
    // the copy replaced, while A is verified and causes no request.
    OrvaneTesting::writeText(cache() / "b.lha", "corrupted");
    server.addFile("/a.lha", good);
    server.addFile("/b.lha", fresh);
    const auto staging = prepare({direct("A", server.url("/a.lha"), {}, {md5Of(good)}),
                                  direct("B", server.url("/b.lha"), {}, {md5Of(fresh)})},
                                 false, true);
    ASSERT_TRUE(staging);
    EXPECT_EQ(server.requestCount("/a.lha"), 0);
    EXPECT_EQ(server.requestCount("/b.lha"), 1);
    for (const auto& name : {"a.lha", "b.lha"}) {
        // With the cache enabled, staging holds links to the cached files, so a staged package
        // breaks if its cache entry is removed before the build has used it.
        EXPECT_TRUE(fs::is_symlink(*staging / name)) << name;
        EXPECT_EQ(fs::read_symlink(*staging / name), cache() / name);
    }
    EXPECT_EQ(readText(cache() / "b.lha"), fresh);
    // The children log as they go; progress and summary come from the caller, after them.
    std::vector<std::string> own, progress;
    for (const auto& line : log.lines())
        (line.rfind("Preparing packages", 0) == 0 ? progress : own).push_back(line);
    // A is verified without a line of its own and shows only in the count of 1 from cache. B's
    // 2000 bytes round down to 1 KB.
    EXPECT_EQ(own, (std::vector<std::string>{"Packages: Cached b.lha hash mismatch, re-downloading",
                                             "Packages: fetching B from " + server.url("/b.lha"),
                                             "Packages: Downloading b.lha...",
                                             "Packages: Downloaded b.lha (1 KB) " + emDash + " hash verified",
                                             "Packages: all selected packages ready (1 from cache)"}));
    EXPECT_EQ(progress, (std::vector<std::string>{"Preparing packages (1/2 complete)...",
                                                  "Preparing packages (2/2 complete)..."}));
}

TEST_F(PackageDownloadOrchestratorTest, OfflineUsesOnlyTheCache) {
    fs::create_directories(cache());
    OrvaneTesting::writeText(cache() / "a.lha", "archive");
    const auto staging = prepare({direct("A", server.url("/a.lha")), aminet("B", "util/b.lha")}, true, true);
    ASSERT_TRUE(staging);
    EXPECT_TRUE(fs::is_symlink(*staging / "a.lha"));
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Offline mode: B is not cached " + emDash + " skipping."),
              lines.end());
    // B counts as unavailable but does not make the call fail: staging exists and holds what the
    // cache could supply.
    EXPECT_EQ(lines[3], warn + " Packages: 1 package(s) unavailable: B");
    EXPECT_EQ(server.requestCount("/a.lha"), 0);
}

TEST_F(PackageDownloadOrchestratorTest, FailuresClashesAndBadNamesAreReportedAndSkipped) {
    const std::string same = payloadBytes(1500, 's');
    server.addFile("/one/same.lha", same);
    server.addFile("/two/same.lha", payloadBytes(1500, 't'));
    // First and Twin share a name and a digest, so one archive serves both. Other has the same
    // name but lists no digest, which counts as a difference, and the package listed first keeps
    // the name. Climber's .. is no usable file name.
    const auto staging =
        prepare({direct("First", server.url("/one/same.lha"), {}, {md5Of(same)}),
                 direct("Twin", server.url("/one/same.lha?mirror=2"), "same.lha", {md5Of(same)}),
                 direct("Other", server.url("/two/same.lha")), direct("Climber", server.url("/x"), "..")},
                false, true);
    ASSERT_TRUE(staging);
    const auto lines = log.lines();
    const auto has = [&](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    EXPECT_TRUE(has(warn + " Packages: failed to prepare Other: its archive "
                           "same.lha is also the archive of First, "
                           "and the two list different checksums"));
    EXPECT_TRUE(has(warn + " Packages: build will continue without Other."));
    EXPECT_TRUE(has(warn + " Packages: failed to prepare Climber: Invalid Aminet URL: .."));
    EXPECT_TRUE(has(warn + " Packages: build will continue without Climber."));
    EXPECT_EQ(lines.back(), warn + " Packages: 2 package(s) unavailable: Other, Climber");
    // The clash is settled from the descriptions alone, before anything of Other is requested.
    EXPECT_EQ(server.requestCount("/two/same.lha"), 0);
    EXPECT_EQ(readText(*staging / "same.lha"), same);
    EXPECT_EQ(folderEntries(*staging), std::vector<std::string>{"same.lha"});
}

// A user's package may name any address; only http(s) is ever fetched, and a cached archive that
// merely shares the file name must not stand in for one that is refused, online or offline.
TEST_F(PackageDownloadOrchestratorTest, UserPackagesWithAddressesThatAreNotHttpAreRefusedBeforeTheCache) {
    const std::string secret = payloadBytes(700, 'k');
    const fs::path hostFile = temporary / "secret.lha";
    OrvaneTesting::writeText(hostFile, secret);
    fs::create_directories(cache());
    OrvaneTesting::writeText(cache() / "secret.lha", secret);
    server.addFile("/ok.lha", payloadBytes(800, 'o'));
    // All five end in secret.lha, the name already present in the cache. An orchestrator that
    // looked there first would stage that copy for a refused address.
    const std::vector<std::string> addresses{"file://" + hostFile.string(), "ftp://127.0.0.1/secret.lha",
                                             "gopher://127.0.0.1/secret.lha", hostFile.string(),
                                             "secret.lha"};
    for (const bool offline : {false, true}) {
        SCOPED_TRACE(offline ? "offline" : "online");
        std::vector<PackageInstall> packages;
        for (size_t i = 0; i < addresses.size(); ++i)
            packages.push_back(
                BuildKit::CustomPackageDefinition::make("Mine " + std::to_string(i), addresses[i])
                    .asPackageInstall());
        // A valid package beside the refused ones shows that a refusal skips one package and does
        // not end the build.
        packages.push_back(direct("Good", server.url("/ok.lha")));
        // Online first: the good package is in the cache when the offline round runs.
        RecordedLog round;
        const auto staging =
            Orchestrator::preparePackages(packages, offline, true, round.sink(), {}, environment).staging;
        ASSERT_TRUE(staging);
        const auto lines = round.lines();
        for (size_t i = 0; i < addresses.size(); ++i)
            EXPECT_NE(std::find(lines.begin(), lines.end(),
                                warn + " Packages: failed to prepare Mine " + std::to_string(i) +
                                    ": Invalid Aminet URL: " + addresses[i]),
                      lines.end())
                << addresses[i];
        EXPECT_EQ(folderEntries(*staging), std::vector<std::string>{"ok.lha"});
    }
    // One request covers both rounds: online fetches it, offline uses the cached copy.
    EXPECT_EQ(server.requestCount("/ok.lha"), 1);
    EXPECT_EQ(readText(cache() / "secret.lha"), secret);
}

// A user's package is unpacked as an LHA archive: a file that is anything else stops the build with
// the package's name, what the file is and where its address is set, stages nothing and leaves no
// copy in the cache to stand in for the address next time. Catalog packages are not judged here.
TEST_F(PackageDownloadOrchestratorTest, AUserPackageThatIsNoLHAArchiveStopsTheBuild) {
    const auto lha = OrvaneTesting::lhaArchive({{"Tool/ReadMe", OrvaneTesting::bytesOfText("hello\n")}});
    server.addFile("/good.lha", std::string(lha.begin(), lha.end()));
    // The ZIP is written into the folder that also receives staging folders, so the check below
    // goes by the name prefix and not by an empty folder.
    OrvaneTesting::writeZip(temporary / "tool.zip", {{"Tool/ReadMe", OrvaneTesting::bytesOfText("hello\n")}});
    server.addFile("/tool.zip", readText(temporary / "tool.zip"));
    // The name ends in .lha, so only a look at the content can tell that this is a web page.
    server.addFile("/page.lha", "<!DOCTYPE html>\n<html>Download page</html>");
    server.addFile("/catalog.lha", payloadBytes(900, 'c'));
    struct Case {
        std::string path;
        std::string what;
    };
    for (const auto& c : std::vector<Case>{{"/tool.zip", "a ZIP archive"}, {"/page.lha", "a web page"}}) {
        SCOPED_TRACE(c.path);
        const auto user = [&](const std::string& name, const std::string& path) {
            return BuildKit::CustomPackageDefinition::make(name, server.url(path)).asPackageInstall();
        };
        std::string failure;
        try {
            prepare({user("Good Tool", "/good.lha"), user("Bad Tool", c.path),
                     direct("Catalog", server.url("/catalog.lha"))},
                    false, true);
        } catch (const std::runtime_error& e) {
            failure = e.what();
        }
        EXPECT_EQ(failure, "The custom package \u201cBad Tool\u201d is not an LHA archive: the file from " +
                               server.url(c.path) + " is " + c.what +
                               ". Custom packages must be LHA archives (.lha or .lzh); correct its address "
                               "in Settings \u2192 Packages \u2192 Custom Packages.");
        for (const auto& entry : fs::directory_iterator(temporary.path()))
            EXPECT_NE(entry.path().filename().string().rfind("Orvane-Packages-", 0), 0u) << entry.path();
        const auto cached = folderEntries(cache());
        EXPECT_EQ(std::count(cached.begin(), cached.end(), fs::path(c.path).filename().string()), 0);
        // The sound archive stays cached although the build stopped, so the second round and the
        // final call can use it.
        EXPECT_EQ(std::count(cached.begin(), cached.end(), "good.lha"), 1);
    }
    // Catalog packages with any bytes, and a user's real LHA archive, are staged as before.
    const auto staging = prepare(
        {BuildKit::CustomPackageDefinition::make("Good Tool", server.url("/good.lha")).asPackageInstall(),
         direct("Catalog", server.url("/catalog.lha"))},
        false, true);
    ASSERT_TRUE(staging);
    EXPECT_EQ(folderEntries(*staging), (std::vector<std::string>{"catalog.lha", "good.lha"}));
}

// A catalogued package whose address this version does not know (an empty one): its archive comes
// from the package cache, and without a copy there the reason says where to put one, offline or not.
TEST_F(PackageDownloadOrchestratorTest, APackageWithoutAnAddressIsTakenFromTheCacheOrSaysWhereToPutIt) {
    // The archive name has to be given, since an empty address yields none. It is also the name
    // under which the cache is searched.
    const PackageInstall unknown = direct("WHDLoad", "", "WHDLoad_usr.lha");
    for (const bool offline : {false, true}) {
        SCOPED_TRACE(offline ? "offline" : "online");
        const auto prepared =
            Orchestrator::preparePackages({unknown}, offline, true, log.sink(), {}, environment);
        ASSERT_EQ(prepared.leftOut.size(), 1u);
        EXPECT_EQ(prepared.leftOut[0].reason,
                  offline
                      ? "the build is offline and it is not in the package cache"
                      : "it could not be had: its download address is not known; put WHDLoad_usr.lha into " +
                            cache().string());
    }
    fs::create_directories(cache());
    OrvaneTesting::writeText(cache() / "WHDLoad_usr.lha", payloadBytes(64, 'w'));
    const auto prepared = Orchestrator::preparePackages({unknown}, false, true, log.sink(), {}, environment);
    EXPECT_TRUE(prepared.leftOut.empty());
    ASSERT_TRUE(prepared.staging);
    EXPECT_EQ(folderEntries(*prepared.staging), (std::vector<std::string>{"WHDLoad_usr.lha"}));
}

TEST_F(PackageDownloadOrchestratorTest, ADownloadThatFailsNamesTheReason) {
    server.addReplies("/gone.lha", {Reply(404, "<html>gone</html>")});
    auto prepared = Orchestrator::preparePackages(
        {direct("Gone", server.url("/gone.lha")), aminet("Nowhere", "util/nowhere.lha")}, false, false,
        log.sink(), {}, environment);
    // The order of leftOut is not relied upon, so sorting by name makes the indices below certain.
    std::sort(prepared.leftOut.begin(), prepared.leftOut.end(),
              [](const auto& a, const auto& b) { return a.name < b.name; });
    ASSERT_EQ(prepared.leftOut.size(), 2u);
    EXPECT_EQ(prepared.leftOut[0].name, "Gone");
    // The reason is the downloader's text behind a fixed lead-in; the log line below carries the
    // same text without it.
    EXPECT_EQ(prepared.leftOut[0].reason,
              "it could not be had: HTTP error (404 or similar) " + emDash + " " + server.url("/gone.lha"));
    EXPECT_EQ(prepared.leftOut[1].name, "Nowhere");
    const auto lines = log.lines();
    const auto has = [&](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    EXPECT_TRUE(has(warn + " Packages: failed to prepare Gone: HTTP error (404 or similar) " + emDash + " " +
                    server.url("/gone.lha")));
    EXPECT_TRUE(has("Packages: fetching Nowhere from util/nowhere.lha"));
    // No mirror has this path, so all four are tried, and the index 3 belongs to attempt 4 of 4.
    // The error reported is that of the last mirror.
    EXPECT_TRUE(
        has("Packages: Downloading nowhere.lha from " + loopback.network.mirrors[3] + " (attempt 4/4)..."));
    EXPECT_TRUE(has(warn + " Packages: failed to prepare Nowhere: HTTP error (404 or similar) " + emDash +
                    " " + loopback.network.mirrors[3] + "/util/nowhere.lha"));
}

// A package a step of the build obtains on its own (Picasso96's archive, when its step runs) is never
// one the build "will continue without": whether its download fails or the build is offline without
// a cached copy, it is neither left out nor counted as unavailable, and a line says where it comes
// from. Another package that fails beside it still gets both lines.
TEST_F(PackageDownloadOrchestratorTest, APackageItsOwnStepObtainsIsNotLeftOut) {
    server.addReplies("/Picasso96.lha", {Reply(404, "<html>gone</html>")});
    server.addReplies("/gone.lha", {Reply(404, "<html>gone</html>")});
    const PackageInstall p96 = direct("Picasso96", server.url("/Picasso96.lha"));
    // The predicate changes how a failure is reported, not whether a download is tried: online the
    // archive is still requested, and fails here with a 404.
    const Orchestrator::FetchedByItsStep itsStep = [](const PackageInstall& p) {
        return p.name == "Picasso96";
    };
    for (const bool offline : {false, true}) {
        SCOPED_TRACE(offline ? "offline" : "online");
        RecordedLog round;
        const auto prepared =
            Orchestrator::preparePackages({p96, direct("Gone", server.url("/gone.lha"))}, offline, true,
                                          round.sink(), itsStep, environment);
        EXPECT_EQ(prepared.leftOut.size(), 1u);
        for (const auto& left : prepared.leftOut)
            EXPECT_EQ(left.name, "Gone");
        const auto lines = round.lines();
        const auto has = [&](const std::string& line) {
            return std::find(lines.begin(), lines.end(), line) != lines.end();
        };
        EXPECT_FALSE(has(warn + " Packages: build will continue without Picasso96."));
        // Only online does Gone get this line. Offline it is skipped without it, and the summary
        // names Gone in both modes.
        EXPECT_EQ(has(warn + " Packages: build will continue without Gone."), !offline);
        EXPECT_TRUE(has(warn + " Packages: 1 package(s) unavailable: Gone"));
        const std::string why =
            offline ? "offline, and it is not in the package cache"
                    : "HTTP error (404 or similar) " + emDash + " " + server.url("/Picasso96.lha");
        EXPECT_TRUE(has("Packages: Picasso96 not prepared (" + why + ") " + emDash +
                        " its own build step obtains it"));
    }
    // Alone, it leaves every other package ready, which the summary says without claiming it.
    RecordedLog alone;
    const auto prepared =
        Orchestrator::preparePackages({p96}, false, true, alone.sink(), itsStep, environment);
    // leftOut is empty although nothing was prepared, so an empty leftOut is no proof that each
    // package is staged; the word "other" in the summary marks the difference.
    EXPECT_TRUE(prepared.leftOut.empty());
    EXPECT_EQ(alone.lines().back(), "Packages: all other selected packages ready");
}

TEST_F(PackageDownloadOrchestratorTest, RedownloadReplacesOnlyWhatArrived) {
    const std::string oldA = payloadBytes(1000, 'o'), newA = payloadBytes(1000, 'n');
    fs::create_directories(cache());
    OrvaneTesting::writeText(cache() / "a.lha", oldA);
    OrvaneTesting::writeText(cache() / "b.lha", "old b");
    server.addFile("/a.lha", newA);
    server.addReplies("/b.lha", {Reply(500, "<html>down</html>")});
    std::vector<std::function<void()>> posted;
    std::mutex m;
    // Collects the work instead of running it. The lock is needed because worker threads may call
    // this at the same time.
    const MainThreadPoster poster = [&](std::function<void()> work) {
        std::lock_guard lock(m);
        posted.push_back(std::move(work));
    };
    const auto main = std::this_thread::get_id();
    std::vector<std::string> lines;
    const DownloadLog onMain = [&](const std::string& line) {
        EXPECT_EQ(std::this_thread::get_id(), main);
        lines.push_back(line);
    };
    const auto counts = Orchestrator::redownloadCachedPackages(
        {direct("A", server.url("/a.lha"), {}, {md5Of(newA)}), direct("B", server.url("/b.lha")),
         direct("C", server.url("/c.lha")), scriptManaged("D")},
        onMain, poster, environment);
    // One replaced and one failed. C has no cached copy and D nothing to download, so neither is
    // counted: four packages give (1, 1).
    EXPECT_EQ(counts, std::make_pair(1, 1));
    EXPECT_TRUE(lines.empty()) << "lines only arrive through the poster";
    // Reads posted without the lock, which requires that the workers have finished posting when
    // the call returns.
    for (auto& work : posted)
        work();
    // A and B may run at the same time, so their lines can come in either order. After sorting the
    // warning is last, because its first UTF-8 byte is above the ASCII letter R.
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines,
              (std::vector<std::string>{"Re-downloading A\u2026", "Re-downloading B\u2026",
                                        warn + " Failed to re-download B: HTTP error (404 or similar) " +
                                            emDash + " " + server.url("/b.lha")}));
    EXPECT_EQ(readText(cache() / "a.lha"), newA);
    EXPECT_EQ(readText(cache() / "b.lha"), "old b") << "a failed re-download keeps the old copy";
    // No temporary file may remain, and C must not be added: only what was cached before is
    // renewed.
    EXPECT_EQ(folderEntries(cache()), (std::vector<std::string>{"a.lha", "b.lha"}));
    EXPECT_EQ(server.requestCount("/c.lha"), 0);
}

TEST_F(PackageDownloadOrchestratorTest, RedownloadLinesReachTheApplicationThread) {
    fs::create_directories(cache());
    OrvaneTesting::writeText(cache() / "a.lha", "old");
    server.addFile("/a.lha", "new");
    const auto main = std::this_thread::get_id();
    std::vector<std::string> lines;
    // Written by the worker and read by the main thread, hence atomic; lines needs no such care,
    // as it is touched only on the main thread.
    std::atomic<bool> finished = false;
    // Declared last, so it is joined before finished and lines, which it refers to, are destroyed.
    std::jthread worker([&] {
        Orchestrator::redownloadCachedPackages(
            {direct("A", server.url("/a.lha"))},
            [&](const std::string& line) {
                EXPECT_EQ(std::this_thread::get_id(), main);
                lines.push_back(line);
            },
            applicationMainThreadPoster(), environment);
        finished = true;
    });
    // The main thread has to process events while it waits, or the posted line would never be
    // delivered. Both conditions are needed, since the call may return before its line has
    // arrived.
    EXPECT_TRUE(OrvaneTesting::spinUntil([&] { return finished && !lines.empty(); }));
    EXPECT_EQ(lines, std::vector<std::string>{"Re-downloading A\u2026"});
}

TEST(PackageDownloadOrchestrator, CacheCandidates) {
    struct Case {
        PackageInstall package;
        std::vector<std::string> names;
    };
    // The preferred name comes first, then the one from the address. A direct package without
    // archiveName takes both from the address, so d.lha appears twice; ?x=1#top is cut off. For an
    // Aminet package the second entry appears with a primary address and is absent without one.
    const std::vector<Case> cases = {
        {aminet("A", "util/a.lha"), {"a.lha"}},
        {aminet("A", "util/a.lha", {}, "https://example.org/get/a-1.2.lha"), {"a.lha", "a-1.2.lha"}},
        {direct("D", "https://example.org/dl/d.lha?x=1#top"), {"d.lha", "d.lha"}},
        {direct("D", "https://example.org/dl/d.lha", "D-1.0.lha"), {"D-1.0.lha", "d.lha"}},
        {scriptManaged("S"), {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Orchestrator::cacheCandidates(c.package), c.names) << c.package.name;
}

} // namespace
