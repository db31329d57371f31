#include "Orvane/core/cardwrite/CardReadBack.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "buildkit/model/Localization.hpp"
#include "diskkit/device/AmigaDiskError.hpp"

namespace Orvane {

using BuildKit::localized;

void CardReadBack::dropCachedCopy(const std::function<void(const std::string&)>& log) {
    const int advice = ::posix_fadvise(fd_, 0, 0, POSIX_FADV_DONTNEED);
    if (log)
        log(advice == 0 ? localized("Direct reads are not possible on this device; the cached copy was "
                                    "dropped before reading back")
                        : localized("Direct reads are not possible on this device, and its cached copy "
                                    "could not be dropped: %@",
                                    {std::strerror(advice)}));
}

std::span<const uint8_t> CardReadBack::read(size_t slot, int64_t offset, int64_t length) {
    // A direct read covers whole units of the device's own (a card's sectors may be 4 KiB); one
    // through the cache, whole 512-byte sectors.
    const int64_t unit = direct() ? DiskKit::DirectIO::offsetAlignment(fd_) : 512;
    const int64_t start = offset / unit * unit;
    const int64_t wanted = offset + length - start;
    const int64_t widened = (wanted + unit - 1) / unit * unit;
    DiskKit::AlignedBuffer& buffer = buffers_[slot];
    if (widened > capacities_[slot]) {
        buffer = DiskKit::alignedBuffer(static_cast<size_t>(widened));
        capacities_[slot] = widened;
    }
    int64_t done = 0;
    // A card's end lies on a whole unit; a file standing in for one may end before the widened end.
    while (done < wanted) {
        const ssize_t n =
            ::pread(fd_, buffer.get() + done, static_cast<size_t>(widened - done), start + done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw DiskKit::AmigaDiskError::readFailed(
                start + done, widened - done, n == 0 ? std::string("end of device") : std::strerror(errno));
        done += n;
    }
    return {buffer.get() + (offset - start), static_cast<size_t>(length)};
}

} // namespace Orvane
