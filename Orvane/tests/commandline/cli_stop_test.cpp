// A command-line build that is stopped while it copies the user's files: SIGINT and SIGTERM end it
// with a message and take its working files and its staging folder with them, leaving the image
// that was at the output as it was; a build that was killed outright leaves its staging folder in
// the temporary folder, and the next build removes it, but never the staging folder of a build
// that still runs. Run as the program, offline, with stand-in AmigaOS 3.2 disks.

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
#include "VivovUveziRev/model/BuildProfileFile.hpp"
#include "VivovUveziRev/nativecore/StageFolder.hpp"
#include "VivovUveziRev/packages/EngineDownloadCache.hpp"
#include "VivovUveziRev/tests/StandInBuildInputs.hpp"
#include "testing/HangLimit.hpp"
#include "testing/KilledProcess.hpp"
#include "testing/MakeAdf.hpp"
#include "testing/StandInArchives.hpp"
#include "testing/TempFiles.hpp"

using namespace Orvane;
using namespace VivovUveziRev;
namespace fs = std::filesystem;

namespace {

constexpr const char* stopStagePrefix = "orvane-native-stage-";

std::set<std::string> stopNamesIn(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.insert(it->path().filename().string());
    return names;
}

// Whether a file of the transfer folder has been copied below `folder` yet, outside the stage
// `other` of another build.
bool stopCopyStarted(const fs::path& folder, const std::string& other) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it.depth() == 0 && it->path().filename() == other) {
            it.disable_recursion_pending();
            continue;
        }
        if (it->path().filename().string().starts_with("part-"))
            return true;
    }
    return false;
}

// An offline user with a transfer folder large enough that its copy is seen under way, and an
// image from an earlier build at the output.
struct StopUser {
    AppCoreTestSupport::IsolatedUser user;
    const fs::path adfs = user.dir / "adf";
    const fs::path temporary = user.dir / "tmp";
    const fs::path outputFolder = user.dir / "out";
    const fs::path output = outputFolder / "system.hdf";
    // Taken for an earlier image by its Rigid Disk Block mark.
    const VadozIrezEve::Bytes earlierImage = [] {
        auto bytes = OrvaneTesting::pseudoRandomBytes(65536, 7);
        std::copy_n("RDSK", 4, bytes.begin());
        return bytes;
    }();
    fs::path profile;

    StopUser() {
        OrvaneTesting::writeStandInSet(adfs, StandInBuildInputs::installMedia());
        user.defaults->setBool("emu68.offlinePackageMode", true);
        OrvaneTesting::writeCachedBuildTools(EngineDownloadCache::directory());
        const fs::path transfer = user.dir / "transfer";
        const auto chunk = OrvaneTesting::pseudoRandomBytes(4 << 20, 11);
        for (int i = 0; i < 40; ++i)
            OrvaneTesting::writeFile(transfer / ("part-" + std::to_string(i) + ".bin"), chunk);
        OrvaneTesting::writeFile(output, earlierImage);
        BuildConfiguration c = AppCoreTestSupport::smallBootableUae();
        c.transfer.transferFolderURL = transfer;
        c.transfer.transferTargetPartitionName = "DH1";
        profile = user.dir / "profile.json";
        OrvaneTesting::writeText(profile, BuildProfileFile("stop", c, {}).encoded());
        EXPECT_TRUE(user.defaults->synchronize());
    }
};

struct StopRun {
    pid_t pid = -1;
    fs::path out, err;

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
StopRun stopStart(const StopUser& u, const std::string& name) {
    StopRun run{-1, u.user.dir / (name + ".out"), u.user.dir / (name + ".err")};
    const std::vector<std::string> args{ORVANE_EXECUTABLE, "--build-profile", u.profile.string(), "--output",
                                        u.output.string(), "--adf-dir",       u.adfs.string()};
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
        std::vector<char*> argv;
        for (const auto& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return run;
}

// Waits until the build copies the transfer folder; false when it ended or hung first.
bool stopUntilCopying(const StopUser& u, const StopRun& run, const std::string& otherStage = {}) {
    const OrvaneTesting::HangDeadline deadline(std::chrono::minutes(10));
    while (!stopCopyStarted(u.temporary, otherStage)) {
        int status = 0;
        if (deadline.expired() || ::waitpid(run.pid, &status, WNOHANG) == run.pid)
            return false;
        // clock-ok: only paces the look for a file; what is decided is whether it appeared
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace

TEST(CliStopPeer, SigintAndSigtermMidCopyLeaveNoWorkingFileNoStageAndTheEarlierImage) {
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(signal));
        StopUser u;
        const StopRun run = stopStart(u, "stopped");
        ASSERT_TRUE(stopUntilCopying(u, run)) << run.outText() << run.errText();
        ASSERT_EQ(::kill(run.pid, signal), 0);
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

TEST(CliStopPeer, TheNextBuildSweepsTheStageOfAKilledBuildButKeepsThatOfALiveOne) {
    StopUser u;
    const StopRun killed = stopStart(u, "killed");
    ASSERT_TRUE(stopUntilCopying(u, killed)) << killed.outText() << killed.errText();
    ::kill(-killed.pid, SIGKILL);
    ASSERT_EQ(killed.wait(), 128 + SIGKILL);
    std::set<std::string> left;
    for (const auto& name : stopNamesIn(u.temporary))
        if (name.starts_with(stopStagePrefix) && !name.ends_with(".lock"))
            left.insert(name);
    ASSERT_EQ(left.size(), 1u) << "the killed build left its stage";

    const fs::path liveNote = u.user.dir / "live-stage";
    bool sawLive = false, sawSweep = false;
    ASSERT_TRUE(OrvaneTesting::runThenKill(
        [&] {
            static std::unique_ptr<StageFolder> live;
            live = std::make_unique<StageFolder>(u.temporary, stopStagePrefix);
            OrvaneTesting::writeText(liveNote, live->path().filename().string());
        },
        [&] {
            const std::string liveName = AppCoreTestSupport::readText(liveNote);
            // Stopped as soon as it has made its own stage: the sweep is done by then.
            const StopRun next = stopStart(u, "next");
            ASSERT_TRUE(stopUntilCopying(u, next, *left.begin())) << next.outText() << next.errText();
            ::kill(next.pid, SIGINT);
            EXPECT_EQ(next.wait(), 128 + SIGINT) << next.outText() << next.errText();
            const auto names = stopNamesIn(u.temporary);
            sawLive = names.count(liveName) == 1 && names.count(liveName + ".lock") == 1;
            sawSweep = names.count(*left.begin()) == 0 && names.count(*left.begin() + ".lock") == 0;
            EXPECT_NE(
                next.outText().find("Removed the staging folder " + (u.temporary / *left.begin()).string()),
                std::string::npos)
                << next.outText();
        }));
    EXPECT_TRUE(sawLive) << "the stage of a build that runs is kept";
    EXPECT_TRUE(sawSweep) << "the stage of the killed build is removed";
}
