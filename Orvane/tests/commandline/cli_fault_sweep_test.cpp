// A whole bootable build, run as the program, with one of its host input or output calls made to
// fail as a failing disk would (the kit's fault seam, ORVANE_FAULT_AT), for calls spread over the
// build. Each run must keep the build's promise: it fails (status 1 or 2) and leaves nothing
// behind, the earlier file at the output untouched; or it ends with status 3 naming something it
// left out; or it ends with status 0 and an image that holds what the build without a fault made,
// but for parts the build adds of itself that its summary names.
//
// By default a spread sample of a few calls of each build, placed by a seed that changes from one
// commit to the next (chosenCalls), so that the suite's runs over a week between them fail every
// kind of call a whole sweep fails. ORVANE_SWEEP_SEED=S places the sample as a run that printed
// seed S did. `scripts/fault-sweep` runs the same test over many more or all calls, with
// ORVANE_SWEEP_STRIDE, ORVANE_SWEEP_EDGES, ORVANE_SWEEP_SAMPLE, ORVANE_SWEEP_SEED and
// ORVANE_SWEEP_CONFIGS; ORVANE_SWEEP_CALLS=a,b,c fails only the calls named (to trace one run);
// ORVANE_SWEEP_SHARD=k/n runs only the k-th of every n chosen calls, so n processes side by side
// share a whole sweep.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <tuple>

#include "Orvane/core/run/CustomPackageStore.hpp"
#include "Orvane/tests/support/AppCoreTestSupport.hpp"
#include "Orvane/tests/support/HeadlessOrvane.hpp"
#include "Orvane/tests/support/SmallBootableBuild.hpp"
#include "buildkit/emu68/Emu68Release.hpp"
#include "buildkit/inspect/KnownDigests.hpp"
#include "buildkit/model/BuildProfileFile.hpp"
#include "buildkit/model/MemoryTemporaryDirectory.hpp"
#include "buildkit/packages/EngineDownloadCache.hpp"
#include "buildkit/packages/PackageCache.hpp"
#include "buildkit/tests/Emu68TestSupport.hpp"
#include "buildkit/tests/StandInBuildInputs.hpp"
#include "diskkit/fat32/FAT32Volume.hpp"
#include "diskkit/open/OpenAmigaVolume.hpp"
#include "testing/MakeAdf.hpp"
#include "testing/PeerTool.hpp"
#include "testing/Picasso96StandIns.hpp"
#include "testing/StandInArchives.hpp"
#include "testing/TempFiles.hpp"
#include "testing/VolumeTree.hpp"

using namespace Orvane;
using namespace BuildKit;
using AppCoreTestSupport::IsolatedUser;
namespace fs = std::filesystem;

namespace {

uint64_t sweepSetting(const char* name, uint64_t fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::strtoull(value, nullptr, 10) : fallback;
}

struct SweepRun {
    int status = -1;
    std::string out, err;
    uint64_t calls = 0;
    std::string failedKind = "none";
};

// The files of every volume on an image, each by its bytes; what two builds must agree on.
OrvaneTesting::VolumeTree imageTree(const fs::path& image, const std::vector<std::string>& amigaPartitions,
                                    bool fatBoot) {
    OrvaneTesting::VolumeTree all;
    for (const std::string& name : amigaPartitions) {
        const auto volume = DiskKit::openAmigaVolume(image, name, std::nullopt, true);
        for (const auto& [path, content] : OrvaneTesting::volumeTree(*volume))
            all[name + ":" + path] = content;
    }
    // The one file that holds the time of the build.
    all.erase("DH0:S/orvane-staged.txt");
    if (fatBoot) {
        const auto volume = DiskKit::FAT32Volume::open(image, 0, true);
        for (const auto& [path, content] : OrvaneTesting::volumeTree(*volume))
            all["boot:" + path] = content;
    }
    return all;
}

void clearFolder(const fs::path& folder) {
    for (const auto& entry : fs::directory_iterator(folder))
        fs::remove_all(entry.path());
}

std::string hostBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// How the summary names a part the build adds of itself that it left out: the build is still
// complete (status 0) without it.
constexpr const char* kOwnPartLeftOut = "  Left out (added by the build): ";

// The closing summary's lines that tell of something missing: each part left out (chosen or the
// build's own), and each copy that lost files.
std::set<std::string> leftOutLines(const std::string& out) {
    std::set<std::string> lines;
    std::istringstream in(out);
    bool inSummary = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Summary of ", 0) == 0)
            inSummary = true;
        else if (inSummary && line.rfind("  ", 0) != 0)
            inSummary = false;
        else if (inSummary && (line.rfind("  Left out: ", 0) == 0 || line.rfind(kOwnPartLeftOut, 0) == 0 ||
                               line.find(" not copied: ") != std::string::npos))
            lines.insert(line);
    }
    return lines;
}

