// A disk that fails under one file of a bootable build, run as the program with the kit's fault seam
// aimed at that file by name (ORVANE_FAULT_NAME with ORVANE_FAULT_AT): the build fails (status 1),
// says which file the disk failed on, and leaves nothing at the output. A package whose archive the
// disk fails to read or link into the staging folder is no package that is unavailable; an install
// disk the disk fails to read, and the image the disk fails to write, are named.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <unistd.h>

#include "Orvane/core/run/CustomPackageStore.hpp"
#include "Orvane/tests/support/AppCoreTestSupport.hpp"
#include "Orvane/tests/support/HeadlessOrvane.hpp"
#include "Orvane/tests/support/SmallBootableBuild.hpp"
#include "buildkit/model/BuildProfileFile.hpp"
#include "buildkit/packages/EngineDownloadCache.hpp"
#include "buildkit/packages/PackageCache.hpp"
#include "buildkit/tests/StandInBuildInputs.hpp"
#include "testing/MakeAdf.hpp"
#include "testing/PeerTool.hpp"
#include "testing/SmallFolder.hpp"
#include "testing/StandInArchives.hpp"
#include "testing/TempFiles.hpp"
#include "testing/http/LoopbackHttpServer.hpp"

using namespace Orvane;
using namespace BuildKit;
using AppCoreTestSupport::IsolatedUser;
namespace fs = std::filesystem;

