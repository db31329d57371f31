#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>

#include "diskhelper/kit/DescriptorPassing.hpp"
#include "diskhelper/kit/HelperProtocol.hpp"
#include "testing/HangLimit.hpp"
#include "testing/LoopDevice.hpp"
#include "testing/PeerTool.hpp"
#include "testing/TempFiles.hpp"

extern char** environ;

using namespace DiskHelperKit;
using namespace std::chrono_literals;
using OrvaneTesting::LoopDevice;

namespace {

struct OpenOnceRun {
    int status = -1;
    std::string errorText;
    FileDescriptor descriptor;
};

// Runs `OrvaneDiskHelper --open-once ...` as pkexec would, with standard output on a socket
// (or on a file when `stdoutIsSocket` is false).
OpenOnceRun runOpenOnce(const std::vector<std::string>& extra, bool stdoutIsSocket = true) {
    OrvaneTesting::TempDir temp;
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        throw std::runtime_error("socketpair failed");
    FileDescriptor ours(pair[0]), theirs(pair[1]);
    std::vector<std::string> arguments = {ORVANE_DISKHELPER_PATH, "--open-once"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    std::vector<char*> argv = OrvaneTesting::spawnArguments(arguments);
    const auto errPath = temp / "stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdoutIsSocket)
        posix_spawn_file_actions_adddup2(&actions, theirs.get(), 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, (temp / "stdout").c_str(), O_WRONLY | O_CREAT, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot start the helper");
    posix_spawn_file_actions_destroy(&actions);
    theirs = FileDescriptor();

    OpenOnceRun run;
    try {
        run.descriptor =
            receiveMessage(ours.get(), std::chrono::steady_clock::now() + OrvaneTesting::hangLimit(),
                           maxReplyBytes)
                .descriptor;
    } catch (const MessageError&) {
        // Nothing passed: the helper ended without a message.
    }
    ::waitpid(pid, &run.status, 0);
    run.status = WIFEXITED(run.status) ? WEXITSTATUS(run.status) : -1;
    const auto err = OrvaneTesting::readFile(errPath);
    run.errorText.assign(err.begin(), err.end());
    return run;
}

} // namespace

TEST(DiskHelperOpenOnce, PassesTheDiskItWasAskedForOnItsStandardOutput) {
    ORVANE_REQUIRE_LOOP_DEVICES();
    OrvaneTesting::TempDir temp;
    LoopDevice card(temp.sparseImage("card.img", 8 << 20));
    auto run = runOpenOnce({card.node().string(), "--writable", "--allow-loop"});
    EXPECT_EQ(run.status, 0) << run.errorText;
    ASSERT_TRUE(run.descriptor.valid());
    struct stat st {};
    ASSERT_EQ(::fstat(run.descriptor.get(), &st), 0);
    EXPECT_TRUE(S_ISBLK(st.st_mode));
    EXPECT_EQ(st.st_rdev, card.number());
    EXPECT_EQ(::fcntl(run.descriptor.get(), F_GETFL) & O_ACCMODE, O_RDWR);
}

TEST(DiskHelperOpenOnce, RefusalsAndMisuseEndWithATextAndNothingPassed) {
    ORVANE_REQUIRE_LOOP_DEVICES();
    OrvaneTesting::TempDir temp;
    LoopDevice card(temp.sparseImage("card.img", 8 << 20));

    auto loopNotAdmitted = runOpenOnce({card.node().string()});
    EXPECT_EQ(loopNotAdmitted.status, 1);
    EXPECT_FALSE(loopNotAdmitted.descriptor.valid());
    EXPECT_EQ(loopNotAdmitted.errorText,
              "Refused: " + card.node().string() + ": " + card.name() + " is a loop device, not a disk\n");

    auto notASocket = runOpenOnce({card.node().string(), "--allow-loop"}, false);
    EXPECT_EQ(notASocket.status, 1);
    EXPECT_NE(notASocket.errorText.find("standard output is not a socket"), std::string::npos);

    auto usage = runOpenOnce({card.node().string(), "--socket", "/tmp/x"});
    EXPECT_EQ(usage.status, 2);
    EXPECT_NE(usage.errorText.find("--open-once takes no --socket, --group or --idle-exit"),
              std::string::npos);
}