// The item a summary line of leftOutLines names: "Left out: NAME — why", "Left out (added by the
// build): NAME — why", or the copy "WHAT → WHERE: n of m files copied ...; k not copied: ...".
std::string leftOutItem(const std::string& line) {
    for (const std::string& opening : {std::string("  Left out: "), std::string(kOwnPartLeftOut)})
        if (line.rfind(opening, 0) == 0)
            return line.substr(opening.size(), line.find(" — ") - opening.size());
    return line.substr(2, line.find(" → ") - 2);
}

// Which item of the summary put each file of a build's image there: pairs of a path (a file, or a
// folder with everything in it and its icon) and the item's name as the summary gives it. A file
// several items write (the package list) has a pair for each. A file of no pair is the build's
// own (the system, its settings), which no item left out accounts for.
using ItemFiles = std::vector<std::pair<std::string, std::string>>;

std::set<std::string> itemsOf(const ItemFiles& items, const std::string& path) {
    std::set<std::string> found;
    for (const auto& [root, item] : items)
        if (path == root || path == root + ".info" || path.rfind(root + "/", 0) == 0)
            found.insert(item);
    return found;
}

// Why a run that ended with status 0 or 3 breaks the rule, or "" when it keeps it. Every file of
// its image that is missing, different or added against the build without a fault must belong to
// an item its summary names and the build without a fault did not: with status 3 any such item;
// with status 0 only a part the build adds of itself.
std::string finishedRunFault(int status, const OrvaneTesting::VolumeTree& whole,
                             const OrvaneTesting::VolumeTree& image,
                             const std::set<std::string>& wholeLeftOut, const std::set<std::string>& leftOut,
                             const ItemFiles& items) {
    std::set<std::string> named;
    for (const std::string& line : leftOut)
        if (!wholeLeftOut.count(line) && (status == 3 || line.rfind(kOwnPartLeftOut, 0) == 0))
            named.insert(leftOutItem(line));
    std::vector<std::pair<std::string, std::string>> differing; // path, how
    for (const auto& [path, content] : whole)
        if (!image.count(path))
            differing.push_back({path, "lacks " + path});
        else if (image.at(path) != content)
            differing.push_back({path, "lacks " + path + " as it was"});
    for (const auto& [path, content] : image)
        if (!whole.count(path))
            differing.push_back({path, "holds " + path + " besides"});
    for (const auto& [path, how] : differing) {
        const std::set<std::string> owners = itemsOf(items, path);
        if (std::any_of(owners.begin(), owners.end(),
                        [&](const std::string& item) { return named.count(item); }))
            continue;
        std::string namedText;
        for (const std::string& item : named)
            namedText += (namedText.empty() ? "" : ", ") + item;
        return "the image " + how +
               (owners.empty() ? ", which no item put there," : ", of " + *owners.begin() + ",") +
               (status == 3
                    ? " and the summary names " + (named.empty() ? "nothing more" : "only " + namedText)
                    : " with status 0" + (named.empty() ? "" : " naming only " + namedText));
    }
    return "";
}

