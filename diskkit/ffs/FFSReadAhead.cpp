#include "diskkit/ffs/FFSReadAhead.hpp"

#include <sys/mman.h>

#include <algorithm>

#include "diskkit/device/AmigaDiskError.hpp"

namespace VadozIrezEve {

namespace {

// Wanted blocks at most this far apart are read with one request, the blocks between them
// along: a copy lays each file's header and data side by side, so a folder's headers lie with
// its files' data between them, which an extraction reads next and then finds held.
constexpr int64_t kGapBytes = 256 << 10;
// Read along past the last wanted block of a run: the rest of a folder's headers and data lie
// just after the ones asked for, and the next batch asks for them.
constexpr int64_t kTailBytes = 64 << 10;
// The longest single request.
constexpr int64_t kMaxRunBytes = 4 << 20;
// Held at most. Past it every piece is let go (a walk has mostly used them by then; what it
// still needs it reads on its own) and the same memory is read into again: fresh memory costs
// a page fault per page, a large part of an extraction's time.
constexpr size_t kArenaBytes = size_t{32} << 20;

} // namespace

FFSReadAhead::FFSReadAhead(BlockDevice& device, int64_t partAbsByte, int64_t blockSize, uint64_t endBlock)
    : device_(device), partAbsByte_(partAbsByte), blockSize_(blockSize), endBlock_(endBlock) {}

FFSReadAhead::~FFSReadAhead() {
    release();
}

const uint8_t* FFSReadAhead::find(uint32_t first, size_t count) const {
    auto piece = pieces_.upper_bound(first);
    if (piece == pieces_.begin())
        return nullptr;
    --piece;
    const uint64_t offset = first - piece->first;
    if (offset + count > piece->second.count)
        return nullptr;
    return arena_ + piece->second.offset + offset * uint64_t(blockSize_);
}

void FFSReadAhead::clear() {
    pieces_.clear();
    arenaUsed_ = 0;
}

void FFSReadAhead::release() {
    clear();
    if (arena_) {
        ::munmap(arena_, kArenaBytes);
        arena_ = nullptr;
    }
}

void FFSReadAhead::fetch(std::vector<uint32_t> blocks, const std::function<bool(uint32_t)>& skip) {
    std::sort(blocks.begin(), blocks.end());
    blocks.erase(std::unique(blocks.begin(), blocks.end()), blocks.end());
    std::erase_if(blocks, [&](uint32_t block) { return find(block) != nullptr || skip(block); });
    const auto gap = uint64_t(std::max<int64_t>(1, kGapBytes / blockSize_));
    const auto longest = uint64_t(std::max<int64_t>(1, kMaxRunBytes / blockSize_));
    size_t at = 0;
    while (at < blocks.size()) {
        const uint32_t first = blocks[at];
        uint32_t last = first;
        size_t next = at + 1;
        while (next < blocks.size() && uint64_t(blocks[next]) - last <= gap &&
               uint64_t(blocks[next]) - first < longest) {
            last = blocks[next++];
        }
        at = next;
        // Along to the tail, short of the partition's end and of the next piece held.
        uint64_t end = std::min<uint64_t>(uint64_t(last) + 1 + uint64_t(kTailBytes / blockSize_), endBlock_);
        if (auto after = pieces_.upper_bound(last); after != pieces_.end())
            end = std::min<uint64_t>(end, after->first);
        end = std::max<uint64_t>(end, uint64_t(last) + 1);
        read(first, size_t(end - first));
    }
}

void FFSReadAhead::read(uint32_t first, size_t count) {
    const size_t length = count * size_t(blockSize_);
    if (length > kArenaBytes)
        return;
    if (!arena_) {
        void* memory = ::mmap(nullptr, kArenaBytes, PROT_READ | PROT_WRITE,
                              MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (memory == MAP_FAILED)
            return; // nothing read ahead: each block is read on its own
        arena_ = static_cast<uint8_t*>(memory);
#ifdef MADV_HUGEPAGE
        // Where the system allows it, a fault brings in 2 MiB instead of 4 KiB.
        ::madvise(arena_, kArenaBytes, MADV_HUGEPAGE);
#endif
    }
    if (arenaUsed_ + length > kArenaBytes)
        clear();
    // A new run may take in pieces held already (the gaps it reads along): it replaces them.
    auto it = pieces_.upper_bound(first);
    if (it != pieces_.begin() && std::prev(it)->first + std::prev(it)->second.count > first)
        --it;
    while (it != pieces_.end() && it->first < uint64_t(first) + count)
        it = pieces_.erase(it);
    try {
        device_.readInto(MutableByteView(arena_ + arenaUsed_, length),
                         partAbsByte_ + int64_t(first) * blockSize_);
    } catch (const AmigaDiskError&) {
        // Each block of the run is read on its own later, where its fault is reported.
        return;
    }
    pieces_.emplace(first, Piece{arenaUsed_, count});
    arenaUsed_ += length;
}

} // namespace VadozIrezEve
