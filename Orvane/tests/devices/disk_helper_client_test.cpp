/*
 * Talks to the disk helper through real Unix sockets and checks what DiskHelperClient makes of
 * each answer. The other end is a missing path, a socket nobody listens on, the real helper
 * process, or RefusingHelper, whose thread gives one fixed reply to each request. A status query
 * needs just a connection, while opening a device sends a request and gets back a descriptor or an
 * error text. The last test goes through DeviceAccess, where a refusal by the helper becomes a log
 * line, for one error also a Qt signal, and then the fallback to pkexec.
 */
#include "Orvane/core/devices/DiskHelperClient.hpp"

#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "Orvane/core/devices/DeviceAccess.hpp"
#include "Orvane/core/model/BrowserSourceDescriptor.hpp"
#include "Orvane/tests/support/PostedEvents.hpp"
#include "buildkit/model/AppVersion.hpp"
#include "diskhelper/kit/DescriptorPassing.hpp"
#include "diskhelper/kit/HelperProtocol.hpp"
#include "testing/DiskHelperProcess.hpp"
#include "testing/LoopDevice.hpp"
#include "testing/TempFiles.hpp"
#include "testing/qt/EventLoop.hpp"

using namespace Orvane;
namespace fs = std::filesystem;
using DiskKit::FileDescriptor;

namespace {

// Returns a socket bound to `path`, which creates the socket file. Without `listening` a client
// finds the file but its connection is refused. Closing the descriptor leaves the file behind,
// which is how the stale socket of the status test is made.
FileDescriptor boundSocket(const fs::path& path, bool listening) {
    FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        (listening && ::listen(fd.get(), 4) != 0))
        throw std::runtime_error("cannot bind " + path.string());
    return fd;
}

// A helper that answers every request with one fixed error text, as a helper the system refuses
// would.
class RefusingHelper {
public:
    RefusingHelper(const fs::path& path, std::string text)
        : RefusingHelper(path, DiskHelperKit::HelperReply{std::nullopt, false, std::move(text)}) {}
    // One that answers every request with `reply`.
    RefusingHelper(const fs::path& path, DiskHelperKit::HelperReply reply)
        : listener_(boundSocket(path, true)), reply_(std::move(reply)) {
        // Started in the constructor body, when listener_ and reply_ are ready. Connections are
        // served one at a time, and the content of a request is read but has no influence on the
        // reply.
        thread_ = std::jthread([this](std::stop_token stop) {
            while (!stop.stop_requested()) {
                FileDescriptor connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
                // The shutdown in the destructor makes the waiting accept4 fail, and the thread
                // ends here.
                if (!connection.valid())
                    return;
                try {
                    DiskHelperKit::receiveMessage(
                        connection.get(), std::chrono::steady_clock::now() + OrvaneTesting::hangLimit(),
                        DiskHelperKit::maxRequestBytes);
                    DiskHelperKit::sendMessage(connection.get(), DiskHelperKit::encodeReply(reply_));
                } catch (const std::exception&) {
                    // A status probe: connected and went.
                }
            }
        });
    }
    // The stop request alone would not wake a thread that waits in accept4, so the listener is
    // shut down too. The jthread then joins when the members are destroyed.
    ~RefusingHelper() {
        thread_.request_stop();
        ::shutdown(listener_.get(), SHUT_RDWR);
    }

private:
    FileDescriptor listener_;
    DiskHelperKit::HelperReply reply_;
    // Declared last so that it is destroyed, and joined, first: the thread uses listener_ and
    // reply_ until it ends.
    std::jthread thread_;
};

} // namespace

