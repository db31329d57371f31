/*
 * The read-back object is created by whichever of beginDirect, dropCachedCopy or read comes first,
 * and is kept until endDirect discards it.
 */
#include "Orvane/core/cardwrite/BlockDeviceCard.hpp"

#include <sys/stat.h>

#if defined(__linux__)
#include <linux/fs.h>
#include <sys/ioctl.h>
#endif

#include "diskkit/device/DirectIO.hpp"

namespace Orvane {

int64_t BlockDeviceCard::directUnit() {
    return DiskKit::DirectIO::offsetAlignment(device_.fileDescriptor());
}

bool BlockDeviceCard::beginDirect() {
    if (!readBack_)
        readBack_.emplace(device_.fileDescriptor());
    return readBack_->direct();
}

void BlockDeviceCard::dropCachedCopy(const LogCallback& log) {
    const int fd = device_.fileDescriptor();
#if defined(__linux__)
    struct stat st {};
    // Only a block device gets this request, not an image file; its result is ignored, as the step
    // is an extra.
    if (::fstat(fd, &st) == 0 && S_ISBLK(st.st_mode))
        ::ioctl(fd, BLKFLSBUF, 0); // needs the right to administer the system; the advice below does not
#endif
    if (!readBack_)
        readBack_.emplace(fd);
    // Direct reads bypass the cached pages, so the advice is skipped and nothing is logged.
    if (!readBack_->direct())
        readBack_->dropCachedCopy(log);
}

std::span<const uint8_t> BlockDeviceCard::read(size_t slot, int64_t offset, int64_t length) {
    if (!readBack_)
        readBack_.emplace(device_.fileDescriptor());
    return readBack_->read(slot, offset, length);
}

} // namespace Orvane