// A user of this machine with stand-in 3.2 disks, offline, with what an earlier online build left
// in the download and package caches.
struct SweepUser {
    IsolatedUser user;
    const fs::path adfs = user.dir / "adf";
    const fs::path outFolder = user.dir / "out";
    const fs::path tmp = user.dir / "tmp";
    // The user's runtime folder, in memory where this computer has a memory file system: the
    // build puts the system's files together there, and a failed run must leave nothing there
    // either.
    const std::optional<OrvaneTesting::TempDir> memory = [] {
        if (BuildKit::memoryTemporaryDirectory())
            return std::optional<OrvaneTesting::TempDir>(std::in_place, "/dev/shm");
        return std::optional<OrvaneTesting::TempDir>();
    }();

    // What a run left in the temporary folder ("TMPDIR/NAME") and in memory ("memory/NAME").
    std::set<std::string> leftInTemporaryFolders() const {
        std::set<std::string> left;
        for (const auto& entry : fs::directory_iterator(tmp))
            left.insert("TMPDIR/" + entry.path().filename().string());
        if (memory)
            for (const auto& entry : fs::directory_iterator(memory->path()))
                left.insert("memory/" + entry.path().filename().string());
        return left;
    }

    SweepUser() {
        OrvaneTesting::writeStandInSet(adfs, StandInBuildInputs::installMedia());
        user.defaults->setBool("emu68.offlinePackageMode", true);
        OrvaneTesting::writeCachedBuildTools(EngineDownloadCache::directory());
        fs::create_directories(outFolder);
    }

    SweepRun build(const BuildConfiguration& c, const std::string& imageName, uint64_t failAt) {
        EXPECT_TRUE(user.defaults->synchronize());
        const fs::path profile = user.dir / "profile.json";
        OrvaneTesting::writeText(profile, BuildProfileFile("sweep", c, {}).encoded());
        const fs::path countFile = user.dir / "fault-count.txt";
        fs::remove(countFile);
        // Every run reads the disks as the first did, so each call keeps its number from run to
        // run and the disks' reading is swept too.
        fs::remove(user.dataFolder() / KnownDigests::recordFile().filename());
        const auto result = OrvaneTesting::runTool(
            OrvaneCoreTesting::headlessOrvane(
                {"--build-profile", profile.string(), "--output", (outFolder / imageName).string(),
                 "--adf-dir", adfs.string()},
                {"ORVANE_FAULT_AT=" + std::to_string(failAt), "ORVANE_FAULT_COUNT=" + countFile.string(),
                 "XDG_RUNTIME_DIR=" + (memory ? memory->path() : tmp).string()}),
            "orvane (build the Orvane target)", 1200);
        SweepRun run{result.exitCode, result.out, result.err};
        std::ifstream counted(countFile);
        std::string word;
        uint64_t failed = 0;
        counted >> word >> run.calls >> word >> failed >> run.failedKind;
        return run;
    }
};

// The calls of this process's share ("k/n": every n-th, from the k-th), all without a share.
std::vector<uint64_t> shardOf(const std::vector<uint64_t>& calls) {
    const char* shard = std::getenv("ORVANE_SWEEP_SHARD");
    if (!shard || !*shard)
        return calls;
    char* end = nullptr;
    const uint64_t k = std::strtoull(shard, &end, 10);
    const uint64_t n = *end == '/' ? std::strtoull(end + 1, nullptr, 10) : 0;
    EXPECT_TRUE(n > 0 && k < n) << "ORVANE_SWEEP_SHARD is k/n with k below n, not " << shard;
    if (n == 0 || k >= n)
        return {};
    std::vector<uint64_t> mine;
    for (size_t i = k; i < calls.size(); i += n)
        mine.push_back(calls[i]);
    return mine;
}

struct SweepConfiguration {
    std::string name;
    std::string imageName;
    BuildConfiguration build;
    std::vector<std::string> amigaPartitions;
    bool fatBoot = false;
    ItemFiles items;
};

