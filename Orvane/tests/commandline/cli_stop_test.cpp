// A command-line build that is stopped while it copies the user's files: SIGINT and SIGTERM end it
// with a message and take its working files and its staging folder with them, leaving the image
// that was at the output as it was; a build that was killed outright leaves its staging folder in
// the temporary folder, and the next build removes it, but never the staging folder of a build
// that still runs; the system's files are put together in memory, never on this computer's disk. Run as the
// program, offline, with stand-in AmigaOS 3.2 disks, and as a blank PiStorm card copying a folder of the
// user's onto its first partition.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <thread>

#include "Orvane/tests/support/AppCoreTestSupport.hpp"
#include "Orvane/tests/support/SmallBootableBuild.hpp"
#include "buildkit/model/BuildProfileFile.hpp"
#include "buildkit/model/MemoryTemporaryDirectory.hpp"
#include "buildkit/nativecore/StageFolder.hpp"
#include "buildkit/packages/EngineDownloadCache.hpp"
#include "buildkit/tests/StandInBuildInputs.hpp"
#include "testing/HangLimit.hpp"
#include "testing/KilledProcess.hpp"
#include "testing/MakeAdf.hpp"
#include "testing/StandInArchives.hpp"
#include "testing/TempFiles.hpp"

using namespace Orvane;
using namespace BuildKit;
namespace fs = std::filesystem;

namespace {

// A bootable build, which copies the transfer folder into its stage first, or a blank card,
// which copies the user's folder straight onto the card while its own folder is in TMPDIR.
enum class StopBuild { bootable, blankCard };

// What the folder a build of `kind` keeps in TMPDIR while it copies is called.
std::string stopStagePrefix(StopBuild kind) {
    return kind == StopBuild::bootable ? "orvane-native-stage-" : "orvane-pistorm-blank-";
}

std::set<std::string> stopNamesIn(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.insert(it->path().filename().string());
    return names;
}

// A blank PiStorm card (Emu68's boot files from the assets, FastFileSystem from an install
// floppy) whose first partition gets `source`.
std::string stopBlankCardProfile(const fs::path& source) {
    return R"json({
  "formatVersion" : 2,
  "name" : "stop card",
  "configuration" : {
    "build" : { "mode" : "buildBlank" },
    "hardware" : { "targetPlatform" : "pistorm", "pistormBoard" : "pistorm32lite" },
    "partitions" : {
      "totalImageGB" : 4,
      "fatPartitionMiB" : 256,
      "amigaPartitions" : [
        { "id" : "0C1D2E3F-4A5B-4C6D-8E7F-0A1B2C3D4E5F", "name" : "SDH0", "label" : "Work",
          "sizeMiB" : 400, "fileSystemID" : "FFS (DOS1)", "blockSize" : 512, "bootable" : true,
          "bootPriority" : 0, "usesRemainingSpace" : false, "autoSizeFromSource" : false,
          "sourceDirectoryPath" : ")json" +
           source.string() + R"json(" },
        { "id" : "1C1D2E3F-4A5B-4C6D-8E7F-0A1B2C3D4E5F", "name" : "SDH1", "label" : "Rest",
          "sizeMiB" : 0, "fileSystemID" : "FFS (DOS1)", "blockSize" : 512, "bootable" : false,
          "bootPriority" : 0, "usesRemainingSpace" : true, "autoSizeFromSource" : false }
      ]
    }
  }
})json";
}

// An offline user with a folder to copy, and an image from an earlier build at the output.
struct StopUser {
    AppCoreTestSupport::IsolatedUser user;
    const fs::path adfs = user.dir / "adf";
    const fs::path temporary = user.dir / "tmp";
    const fs::path outputFolder = user.dir / "out";
    // The user's runtime folder, in memory where this computer has a memory file system: where
    // the build puts the system's files together.
    const std::optional<OrvaneTesting::TempDir> memory = [] {
        if (BuildKit::memoryTemporaryDirectory())
            return std::optional<OrvaneTesting::TempDir>(std::in_place, "/dev/shm");
        return std::optional<OrvaneTesting::TempDir>();
    }();
    const fs::path output = outputFolder / "system.hdf";
    // Taken for an earlier image by its Rigid Disk Block mark.
    const DiskKit::Bytes earlierImage = [] {
        auto bytes = OrvaneTesting::pseudoRandomBytes(65536, 7);
        std::copy_n("RDSK", 4, bytes.begin());
        return bytes;
    }();
    const StopBuild kind;
    const fs::path profile = user.dir / "profile.json";
    std::vector<std::string> args;

