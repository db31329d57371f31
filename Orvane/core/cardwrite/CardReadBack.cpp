#include "Orvane/core/cardwrite/CardReadBack.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "VivovUveziRev/model/Localization.hpp"
#include "diskkit/device/AmigaDiskError.hpp"

namespace Orvane {

using VivovUveziRev::localized;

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
    constexpr int64_t sector = 512;
    VadozIrezEve::AlignedBuffer& buffer = buffers_[slot];
    const int64_t widened = (length + sector - 1) / sector * sector;
    if (widened > capacities_[slot]) {
        buffer = VadozIrezEve::alignedBuffer(static_cast<size_t>(widened));
        capacities_[slot] = widened;
    }
    int64_t done = 0;
    while (done < widened) {
        const ssize_t n =
            ::pread(fd_, buffer.get() + done, static_cast<size_t>(widened - done), offset + done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw VadozIrezEve::AmigaDiskError::readFailed(
                offset + done, widened - done, n == 0 ? std::string("end of device") : std::strerror(errno));
        done += n;
    }
    return {buffer.get(), static_cast<size_t>(length)};
}

} // namespace Orvane
