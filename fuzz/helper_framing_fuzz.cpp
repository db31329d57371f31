// The disk helper's message framing as it arrives on its socket: the input is what a client
// sends before it hangs up, in chunks of one size, the first three of which may carry descriptors.
// The input's first byte is the plan: bits 0-1, 2-3 and 4-5 are how many descriptors (none to
// three) go with the first, second and third chunk, bits 6-7 the chunk size (1, 2, 4 or 64
// bytes); the rest goes after in one piece. Each chunk with descriptors arrives as a read of its
// own, so descriptors spread over chunks reach the receiver across reads. receiveMessage must give
// a frame of 1 to maxRequestBytes bytes with at most one descriptor, or refuse with MessageError;
// no descriptor may stay open after a refusal or once the message is dropped.

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "diskhelper/kit/DescriptorPassing.hpp"
#include "diskhelper/kit/HelperProtocol.hpp"
#include "fuzz/Descriptors.hpp"

using namespace DiskHelperKit;

namespace {

// Sends `length` bytes with `descriptors` copies of /dev/null attached; returns the bytes sent.
size_t sendWithNullDescriptors(int socket, const uint8_t* bytes, size_t length, int descriptors) {
    std::vector<int> fds;
    for (int i = 0; i < descriptors; ++i)
        fds.push_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    const ssize_t n = OrvaneFuzz::sendWithDescriptors(socket, bytes, length, fds);
    return n > 0 ? size_t(n) : 0;
}

// Sends `bytes` as the plan says, then closes.
void sendAndClose(int socket, const std::vector<uint8_t>& bytes, uint8_t plan) {
    static constexpr size_t chunkSizes[] = {1, 2, 4, 64};
    const size_t chunk = chunkSizes[plan >> 6];
    size_t done = 0;
    for (int i = 0; i < 3 && done < bytes.size(); ++i) {
        const size_t length = std::min(chunk, bytes.size() - done);
        const size_t sent =
            sendWithNullDescriptors(socket, bytes.data() + done, length, (plan >> (2 * i)) & 3);
        done += sent;
        if (sent < length)
            break; // the receiver gave up; what is left goes below, or fails there too
    }
    while (done < bytes.size()) {
        const ssize_t n = ::send(socket, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            break; // the receiver gave up on an over-long frame
        done += size_t(n);
    }
    ::close(socket);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const uint8_t plan = data[0];
    const std::vector<uint8_t> bytes(data + 1, data + size);
    static const size_t openBefore = OrvaneFuzz::openDescriptorCount();
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        std::abort();
    std::thread client(sendAndClose, pair[1], std::cref(bytes), plan);
    try {
        // The client has sent all it will and hung up: the deadline only bounds a hang.
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::seconds(30); // clock-ok: hang bound
        ReceivedMessage message = receiveMessage(pair[0], deadline, maxRequestBytes);
        if (message.body.empty() || message.body.size() > maxRequestBytes)
            std::abort();
    } catch (const MessageError&) {
    }
    // A refusal stops the reading: the client's sends then fail instead of waiting for room.
    ::shutdown(pair[0], SHUT_RDWR);
    client.join();
    ::close(pair[0]);
    if (OrvaneFuzz::openDescriptorCount() != openBefore)
        std::abort();
    return 0;
}
