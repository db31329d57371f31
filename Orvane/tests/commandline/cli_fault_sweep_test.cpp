// A whole bootable build, run as the program, with one of its host input or output calls made to
// fail as a failing disk would (the kit's fault seam, ORVANE_FAULT_AT), for calls spread over the
// build. Each run must keep the build's promise: it fails (status 1 or 2) and leaves nothing
// behind, the earlier file at the output untouched; or it ends with status 3 naming something it
// left out; or it ends with status 0 and an image that holds what the build without a fault made,
// but for parts the build adds of itself that its summary names.
//
// Short form by default (the first and last three calls of each build).
// `scripts/fault-sweep` runs the same test over many more or all calls, with ORVANE_SWEEP_STRIDE,
// ORVANE_SWEEP_EDGES, ORVANE_SWEEP_SAMPLE, ORVANE_SWEEP_SEED and ORVANE_SWEEP_CONFIGS;
// ORVANE_SWEEP_CALLS=a,b,c fails only the calls named (to trace one run); ORVANE_SWEEP_SHARD=k/n
// runs only the k-th of every n chosen calls, so n processes side by side share a whole sweep.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <tuple>

#include "Orvane/core/run/CustomPackageStore.hpp"
#include "Orvane/tests/support/AppCoreTestSupport.hpp"
#include "Orvane/tests/support/SmallBootableBuild.hpp"
#include "buildkit/emu68/Emu68Release.hpp"
#include "buildkit/model/BuildProfileFile.hpp"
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

// A user of this machine with stand-in 3.2 disks, offline, with what an earlier online build left
// in the download and package caches.
struct SweepUser {
    IsolatedUser user;
    const fs::path adfs = user.dir / "adf";
    const fs::path outFolder = user.dir / "out";
    const fs::path tmp = user.dir / "tmp";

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
        const auto result = OrvaneTesting::runTool(
            {"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM",
             "ORVANE_LOOPBACK_ONLY=1", "ORVANE_FAULT_AT=" + std::to_string(failAt),
             "ORVANE_FAULT_COUNT=" + countFile.string(), ORVANE_EXECUTABLE, "--build-profile",
             profile.string(), "--output", (outFolder / imageName).string(), "--adf-dir", adfs.string()},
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
};

std::vector<uint64_t> chosenCalls(uint64_t calls) {
    std::set<uint64_t> chosen;
    if (const char* named = std::getenv("ORVANE_SWEEP_CALLS"); named && *named) {
        std::istringstream list(named);
        for (std::string n; std::getline(list, n, ',');)
            if (const uint64_t call = std::strtoull(n.c_str(), nullptr, 10); call > 0)
                chosen.insert(call);
        return {chosen.begin(), chosen.end()};
    }
    // The numbering of the calls between the edges moves by a few from one run to the next (the
    // build reads in parallel), so which call a number fails there differs between runs; the
    // suite's own run fails only the first and last calls, and scripts/fault-sweep the rest.
    if (std::getenv("ORVANE_SWEEP_STRIDE")) {
        const uint64_t stride = std::max<uint64_t>(1, sweepSetting("ORVANE_SWEEP_STRIDE", 1));
        for (uint64_t n = std::max<uint64_t>(1, stride / 2); n <= calls; n += stride)
            chosen.insert(n);
    }
    const uint64_t edges = sweepSetting("ORVANE_SWEEP_EDGES", 3);
    for (uint64_t n = 1; n <= std::min(edges, calls); ++n) {
        chosen.insert(n);
        chosen.insert(calls + 1 - n);
    }
    std::mt19937_64 picker(sweepSetting("ORVANE_SWEEP_SEED", 89));
    for (uint64_t i = 0, sample = sweepSetting("ORVANE_SWEEP_SAMPLE", 0); i < sample && calls > 0; ++i)
        chosen.insert(1 + picker() % calls);
    return {chosen.begin(), chosen.end()};
}

std::vector<SweepConfiguration> sweepConfigurations(SweepUser& u) {
    std::vector<SweepConfiguration> all;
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
        all.push_back({"uae", "uae.hdf", c, {"DH0", "DH1"}, false});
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
        all.push_back({"pistorm", "card.img", c, {"DH0", "DH1"}, true});
    }
    return all;
}

} // namespace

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

        const std::vector<uint64_t> chosen = shardOf(chosenCalls(whole.calls));
        std::cout << config.name << " without a fault: status " << whole.status << ", " << wholeTree.size()
                  << " entries on the image, " << wholeLeftOut.size() << " left out" << std::endl;
        std::cout << config.name << ": the build makes " << whole.calls << " calls; sweeping "
                  << chosen.size() << " of them (stride "
                  << sweepSetting("ORVANE_SWEEP_STRIDE", std::max<uint64_t>(1, whole.calls / 3))
                  << ", first and last " << sweepSetting("ORVANE_SWEEP_EDGES", 3) << ", "
                  << sweepSetting("ORVANE_SWEEP_SAMPLE", 0) << " at random, seed "
                  << sweepSetting("ORVANE_SWEEP_SEED", 89) << ")" << std::endl;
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
                for (const auto& entry : fs::directory_iterator(u.tmp))
                    left.insert("TMPDIR/" + entry.path().filename().string());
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
                std::string why;
                try {
                    const auto tree = imageTree(image, config.amigaPartitions, config.fatBoot);
                    for (const auto& [path, content] : wholeTree)
                        if (!tree.count(path) || tree.at(path) != content) {
                            why = "the image lacks " + path + (tree.count(path) ? " as it was" : "");
                            break;
                        }
                    for (const auto& [path, content] : tree)
                        if (why.empty() && !wholeTree.count(path))
                            why = "the image holds " + path + " besides";
                } catch (const std::exception& e) {
                    why = std::string("image does not read: ") + e.what();
                }
                const auto leftOut = leftOutLines(run.out);
                const bool namesMore = std::any_of(leftOut.begin(), leftOut.end(), [&](const std::string& l) {
                    return !wholeLeftOut.count(l);
                });
                const bool namesMoreOfItsOwn =
                    std::any_of(leftOut.begin(), leftOut.end(), [&](const std::string& l) {
                        return !wholeLeftOut.count(l) && l.rfind(kOwnPartLeftOut, 0) == 0;
                    });
                // Status 3 names something more that was chosen; status 0 may only lack a part the
                // build adds of itself, and must name it.
                if (!why.empty() && !(run.status == 3 && namesMore) &&
                    !(run.status == 0 && namesMoreOfItsOwn))
                    fault =
                        why + (run.status == 3 ? " and the summary names nothing more" : " with status 0");
                for (const auto& entry : fs::directory_iterator(u.tmp))
                    fault += (fault.empty() ? "" : "; ") +
                             ("left behind: TMPDIR/" + entry.path().filename().string());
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
