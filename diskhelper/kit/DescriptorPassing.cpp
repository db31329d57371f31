/*
 * Moves framed messages, each with at most one descriptor, over a Unix stream socket.
 * sendMessage() puts the length and the body in one buffer and attaches the descriptor to the
 * first part sent. receiveMessage() waits with poll(), reads the four length bytes, then the body,
 * and runs the control data of each recvmsg() through takeDescriptor(). A received descriptor is
 * already open in this process, so it is either given to a FileDescriptor or closed before the
 * error is thrown.
 */
#include "diskhelper/kit/DescriptorPassing.hpp"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

namespace DiskHelperKit {

namespace {

// Room for a few descriptors: enough to see (and close) what a wrong peer sends beyond the one
// we take; more than fit is truncation, which the kernel reports with MSG_CTRUNC.
constexpr size_t controlRoom = CMSG_SPACE(sizeof(int) * 4);

std::string systemText(int error) {
    return std::strerror(error);
}

// The descriptors one SCM_RIGHTS header carries, never reaching past the control buffer.
std::vector<int> descriptorsIn(const msghdr& message, const cmsghdr* header) {
    // A length below CMSG_LEN(0) would wrap in the subtraction below and give a huge count.
    if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS || header->cmsg_len < CMSG_LEN(0))
        return {};
    const auto* data = CMSG_DATA(header);
    const auto* end = static_cast<const unsigned char*>(message.msg_control) + message.msg_controllen;
    const size_t room = data < end ? static_cast<size_t>(end - data) / sizeof(int) : 0;
    // With 64-bit headers of 16 bytes, a cmsg_len of 24 gives (24 - 16) / 4 = 2 descriptors;
    // `room` lowers that when the buffer ends earlier.
    const size_t count = std::min((header->cmsg_len - CMSG_LEN(0)) / sizeof(int), room);
    std::vector<int> fds(count);
    if (count > 0)
        std::memcpy(fds.data(), data, count * sizeof(int));
    return fds;
}

// Every header of the message, as CMSG_NXTHDR walks them.
template <typename Visit> void forEachHeader(const msghdr& message, Visit visit) {
    auto& walked = const_cast<msghdr&>(message); // CMSG_NXTHDR takes a non-const message
    for (cmsghdr* header = CMSG_FIRSTHDR(&walked); header; header = CMSG_NXTHDR(&walked, header))
        visit(header);
}

void closeAllIn(const msghdr& message) {
    forEachHeader(message, [&](const cmsghdr* header) {
        for (const int fd : descriptorsIn(message, header))
            if (fd >= 0)
                ::close(fd);
    });
}

// Waits for data until the deadline; false on time-out. Data that is already there is taken even
// past the deadline (a thread that ran late must not call a waiting peer silent), and the wait
// never ends before the deadline itself.
bool waitReadable(int socket, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        // Rounded up: 0.4 ms left becomes 1, where rounding down would make poll() return at once
        // and the loop spin.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd entry{socket, POLLIN, 0};
        // The cap keeps the value within an int; a longer wait goes round the loop again. Past the
        // deadline, 0 still makes one check for data.
        const int ready = ::poll(&entry, 1, static_cast<int>(std::clamp<int64_t>(left.count(), 0, 60'000)));
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            throw MessageError("waiting for the answer failed: " + systemText(errno));
        if (ready == 0 && left.count() <= 0)
            return false;
    }
}

} // namespace

FileDescriptor takeDescriptor(const msghdr& message, int flags) {
    std::string problem;
    if (flags & MSG_CTRUNC)
        problem = "more descriptors than fit, and some were lost";
    size_t headers = 0;
    forEachHeader(message, [&](const cmsghdr* header) {
        ++headers;
        if (!problem.empty())
            return;
        if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS)
            problem = "control data that is not a passed descriptor";
        else if (header->cmsg_len < CMSG_LEN(sizeof(int)))
            problem = "a descriptor message too short to hold a descriptor";
        else if (header->cmsg_len != CMSG_LEN(sizeof(int)))
            problem = "more than one descriptor";
    });
    if (problem.empty() && headers > 1)
        problem = "more than one descriptor";
    if (!problem.empty()) {
        // Closed by hand, as none of them has an owner yet; without this a refused message would
        // leave its descriptors open.
        closeAllIn(message);
        throw MessageError("the peer sent " + problem);
    }
    if (headers == 0)
        return FileDescriptor();
    FileDescriptor taken;
    // The checks above leave one header with the length of one descriptor.
    forEachHeader(message, [&](const cmsghdr* header) {
        const auto fds = descriptorsIn(message, header);
        if (fds.size() == 1)
            taken = FileDescriptor(fds.front());
    });
    return taken;
}

void sendMessage(int socket, std::span<const uint8_t> body, int descriptor) {
    std::vector<uint8_t> frame(4 + body.size());
    // The body must fit a 32-bit length. A body of 300 bytes gets the header 00 00 01 2C.
    const uint32_t length = static_cast<uint32_t>(body.size());
    frame[0] = static_cast<uint8_t>(length >> 24);
    frame[1] = static_cast<uint8_t>(length >> 16);
    frame[2] = static_cast<uint8_t>(length >> 8);
    frame[3] = static_cast<uint8_t>(length);
    std::memcpy(frame.data() + 4, body.data(), body.size());

    size_t sent = 0;
    while (sent < frame.size()) {
        iovec part{frame.data() + sent, frame.size() - sent};
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(int))] = {};
        // A stream may take the frame in parts. Attaching again after the first would pass the
        // descriptor twice, which the receiver refuses; a retry after EINTR at the start has sent
        // nothing and must attach it.
        if (sent == 0 && descriptor >= 0) {
            message.msg_control = control;
            message.msg_controllen = sizeof(control);
            cmsghdr* header = CMSG_FIRSTHDR(&message);
            header->cmsg_level = SOL_SOCKET;
            header->cmsg_type = SCM_RIGHTS;
            header->cmsg_len = CMSG_LEN(sizeof(int));
            std::memcpy(CMSG_DATA(header), &descriptor, sizeof(int));
        }
        const ssize_t n = ::sendmsg(socket, &message, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw MessageError("sending failed: " + systemText(errno));
        }
        sent += static_cast<size_t>(n);
    }
}

