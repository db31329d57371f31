/*
 * Simulates a memory card in RAM, with faults chosen at construction. A write is split into 4 KiB
 * blocks, sent through where() to a storage offset, merged with what the block holds, and then
 * either cached or handed to commit(), which may drop or lose it. Reads take the same mapping and
 * prefer the cache over the storage. The count of bytes taken decides when faults begin, and one
 * mutex guards the state that changes; the private helpers expect it to be held.
 */
#include "testing/cards/StandInCard.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

namespace OrvaneTesting {

StandInCard::StandInCard(int64_t claimed, Faults faults)
    : claimed_(claimed), faults_(faults), storage_(static_cast<size_t>(claimed)) {
    // Blocks are copied whole to and from storage, so a partial last block would run past its end.
    if (claimed % blockBytes != 0)
        throw std::invalid_argument("a stand-in card's size must be whole blocks");
    for (int64_t at = 0; at < claimed; ++at)
        storage_[size_t(at)] = oldByte(at);
}

uint8_t StandInCard::oldByte(int64_t offset) {
    // The last term makes neighbouring 512-byte sectors differ: offset 0 gives 0xA5, offset 1
    // gives 0xBA and offset 512 gives 0xA4.
    return static_cast<uint8_t>(0xA5 ^ (offset * 31) ^ (offset >> 9));
}

int64_t StandInCard::where(int64_t offset) const {
    // With wrapsAt 8192, offset 12288 lands on 4096, while offsets below 8192 stay put.
    if (faults_.wrapsAt > 0 && taken_ >= faults_.healthyBytes)
        return offset % faults_.wrapsAt;
    return offset;
}

void StandInCard::commit(int64_t block, const DiskKit::Bytes& bytes) {
    // Blocks that arrive while the card is healthy or that are dropped count too, so they shift
    // which block is lost next. With losesEvery 3, the 3rd, 6th and 9th commits are candidates.
    ++commits_;
    if (taken_ >= faults_.healthyBytes) {
        if (faults_.dropsPast >= 0 && block >= faults_.dropsPast)
            return;
        if (faults_.losesEvery > 0 && commits_ % faults_.losesEvery == 0) {
            lost_.push_back(block);
            return;
        }
    }
    std::memcpy(storage_.data() + block, bytes.data(), bytes.size());
}

void StandInCard::evictOldest() {
    const int64_t block = cacheOrder_.front();
    cacheOrder_.pop_front();
    const auto held = cache_.find(block);
    // Faults are judged now, not when the block was written, so a block cached while the card was
    // healthy can still be lost.
    commit(block, held->second);
    cache_.erase(held);
}

void StandInCard::readLocked(uint8_t* into, int64_t offset, int64_t length) {
    for (int64_t at = offset; at < offset + length;) {
        const int64_t physical = where(at);
        const int64_t block = physical / blockBytes * blockBytes;
        const int64_t within = physical - block;
        // A step stops at the block's end because the next block may be cached when this one is
        // not. Reading 4000 bytes at 5000 takes 3192 from block 4096, then 808 from block 8192.
        const int64_t n = std::min(offset + length - at, blockBytes - within);
        const auto cached = cache_.find(block);
        const uint8_t* from = cached != cache_.end() ? cached->second.data() : storage_.data() + block;
        std::memcpy(into + (at - offset), from + within, size_t(n));
        at += n;
    }
}

void StandInCard::write(std::span<const uint8_t> data, int64_t offset) {
    const std::lock_guard lock(mutex_);
    const auto length = static_cast<int64_t>(data.size());
    if (offset < 0 || offset + length > claimed_)
        throw std::runtime_error("write past the card's end");
    largestWrite_ = std::max(largestWrite_, length);
    for (int64_t at = offset; at < offset + length;) {
        const int64_t physical = where(at);
        const int64_t block = physical / blockBytes * blockBytes;
        const int64_t within = physical - block;
        const int64_t n = std::min(offset + length - at, blockBytes - within);
        // A write may cover part of a block, so the newest copy, cached or stored, is loaded first
        // and the new bytes are laid over it.
        DiskKit::Bytes bytes(static_cast<size_t>(blockBytes));
        auto cached = cache_.find(block);
        if (cached != cache_.end())
            bytes = cached->second;
        else
            std::memcpy(bytes.data(), storage_.data() + block, size_t(blockBytes));
        std::memcpy(bytes.data() + within, data.data() + (at - offset), size_t(n));
        if (faults_.cacheBytes > 0) {
            if (cached == cache_.end()) {
                cache_.emplace(block, std::move(bytes));
                cacheOrder_.push_back(block);
                while (int64_t(cache_.size()) * blockBytes > faults_.cacheBytes)
                    evictOldest();
            } else {
                // Rewriting a cached block keeps its place in the queue: eviction goes by first
                // entry, not by last write.
                cached->second = std::move(bytes);
            }
        } else {
            commit(block, bytes);
        }
        at += n;
    }
    // Counted after the loop, so a write that crosses healthyBytes is mapped wholly by the old
    // count.
    taken_ += length;
}

void StandInCard::sync() {
    const std::lock_guard lock(mutex_);
    while (!cacheOrder_.empty())
        evictOldest();
}

std::span<const uint8_t> StandInCard::read(size_t slot, int64_t offset, int64_t length) {
    const std::lock_guard lock(mutex_);
    if (offset < 0 || offset + length > claimed_)
        throw std::runtime_error("read past the card's end");
    if (faults_.unreadableAfter >= 0 && taken_ >= faults_.unreadableAfter)
        throw std::runtime_error("card: read failed at offset " + std::to_string(offset) + ", length " +
                                 std::to_string(length) + ": No such device");
    // The returned span points into this slot's buffer and is used after the lock is gone; the
    // next read of the same slot overwrites it.
    auto& into = slots_[slot];
    into.resize(size_t(length));
    readLocked(into.data(), offset, length);
    return {into.data(), into.size()};
}

DiskKit::Bytes StandInCard::contents(int64_t offset, int64_t length) {
    // Ignores unreadableAfter, so a test can still inspect a card that has stopped answering
    // reads.
    const std::lock_guard lock(mutex_);
    DiskKit::Bytes out(static_cast<size_t>(length));
    readLocked(out.data(), offset, length);
    return out;
}

int64_t StandInCard::largestWrite() const {
    const std::lock_guard lock(mutex_);
    return largestWrite_;
}

std::vector<int64_t> StandInCard::lostBlocks() const {
    const std::lock_guard lock(mutex_);
    return lost_;
}

} // namespace OrvaneTesting