// The suite's own run fails a few calls spread over each build, and a few of the build's last
// calls, where it replaces the output with the finished image and flushes the folders: outcomes
// found nowhere else (a folder that fails to flush there is only a warning), at the end of a
// numbering that moves from one run to the next. Over twenty runs with seeds one apart, these
// meet every kind of call a whole sweep of both builds fails (a replay of such a sweep's table).
constexpr uint64_t kSpreadCalls = 4;
constexpr uint64_t kFinishingCalls = 80;
constexpr uint64_t kSpreadFinishingCalls = 4;

// The seed that places the suite's own sample: ORVANE_SWEEP_SEED, else the number of commits of
// the checkout (the next commit places it anew), else the hour.
uint64_t suiteSeed() {
    if (const char* given = std::getenv("ORVANE_SWEEP_SEED"); given && *given)
        return std::strtoull(given, nullptr, 10);
    try {
        const auto counted =
            OrvaneTesting::runTool({"git", "-C", ORVANE_CORE_TEST_DIR, "rev-list", "--count", "HEAD"}, "git");
        if (counted.exitCode == 0 && !counted.out.empty() &&
            std::isdigit(static_cast<unsigned char>(counted.out[0])))
            return std::strtoull(counted.out.c_str(), nullptr, 10);
    } catch (const std::exception&) {
        // Not a checkout, or no git: the hour below.
    }
    // clock-ok: only places the sample, which the run prints; no outcome depends on it
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::hours>(now).count());
}

struct ChosenCalls {
    std::vector<uint64_t> calls;
    std::string how;
};

ChosenCalls chosenCalls(uint64_t calls) {
    std::set<uint64_t> chosen;
    if (const char* named = std::getenv("ORVANE_SWEEP_CALLS"); named && *named) {
        std::istringstream list(named);
        for (std::string n; std::getline(list, n, ',');)
            if (const uint64_t call = std::strtoull(n.c_str(), nullptr, 10); call > 0)
                chosen.insert(call);
        return {{chosen.begin(), chosen.end()}, "the calls ORVANE_SWEEP_CALLS names"};
    }
    // The numbering of the calls between the edges moves by a few from one run to the next (the
    // build reads in parallel), so which call a number fails there differs between runs.
    std::string how;
    if (std::getenv("ORVANE_SWEEP_STRIDE")) {
        const uint64_t stride = std::max<uint64_t>(1, sweepSetting("ORVANE_SWEEP_STRIDE", 1));
        for (uint64_t n = std::max<uint64_t>(1, stride / 2); n <= calls; n += stride)
            chosen.insert(n);
        how = "every " + std::to_string(stride) + "th";
    } else {
        const uint64_t seed = suiteSeed();
        // The fraction of the seed times the golden ratio: seeds one apart fall evenly over the
        // stride, so the runs of successive commits fail calls evenly spread.
        const double place = std::fmod(static_cast<double>(seed) * 0.6180339887498949, 1.0);
        const uint64_t stride = std::max<uint64_t>(1, calls / kSpreadCalls);
        const uint64_t first = 1 + static_cast<uint64_t>(place * static_cast<double>(stride));
        for (uint64_t n = first; n <= calls; n += stride)
            chosen.insert(n);
        const uint64_t finishing = std::min(calls, kFinishingCalls);
        const uint64_t finishingStride = std::max<uint64_t>(1, finishing / kSpreadFinishingCalls);
        const uint64_t firstFinishing =
            calls - finishing + 1 + static_cast<uint64_t>(place * static_cast<double>(finishingStride));
        for (uint64_t n = firstFinishing; n <= calls; n += finishingStride)
            chosen.insert(n);
        how = "seed " + std::to_string(seed) + " (ORVANE_SWEEP_SEED=" + std::to_string(seed) +
              " places them so again): every " + std::to_string(stride) + "th from " + std::to_string(first) +
              ", and of the last " + std::to_string(finishing) + " every " + std::to_string(finishingStride) +
              "th from " + std::to_string(firstFinishing);
    }
    const uint64_t edges = sweepSetting("ORVANE_SWEEP_EDGES", std::getenv("ORVANE_SWEEP_STRIDE") ? 3 : 0);
    for (uint64_t n = 1; n <= std::min(edges, calls); ++n) {
        chosen.insert(n);
        chosen.insert(calls + 1 - n);
    }
    const uint64_t sample = sweepSetting("ORVANE_SWEEP_SAMPLE", 0);
    std::mt19937_64 picker(sweepSetting("ORVANE_SWEEP_SEED", 89));
    for (uint64_t i = 0; i < sample && calls > 0; ++i)
        chosen.insert(1 + picker() % calls);
    if (edges > 0)
        how += ", every call of the first and last " + std::to_string(edges);
    if (sample > 0)
        how += ", " + std::to_string(sample) + " at random (seed " +
               std::to_string(sweepSetting("ORVANE_SWEEP_SEED", 89)) + ")";
    return {{chosen.begin(), chosen.end()}, how};
}

