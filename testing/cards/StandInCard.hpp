#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "Orvane/core/cardwrite/CardMedium.hpp"
#include "diskkit/device/ByteFields.hpp"

namespace OrvaneTesting {

// A card for the image writer's tests that claims `claimed` bytes and may misbehave as cards
// that card checkers call fakes do. Its storage starts full of a byte pattern of its own (not
// zeros, so that dropped writes show), in memory.
class StandInCard : public Orvane::CardMedium {
public:
    struct Faults {
        // Writes (and reads) past this many bytes land on the card's first blocks again: it
        // stores only this much. 0: it stores what it claims.
        int64_t wrapsAt = 0;
        // Writes past this offset are dropped; reads there give what the card held. -1: none.
        int64_t dropsPast = -1;
        // A write cache of this many bytes in front of the storage, serving reads of what it
        // holds; it is written to the storage when full (oldest first) and at every sync.
        int64_t cacheBytes = 0;
        // Every this-many-th block (4 KiB) that reaches the storage is lost on the way. 0: none.
        int64_t losesEvery = 0;
        // The faults above show only once the card has taken this many bytes: before that it
        // stores what it is given where it is given.
        int64_t healthyBytes = 0;
        // Once the card has taken this many bytes it answers no read any more, as a card pulled
        // out of its reader (its writes are still taken, as a reader's cache takes them). -1: never.
        int64_t unreadableAfter = -1;
    };

    static constexpr int64_t blockBytes = 4096;

    StandInCard(int64_t claimed, Faults faults);

    int64_t claimedSize() override { return claimed_; }
    int64_t directUnit() override { return 512; }
    void write(std::span<const uint8_t> data, int64_t offset) override;
    void sync() override;
    bool beginDirect() override { return true; }
    void endDirect() override {}
    void dropCachedCopy(const LogCallback&) override {}
    std::span<const uint8_t> read(size_t slot, int64_t offset, int64_t length) override;

    // What a read of [offset, offset + length) gives now.
    DiskKit::Bytes contents(int64_t offset, int64_t length);
    // The largest single write the card was given.
    int64_t largestWrite() const;
    // The storage offsets of the blocks it lost.
    std::vector<int64_t> lostBlocks() const;
    // The byte the card held at `offset` before anything was written.
    static uint8_t oldByte(int64_t offset);

private:
    int64_t where(int64_t offset) const;
    void commit(int64_t block, const DiskKit::Bytes& bytes);
    void evictOldest();
    void readLocked(uint8_t* into, int64_t offset, int64_t length);

    const int64_t claimed_;
    const Faults faults_;
    mutable std::mutex mutex_;
    DiskKit::Bytes storage_;
    std::map<int64_t, DiskKit::Bytes> cache_; // by storage block offset
    std::deque<int64_t> cacheOrder_;
    int64_t taken_ = 0;
    int64_t commits_ = 0;
    int64_t largestWrite_ = 0;
    std::vector<int64_t> lost_;
    std::vector<uint8_t> slots_[readSlots];
};

} // namespace OrvaneTesting
