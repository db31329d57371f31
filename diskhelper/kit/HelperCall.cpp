/*
 * Sends one request to the helper and returns its reply, with the descriptor if one came.
 * callHelper() makes a connection of its own; exchangeWithHelper() works on one that stays the
 * caller's to close. An exchange is the request, the reply, then the end of the connection, with
 * the waits for the last two under one deadline. Failures leave as HelperCallError, with an errno
 * value from the connecting steps and 0 from the exchange.
 */
#include "diskhelper/kit/HelperCall.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace DiskHelperKit {

namespace {

// Returns when the helper closes, which shows as a read of 0 bytes or a reset; a further byte, a
// time-out or another error throws.
void awaitEnd(int connection, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd entry{connection, POLLIN, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            throw MessageError("the helper did not end the connection after its reply");
        char byte = 0;
        const ssize_t n = ::recv(connection, &byte, 1, 0);
        if (n == 0 || (n < 0 && errno == ECONNRESET))
            return;
        if (n < 0 && errno == EINTR)
            continue;
        throw MessageError(n > 0 ? "the helper sent more than one reply"
                                 : "the connection failed after the reply");
    }
}

} // namespace

HelperAnswer callHelper(const std::string& socketPath, const HelperRequest& request,
                        std::chrono::milliseconds timeLimit) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must leave room for its terminating null: with the 108 bytes of sun_path on Linux,
    // 107 characters fit.
    if (socketPath.empty() || socketPath.size() >= sizeof(address.sun_path))
        throw HelperCallError("the helper's socket path is unusable: " + socketPath, EINVAL);
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    FileDescriptor connection(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!connection.valid())
        throw HelperCallError(std::string("socket() failed: ") + std::strerror(errno), errno);
    if (::connect(connection.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        // Saved first: building the message may change errno.
        const int error = errno;
        throw HelperCallError("cannot connect to " + socketPath + ": " + std::strerror(error), error);
    }
    return exchangeWithHelper(connection.get(), request, timeLimit);
}

HelperAnswer exchangeWithHelper(int connection, const HelperRequest& request,
                                std::chrono::milliseconds timeLimit) {
    // Computed once, so that the reply and the end of the connection share timeLimit: a reply
    // after 3 s of 5 leaves 2 s for the end.
    const auto deadline = std::chrono::steady_clock::now() + timeLimit;
    HelperAnswer answer;
    try {
        bool sent = true;
        try {
            sendMessage(connection, encodeRequest(request));
        } catch (const MessageError& sending) {
            // A helper that turned the connection away may have answered and closed before the
            // request went out: its answer, waiting to be read, says why.
            sent = false;
            try {
                ReceivedMessage message = receiveMessage(connection, deadline, maxReplyBytes);
                answer.reply = decodeReply(message.body);
                answer.descriptor = std::move(message.descriptor);
            } catch (const std::runtime_error&) {
                // Without a usable answer, the failed send is what gets reported.
                throw sending;
            }
            // A reply without an error does not explain the failed send.
            if (!answer.reply.error)
                throw sending;
        }
        if (sent) {
            ReceivedMessage message = receiveMessage(connection, deadline, maxReplyBytes);
            answer.reply = decodeReply(message.body);
            answer.descriptor = std::move(message.descriptor);
            // The helper closes its copy of the descriptor before the connection; waiting for the
            // end of the connection makes sure the exclusive claim of a writable open is ours alone.
            awaitEnd(connection, deadline);
        }
    } catch (const std::runtime_error& error) {
        throw HelperCallError(std::string("the disk helper's answer was unusable: ") + error.what(), 0);
    }
    // The flag and the descriptor must agree in both directions: `opened` without a descriptor
    // gives the caller nothing to use, and a descriptor that came with `opened` false is not
    // handed on.
    if (answer.reply.opened != answer.descriptor.valid())
        throw HelperCallError(answer.reply.opened
                                  ? "the disk helper said it opened the device but passed nothing"
                                  : "the disk helper passed a descriptor it did not announce",
                              0);
    return answer;
}

} // namespace DiskHelperKit
