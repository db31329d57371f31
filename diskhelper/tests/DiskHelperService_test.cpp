#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "diskhelper/kit/HelperCall.hpp"
#include "testing/DiskHelperProcess.hpp"
#include "testing/HangLimit.hpp"
#include "testing/LoopDevice.hpp"
#include "testing/PeerTool.hpp"
#include "testing/TempFiles.hpp"

#include "OrvaneBuildVersion.hpp"

using namespace DiskHelperKit;
using namespace std::chrono_literals;
using OrvaneTesting::DiskHelperProcess;
using OrvaneTesting::HangDeadline;
using OrvaneTesting::hangLimit;
using OrvaneTesting::LoopDevice;

namespace {

DiskHelperProcess startHelper(bool allowLoop = true) {
    DiskHelperProcess::Options options;
    options.group = ::getgid();
    options.allowLoop = allowLoop;
    return DiskHelperProcess(ORVANE_DISKHELPER_PATH, options);
}

HelperAnswer openThrough(const DiskHelperProcess& helper, const std::string& path, bool writable) {
    return callHelper(helper.socketPath(), {HelperRequest::Op::openDevice, path, writable},
                      OrvaneTesting::hangLimit());
}

// The helper's answer as one text: "opened M:m" or the error; and exactly one of the two came.
std::string outcomeOf(const HelperAnswer& answer) {
    EXPECT_NE(answer.descriptor.valid(), answer.reply.error.has_value())
        << "descriptor and text together or neither";
    if (!answer.descriptor.valid())
        return answer.reply.error.value_or("(nothing)");
    struct stat st {};
    ::fstat(answer.descriptor.get(), &st);
    return S_ISBLK(st.st_mode)
               ? "opened " + std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev))
               : "opened something that is not a block device";
}

std::string openedText(const LoopDevice& device) {
    return "opened " + std::to_string(major(device.number())) + ":" + std::to_string(minor(device.number()));
}

FileDescriptor connectTo(const std::filesystem::path& socketPath) {
    FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socketPath.c_str());
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
        throw std::runtime_error("connect failed");
    return fd;
}

std::vector<uint8_t> framed(const std::string& body) {
    const auto n = static_cast<uint32_t>(body.size());
    std::vector<uint8_t> bytes = {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}

// Becomes another user, as a child process that may only make system calls: uid `uid`, group
// 65534, and the helper's group (the test's own) as a supplementary group when `member`.
bool becomeUser(uid_t uid, bool member) {
    const gid_t helperGroup = ::getgid();
    return (member ? ::setgroups(1, &helperGroup) : ::setgroups(0, nullptr)) == 0 && ::setgid(65534) == 0 &&
           ::setuid(uid) == 0;
}

int connectRaw(const std::filesystem::path& socketPath) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socketPath.c_str());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The helper's reply to one request sent by another user (see becomeUser()); the child passes the
// raw reply back through a pipe, dropping any descriptor.
// In a forked child: hands all of `size` bytes on, or ends the child with status 5, which the
// parent sees as a failure (or as a missing byte on its pipe).
void writeAllOrExit(int fd, const void* data, size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ::_exit(5);
        bytes += n;
        size -= static_cast<size_t>(n);
    }
}

// In a forked child: waits until the parent writes a byte or closes its end; a signal does not
// end the wait.
void waitForRelease(int fd) {
    char byte = 0;
    while (::read(fd, &byte, 1) < 0 && errno == EINTR) {
    }
}