TEST(DiskHelperClient, StatusFollowsWhatTheSocketAnswers) {
    OrvaneTesting::TempDir temp;
    EXPECT_EQ(DiskHelperClient((temp / "none.sock").string()).status(), DiskHelperStatus::notFound);

    const auto stale = temp / "stale.sock";
    { FileDescriptor bound = boundSocket(stale, false); }
    EXPECT_EQ(DiskHelperClient(stale.string()).status(), DiskHelperStatus::notRegistered);

    OrvaneTesting::DiskHelperProcess helper(ORVANE_DISKHELPER, {.group = ::getgid()});
    DiskHelperClient client(helper.socketPath().string());
    EXPECT_EQ(client.status(), DiskHelperStatus::enabled);
    const auto [message, requiresApproval] = client.registerIfNeeded();
    EXPECT_EQ(message, "Disk helper: socket=" + helper.socketPath().string() + " status enabled");
    EXPECT_FALSE(requiresApproval);

    // The rest needs root, because the child process has to change to another user.
    if (::geteuid() != 0)
        return;
    // A user the socket's permissions keep out: only the group's members get through.
    const auto guarded = temp / "guarded.sock";
    FileDescriptor listener = boundSocket(guarded, true);
    ::chmod(guarded.c_str(), 0660);
    ::chmod(temp.path().c_str(), 0755);
    // The child leaves through _exit in each branch, so it neither runs the destructors it
    // inherited, which would remove the parent's temporary folder, nor goes on with the other
    // tests.
    const pid_t child = ::fork();
    if (child == 0) {
        // The groups go first and the user last, since after setuid the process may no longer
        // change its groups. Exit 10 tells a failed change of user from a wrong status, which
        // gives 1.
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(10);
        // Connecting needs write permission on the socket file, and mode 0660 gives none to this
        // user. The folder was opened to 0755 so that the refusal comes from the socket and not
        // from the path to it.
        DiskHelperClient outsider(guarded.string());
        ::_exit(outsider.status() == DiskHelperStatus::requiresApproval ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// An upgrade can leave the helper of the program before running: the application says so when its
// helper tells no build, or one of fewer commits; never for its own build or a newer one.
TEST(DiskHelperClient, SaysSoWhenTheRunningHelperIsOlder) {
    OrvaneTesting::TempDir temp;
    const std::string app = "0.1.0+git120.abcdef0";
    const struct {
        std::optional<std::string> build;
        // The number after "+git" decides: against 120, 119 is older and 121 is not. A build
        // without that number, "0.1.0", gives no notice, while a reply with no build at all counts
        // as older.
        bool older;
    } cases[] = {
        {std::nullopt, true},
        {"0.1.0+git119.1234567", true},
        {"0.1.0+git120.abcdef0", false},
        {"0.1.0+git121.7654321", false},
        {"0.1.0", false},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Each case needs its own path, because bind fails on a socket file that an earlier case
        // left behind.
        const fs::path socket = temp / ("helper" + std::to_string(n++) + ".sock");
        RefusingHelper helper(socket, DiskHelperKit::HelperReply{"1.0", false, std::nullopt, c.build});
        const std::string notice = DiskHelperClient(socket.string()).olderHelperNotice(app);
        if (c.older) {
            EXPECT_NE(
                notice.find("The disk helper that runs is older (" + c.build.value_or("a build before")),
                std::string::npos)
                << notice;
            EXPECT_NE(notice.find("than this Orvane (" + app + ")"), std::string::npos) << notice;
        } else {
            EXPECT_EQ(notice, "") << c.build.value_or("none");
        }
    }
    // The helper of this very build, and no helper at all, say nothing.
    OrvaneTesting::DiskHelperProcess current(ORVANE_DISKHELPER, {.group = ::getgid()});
    EXPECT_EQ(DiskHelperClient(current.socketPath().string()).olderHelperNotice(BuildKit::appVersion()), "");
    EXPECT_EQ(DiskHelperClient((temp / "none.sock").string()).olderHelperNotice(app), "");
}

TEST(DiskHelperClient, OpensThroughTheHelperAndReportsItsRefusals) {
    ORVANE_REQUIRE_LOOP_DEVICES();
    OrvaneTesting::TempDir temp;
    OrvaneTesting::LoopDevice card(temp.sparseImage("card.img", 8 << 20));
    OrvaneTesting::DiskHelperProcess helper(ORVANE_DISKHELPER, {.group = ::getgid()});
    DiskHelperClient client(helper.socketPath().string());

    FileDescriptor opened = client.openDevice(card.name(), true);
    struct stat st {};
    ASSERT_EQ(::fstat(opened.get(), &st), 0);
    // st_rdev is the number of the device behind the descriptor, so this proves that the helper
    // passed the card itself and not just some open file.
    EXPECT_EQ(st.st_rdev, card.number());

    // The helper takes a name below /dev. "null" exists there but is a character device, so the
    // refusal is about its type and not about a missing file.
    try {
        client.openDevice("null", false);
        ADD_FAILURE() << "/dev/null was opened";
    } catch (const DiskHelperError& error) {
        EXPECT_EQ(error.kind(), DiskHelperError::Kind::openFailed);
        EXPECT_STREQ(error.what(),
                     "Disk helper could not open the device: Refused: /dev/null: not a block device");
    }
    try {
        DiskHelperClient((temp / "none.sock").string()).openDevice(card.name(), false);
        ADD_FAILURE() << "opened without a helper";
    } catch (const DiskHelperError& error) {
        EXPECT_STREQ(error.what(), "Disk helper not enabled (status notFound)");
    }
}

TEST(DiskHelperClient, OnlyAnOperationNotPermittedRefusalAsksForAccess) {
    OrvaneTesting::TempDir temp;
    struct Case {
        std::string text;
        int notices;
    };
    // Errno 1 and errno 13 both sound like missing rights, but just the first raises
    // helperNeedsFullDiskAccess.
    for (const auto& c : std::vector<Case>{{"open(/dev/sdb) failed: Operation not permitted (errno 1)", 1},
                                           {"open(/dev/sdb) failed: Device or resource busy (errno 16)", 0},
                                           {"open(/dev/sdb) failed: Permission denied (errno 13)", 0}}) {
        // Two cases expect 0 notices, so three characters of the error text keep their sockets
        // apart: "or " for the busy device and "ion" for the denied permission.
        const auto socket = temp / ("helper" + std::to_string(c.notices) + c.text.substr(30, 3) + ".sock");
        RefusingHelper helper(socket, c.text);
        DiskHelperClient client(socket.string());
        QSignalSpy notices(&client, &DiskHelperClient::helperNeedsFullDiskAccess);
        DeviceAccessEnvironment environment;
        environment.helper = &client;
        // With direct opens off, the order is fixed: the helper refuses, then pkexec is tried. No
        // real /dev/sdb is touched, as neither of them opens anything.
        environment.directOpen = false;
        environment.pkexec.pkexec = "/bin/false"; // the fallback fails without a word: cancelled
        environment.pkexec.helper = "/nonexistent";
        std::vector<std::string> systemLog;
        environment.systemLog = [&](const std::string& line) { systemLog.push_back(line); };
        Disk disk;
        disk.id = "sdb";
        try {
            DeviceAccess::openRawDevice(disk, true, environment);
            ADD_FAILURE() << c.text;
        } catch (const BrowserError& error) {
            EXPECT_EQ(error.kind(), BrowserError::Kind::deviceAuthCancelled) << error.what();
        }
        // The signal is counted after the posted events have been delivered, since a notice still
        // in the queue would be missed.
        AppCoreTestSupport::deliverPostedEvents();
        EXPECT_EQ(notices.count(), c.notices) << c.text;
        ASSERT_FALSE(systemLog.empty());
        EXPECT_EQ(systemLog.front(), "[Orvane] Disk helper enabled but openDevice failed → falling back: "
                                     "Disk helper could not open the "
                                     "device: " +
                                         c.text);
    }
}