ReceivedMessage receiveMessage(int socket, std::chrono::steady_clock::time_point deadline, size_t maxBytes) {
    ReceivedMessage result;
    uint8_t header[4];
    size_t headerHave = 0;
    std::optional<size_t> length;
    size_t bodyHave = 0;
    for (;;) {
        if (length && bodyHave == *length)
            return result;
        // One deadline spans the whole message, so a peer that sends a byte at a time gains no
        // time.
        if (!waitReadable(socket, deadline))
            throw MessageError(headerHave == 0 ? "no message arrived in time"
                                               : "the message stopped arriving");
        // Asks for the rest of the header or of the body and no more, so the bytes of a following
        // message stay in the socket.
        iovec part{};
        if (!length) {
            part = {header + headerHave, sizeof(header) - headerHave};
        } else {
            part = {result.body.data() + bodyHave, *length - bodyHave};
        }
        alignas(cmsghdr) unsigned char control[controlRoom];
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof(control);
        const ssize_t n = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            throw MessageError("receiving failed: " + systemText(errno));
        }
        // Done before the tests on `n`, so that a descriptor arriving with any part has an owner
        // before one of them throws.
        FileDescriptor passed = takeDescriptor(message, message.msg_flags);
        if (passed.valid()) {
            if (result.descriptor.valid())
                throw MessageError("the peer sent more than one descriptor");
            result.descriptor = std::move(passed);
        }
        if (n == 0) {
            // An end before the first byte is flagged, so the caller can tell a mere probe from a
            // broken message.
            if (headerHave == 0 && !length)
                throw MessageError("the connection closed without a message", true);
            throw MessageError("the message was cut short");
        }
        if (!length) {
            headerHave += static_cast<size_t>(n);
            if (headerHave < sizeof(header))
                continue;
            // 00 00 01 2C gives 256 + 44 = 300. Widened first, since a byte of 0x80 or more
            // shifted by 24 does not fit an int.
            const size_t announced = (size_t{header[0]} << 24) | (size_t{header[1]} << 16) |
                                     (size_t{header[2]} << 8) | size_t{header[3]};
            if (announced == 0)
                throw MessageError("the message is empty");
            // Tested before the resize, so that an announced length near 4 GiB costs no memory.
            if (announced > maxBytes)
                throw MessageError("the message of " + std::to_string(announced) +
                                   " bytes is over the limit of " + std::to_string(maxBytes));
            length = announced;
            result.body.resize(announced);
        } else {
            bodyHave += static_cast<size_t>(n);
        }
    }
}

} // namespace DiskHelperKit