HelperReply askAs(const std::filesystem::path& socketPath, const std::string& requestJson, uid_t uid,
                  bool member) {
    const auto request = framed(requestJson);
    int pipeFds[2];
    EXPECT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        if (!becomeUser(uid, member))
            ::_exit(3);
        const int fd = connectRaw(socketPath);
        if (fd < 0)
            ::_exit(4);
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        char buffer[512];
        ssize_t n = 0;
        while ((n = ::read(fd, buffer, sizeof(buffer))) > 0)
            writeAllOrExit(pipeFds[1], buffer, static_cast<size_t>(n));
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string raw;
    char buffer[512];
    ssize_t n = 0;
    while ((n = ::read(pipeFds[0], buffer, sizeof(buffer))) > 0)
        raw.append(buffer, static_cast<size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    return raw.size() > 4 ? decodeReply(std::vector<uint8_t>(raw.begin() + 4, raw.end())) : HelperReply{};
}

std::string openRequest(const LoopDevice& device, bool writable) {
    return std::string(R"({"op":"openDevice","path":")") + device.node().string() + R"(","writable":)" +
           (writable ? "true" : "false") + "}";
}

// What a reply says: its error, or "opened".
std::string saidBy(const HelperReply& reply) {
    return reply.opened ? "opened" : reply.error.value_or("(no reply)");
}

constexpr uid_t memberUid = 65534;

// An unmounted ext4 card and an empty folder to mount it at.
struct Ext4Card {
    OrvaneTesting::TempDir temp;
    LoopDevice card{OrvaneTesting::ext4Image(temp.path(), "ext4.img", 16 << 20)};
    std::filesystem::path mountPoint = temp / "mnt";
    Ext4Card() { std::filesystem::create_directories(mountPoint); }
};

// A child process that does something as long as the test needs it, told to end when this goes:
// `work` runs in the child and returns whether it got what it came for, which the parent reads
// back from ready().
class HeldByChild {
public:
    explicit HeldByChild(const std::function<bool()>& work) {
        int readyFds[2], holdFds[2];
        if (::pipe(readyFds) != 0 || ::pipe(holdFds) != 0)
            throw std::runtime_error("pipe failed");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(readyFds[0]);
            ::close(holdFds[1]);
            const char answer = work() ? '1' : '0';
            writeAllOrExit(readyFds[1], &answer, 1);
            waitForRelease(holdFds[0]);
            ::_exit(0);
        }
        ::close(readyFds[1]);
        ::close(holdFds[0]);
        hold_ = holdFds[1];
        char answer = 0;
        ready_ = ::read(readyFds[0], &answer, 1) == 1 && answer == '1';
        ::close(readyFds[0]);
    }
    ~HeldByChild() { release(); }
    HeldByChild(const HeldByChild&) = delete;
    HeldByChild& operator=(const HeldByChild&) = delete;

    bool ready() const { return ready_; }
    void release() {
        if (pid_ <= 0)
            return;
        ::close(hold_);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int hold_ = -1;
    bool ready_ = false;
};

} // namespace

TEST(DiskHelperService, AnswersItsVersion) {
    auto helper = startHelper();
    const auto answer = callHelper(helper.socketPath(), {HelperRequest::Op::helperVersion, "", false},
                                   OrvaneTesting::hangLimit());
    EXPECT_EQ(answer.reply.version, std::optional<std::string>("1.0"));
    EXPECT_EQ(answer.reply.build, std::optional<std::string>(ORVANE_BUILD_VERSION));
    EXPECT_FALSE(answer.descriptor.valid());
}

// An upgrade replaces the program file under a running helper: it serves the request in hand, then
// ends, so that the socket starts the program installed now. Until then it serves as ever.
TEST(DiskHelperService, AReplacedHelperEndsAfterTheRequestItServes) {
    OrvaneTesting::TempDir installed;
    const std::filesystem::path program = installed / "OrvaneDiskHelper";
    std::filesystem::copy_file(ORVANE_DISKHELPER_PATH, program);
    DiskHelperProcess::Options options;
    options.group = ::getgid();
    DiskHelperProcess helper(program, options);
    const HelperRequest version{HelperRequest::Op::helperVersion, "", false};
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(callHelper(helper.socketPath(), version, OrvaneTesting::hangLimit()).reply.build,
                  std::optional<std::string>(ORVANE_BUILD_VERSION));

    std::filesystem::remove(program);
    const auto last = callHelper(helper.socketPath(), version, OrvaneTesting::hangLimit());
    EXPECT_EQ(last.reply.version, std::optional<std::string>("1.0"));
    EXPECT_EQ(helper.waitForExit(), 0);
    EXPECT_NE(helper.log().find("this program was replaced by an upgrade: exiting"), std::string::npos)
        << helper.log();
}

TEST(DiskHelperService, BadRequestsGetAClearTextAndNoDescriptor) {
    auto helper = startHelper();
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string expected;
    };
    std::vector<uint8_t> overLimit = framed(std::string(5000, ' '));
    const std::vector<Case> cases = {
        {"empty", {0, 0, 0, 0}, "Bad request: the message is empty"},
        {"over 4 KiB", overLimit, "Bad request: the message of 5000 bytes is over the limit of 4096"},
        {"cut short", {0, 0, 0, 40, '{'}, "Bad request: the message was cut short"},
        {"not JSON", framed("open please"), "Bad request: the request is not JSON"},
        {"wrong types", framed(R"({"op":"openDevice","path":1,"writable":true})"),
         "Bad request: openDevice needs a text \"path\""},
        {"unknown op", framed(R"({"op":"eject"})"), "Bad request: unknown operation \"eject\""},
        // Cut at the NUL, the path would be /dev/null to every system call.
        {"NUL in the path", framed(R"({"op":"openDevice","path":"/dev/null\u0000x","writable":false})"),
         "Bad request: the path holds a NUL byte"},
    };
    for (const auto& c : cases) {
        FileDescriptor connection = connectTo(helper.socketPath());
        ::send(connection.get(), c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL);
        ::shutdown(connection.get(), SHUT_WR);
        const auto reply =
            receiveMessage(connection.get(), std::chrono::steady_clock::now() + hangLimit(), maxReplyBytes);
        EXPECT_FALSE(reply.descriptor.valid()) << c.name;
        EXPECT_EQ(decodeReply(reply.body).error, std::optional<std::string>(c.expected)) << c.name;
    }

    // A request that brings a descriptor along is refused, and the descriptor is not kept.
    FileDescriptor connection = connectTo(helper.socketPath());
    FileDescriptor devNull(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    sendMessage(connection.get(), encodeRequest({HelperRequest::Op::helperVersion, "", false}),
                devNull.get());
    const auto reply =
        receiveMessage(connection.get(), std::chrono::steady_clock::now() + hangLimit(), maxReplyBytes);
    EXPECT_EQ(decodeReply(reply.body).error,
              std::optional<std::string>("Bad request: a request carries no descriptor"));
}

TEST(DiskHelperService, OneRequestPerConnectionAndSilenceEndsIt) {
    auto helper = startHelper();
    FileDescriptor connection = connectTo(helper.socketPath());
    auto two = framed(R"({"op":"helperVersion"})");
    const auto again = two;
    two.insert(two.end(), again.begin(), again.end());
    ::send(connection.get(), two.data(), two.size(), MSG_NOSIGNAL);
    const auto reply =
        receiveMessage(connection.get(), std::chrono::steady_clock::now() + hangLimit(), maxReplyBytes);
    EXPECT_EQ(decodeReply(reply.body).version, std::optional<std::string>("1.0"));
    char byte = 0;
    EXPECT_LE(::recv(connection.get(), &byte, 1, 0), 0) << "the second request was answered";

    // The helper's wait starts once it has the connection and runs on the same monotonic clock:
    // read before connecting, this interval holds the whole of it, and a slow machine only
    // lengthens it.
    // clock-ok: encloses the helper's own wait, see above
    const auto start = std::chrono::steady_clock::now();
    FileDescriptor silent = connectTo(helper.socketPath());
    const auto timedOut =
        receiveMessage(silent.get(), std::chrono::steady_clock::now() + hangLimit(), maxReplyBytes);
    EXPECT_EQ(decodeReply(timedOut.body).error,
              std::optional<std::string>("Bad request: no message arrived in time"));
    // clock-ok: a lower bound around the helper's own wait, see above
    EXPECT_GE(std::chrono::steady_clock::now() - start, DiskHelperKit::requestTimeLimit);
}

TEST(DiskHelperService, OpensOnlyWholeDisksUnderThePolicy) {
    ORVANE_REQUIRE_LOOP_DEVICES();
    OrvaneTesting::TempDir temp;
    auto helper = startHelper();
    LoopDevice card(temp.sparseImage("card.img", 16 << 20));
    LoopDevice other(temp.sparseImage("other.img", 16 << 20));
    LoopDevice bigSectors(temp.sparseImage("4k.img", 16 << 20), {.sectorSize = 4096});
    const auto link = temp / "card-link";
    std::filesystem::create_symlink(other.node(), link);
    const auto devLink = std::filesystem::path("/dev") / ("orvane-test-link-" + std::to_string(::getpid()));
    std::filesystem::create_symlink(other.node(), devLink);
    struct RemoveLink {
        std::filesystem::path path;
        ~RemoveLink() { std::filesystem::remove(path); }
    } removeLink{devLink};
    const auto regular = temp / "plain.img";
    OrvaneTesting::writeText(regular, "not a disk");

    const std::string cardPath = card.node().string();
    struct Case {
        std::string path;
        bool writable;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {cardPath, false, openedText(card)},
        {cardPath, true, openedText(card)},
        {cardPath.substr(1), false, "Refused: " + cardPath.substr(1) + ": not a device node under /dev"},
        {"/dev/../" + cardPath.substr(5), false,
         "Refused: /dev/../" + cardPath.substr(5) + ": not a device node under /dev"},
        {regular.string(), true, "Refused: " + regular.string() + ": not a device node under /dev"},
        {"/dev/null", false, "Refused: /dev/null: not a block device"},
        {devLink.string(), true, "Refused: " + devLink.string() + ": a symbolic link, not a device node"},
        {link.string(), true, "Refused: " + link.string() + ": not a device node under /dev"},
        {bigSectors.node().string(), false,
         "Refused: " + bigSectors.node().string() + ": " + bigSectors.name() +
             " has 4096-byte sectors; only disks with 512-byte sectors are supported"},
        {"/dev/orvane-no-such-disk", false,
         "open(/dev/orvane-no-such-disk) failed: No such file or directory (errno 2)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(outcomeOf(openThrough(helper, c.path, c.writable)), c.expected) << c.path;

    auto strict = startHelper(false);
    EXPECT_EQ(outcomeOf(openThrough(strict, cardPath, false)),
              "Refused: " + cardPath + ": " + card.name() + " is a loop device, not a disk");
}

TEST(DiskHelperService, AMountedDiskIsReadOnlyByRootAndWrittenByNobody) {
    ORVANE_REQUIRE_LOOP_DEVICES();
    OrvaneTesting::TempDir temp;
    auto helper = startHelper();
    LoopDevice card(OrvaneTesting::ext4Image(temp.path(), "ext4.img", 16 << 20));
    const auto mountPoint = temp / "mnt";
    card.mount(mountPoint);
    const std::string mounted = "Refused: " + card.node().string() + ": " + card.name() +
                                " has a volume mounted at " + mountPoint.string() + "; unmount it first";

    EXPECT_EQ(outcomeOf(openThrough(helper, card.node().string(), false)), openedText(card));
    EXPECT_EQ(outcomeOf(openThrough(helper, card.node().string(), true)), mounted);
    if (::geteuid() != 0)
        GTEST_SKIP() << "asking as a member of the group needs root";
    EXPECT_EQ(saidBy(askAs(helper.socketPath(), openRequest(card, false), memberUid, true)), mounted);
    card.detach();
}

// The service unit hides /home from the helper (ProtectHome=): a disk mounted below a home is then
// missing from the helper's own mount table, and must still be refused to a member of the group.
TEST(DiskHelperService, ADiskMountedWhereTheSandboxHidesItIsStillRefused) {
    ORVANE_REQUIRE_LOOP_DEVICES();
    OrvaneTesting::TempDir temp;
    const auto home = temp / "home";
    const auto mountPoint = home / "ann" / "card";
    LoopDevice card(OrvaneTesting::ext4Image(temp.path(), "ext4.img", 16 << 20));
    card.mount(mountPoint);
    // As systemd makes ProtectHome=yes: everything below the home unmounted, an empty, read-only
    // folder over it.
    const std::string sandbox = "umount -R '" + mountPoint.string() +
                                "'\nmount -t tmpfs -o ro,mode=0755 none '" + home.string() + "'";
    DiskHelperProcess::Options options;
    options.group = ::getgid();
    options.sandbox = sandbox;
    DiskHelperProcess helper(ORVANE_DISKHELPER_PATH, options);
    {
        std::ifstream view("/proc/" + std::to_string(helper.pid()) + "/mountinfo");
        const std::string table((std::istreambuf_iterator<char>(view)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(table.empty());
        ASSERT_EQ(table.find(mountPoint.string()), std::string::npos) << "the sandbox still shows the mount";
    }

    const HelperReply read = askAs(helper.socketPath(), openRequest(card, false), memberUid, true);
    EXPECT_TRUE(saidBy(read).starts_with("Refused: " + card.node().string() + ": ")) << saidBy(read);
    EXPECT_FALSE(read.opened);
    EXPECT_FALSE(askAs(helper.socketPath(), openRequest(card, true), memberUid, true).opened);

    // Unmounted, the same disk opens for the same member.
    card.detach();
    LoopDevice free(temp / "ext4.img");
    EXPECT_EQ(saidBy(askAs(helper.socketPath(), openRequest(free, false), memberUid, true)), "opened");
}

// What a member reads must stay what it was checked as: a disk nobody may mount from while the
// member holds it, since the files of a volume mounted later are guarded by their owners'
// permissions, which raw reads pass by.
TEST(DiskHelperService, NothingIsMountedFromADiskAMemberHoldsForReading) {
    ORVANE_REQUIRE_LOOP_DEVICES();
    auto helper = startHelper();
    const Ext4Card ext4;
    const LoopDevice& card = ext4.card;
    const std::vector<std::string> mount = {"mount", "-t", "ext4", card.node().string(),
                                            ext4.mountPoint.string()};

    HeldByChild member([&] {
        if (!becomeUser(memberUid, true))
            return false;
        auto answer = openThrough(helper, card.node().string(), false);
        return answer.descriptor.valid() &&
               (::fcntl(answer.descriptor.get(), F_GETFL) & O_ACCMODE) == O_RDONLY &&
               answer.descriptor.release() >= 0; // kept open until the child ends
    });
    ASSERT_TRUE(member.ready()) << helper.log();
    const auto refused = OrvaneTesting::runTool(mount, "mount", 60);
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_NE(refused.err.find("busy"), std::string::npos) << refused.err;

    // Let go, the same disk mounts.
    member.release();
    const auto mounted = OrvaneTesting::runTool(mount, "mount", 60);
    EXPECT_EQ(mounted.exitCode, 0) << mounted.err;
}

// Mounted in a mount namespace that neither the helper nor the system's first process sees, a
// card is still in use; the user is told so, not "Device or resource busy".
TEST(DiskHelperService, ACardMountedOutOfSightIsSaidToBeInUse) {
    ORVANE_REQUIRE_LOOP_DEVICES();
    auto helper = startHelper();
    const Ext4Card ext4;
    const LoopDevice& card = ext4.card;
    HeldByChild elsewhere([&] {
        const OrvaneTesting::LoopMountLock makingNamespace;
        return ::unshare(CLONE_NEWNS) == 0 &&
               ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
               ::mount(card.node().c_str(), ext4.mountPoint.c_str(), "ext4", 0, nullptr) == 0;
    });
    ASSERT_TRUE(elsewhere.ready());

    const std::string inUse = "Refused: " + card.node().string() + ": " + card.name() +
                              " is in use: a volume of it is mounted (perhaps where this program cannot see "
                              "it) or another program has it open; unmount it or close that program first";
    EXPECT_EQ(outcomeOf(openThrough(helper, card.node().string(), true)), inUse);
    EXPECT_EQ(saidBy(askAs(helper.socketPath(), openRequest(card, false), memberUid, true)), inUse);
    // Root reads a mounted disk as it is.
    EXPECT_EQ(outcomeOf(openThrough(helper, card.node().string(), false)), openedText(card));
}

// The helper's log is its record of who opened what: a requested path cannot add lines to it.
TEST(DiskHelperService, ARequestCannotForgeTheHelpersLogLines) {
    auto helper = startHelper();
    const std::string forged = "OrvaneDiskHelper: uid 0 (pid 1): opened /dev/vda for writing";
    const std::string path = "/dev/orvane-no-disk\n" + forged + "\r\x1b[2K\\n";
    EXPECT_EQ(outcomeOf(openThrough(helper, path, true)),
              "open(" + path + ") failed: No such file or directory (errno 2)");
    const std::string log = helper.log();
    EXPECT_NE(log.find("/dev/orvane-no-disk\\n" + forged + "\\r\\x1b[2K\\\\n) failed"), std::string::npos)
        << log;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        EXPECT_FALSE(line.starts_with("OrvaneDiskHelper: uid 0 (pid 1)")) << line;
}

// A member holding many idle connections uses up only its own few: root and other members are
// served meanwhile, and its own extra connections are told why they are turned away.
TEST(DiskHelperService, OneUsersIdleConnectionsStarveNobodyElse) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "changing to another user needs root";
    auto helper = startHelper();
    int ready[2], hold[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(hold), 0);
    const pid_t flooder = ::fork();
    if (flooder == 0) {
        ::close(ready[0]);
        ::close(hold[1]);
        if (!becomeUser(memberUid, true))
            ::_exit(3);
        for (int i = 0; i < 40; ++i)
            if (connectRaw(helper.socketPath()) < 0)
                ::_exit(4);
        writeAllOrExit(ready[1], "1", 1);
        waitForRelease(hold[0]); // until the test is done
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(hold[0]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the flooder could not connect";

    // Queued behind all forty, so the helper has taken every one of them in before these.
    EXPECT_EQ(askAs(helper.socketPath(), R"({"op":"helperVersion"})", 65533, true).version,
              std::optional<std::string>("1.0"));
    const auto root = callHelper(helper.socketPath(), {HelperRequest::Op::helperVersion, "", false},
                                 OrvaneTesting::hangLimit());
    EXPECT_EQ(root.reply.version, std::optional<std::string>("1.0"));
    EXPECT_EQ(
        askAs(helper.socketPath(), R"({"op":"helperVersion"})", memberUid, true).error,
        std::optional<std::string>("Refused: user 65534 already has 4 connections open; close one and try "
                                   "again"));

    ::close(hold[1]);
    int status = 0;
    ::waitpid(flooder, &status, 0);
    ::close(ready[0]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A client of a member at its limit that sends its request a little after connecting, as one
// does that connects first and then builds its request, reads why it is turned away.
TEST(DiskHelperService, ARefusalReachesAClientThatSendsLate) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "changing to another user needs root";
    auto helper = startHelper();
    int said[2];
    ASSERT_EQ(::pipe(said), 0);
    const pid_t member = ::fork();
    if (member == 0) {
        ::close(said[0]);
        if (!becomeUser(memberUid, true))
            ::_exit(3);
        // The member's four, held open and idle; the helper takes connections in in order.
        for (int i = 0; i < 4; ++i)
            if (connectRaw(helper.socketPath()) < 0)
                ::_exit(4);
        const int late = connectRaw(helper.socketPath());
        if (late < 0)
            ::_exit(4);
        // clock-ok: the pause between connecting and sending is the case under test, not a wait
        std::this_thread::sleep_for(50ms);
        std::string text;
        try {
            const auto answer = exchangeWithHelper(late, {HelperRequest::Op::helperVersion, "", false},
                                                   OrvaneTesting::hangLimit());
            text = answer.reply.error.value_or("(no error)");
        } catch (const std::exception& error) {
            text = error.what();
        }
        writeAllOrExit(said[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(said[1]);
    std::string text;
    char buffer[512];
    ssize_t n = 0;
    while ((n = ::read(said[0], buffer, sizeof(buffer))) > 0)
        text.append(buffer, static_cast<size_t>(n));
    ::close(said[0]);
    EXPECT_EQ(text, "Refused: user 65534 already has 4 connections open; close one and try again");
    int status = 0;
    ::waitpid(member, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A helper that answered and closed before the request went out: the client reads the answer
// that waits for it instead of failing on its send; with no answer waiting, the send's failure is
// the error.
TEST(DiskHelperService, AnAnswerLeftBeforeTheRequestIsRead) {
    for (const bool answered : {true, false}) {
        int ends[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        FileDescriptor client(ends[0]);
        if (answered) {
            HelperReply refusal;
            refusal.error = "Refused: try again";
            sendMessage(ends[1], encodeReply(refusal));
        }
        ::close(ends[1]);
        std::string text;
        try {
            text =
                exchangeWithHelper(client.get(), {HelperRequest::Op::helperVersion, "", false}, hangLimit())
                    .reply.error.value_or("(no error)");
        } catch (const HelperCallError& error) {
            text = error.what();
        }
        EXPECT_EQ(text, answered ? "Refused: try again"
                                 : "the disk helper's answer was unusable: sending failed: " +
                                       std::string(std::strerror(EPIPE)));
    }
}

TEST(DiskHelperService, AThousandOpensLeaveNoDescriptorBehind) {
    ORVANE_REQUIRE_LOOP_DEVICES();
    OrvaneTesting::TempDir temp;
    auto helper = startHelper();
    LoopDevice card(temp.sparseImage("card.img", 4 << 20));
    const size_t ownBefore = OrvaneTesting::openDescriptorCount(::getpid());
    const size_t helperBefore = helper.openDescriptorCount();
    for (int i = 0; i < 1000; ++i) {
        const auto answer = openThrough(helper, card.node().string(), i % 2 == 0);
        ASSERT_TRUE(answer.descriptor.valid()) << i << ": " << answer.reply.error.value_or("");
    }
    EXPECT_EQ(OrvaneTesting::openDescriptorCount(::getpid()), ownBefore);
    // The last connection's thread may still be closing up. The count before may still have held
    // the connection that found the helper listening, whose thread closes it a moment later: a
    // leak of one per open shows as hundreds more, never as fewer.
    for (const HangDeadline guard; helper.openDescriptorCount() > helperBefore && !guard.expired();)
        std::this_thread::sleep_for(10ms); // clock-ok: a poll; the loop ends on the event
    EXPECT_LE(helper.openDescriptorCount(), helperBefore);
}

TEST(DiskHelperService, PeersOutsideTheGroupAreRefusedAndMembersByAnyGroupServed) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "changing to another user needs root";
    auto helper = startHelper();
    const auto foreign = askAs(helper.socketPath(), R"({"op":"helperVersion"})", memberUid, false);
    const group* rootGroup = ::getgrgid(::getgid());
    EXPECT_EQ(foreign.error, "Refused: user 65534 is not in the group " +
                                 std::string(rootGroup ? rootGroup->gr_name : std::to_string(::getgid())));
    EXPECT_EQ(askAs(helper.socketPath(), R"({"op":"helperVersion"})", memberUid, true).version,
              std::optional<std::string>("1.0"));
}
