#include "diskkit/ffs/FFSBlockCache.hpp"

#include <algorithm>

namespace VadozIrezEve {

namespace {

// Pending writes beyond this go out at once, so copying a large tree holds no more than this
// in memory; the order rules hold at any moment, so any point is a safe one.
constexpr int64_t kPendingLimit = int64_t{2} << 20;
// A write-back at least this large is sent on to the disk at once, so the copy goes on while
// the disk writes and the closing sync has little left to wait for.
constexpr int64_t kEarlyWriteBack = int64_t{1} << 20;
// Clean copies kept for reading; past this they are all let go (the next reads refill them).
constexpr int64_t kCleanLimit = int64_t{16} << 20;
// The longest single device write of neighbouring new blocks.
constexpr size_t kMaxRunBlocks = 2048;

} // namespace

FFSBlockCache::FFSBlockCache(BlockDevice& device, int64_t partAbsByte, int64_t blockSize, bool keepClean)
    : device_(device), partAbsByte_(partAbsByte), blockSize_(blockSize), keepClean_(keepClean) {}

Bytes FFSBlockCache::read(uint32_t block) {
    if (const auto found = entries_.find(block); found != entries_.end()) {
        return found->second.bytes;
    }
    Bytes bytes = device_.read(partAbsByte_ + int64_t{block} * blockSize_, blockSize_);
    if (keepClean_) {
        trimClean();
        entries_.emplace(block, Entry{bytes, false, false, 0});
    }
    return bytes;
}

void FFSBlockCache::write(uint32_t block, ByteView bytes, bool data) {
    Entry& entry = entries_[block];
    if (!entry.dirty) {
        entry.dirty = true;
        entry.firstChange = ++changes_;
        pendingBytes_ += blockSize_;
    }
    entry.bytes.assign(bytes.begin(), bytes.end());
    entry.data = data;
    if (pendingBytes_ > kPendingLimit) {
        writeBack();
    }
}

void FFSBlockCache::forget(uint32_t first, size_t count) {
    for (size_t k = 0; k < count; ++k) {
        const auto block = static_cast<uint32_t>(first + k);
        fresh_.erase(block);
        if (const auto found = entries_.find(block); found != entries_.end()) {
            if (found->second.dirty) {
                pendingBytes_ -= blockSize_;
            }
            entries_.erase(found);
        }
    }
}

void FFSBlockCache::markWritten(uint32_t block) {
    const auto found = entries_.find(block);
    found->second.dirty = false;
    pendingBytes_ -= blockSize_;
    fresh_.erase(block);
    if (found->second.data || !keepClean_) {
        entries_.erase(found);
    }
}

void FFSBlockCache::writeRun(const std::vector<uint32_t>& blocks, size_t from, size_t count) {
    const auto size = static_cast<size_t>(blockSize_);
    if (count == 1) {
        device_.write(entries_.at(blocks[from]).bytes, partAbsByte_ + int64_t{blocks[from]} * blockSize_);
    } else {
        Bytes run(count * size);
        for (size_t k = 0; k < count; ++k) {
            const Bytes& bytes = entries_.at(blocks[from + k]).bytes;
            std::copy(bytes.begin(), bytes.end(), run.begin() + static_cast<std::ptrdiff_t>(k * size));
        }
        device_.write(run, partAbsByte_ + int64_t{blocks[from]} * blockSize_);
    }
    for (size_t k = 0; k < count; ++k) {
        markWritten(blocks[from + k]);
    }
}

void FFSBlockCache::writeBack() {
    if (pendingBytes_ == 0) {
        return;
    }
    std::vector<uint32_t> unreachable;
    std::vector<std::pair<uint64_t, uint32_t>> linking;
    for (const auto& [block, entry] : entries_) {
        if (!entry.dirty) {
            continue;
        }
        if (fresh_.count(block)) {
            unreachable.push_back(block);
        } else {
            linking.emplace_back(entry.firstChange, block);
        }
    }
    std::sort(unreachable.begin(), unreachable.end());
    for (size_t at = 0; at < unreachable.size();) {
        size_t count = 1;
        while (at + count < unreachable.size() && count < kMaxRunBlocks &&
               unreachable[at + count] == unreachable[at] + count) {
            ++count;
        }
        writeRun(unreachable, at, count);
        at += count;
    }
    std::sort(linking.begin(), linking.end());
    std::vector<uint32_t> order;
    order.reserve(linking.size());
    for (const auto& change : linking) {
        order.push_back(change.second);
    }
    for (size_t at = 0; at < order.size(); ++at) {
        writeRun(order, at, 1);
    }
    trimClean();
    if (static_cast<int64_t>(unreachable.size() + order.size()) * blockSize_ >= kEarlyWriteBack) {
        device_.startWriteBack();
    }
}

void FFSBlockCache::trimClean() {
    if (static_cast<int64_t>(entries_.size()) * blockSize_ <= kCleanLimit) {
        return;
    }
    for (auto it = entries_.begin(); it != entries_.end();) {
        it = it->second.dirty ? std::next(it) : entries_.erase(it);
    }
}

} // namespace VadozIrezEve