std::vector<SweepConfiguration> sweepConfigurations(SweepUser& u) {
    std::vector<SweepConfiguration> all;
    // The items of the summaries and the files each puts on the image: those of both builds first.
    const ItemFiles both = {{"DH0:C/lha", "LhA"},
                            {"DH0:Tools/Orvane/db/files/lha_68k.files", "LhA"},
                            {"DH0:Tools/Orvane/db/installed.txt", "LhA"},
                            {"DH0:C/mecho", "mecho"},
                            {"DH0:Libs/screennotify.library", "screennotify.library"}};
    const auto with = [&](ItemFiles more) {
        more.insert(more.begin(), both.begin(), both.end());
        return more;
    };
    const std::string wanted =
        std::getenv("ORVANE_SWEEP_CONFIGS") ? std::getenv("ORVANE_SWEEP_CONFIGS") : "uae,pistorm";
    if (wanted.find("uae") != std::string::npos) {
        OrvaneTesting::writeFile(
            PackageCache::directory() / "MyTool.lha",
            OrvaneTesting::lhaArchive(
                {{"MyTool/MyTool", OrvaneTesting::hunkStub("MyTool 1.0")},
                 {"MyTool/ReadMe", OrvaneTesting::bytesOfText(std::string(4000, 'r'))}}));
        saveCustomPackages(*u.user.defaults,
                           {CustomPackageDefinition::make("My Tool", "https://127.0.0.1:9/MyTool.lha")});
        const fs::path transfer = u.user.dir / "transfer";
        for (int i = 0; i < 6; ++i)
            OrvaneTesting::writeText(transfer / ("sub" + std::to_string(i % 2)) /
                                         ("file" + std::to_string(i)),
                                     std::string(3000 + i, char('a' + i)));
        BuildConfiguration c = AppCoreTestSupport::smallBootableUae();
        c.packages.selectedPackageIDs = {"user-mytool"};
        c.transfer.transferFolderURL = transfer;
        c.transfer.transferTargetPartitionName = "DH1";
        all.push_back({"uae",
                       "uae.hdf",
                       c,
                       {"DH0", "DH1"},
                       false,
                       with({{"DH0:Programs/MyTool", "My Tool"},
                             {"DH0:Tools/Orvane/db/files/user-mytool.files", "My Tool"},
                             {"DH0:Tools/Orvane/db/installed.txt", "My Tool"},
                             {"DH0:Install/orvane-packages.txt", "My Tool"},
                             {"DH1:Transfer", "Transfer folder"}})});
    }
    if (wanted.find("pistorm") != std::string::npos) {
        {
            Emu68TestSupport::ReleaseHost host;
            overrideApplicationSupportDirectory(u.user.dir / "data");
            host.releaseDocuments("[]", R"({"tag_name": "v1.1"})");
            host.publishV11("v1.1", "1.1.0");
            BuildSettings settings = Emu68TestSupport::pistormSettings();
            settings.downloadPolicy = {true, false};
            const OrvaneTesting::TempDir work;
            fs::create_directories(work / "stage");
            EXPECT_EQ(Emu68Boot::obtainReleaseBundle(settings, work / "stage", work.path(),
                                                     [](const std::string&) {}),
                      "v1.1");
            OrvaneTesting::writeFile(EngineDownloadCache::directory() / "VideoCore-v1.1.card",
                                     Emu68TestSupport::videoCoreCard("1.5"));
            overrideApplicationSupportDirectory(std::nullopt);
        }
        OrvaneTesting::writeFile(PackageCache::directory() / "Picasso96.lha",
                                 OrvaneTesting::lhaArchive(OrvaneTesting::picasso96Archive()));
        const fs::path kickstart = u.user.dir / "kick.rom";
        OrvaneTesting::writeFile(kickstart, OrvaneTesting::pseudoRandomBytes(524288, 32));
        BuildConfiguration c;
        c.build.mode = BuildMode::buildBootable;
        c.hardware.targetPlatform = TargetPlatform::pistorm;
        c.media.installMediaVersionChoice = InstallMediaVersionChoice::v32;
        c.media.kickstartURL = kickstart;
        c.partitions.totalImageGB = 4;
        c.partitions.amigaPartitions = {
            AmigaPartition::make("DH0", "Workbench", 512, AmigaFileSystem::ffs, true, 0, false),
            AmigaPartition::make("DH1", "Work", 0, AmigaFileSystem::ffs, false, 0, true)};
        const std::string picasso96 = "Picasso96 (Shareware)";
        ItemFiles items = {{"DH0:Tools/Orvane/db/files/picasso96.files", picasso96},
                           {"DH0:Tools/Orvane/db/installed.txt", picasso96},
                           {"DH0:Install/orvane-packages.txt", picasso96}};
        for (const char* path : {"DH0:Libs/Picasso96API.library", "DH0:Libs/Picasso96/emulation.library",
                                 "DH0:Libs/Picasso96/rtg.library", "DH0:Libs/cybergraphics.library",
                                 "DH0:Devs/Monitors/Videocore", "DH0:Storage/Monitors/Uaegfx",
                                 "DH0:Programs/Picasso96", "DH0:Prefs/P96Prefs", "DH0:Prefs/Picasso96Mode",
                                 "DH0:Locale/Catalogs/deutsch/P96Prefs.catalog"})
            items.push_back({path, picasso96});
        all.push_back({"pistorm", "card.img", c, {"DH0", "DH1"}, true, with(items)});
    }
    return all;
}

} // namespace

