/*
 * These tests drive sendMessage, receiveMessage and takeDescriptor over real Unix socket pairs and
 * over control data built in memory. A frame is a four-byte length, highest byte first, followed
 * by the body, and it may carry one descriptor beside it. Refusals come back as MessageError, and
 * the helpers turn their text into a string that each case compares. Descriptors are followed by
 * number or by count, so one left open after a refusal shows up as a failure.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "diskhelper/kit/DescriptorPassing.hpp"
#include "testing/DiskHelperProcess.hpp"
#include "testing/HangLimit.hpp"

using namespace DiskHelperKit;
using namespace std::chrono_literals;

namespace {

struct SocketPair {
    FileDescriptor a, b;
    SocketPair() {
        int fds[2];
        // A stream socket keeps no message boundaries, so only the length in front of a frame
        // tells the receiver where it ends.
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
            throw std::runtime_error("socketpair failed");
        a = FileDescriptor(fds[0]);
        b = FileDescriptor(fds[1]);
    }
};

// `wait` is the receiver's own deadline, whose passing some cases show; what was sent before is
// there when it passes, so it decides nothing else.
std::string receiveErrorOf(int socket, std::chrono::milliseconds wait = OrvaneTesting::hangLimit(),
                           size_t maxBytes = 4096) {
    // Only a MessageError becomes text; an exception of another type leaves the helper and fails
    // the test.
    try {
        // clock-ok: the deadline under test, see above
        receiveMessage(socket, std::chrono::steady_clock::now() + wait, maxBytes);
    } catch (const MessageError& error) {
        return error.what();
    }
    return "(received)";
}

// F_GETFD changes nothing and fails on a number that is not open, so it can probe a descriptor
// that may already be closed.
bool isOpen(int fd) {
    return ::fcntl(fd, F_GETFD) != -1;
}

size_t ownDescriptorCount() {
    return OrvaneTesting::openDescriptorCount(::getpid());
}

// Sends raw bytes with `count` copies of /dev/null's descriptor attached, in one header.
void sendWithDescriptors(int socket, const std::vector<uint8_t>& data, int count) {
    std::vector<int> fds;
    for (int i = 0; i < count; ++i)
        fds.push_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    // iovec has no const form, hence the cast; sendmsg() only reads the bytes.
    iovec part{const_cast<uint8_t*>(data.data()), data.size()};
    // CMSG_SPACE counts the padding after the data and sizes the buffer, while cmsg_len below
    // takes CMSG_LEN, which leaves that padding out. On 64-bit Linux one int gives 24 and 20.
    std::vector<unsigned char> control(CMSG_SPACE(sizeof(int) * count));
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control.data();
    message.msg_controllen = control.size();
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int) * count);
    std::memcpy(CMSG_DATA(header), fds.data(), sizeof(int) * count);
    // ASSERT_GT returns from the enclosing function on failure, so it can stand only in a function
    // that returns void.
    ASSERT_GT(::sendmsg(socket, &message, 0), 0);
    // The message in flight holds its own references to the open files, so closing these numbers
    // takes nothing from the receiver and leaves only the received copies to count.
    for (const int fd : fds)
        ::close(fd);
}

} // namespace

TEST(HelperMessages, AFrameCarriesItsBytesAndOneCloseOnExecDescriptor) {
    SocketPair pair;
    const std::vector<uint8_t> body = {'{', '}'};
    FileDescriptor file(::open("/proc/self/exe", O_RDONLY | O_CLOEXEC));
    // Both frames are in the socket before the first read, so the first receive has to stop at the
    // end of its own frame and keep the descriptor apart from the second.
    sendMessage(pair.a.get(), body, file.get());
    sendMessage(pair.a.get(), body);

    ReceivedMessage first =
        receiveMessage(pair.b.get(), std::chrono::steady_clock::now() + OrvaneTesting::hangLimit(), 4096);
    EXPECT_EQ(first.body, body);
    ASSERT_TRUE(first.descriptor.valid());
    // The close-on-exec flag belongs to a descriptor number and does not travel with SCM_RIGHTS,
    // so the receiving side has to set it anew.
    EXPECT_EQ(::fcntl(first.descriptor.get(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    struct stat sent {
    }, received{};
    ::fstat(file.get(), &sent);
    ::fstat(first.descriptor.get(), &received);
    // The number may differ on arrival; the same inode shows that both refer to the same file.
    EXPECT_EQ(sent.st_ino, received.st_ino);

    ReceivedMessage second =
        receiveMessage(pair.b.get(), std::chrono::steady_clock::now() + OrvaneTesting::hangLimit(), 4096);
    EXPECT_EQ(second.body, body);
    EXPECT_FALSE(second.descriptor.valid());
}

// A receiver that runs late (a loaded machine) finds its deadline passed with the message already
// there: it takes it rather than call the peer silent.
TEST(HelperMessages, AMessageAlreadyThereIsTakenPastTheDeadline) {
    SocketPair pair;
    const std::vector<uint8_t> body = {'{', '}'};
    sendMessage(pair.a.get(), body);
    // clock-ok: a deadline that has passed, whatever the machine's speed
    const auto passed = std::chrono::steady_clock::now() - 1s;
    EXPECT_EQ(receiveMessage(pair.b.get(), passed, 4096).body, body);
    // The first receive took the only frame, so the same kind of passed deadline now ends in an
    // error.
    EXPECT_EQ(receiveErrorOf(pair.b.get(), -1s), "no message arrived in time");
}

TEST(HelperMessages, BadFramesAreRefusedWithTheirReason) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes; // what the peer sends before it stops writing
        // When false, the receiver reads an end of stream after the bytes; when true, it can only
        // wait, and its deadline decides.
        bool peerStaysOpen;
        std::string expected;
    };
    // The length is read highest byte first: 0x13, 0x88 is 19 * 256 + 136 = 5000. That case sends
    // one body byte and stays open, so the refusal must come from the length alone and not from
    // waiting for the rest.
    const std::vector<Case> cases = {
        {"empty", {0, 0, 0, 0}, false, "the message is empty"},
        {"over the limit",
         {0, 0, 0x13, 0x88, '{'},
         true,
         "the message of 5000 bytes is over the limit of 4096"},
        {"cut short", {0, 0, 0, 100, '{', '"'}, false, "the message was cut short"},
        {"length cut short", {0, 0}, false, "the message was cut short"},
        {"nothing, connection closed", {}, false, "the connection closed without a message"},
        {"silent", {}, true, "no message arrived in time"},
        {"stalls midway", {0, 0, 0, 9, '{'}, true, "the message stopped arriving"},
    };
    for (const auto& c : cases) {
        SocketPair pair;
        if (!c.bytes.empty())
            ASSERT_EQ(::write(pair.a.get(), c.bytes.data(), c.bytes.size()),
                      static_cast<ssize_t>(c.bytes.size()));
        // Ending only the write direction keeps the bytes already sent readable, so the receiver
        // meets them first and the end of the stream after them.
        if (!c.peerStaysOpen)
            ::shutdown(pair.a.get(), SHUT_WR);
        // The silent and stalled cases use up this whole wait, so it is kept short.
        EXPECT_EQ(receiveErrorOf(pair.b.get(), 200ms), c.expected) << c.name;
    }
}

TEST(HelperMessages, ControlDataOtherThanOneDescriptorIsRefusedAndEveryDescriptorClosed) {
    // Messages as recvmsg() hands them over, built by hand so that every malformed shape can be
    // shown; the descriptors in them are real, so that closing them can be seen.
    struct Built {
        // The zeros matter to a CMSG_NXTHDR that looks at the length of the following header: it
        // finds 0 there and not garbage.
        alignas(cmsghdr) unsigned char control[256] = {};
        msghdr message{};
        std::vector<int> fds;
        // Each call opens the buffer to its full size again, since CMSG_NXTHDR finds no room for a
        // second header once end() has cut the length. The message points into this object, so a
        // Built must not be copied after this.
        cmsghdr* add(int level, int type, size_t dataBytes, cmsghdr* after) {
            message.msg_control = control;
            message.msg_controllen = sizeof(control);
            cmsghdr* header = after ? CMSG_NXTHDR(&message, after) : CMSG_FIRSTHDR(&message);
            header->cmsg_level = level;
            header->cmsg_type = type;
            header->cmsg_len = CMSG_LEN(dataBytes);
            return header;
        }
        void putDescriptors(cmsghdr* header, int count) {
            for (int i = 0; i < count; ++i) {
                const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
                std::memcpy(CMSG_DATA(header) + i * sizeof(int), &fd, sizeof(int));
                fds.push_back(fd);
            }
        }
        // Cuts the control length to what is really filled: the offset of the last header plus the
        // space of its data. Two headers of one descriptor give 24 + 24 = 48 on 64-bit Linux.
        void end(cmsghdr* last) {
            message.msg_controllen = static_cast<size_t>(reinterpret_cast<unsigned char*>(last) - control) +
                                     CMSG_SPACE(last->cmsg_len - CMSG_LEN(0));
        }
    };
    struct Case {
        const char* name;
        std::function<void(Built&)> build;
        // Stands for the flags recvmsg() reports, handed to takeDescriptor apart from the message.
        int flags;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"not SCM_RIGHTS",
         [](Built& b) { b.end(b.add(SOL_SOCKET, SCM_CREDENTIALS, sizeof(ucred), nullptr)); }, 0,
         "the peer sent control data that is not a passed descriptor"},
        {"too short to hold a descriptor", [](Built& b) { b.end(b.add(SOL_SOCKET, SCM_RIGHTS, 2, nullptr)); },
         0, "the peer sent a descriptor message too short to hold a descriptor"},
        {"two descriptors in one header",
         [](Built& b) {
             cmsghdr* h = b.add(SOL_SOCKET, SCM_RIGHTS, 2 * sizeof(int), nullptr);
             b.putDescriptors(h, 2);
             b.end(h);
         },
         0, "the peer sent more than one descriptor"},
        {"two headers of one descriptor",
         [](Built& b) {
             cmsghdr* first = b.add(SOL_SOCKET, SCM_RIGHTS, sizeof(int), nullptr);
             b.putDescriptors(first, 1);
             b.end(first);
             cmsghdr* second = b.add(SOL_SOCKET, SCM_RIGHTS, sizeof(int), first);
             b.putDescriptors(second, 1);
             b.end(second);
         },
         0, "the peer sent more than one descriptor"},
        {"truncated",
         [](Built& b) {
             // The control data is well formed and holds a single descriptor, so only MSG_CTRUNC
             // tells that others were lost; the one that arrived must still be closed.
             cmsghdr* h = b.add(SOL_SOCKET, SCM_RIGHTS, sizeof(int), nullptr);
             b.putDescriptors(h, 1);
             b.end(h);
         },
         MSG_CTRUNC, "the peer sent more descriptors than fit, and some were lost"},
    };
    for (const auto& c : cases) {
        Built built;
        c.build(built);
        std::string error = "(accepted)";
        try {
            takeDescriptor(built.message, c.flags);
        } catch (const MessageError& e) {
            error = e.what();
        }
        EXPECT_EQ(error, c.expected) << c.name;
        // The cases that put no descriptor in have nothing to check here.
        for (const int fd : built.fds)
            EXPECT_FALSE(isOpen(fd)) << c.name << ": descriptor " << fd << " was left open";
    }
}

TEST(HelperMessages, DescriptorsSentBeyondOneNeverLeak) {
    // Taken before any socket exists; each pair lives inside the loop body and is gone again
    // before the second count.
    const size_t before = ownDescriptorCount();
    for (const int count : {2, 16}) { // 16 do not fit: the kernel truncates and says so
        SocketPair pair;
        // The frame itself is valid, a length of 2 and two bytes, so the extra descriptors are the
        // only ground for refusing it.
        sendWithDescriptors(pair.a.get(), {0, 0, 0, 2, '{', '}'}, count);
        EXPECT_NE(receiveErrorOf(pair.b.get()), "(received)") << count;
    }
    EXPECT_EQ(ownDescriptorCount(), before);
}