    explicit StopUser(StopBuild kind = StopBuild::bootable) : kind(kind) {
        user.defaults->setBool("emu68.offlinePackageMode", true);
        const fs::path transfer = user.dir / "transfer";
        const auto chunk = OrvaneTesting::pseudoRandomBytes(4 << 20, 11);
        for (int i = 0; i < 40; ++i)
            OrvaneTesting::writeFile(transfer / ("part-" + std::to_string(i) + ".bin"), chunk);
        OrvaneTesting::writeFile(output, earlierImage);
        args = {ORVANE_EXECUTABLE, "--build-profile", profile.string(), "--output",
                output.string(),   "--adf-dir",       adfs.string()};
        if (kind == StopBuild::bootable) {
            OrvaneTesting::writeStandInSet(adfs, StandInBuildInputs::installMedia());
            OrvaneTesting::writeCachedBuildTools(EngineDownloadCache::directory());
            BuildConfiguration c = AppCoreTestSupport::smallBootableUae();
            c.transfer.transferFolderURL = transfer;
            c.transfer.transferTargetPartitionName = "DH1";
            OrvaneTesting::writeText(profile, BuildProfileFile("stop", c, {}).encoded());
        } else {
            const fs::path assets = user.dir / "assets";
            OrvaneTesting::writeText(assets / "AmigaFiles/EMU68Boot/config.txt",
                                     "[all]\nkernel=Emu68-pistorm32lite\n");
            OrvaneTesting::writeText(assets / "AmigaFiles/EMU68Boot/Emu68-pistorm32lite",
                                     std::string(8192, 'E'));
            OrvaneTesting::writeText(assets / "AmigaFiles/EMU68Boot/start4.elf", std::string(4096, 'S'));
            OrvaneTesting::writeFile(user.dir / "kick.rom", OrvaneTesting::pseudoRandomBytes(524288, 7));
            OrvaneTesting::makeAdf(
                adfs / "Workbench3.2.adf", "Workbench3.2",
                {{"L/FastFileSystem", OrvaneTesting::handlerBinary("$VER: FastFileSystem 46.1")}});
            OrvaneTesting::writeText(profile, stopBlankCardProfile(transfer));
            args.insert(args.end(),
                        {"--assets", assets.string(), "--kickstart", (user.dir / "kick.rom").string()});
        }
        EXPECT_TRUE(user.defaults->synchronize());
    }
};

struct StopRun {
    pid_t pid = -1;
    fs::path out, err;
    // Written by the build when it starts to read the middle file of the folder to copy, where it
    // then waits until the file is gone: the build is held in its copy for as long as the test needs.
    fs::path heldNote;

    bool held() const { return fs::exists(heldNote); }
    void release() const { fs::remove(heldNote); }

    std::string outText() const { return AppCoreTestSupport::readText(out); }
    std::string errText() const { return AppCoreTestSupport::readText(err); }

