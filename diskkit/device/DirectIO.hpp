#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#if defined(__linux__)
#include <linux/fs.h>
#include <sys/ioctl.h>
#endif

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

namespace DiskKit {

// Reads and writes of an open device that go to the device itself, past the page cache
// (O_DIRECT), for as long as this lives; the descriptor's flags (shared by its duplicates) come
// back after. Where the device refuses O_DIRECT, active() is false and transfers go through the
// cache as before. A direct transfer wants a buffer from alignedBuffer() or transferBuffer(), and
// an offset and length in multiples of offsetAlignment().
class DirectIO {
public:
    static constexpr size_t alignment = 4096; // for buffers: what O_DIRECT needs on any sector size

    explicit DirectIO(int fd) : fd_(fd), flags_(::fcntl(fd, F_GETFL)) {
        active_ = flags_ >= 0 && ::fcntl(fd, F_SETFL, flags_ | O_DIRECT) == 0;
    }
    ~DirectIO() { stop(); }
    DirectIO(const DirectIO&) = delete;
    DirectIO& operator=(const DirectIO&) = delete;

    // What offsets and lengths of direct transfers on `fd` must be multiples of: a disk's logical
    // sector size; for a file, a page, which every filesystem takes.
    static int64_t offsetAlignment(int fd) {
#if defined(__linux__)
        struct stat st {};
        int sectorSize = 0;
        if (::fstat(fd, &st) == 0 && S_ISBLK(st.st_mode) && ::ioctl(fd, BLKSSZGET, &sectorSize) == 0 &&
            sectorSize > 0)
            return sectorSize;
#else
        (void)fd;
#endif
        return int64_t(alignment);
    }

    bool active() const {
        return active_;
    }
    // Transfers go through the cache again from here on.
    void stop() {
        if (active_)
            ::fcntl(fd_, F_SETFL, flags_);
        active_ = false;
    }

private:
    int fd_;
    int flags_;
    bool active_ = false;
};

struct AlignedFree {
    void operator()(uint8_t* p) const { std::free(p); }
};
using AlignedBuffer = std::unique_ptr<uint8_t, AlignedFree>;

// A buffer of at least `bytes` for direct transfers.
inline AlignedBuffer alignedBuffer(size_t bytes) {
    const size_t rounded = (bytes + DirectIO::alignment - 1) / DirectIO::alignment * DirectIO::alignment;
    AlignedBuffer buffer(static_cast<uint8_t*>(std::aligned_alloc(DirectIO::alignment, rounded)));
    if (!buffer)
        throw std::bad_alloc();
    return buffer;
}

// A buffer of at least `bytes` for copying large chunks through, on 2 MiB pages where the system
// gives them (transparent huge pages): copying gigabytes through 4 KiB pages spends much of its
// time on TLB misses, dearly so in a virtual machine. Direct transfers may use it too.
inline AlignedBuffer transferBuffer(size_t bytes) {
    constexpr size_t hugePage = size_t(2) << 20;
    const size_t rounded = (bytes + hugePage - 1) / hugePage * hugePage;
    AlignedBuffer buffer(static_cast<uint8_t*>(std::aligned_alloc(hugePage, rounded)));
    if (!buffer)
        throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    ::madvise(buffer.get(), rounded, MADV_HUGEPAGE); // advice only: 4 KiB pages work as well
#endif
    return buffer;
}

} // namespace DiskKit
