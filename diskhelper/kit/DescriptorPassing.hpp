#pragma once

#include <sys/socket.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "diskkit/device/FileDescriptor.hpp"

namespace DiskHelperKit {

using DiskKit::FileDescriptor;

// Why a message could not be received; what() says what the peer did wrong.
class MessageError : public std::runtime_error {
public:
    explicit MessageError(const std::string& message, bool closedWithoutMessage = false)
        : std::runtime_error(message), closedWithoutMessage_(closedWithoutMessage) {}
    // The peer connected and went without sending anything (a status probe).
    bool closedWithoutMessage() const { return closedWithoutMessage_; }

private:
    bool closedWithoutMessage_;
};

// One framed message: a big-endian 32-bit length, then that many bytes, with at most one
// descriptor passed along (SCM_RIGHTS).
struct ReceivedMessage {
    std::vector<uint8_t> body;
    FileDescriptor descriptor;
};

// Sends `body` framed, with `descriptor` attached to its first byte when it is 0 or more. Never
// raises SIGPIPE. Throws MessageError when the peer is gone or the send fails.
void sendMessage(int socket, std::span<const uint8_t> body, int descriptor = -1);

// Receives one framed message of 1 to `maxBytes` bytes, waiting until `deadline`. Descriptors
// arrive close-on-exec. Refused, with every descriptor that came closed: an empty or too long
// frame, a frame cut short, silence past the deadline, and control data that is not exactly one
// descriptor in SCM_RIGHTS or that was truncated.
ReceivedMessage receiveMessage(int socket, std::chrono::steady_clock::time_point deadline, size_t maxBytes);

// The descriptor carried by the control data of one received message, checked as
// receiveMessage() checks it: none when there is no control data; MessageError, with every
// descriptor in it closed, when it holds anything but exactly one descriptor or was truncated
// (MSG_CTRUNC in `flags`).
FileDescriptor takeDescriptor(const msghdr& message, int flags);

} // namespace DiskHelperKit