namespace {

struct FaultRun {
    int status = -1;
    std::string out, err;
    // The calls on the named file, when the run counted them.
    uint64_t namedCalls = 0;
};

bool says(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// A user with stand-in 3.2 disks, offline, with what an earlier build left in the caches: the
// small UAE build with the user's package "My Tool" from the package cache.
struct NamedFaultUser {
    IsolatedUser user;
    const fs::path adfs = user.dir / "adf";
    const fs::path outFolder = user.dir / "out";
    const fs::path profile = user.dir / "profile.json";

    NamedFaultUser() {
        OrvaneTesting::writeStandInSet(adfs, StandInBuildInputs::installMedia());
        user.defaults->setBool("emu68.offlinePackageMode", true);
        OrvaneTesting::writeCachedBuildTools(EngineDownloadCache::directory());
        OrvaneTesting::writeFile(
            PackageCache::directory() / "MyTool.lha",
            OrvaneTesting::lhaArchive({{"MyTool/MyTool", OrvaneTesting::hunkStub("MyTool 1.0")}}));
        saveCustomPackages(*user.defaults,
                           {CustomPackageDefinition::make("My Tool", "https://127.0.0.1:9/MyTool.lha")});
        BuildConfiguration c = AppCoreTestSupport::smallBootableUae();
        c.packages.selectedPackageIDs = {"user-mytool"};
        OrvaneTesting::writeText(profile, BuildProfileFile("named faults", c, {}).encoded());
        fs::create_directories(outFolder);
        EXPECT_TRUE(user.defaults->synchronize());
    }

    // The build with the `n`th host call on a file named `name` failing with EIO (0: none fails,
    // the calls on it are counted).
    FaultRun build(const std::string& name, uint64_t n) {
        const fs::path countFile = user.dir / "fault-count.txt";
        fs::remove(countFile);
        const auto command = OrvaneCoreTesting::headlessOrvane(
            {"--build-profile", profile.string(), "--output", image().string(), "--adf-dir", adfs.string()},
            {"ORVANE_FAULT_NAME=" + name, "ORVANE_FAULT_AT=" + std::to_string(n),
             "ORVANE_FAULT_COUNT=" + countFile.string()});
        const auto result = OrvaneTesting::runTool(command, "orvane (build the Orvane target)", 1200);
        FaultRun run{result.exitCode, result.out, result.err};
        std::ifstream counted(countFile);
        for (std::string word; counted >> word;)
            if (word == "named")
                counted >> run.namedCalls;
        return run;
    }
    fs::path image() const { return outFolder / "uae.hdf"; }
};

} // namespace

TEST(CliNamedFaults, TheDiskFailingUnderOneFileFailsTheBuildNamingIt) {
    NamedFaultUser u;
    struct Case {
        const char* what;
        std::string name;
        // The failure names it.
        std::string named;
        // Which of the calls on the file fail, one run each: the first ones, or (false) the last ones.
        bool first;
    };
    const Case cases[] = {
        // The first calls on the cached archive are the room check's, which reads its members
        // before the build; then the package preparation reads its head and links it into the
        // staging folder.
        {"the cached package is read and linked", "MyTool.lha", "MyTool.lha", true},
        // The last reads of an install disk are the build's, after the check before it.
        {"an install disk is read", "Workbench3.2.adf", (u.adfs / "Workbench3.2.adf").string(), false},
        // The image is built under a hidden name beside the output; the user knows the output.
        {"the image is written", "uae.hdf", u.image().string(), false},
    };
    for (const Case& c : cases) {
        // Without a fault the build completes with the package, so the runs below fail for the
        // fault alone; it counts the calls on the file.
        fs::remove_all(u.outFolder);
        fs::create_directories(u.outFolder);
        const FaultRun whole = u.build(c.name, 0);
        ASSERT_TRUE(whole.status == 0 || whole.status == 3) << whole.out << whole.err;
        ASSERT_TRUE(says(whole.out, "Packages: all selected packages ready (1 from cache)")) << whole.out;
        ASSERT_GE(whole.namedCalls, 3u) << c.name;
        // The reads of an install disk and of the image go on several threads at once, so the
        // number of calls moves a little from run to run: of the last ones, those a run reaches
        // count.
        int reached = 0;
        // From the first calls on: those the checks before the build make are refused there, the
        // rest fail the build; both name the file, and each kind is met.
        int refused = 0;
        int failed = 0;
        for (uint64_t k = 0; c.first ? failed < 2 && k < whole.namedCalls : k < 4u; ++k) {
            const uint64_t n = c.first ? 1 + k : whole.namedCalls - k;
            fs::remove_all(u.outFolder);
            fs::create_directories(u.outFolder);
            const FaultRun run = u.build(c.name, n);
            const std::string label =
                std::string(c.what) + " (call " + std::to_string(n) + " on " + c.name + ")";
            if (!says(run.out, "ORVANE_FAULT_AT: call " + std::to_string(n))) {
                EXPECT_FALSE(c.first) << label << ": not reached\n" << run.out;
                continue;
            }
            ++reached;
            if (run.status == 2 && c.first) {
                // Refused before anything was written, with the file named among the findings.
                ++refused;
                EXPECT_TRUE(says(run.err, "[error] The build's inputs could not be read: ")) << label << "\n"
                                                                                             << run.err;
                EXPECT_TRUE(says(run.err, "Build validation failed: ")) << label << "\n" << run.err;
            } else {
                ++failed;
                EXPECT_EQ(run.status, 1) << label << "\n" << run.out << run.err;
                EXPECT_TRUE(says(run.err, "Build failed: ")) << label << "\n" << run.err;
            }
            EXPECT_TRUE(says(run.err, c.named)) << label << ": the failure does not name " << c.named << "\n"
                                                << run.err;
            EXPECT_TRUE(says(run.err, "Input/output error")) << label << "\n" << run.err;
            EXPECT_FALSE(says(run.out, "Left out: My Tool")) << label << ": told as a package left out\n"
                                                             << run.out;
            EXPECT_FALSE(fs::exists(u.image())) << label;
        }
        EXPECT_GE(reached, 2) << c.what;
        if (c.first) {
            EXPECT_GE(refused, 1) << c.what << ": no call was the checks'";
            EXPECT_GE(failed, 1) << c.what << ": no call was the build's";
        }
    }
}

// The same from outside the program: the package cache on a disk too small for the package the
// build downloads. Told as a package left out, the build would end "complete without My Tool"
// while the disk under the user's data is full.
TEST(CliNamedFaults, APackageDownloadedOntoAFullDiskFailsTheBuildNamingIt) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can mount the small disk (tmpfs)";
    NamedFaultUser u;
    u.user.defaults->setBool("emu68.offlinePackageMode", false);
    OrvaneTesting::LoopbackHttpServer server;
    const auto archive =
        OrvaneTesting::lhaArchive({{"MyTool/MyTool", OrvaneTesting::hunkStub("MyTool 1.0")},
                                   {"MyTool/Data", OrvaneTesting::pseudoRandomBytes(3 << 20, 5)}});
    server.addFile("/MyTool.lha", std::string(archive.begin(), archive.end()));
    saveCustomPackages(*u.user.defaults,
                       {CustomPackageDefinition::make("My Tool", server.url("/MyTool.lha"))});
    ASSERT_TRUE(u.user.defaults->synchronize());
    fs::remove(PackageCache::directory() / "MyTool.lha");
    const OrvaneTesting::SmallFolder full(PackageCache::directory(), 1 << 20);
    const FaultRun run = u.build("", 0);
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_TRUE(says(run.err, "Build failed: ")) << run.err;
    EXPECT_TRUE(says(run.err, (PackageCache::directory() / "MyTool.lha").string())) << run.err;
    EXPECT_TRUE(says(run.err, std::strerror(ENOSPC))) << run.err;
    EXPECT_FALSE(says(run.out, "Left out: My Tool")) << run.out;
    EXPECT_FALSE(fs::exists(u.image()));
    EXPECT_EQ(server.requestCount("/MyTool.lha"), 1);
}
