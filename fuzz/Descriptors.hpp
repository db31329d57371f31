#pragma once

// Descriptors as the disk helper's targets handle them: one send of raw bytes with descriptors
// attached, as a hostile client makes it (the kit's own sending frames its messages and passes one
// descriptor at most), and the count of those the process holds, which an input must give back.

#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace OrvaneFuzz {

// Sends `length` bytes in one sendmsg with `descriptors` (up to three) attached to them, never
// raising SIGPIPE, then closes the descriptors; gives what sendmsg gave.
inline ssize_t sendWithDescriptors(int socket, const uint8_t* bytes, size_t length,
                                   const std::vector<int>& descriptors, int flags = 0) {
    constexpr size_t most = 3;
    if (descriptors.size() > most)
        throw std::logic_error("more descriptors than one send of the fuzz targets carries");
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * most)] = {};
    iovec part{const_cast<uint8_t*>(bytes), length};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    if (!descriptors.empty()) {
        message.msg_control = control;
        message.msg_controllen = CMSG_SPACE(sizeof(int) * descriptors.size());
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int) * descriptors.size());
        std::memcpy(CMSG_DATA(header), descriptors.data(), sizeof(int) * descriptors.size());
    }
    const ssize_t sent = ::sendmsg(socket, &message, MSG_NOSIGNAL | flags);
    for (const int descriptor : descriptors)
        ::close(descriptor);
    return sent;
}

// How many descriptors this process holds.
inline size_t openDescriptorCount() {
    size_t count = 0;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        ++count;
    return count - 1; // the iterator's own
}

} // namespace OrvaneFuzz