// The rule for a run that finished: what its image lacks must be what its summary names.
TEST(FaultSweepRule, WhatTheImageLacksIsWhatTheSummaryNames) {
    const OrvaneTesting::VolumeTree whole = {{"DH0:C/Dir", "dir"},
                                             {"DH0:Programs/MyTool", "<dir>"},
                                             {"DH0:Programs/MyTool/MyTool", "tool"},
                                             {"DH0:Programs/MyTool.info", "icon"},
                                             {"DH0:System/CLIcon", "clicon"},
                                             {"DH0:Tools/Orvane/db/installed.txt", "lha\nmytool\n"},
                                             {"DH1:Transfer", "<dir>"},
                                             {"DH1:Transfer/file0", "aaa"}};
    const ItemFiles items = {{"DH0:Programs/MyTool", "My Tool"},
                             {"DH0:Tools/Orvane/db/installed.txt", "My Tool"},
                             {"DH0:System/CLIcon", "CLICon"},
                             {"DH1:Transfer", "Transfer folder"}};
    const std::string wholeLine = "  Left out: Roadshow — its archive was not found";
    const std::string myTool =
        "  Left out: My Tool — the build is offline and it is not in the download cache";
    const std::string transfer =
        "  Transfer folder → DH1:Transfer/: 0 of 1 files copied (0 bytes); 1 not copied: a disk error (1)";
    const std::string clicon = std::string(kOwnPartLeftOut) + "CLICon — it is not in the download cache";
    struct Case {
        const char* what;
        int status;
        std::vector<std::string> gone;    // from the image
        std::vector<std::string> changed; // on the image
        std::vector<std::string> lines;   // the summary's, besides the one the build without a fault has
        std::string fault;                // "" when the run keeps the rule
    };
    const std::string mine = "DH0:Programs/MyTool/MyTool";
    const Case cases[] = {
        {"the transfer folder's files gone, My Tool named",
         3,
         {"DH1:Transfer/file0"},
         {},
         {myTool},
         "the image lacks DH1:Transfer/file0, of Transfer folder, and the summary names only My Tool"},
        {"the transfer folder's files gone and named", 3, {"DH1:Transfer/file0"}, {}, {transfer}, ""},
        {"My Tool gone and named",
         3,
         {"DH0:Programs/MyTool", mine, "DH0:Programs/MyTool.info"},
         {"DH0:Tools/Orvane/db/installed.txt"},
         {myTool},
         ""},
        {"a file of the system gone, My Tool named",
         3,
         {"DH0:C/Dir"},
         {},
         {myTool},
         "the image lacks DH0:C/Dir, which no item put there, and the summary names only My Tool"},
        {"a file of the system changed, My Tool named",
         3,
         {},
         {"DH0:C/Dir"},
         {myTool},
         "the image lacks DH0:C/Dir as it was, which no item put there, and the summary names only My Tool"},
        {"My Tool gone, nothing more named",
         3,
         {mine},
         {},
         {},
         "the image lacks DH0:Programs/MyTool/MyTool, of My Tool, and the summary names nothing more"},
        {"nothing gone, nothing more named", 3, {}, {}, {}, ""},
        {"a part of the build's own gone and named", 0, {"DH0:System/CLIcon"}, {}, {clicon}, ""},
        {"My Tool gone and named, yet status 0",
         0,
         {mine},
         {},
         {myTool},
         "the image lacks DH0:Programs/MyTool/MyTool, of My Tool, with status 0"},
    };
    for (const Case& c : cases) {
        OrvaneTesting::VolumeTree image = whole;
        for (const std::string& path : c.gone)
            image.erase(path);
        for (const std::string& path : c.changed)
            image[path] += " changed";
        std::set<std::string> leftOut(c.lines.begin(), c.lines.end());
        leftOut.insert(wholeLine);
        EXPECT_EQ(finishedRunFault(c.status, whole, image, {wholeLine}, leftOut, items), c.fault) << c.what;
    }
    // A file the run added besides what the build without a fault made is a fault as well.
    OrvaneTesting::VolumeTree added = whole;
    added["DH0:C/Stray"] = "stray";
    EXPECT_EQ(
        finishedRunFault(3, whole, added, {}, {myTool}, items),
        "the image holds DH0:C/Stray besides, which no item put there, and the summary names only My Tool");
}

