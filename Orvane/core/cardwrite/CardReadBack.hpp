#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "Orvane/core/cardwrite/CardMedium.hpp"
#include "diskkit/device/DirectIO.hpp"

namespace Orvane {

// Reads a card's own copy of what was written to it, not the computer's cache of it: the card's
// descriptor transfers directly (O_DIRECT) for as long as this lives, where the device takes it.
// The flag belongs to the descriptor's open file, so writes through it go to the card directly too.
class CardReadBack {
public:
    explicit CardReadBack(int fd) : fd_(fd), direct_(fd) {}

    bool direct() const { return direct_.active(); }
    // For a device that refuses direct transfers: drops its cached pages, so that what is read
    // next comes from the device; `log` says which of the two happened.
    void dropCachedCopy(const std::function<void(const std::string&)>& log);

    // The card's `length` bytes at `offset` (a multiple of 512) into buffer `slot` (below
    // `CardMedium::readSlots`; reads into different slots may run at once); the read itself is
    // widened to whole sectors, of the card's own size where it reads directly.
    std::span<const uint8_t> read(size_t slot, int64_t offset, int64_t length);

private:
    int fd_;
    DiskKit::DirectIO direct_;
    DiskKit::AlignedBuffer buffers_[CardMedium::readSlots];
    int64_t capacities_[CardMedium::readSlots] = {};
};

} // namespace Orvane
