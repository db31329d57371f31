// The disk helper's message framing as it arrives on its socket: the input is what a client
// sends before it hangs up, with descriptors passed along with its first byte when the input's
// first byte asks for them (its low two bits: none, one, two or three). receiveMessage must give
// a frame of 1 to maxRequestBytes bytes with at most one descriptor, or refuse with MessageError;
// no descriptor may stay open after a refusal or once the message is dropped.

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "diskhelper/kit/DescriptorPassing.hpp"
#include "diskhelper/kit/HelperProtocol.hpp"

using namespace DiskHelperKit;

namespace {

int openDescriptorCount() {
    int count = 0;
    for (int fd = 0; fd < 1024; ++fd)
        if (::fcntl(fd, F_GETFD) != -1)
            ++count;
    return count;
}

// Sends `bytes` with `descriptors` copies of /dev/null attached to the first byte, then closes.
void sendAndClose(int socket, const std::vector<uint8_t>& bytes, int descriptors) {
    size_t done = 0;
    if (descriptors > 0 && !bytes.empty()) {
        std::vector<int> fds;
        for (int i = 0; i < descriptors; ++i)
            fds.push_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 3)] = {};
        iovec part{const_cast<uint8_t*>(bytes.data()), 1};
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = CMSG_SPACE(sizeof(int) * fds.size());
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
        std::memcpy(CMSG_DATA(header), fds.data(), sizeof(int) * fds.size());
        if (::sendmsg(socket, &message, MSG_NOSIGNAL) == 1)
            done = 1;
        for (const int fd : fds)
            ::close(fd);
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
    const int descriptors = data[0] & 3;
    const std::vector<uint8_t> bytes(data + 1, data + size);
    static const int openBefore = openDescriptorCount();
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        std::abort();
    std::thread client(sendAndClose, pair[1], std::cref(bytes), descriptors);
    try {
        // The client has sent all it will and hung up: the deadline only bounds a hang.
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::seconds(30); // clock-ok: hang bound
        ReceivedMessage message = receiveMessage(pair[0], deadline, maxRequestBytes);
        if (message.body.empty() || message.body.size() > maxRequestBytes)
            std::abort();
    } catch (const MessageError&) {
    }
    client.join();
    ::close(pair[0]);
    if (openDescriptorCount() != openBefore)
        std::abort();
    return 0;
}
