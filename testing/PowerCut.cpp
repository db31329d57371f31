/*
 * Helps tests of interrupted writing: one function limits the writes a device accepts, the other
 * copies a disk image while keeping its holes.
 */
#include "testing/PowerCut.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace OrvaneTesting {

std::shared_ptr<int64_t> cutPowerAfter(DiskKit::BlockDevice& device, int64_t allowed) {
    auto attempted = std::make_shared<int64_t>(0);
    // With `allowed` at 2, calls 1 and 2 return true and later ones false. Refused calls are
    // counted too, and the hook shares ownership of the counter.
    device.setWriteHook([attempted, allowed](int64_t, int64_t) { return ++*attempted <= allowed; });
    return attempted;
}

void copySparseImage(const std::filesystem::path& from, const std::filesystem::path& to) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        throw std::runtime_error("cannot open " + from.string());
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) {
        ::close(in);
        throw std::runtime_error("cannot create " + to.string());
    }
    const off_t size = ::lseek(in, 0, SEEK_END);
    // Sets the full length first, so holes, including one at the end, need no writing.
    bool ok = size >= 0 && ::ftruncate(out, size) == 0;
    std::vector<char> buffer(1 << 20);
    for (off_t data = ok ? ::lseek(in, 0, SEEK_DATA) : -1; ok && data >= 0 && data < size;) {
        off_t hole = ::lseek(in, data, SEEK_HOLE);
        if (hole < 0)
            hole = size;
        for (off_t at = data; ok && at < hole;) {
            const auto chunk = static_cast<size_t>(std::min<off_t>(hole - at, off_t(buffer.size())));
            ok = ::pread(in, buffer.data(), chunk, at) == ssize_t(chunk) &&
                 ::pwrite(out, buffer.data(), chunk, at) == ssize_t(chunk);
            at += off_t(chunk);
        }
        // Fails with -1 when no data follows, which ends the loop without counting as an error.
        data = ::lseek(in, hole, SEEK_DATA);
    }
    ::close(in);
    // Closes first, so the descriptor is released even after a failed copy.
    if (::close(out) != 0 || !ok)
        throw std::runtime_error("cannot copy " + from.string() + " to " + to.string());
}

} // namespace OrvaneTesting
