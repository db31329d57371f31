#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace Orvane {

// The card as the image writer sees it: writes, a flush, and reads of what the card itself
// stored. A real card is a block device (BlockDeviceCard); tests put a card that misbehaves in
// its place.
class CardMedium {
public:
    using LogCallback = std::function<void(const std::string&)>;
    // How many reads may be under way at once, each into its own slot.
    static constexpr size_t readSlots = 4;

    virtual ~CardMedium() = default;

    // The size the card claims.
    virtual int64_t claimedSize() = 0;
    // What offsets and lengths of writes that bypass the computer's cache must be multiples of.
    virtual int64_t directUnit() = 0;
    virtual void write(std::span<const uint8_t> data, int64_t offset) = 0;
    // Makes every write so far durable.
    virtual void sync() = 0;

    // From here on reads (and writes) go to the card past the computer's cache where the card
    // takes that; true when they do. Writes must then be in whole direct units, from buffers
    // aligned for direct transfers.
    virtual bool beginDirect() = 0;
    // Reads and writes go through the computer's cache again.
    virtual void endDirect() = 0;
    // For reads that cannot bypass the computer's cache: drops what it holds of the card, so
    // that what is read next comes from the card; `log` says what could be done.
    virtual void dropCachedCopy(const LogCallback& log) = 0;
    // The card's `length` bytes at `offset` (a multiple of 512) into buffer `slot` (below
    // `readSlots`): reads into different slots may run on different threads at once, and one
    // slot's bytes stay as read while another is read into. Throws when the card cannot be read.
    virtual std::span<const uint8_t> read(size_t slot, int64_t offset, int64_t length) = 0;
};

} // namespace Orvane
