#include "diskkit/ffs/FFSReadAhead.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <mutex>
#include <tuple>
#include <utility>

#include "diskkit/device/AmigaDiskError.hpp"

namespace DiskKit {

namespace {

// A run takes the blocks between wanted ones along only while they are at most three times the
// wanted ones it reads: neighbours close together cost one request (a drawer's headers with its
// small files' data between them), yet a batch of blocks scattered far apart (a big folder's next
// headers, each with much data between) never reads the whole stretch they span.
constexpr uint64_t kReadAlongPerWanted = 3;
// Read along past the last wanted block of a batch, at most as many blocks as the batch wants:
// the rest of a folder's headers and data lie just after the ones asked for, and the next batch
// asks for them.
constexpr int64_t kTailBytes = 64 << 10;
// The longest single request.
constexpr int64_t kMaxRunBytes = 4 << 20;
// Volumes up to this size get no advice before a batch of scattered runs.
constexpr uint64_t kAdviseFromBytes = uint64_t{4} << 20;
// Held at most: the arena is a ring, and a run read past its end goes to its start again, over
// the oldest pieces (a walk has mostly used them by then; what it still needs it reads again).
constexpr size_t kArenaBytes = size_t{32} << 20;
// Memory touched for the first time costs a page fault per page, and on huge pages at times a
// wait of milliseconds for the system to free one: once this much is used, the next batch goes
// to the ring's start again, so a walk of many small folders keeps to the same few pages.
constexpr size_t kReuseBytes = size_t{256} << 10;
constexpr size_t kHugeFrom = size_t{2} << 20;

// One ring let go is kept for the next volume: a build walks a dozen floppies one after another,
// and a fresh ring for each cost a page fault for every page it touched again. The pages are
// marked free, so the system takes them back when it needs memory and they cost no fault while
// it has not.
std::mutex spareMutex;
uint8_t* spareArena = nullptr;

uint8_t* takeSpareArena() {
    const std::lock_guard lock(spareMutex);
    return std::exchange(spareArena, nullptr);
}

void giveBackArena(uint8_t* arena) {
    {
        const std::lock_guard lock(spareMutex);
        if (!spareArena) {
#ifdef MADV_FREE
            ::madvise(arena, kArenaBytes, MADV_FREE);
#endif
            spareArena = arena;
            return;
        }
    }
    ::munmap(arena, kArenaBytes);
}

uint8_t* mapArena() {
    if (uint8_t* spare = takeSpareArena())
        return spare;
    void* memory = ::mmap(nullptr, kArenaBytes, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (memory == MAP_FAILED)
        return nullptr;
    auto* arena = static_cast<uint8_t*>(memory);
#ifdef MADV_HUGEPAGE
    // Past the part most walks reuse, where the system allows it, a fault brings in 2 MiB
    // instead of 4 KiB.
    ::madvise(arena + kHugeFrom, kArenaBytes - kHugeFrom, MADV_HUGEPAGE);
#endif
    return arena;
}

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

const FFSReadAhead::Piece* FFSReadAhead::pieceOf(uint32_t block) const {
    auto piece = pieces_.upper_bound(block);
    if (piece == pieces_.begin())
        return nullptr;
    --piece;
    return block - piece->first < piece->second.count ? &piece->second : nullptr;
}

void FFSReadAhead::clear() {
    pieces_.clear();
    byOffset_.clear();
    arenaUsed_ = 0;
}

void FFSReadAhead::release() {
    clear();
    if (arena_)
        giveBackArena(std::exchange(arena_, nullptr));
}

FFSReadAhead::Runs FFSReadAhead::fetch(std::vector<uint32_t> blocks,
                                       const std::function<bool(uint32_t)>& skip) {
    // A walk's blocks mostly come in order already.
    if (!std::is_sorted(blocks.begin(), blocks.end()))
        std::sort(blocks.begin(), blocks.end());
    blocks.erase(std::unique(blocks.begin(), blocks.end()), blocks.end());
    if (skip)
        std::erase_if(blocks, skip);
    // The blocks held already are not read again, unless the batch would read over them.
    std::vector<uint32_t> fresh;
    std::vector<std::pair<size_t, size_t>> heldAt; // where in the ring their pieces lie
    for (uint32_t block : blocks) {
        if (const Piece* held = pieceOf(block))
            heldAt.emplace_back(held->offset, held->offset + held->count * size_t(blockSize_));
        else
            fresh.push_back(block);
    }
    auto [runs, bytes] = plan(fresh);
    // Once the ring is used past its reuse mark, a batch goes to its start again, unless it would
    // read over blocks of its own there; one that would not fit before the end goes there too.
    size_t start = arenaUsed_;
    auto readsOver = [&](size_t from, size_t length) {
        return std::any_of(heldAt.begin(), heldAt.end(), [&](const auto& piece) {
            return piece.second > from && piece.first < from + length;
        });
    };
    if ((arenaUsed_ >= kReuseBytes && !readsOver(0, bytes)) || arenaUsed_ + bytes > kArenaBytes)
        start = 0;
    if (readsOver(start, bytes)) {
        std::tie(runs, bytes) = plan(blocks);
        start = arenaUsed_ >= kReuseBytes || arenaUsed_ + bytes > kArenaBytes ? 0 : arenaUsed_;
    }
    arenaUsed_ = start;
    // Scattered runs (a folder's headers, its files' extension blocks, each far from the next)
    // are asked for all at once before they are read in order: from a cold cache the disk then
    // fetches them side by side. A floppy's worth is left alone: it is read whole or is cached.
    if (runs.size() > 1 && endBlock_ * uint64_t(blockSize_) > kAdviseFromBytes)
        for (const auto& [first, count] : runs)
            device_.willRead(partAbsByte_ + int64_t(first) * blockSize_, int64_t(count) * blockSize_);
    for (const auto& [first, count] : runs)
        read(first, count);
    return runs;
}

std::pair<FFSReadAhead::Runs, size_t> FFSReadAhead::plan(const std::vector<uint32_t>& blocks) const {
    const auto longest = uint64_t(std::max<int64_t>(1, kMaxRunBytes / blockSize_));
    Runs runs;
    size_t bytes = 0;
    size_t at = 0;
    while (at < blocks.size()) {
        const uint32_t first = blocks[at];
        uint32_t last = first;
        size_t next = at + 1;
        // Joined while the run, with the next wanted block, reads no more than it wants and as
        // much again along.
        while (next < blocks.size() &&
               uint64_t(blocks[next]) - first + 1 <= (next - at + 1) * (1 + kReadAlongPerWanted) &&
               uint64_t(blocks[next]) - first < longest) {
            last = blocks[next++];
        }
        at = next;
        // The last run goes along to the tail, short of the partition's end and of the next piece
        // held. The runs before it stop at their last wanted block: a batch of scattered blocks
        // (a root's drawers, each far from the next) would otherwise read a tail for each, into
        // memory touched for the first time, that the drawers' own batches read again.
        const uint64_t tail =
            next < blocks.size() ? 0 : std::min<uint64_t>(uint64_t(kTailBytes / blockSize_), blocks.size());
        uint64_t end = std::min<uint64_t>(uint64_t(last) + 1 + tail, endBlock_);
        if (auto after = pieces_.upper_bound(last); after != pieces_.end())
            end = std::min<uint64_t>(end, after->first);
        if (next < blocks.size())
            end = std::min<uint64_t>(end, blocks[next]);
        end = std::max<uint64_t>(end, uint64_t(last) + 1);
        runs.emplace_back(first, size_t(end - first));
        bytes += size_t(end - first) * size_t(blockSize_);
    }
    return {std::move(runs), bytes};
}

void FFSReadAhead::read(uint32_t first, size_t count) {
    const size_t length = count * size_t(blockSize_);
    if (length > kArenaBytes)
        return;
    if (!arena_ && !(arena_ = mapArena()))
        return; // nothing read ahead: each block is read on its own
    if (arenaUsed_ + length > kArenaBytes)
        arenaUsed_ = 0;
    // The pieces whose bytes the run reads over, and those it takes in (the gaps it reads along),
    // are let go: it replaces them.
    const size_t at = arenaUsed_;
    auto over = byOffset_.upper_bound(at);
    if (over != byOffset_.begin()) {
        const auto before = std::prev(over);
        if (before->first + pieces_.at(before->second).count * size_t(blockSize_) > at)
            over = before;
    }
    while (over != byOffset_.end() && over->first < at + length) {
        pieces_.erase(over->second);
        over = byOffset_.erase(over);
    }
    auto it = pieces_.upper_bound(first);
    if (it != pieces_.begin() && std::prev(it)->first + std::prev(it)->second.count > first)
        --it;
    while (it != pieces_.end() && it->first < uint64_t(first) + count) {
        byOffset_.erase(it->second.offset);
        it = pieces_.erase(it);
    }
    try {
        device_.readInto(MutableByteView(arena_ + arenaUsed_, length),
                         partAbsByte_ + int64_t(first) * blockSize_);
    } catch (const AmigaDiskError&) {
        // Each block of the run is read on its own later, where its fault is reported.
        return;
    }
    pieces_.emplace(first, Piece{arenaUsed_, count});
    byOffset_.emplace(arenaUsed_, first);
    arenaUsed_ += length;
}

} // namespace DiskKit