    // The status the build left with, or 128 + the signal that ended it.
    int wait() const {
        int status = 0;
        if (::waitpid(pid, &status, 0) != pid)
            return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
};

// `Orvane --build-profile` as a process of its own, its output in files beside the user's.
StopRun stopStart(const StopUser& u, const std::string& name, const std::string& hold = "part-20.bin") {
    StopRun run{-1, u.user.dir / (name + ".out"), u.user.dir / (name + ".err"),
                u.user.dir / (name + ".held")};
    const std::vector<std::string>& args = u.args;
    // There before the program starts, so that its log can be read while it runs.
    OrvaneTesting::writeText(run.out, "");
    OrvaneTesting::writeText(run.err, "");
    run.pid = ::fork();
    if (run.pid == 0) {
        ::setpgid(0, 0);
        const int out = ::open(run.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(run.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        ::unsetenv("QT_QPA_PLATFORM");
        ::setenv("ORVANE_LOOPBACK_ONLY", "1", 1);
        ::setenv("ORVANE_HOLD_OPEN", (hold + ":" + run.heldNote.string()).c_str(), 1);
        if (u.memory)
            ::setenv("XDG_RUNTIME_DIR", u.memory->path().c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
        std::vector<char*> argv;
        for (const auto& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return run;
}

// Waits until the build is held in the copy of the user's folder (a bootable build's copy into its
// stage, a blank card's onto the card), at the first read of its middle file; false when it ended or
// hung first.
bool stopUntilCopying(const StopRun& run) {
    const OrvaneTesting::HangDeadline deadline(std::chrono::minutes(10));
    while (!run.held()) {
        int status = 0;
        if (deadline.expired() || ::waitpid(run.pid, &status, WNOHANG) == run.pid)
            return false;
        // clock-ok: only paces the look for a file; what is decided is whether it appeared
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Sends `signal` to a held build and lets it go on once it has said it stops, so the stop is
// taken mid-copy.
void stopWith(const StopRun& run, int signal) {
    ASSERT_EQ(::kill(run.pid, signal), 0);
    const OrvaneTesting::HangDeadline deadline(std::chrono::minutes(10));
    while (run.errText().find("Stopping the build (") == std::string::npos && !deadline.expired())
        // clock-ok: only paces the look for the message; what is decided is whether it appeared
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    run.release();
}

} // namespace

TEST(CliStopPeer, SigintAndSigtermMidCopyLeaveNoWorkingFileNoStageAndTheEarlierImage) {
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(signal));
        StopUser u;
        const StopRun run = stopStart(u, "stopped");
        ASSERT_TRUE(stopUntilCopying(run)) << run.outText() << run.errText();
        stopWith(run, signal);
        EXPECT_EQ(run.wait(), 128 + signal) << run.outText() << run.errText();
        const std::string err = run.errText();
        const std::string name = signal == SIGINT ? "SIGINT" : "SIGTERM";
        EXPECT_NE(err.find("Stopping the build (" + name + ")"), std::string::npos) << err;
        EXPECT_NE(err.find("Build stopped by " + name + "."), std::string::npos) << err;
        EXPECT_EQ(stopNamesIn(u.temporary), std::set<std::string>{}) << run.outText();
        EXPECT_EQ(stopNamesIn(u.outputFolder), std::set<std::string>{"system.hdf"}) << run.outText();
        EXPECT_EQ(OrvaneTesting::readFile(u.output), u.earlierImage);
    }
}

namespace {

// A build of `kind` killed with SIGKILL while it copies leaves its folder in TMPDIR; the next build
// removes it, and keeps the folder of a build that still runs.
void stopSweepCase(StopBuild kind) {
    StopUser u(kind);
    const std::string prefix = stopStagePrefix(kind);
    const StopRun killed = stopStart(u, "killed");
    ASSERT_TRUE(stopUntilCopying(killed)) << killed.outText() << killed.errText();
    ::kill(-killed.pid, SIGKILL);
    ASSERT_EQ(killed.wait(), 128 + SIGKILL);
    std::set<std::string> left;
    for (const auto& name : stopNamesIn(u.temporary))
        if (name.starts_with(prefix) && !name.ends_with(".lock"))
            left.insert(name);
    ASSERT_EQ(left.size(), 1u) << "the killed build left its stage";
    // The system's files it put together were held in the build itself, and went with it.
    if (u.memory)
        EXPECT_EQ(stopNamesIn(u.memory->path()), std::set<std::string>{});

    const fs::path liveNote = u.user.dir / "live-stage";
    bool sawLive = false, sawSweep = false;
    ASSERT_TRUE(OrvaneTesting::runThenKill(
        [&] {
            static std::unique_ptr<StageFolder> live;
            live = std::make_unique<StageFolder>(u.temporary, prefix);
            OrvaneTesting::writeText(liveNote, live->path().filename().string());
        },
        [&] {
            const std::string liveName = AppCoreTestSupport::readText(liveNote);
            // Stopped as soon as it has made its own stage: the sweep is done by then.
            const StopRun next = stopStart(u, "next");
            ASSERT_TRUE(stopUntilCopying(next)) << next.outText() << next.errText();
            stopWith(next, SIGINT);
            EXPECT_EQ(next.wait(), 128 + SIGINT) << next.outText() << next.errText();
            const auto names = stopNamesIn(u.temporary);
            sawLive = names.count(liveName) == 1 && names.count(liveName + ".lock") == 1;
            sawSweep = names.count(*left.begin()) == 0 && names.count(*left.begin() + ".lock") == 0;
            // Nothing else of either stopped build stays: not its downloads' folder either.
            EXPECT_EQ(names, (std::set<std::string>{liveName, liveName + ".lock"}));
            EXPECT_NE(
                next.outText().find("Removed the staging folder " + (u.temporary / *left.begin()).string()),
                std::string::npos)
                << next.outText();
            if (u.memory)
                EXPECT_EQ(stopNamesIn(u.memory->path()), std::set<std::string>{});
        }));
    EXPECT_TRUE(sawLive) << "the stage of a build that runs is kept";
    EXPECT_TRUE(sawSweep) << "the stage of the killed build is removed";
}

} // namespace

TEST(CliStopPeer, TheNextBuildSweepsTheStageOfAKilledBuildButKeepsThatOfALiveOne) {
    for (const StopBuild kind : {StopBuild::bootable, StopBuild::blankCard}) {
        SCOPED_TRACE(stopStagePrefix(kind));
        stopSweepCase(kind);
    }
}

// The system's files are unpacked from the floppies, merged and put together in memory inside the
// build: none of them is ever a file of this computer. Held wherever the build first opens a file
// named Startup-Sequence here (a later step unpacks the Update disk's own again), that file is no
// part of a staged system and nothing of one is in the temporary folder or the memory folder; once
// the build is done, neither folder holds anything of it.
TEST(CliStopPeer, TheSystemsFilesArePutTogetherInMemoryAndGoWithTheBuild) {
    StopUser u;
    const StopRun run = stopStart(u, "system", "Startup-Sequence");
    const OrvaneTesting::HangDeadline deadline(std::chrono::minutes(10));
    std::optional<int> ended;
    while (!run.held() && !ended && !deadline.expired()) {
        int status = 0;
        if (::waitpid(run.pid, &status, WNOHANG) == run.pid)
            ended = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        else
            // clock-ok: only paces the look for a file; what is decided is whether it appeared
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const auto staged = [&] {
        std::vector<std::string> found;
        std::vector<fs::path> folders{u.temporary};
        if (u.memory)
            folders.push_back(u.memory->path());
        for (const auto& folder : folders)
            for (const auto& entry : fs::recursive_directory_iterator(folder)) {
                const std::string name = entry.path().filename().string();
                if (name == "sys-host" || name.starts_with("disk-unpack-") ||
                    name.starts_with("orvane-native-system-"))
                    found.push_back(entry.path().string());
            }
        return found;
    };
    if (!ended) {
        ASSERT_TRUE(run.held()) << "the build neither ended nor was held";
        const std::string held = AppCoreTestSupport::readText(run.heldNote);
        EXPECT_EQ(held.find("sys-host"), std::string::npos) << held;
        EXPECT_EQ(held.find("disk-unpack-"), std::string::npos) << held;
        EXPECT_EQ(staged(), std::vector<std::string>{});
        run.release();
        ended = run.wait();
    }
    EXPECT_EQ(*ended, 0) << run.outText() << run.errText();
    EXPECT_EQ(staged(), std::vector<std::string>{});
    if (u.memory)
        EXPECT_EQ(stopNamesIn(u.memory->path()), std::set<std::string>{});
    EXPECT_EQ(stopNamesIn(u.temporary), std::set<std::string>{});
}