TEST(FaultSweep, EveryFailedCallOfABootableBuildIsNamedOrLeavesNothing) {
    SweepUser u;
    const auto configurations = sweepConfigurations(u);
    ASSERT_FALSE(configurations.empty()) << "ORVANE_SWEEP_CONFIGS names neither uae nor pistorm";
    // (configuration, kind, outcome) -> runs
    std::map<std::tuple<std::string, std::string, std::string>, int> table;
    std::vector<std::string> broken;
    // An earlier image at the output (an MBR disk, which a build may replace), for the failed runs
    // to leave as it was.
    DiskKit::Bytes earlier = OrvaneTesting::pseudoRandomBytes(1 << 20, 89);
    earlier[510] = 0x55;
    earlier[511] = 0xAA;

    for (const SweepConfiguration& config : configurations) {
        const fs::path image = u.outFolder / config.imageName;
        fs::remove(image);
        const SweepRun whole = u.build(config.build, config.imageName, 0);
        ASSERT_TRUE(whole.status == 0 || whole.status == 3) << whole.out << whole.err;
        ASSERT_GT(whole.calls, 0u) << config.name << ": the build made no call through the fault seam";
        const auto wholeTree = imageTree(image, config.amigaPartitions, config.fatBoot);
        const auto wholeLeftOut = leftOutLines(whole.out);
        clearFolder(u.outFolder);

        const ChosenCalls choice = chosenCalls(whole.calls);
        const std::vector<uint64_t> chosen = shardOf(choice.calls);
        std::cout << config.name << " without a fault: status " << whole.status << ", " << wholeTree.size()
                  << " entries on the image, " << wholeLeftOut.size() << " left out" << std::endl;
        std::cout << config.name << ": the build makes " << whole.calls << " calls; sweeping "
                  << chosen.size() << " of them, " << choice.how << std::endl;
        if (chosen.size() <= 64) {
            std::string list;
            for (const uint64_t n : chosen)
                list += (list.empty() ? "" : ",") + std::to_string(n);
            std::cout << config.name << ": calls " << list << " (ORVANE_SWEEP_CALLS=" << list
                      << " fails these alone)" << std::endl;
        }
        for (const uint64_t n : chosen) {
            OrvaneTesting::writeFile(image, earlier);
            const SweepRun run = u.build(config.build, config.imageName, n);
            std::string outcome, fault;
            const bool reached = run.failedKind != "none";
            if (run.status == 1 || run.status == 2) {
                outcome = "failed";
                std::set<std::string> left;
                for (const auto& entry : fs::directory_iterator(u.outFolder))
                    left.insert(entry.path().filename().string());
                left.merge(u.leftInTemporaryFolders());
                // A headless build keeps what it wrote of a failed image beside the output and says
                // so; that is the only file it may leave.
                const fs::path imageName(config.imageName);
                const std::string unfinished =
                    imageName.stem().string() + "-unfinished" + imageName.extension().string();
                if (run.out.find("NOTE: " + unfinished + " (") != std::string::npos &&
                    run.out.find(") is INCOMPLETE and was left in place; " + config.imageName +
                                 " was not changed.") != std::string::npos)
                    left.erase(unfinished);
                left.erase(config.imageName);
                for (const std::string& name : left) {
                    fault += (fault.empty() ? "left behind: " : ", ") + name;
                }
                if (hostBytes(image) != std::string(earlier.begin(), earlier.end())) {
                    fault +=
                        (fault.empty() ? "" : "; ") + std::string("the earlier file at the output changed");
                }
            } else if (run.status == 3 || run.status == 0) {
                outcome = run.status == 3 ? "named" : "complete";
                try {
                    fault = finishedRunFault(run.status, wholeTree,
                                             imageTree(image, config.amigaPartitions, config.fatBoot),
                                             wholeLeftOut, leftOutLines(run.out), config.items);
                } catch (const std::exception& e) {
                    fault = std::string("image does not read: ") + e.what();
                }
                for (const std::string& name : u.leftInTemporaryFolders())
                    fault += (fault.empty() ? "" : "; ") + ("left behind: " + name);
            } else {
                outcome = "status " + std::to_string(run.status);
                fault = "ended with status " + std::to_string(run.status);
            }
            if (!reached) {
                outcome += " (call not reached)";
                // Then the run must be the build without a fault; anything else means the numbering
                // drifted or the earlier file at the output changed what the build does.
                if (fault.empty() && run.status != whole.status)
                    fault = "the fault was never reached, yet the build ended with status " +
                            std::to_string(run.status) + " instead of " + std::to_string(whole.status);
            }
            ++table[{config.name, run.failedKind, outcome + (fault.empty() ? "" : ", BROKE THE RULE")}];
            if (!fault.empty()) {
                broken.push_back(config.name + " call " + std::to_string(n) + " (" + run.failedKind +
                                 "): " + fault);
                ADD_FAILURE() << broken.back() << "\n" << run.out << run.err;
            }
            clearFolder(u.outFolder);
            clearFolder(u.tmp);
            if (u.memory)
                clearFolder(u.memory->path());
        }
    }
    std::cout << "configuration  kind   outcome                         runs\n";
    for (const auto& [key, runs] : table)
        std::cout << std::get<0>(key) << "\t" << std::get<1>(key) << "\t" << std::get<2>(key) << "\t" << runs
                  << "\n";
    for (const std::string& line : broken)
        std::cout << "BROKE: " << line << "\n";
    std::cout << std::flush;
}
