#pragma once

#include <fcntl.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

namespace VadozIrezEve {

// Reads of an open device that go to the device itself, past the page cache (O_DIRECT), for as
// long as this lives; the descriptor's flags (shared by its duplicates) come back after. Where the
// device refuses O_DIRECT, active() is false and reads go through the cache as before. A direct
// read wants a buffer from alignedBuffer() and an offset and length in whole logical sectors.
class DirectReads {
public:
    static constexpr size_t alignment = 4096; // what O_DIRECT needs on any sector size

    explicit DirectReads(int fd) : fd_(fd), flags_(::fcntl(fd, F_GETFL)) {
        active_ = flags_ >= 0 && ::fcntl(fd, F_SETFL, flags_ | O_DIRECT) == 0;
    }
    ~DirectReads() { stop(); }
    DirectReads(const DirectReads&) = delete;
    DirectReads& operator=(const DirectReads&) = delete;

    bool active() const { return active_; }
    // Reads go through the cache again from here on.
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

// A buffer of at least `bytes` that direct reads may fill.
inline AlignedBuffer alignedBuffer(size_t bytes) {
    const size_t rounded =
        (bytes + DirectReads::alignment - 1) / DirectReads::alignment * DirectReads::alignment;
    AlignedBuffer buffer(static_cast<uint8_t*>(std::aligned_alloc(DirectReads::alignment, rounded)));
    if (!buffer)
        throw std::bad_alloc();
    return buffer;
}

// A buffer of at least `bytes` for copying large chunks through, on 2 MiB pages where the system
// gives them (transparent huge pages): copying gigabytes through 4 KiB pages spends much of its
// time on TLB misses, dearly so in a virtual machine. Direct reads may fill it too.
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

} // namespace VadozIrezEve
