#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "Orvane/core/cardwrite/CardMedium.hpp"
#include "Orvane/core/cardwrite/CardWriteCancelToken.hpp"

namespace Orvane {

// Reads of a few sectors each, spread over a card, wait on the card alone, one after another:
// with several in flight the card (and its reader) takes up the next while the last one's answer
// is on its way back, so hundreds of them cost a fraction of the time.
struct CardPiece {
    int64_t offset = 0; // a multiple of 512
    int64_t length = 0;
};

// Reads the card's `length` bytes at `offset` into `slot` (as `CardMedium::read` does).
using CardRead = std::function<std::span<const uint8_t>(size_t slot, int64_t offset, int64_t length)>;

// Reads every piece with `read` with up to `CardMedium::readSlots` reads in flight and hands
// each one's bytes to `visit` (on one of the reading threads, in no set order, so it may run on
// several threads at once). A `visit` that
// answers true marks its piece as wrong: no piece after it is read any more. Answers the first
// wrong piece in the order given, every piece before it having been visited; none when all were
// right. A read or `visit` that throws, or a cancel, stops the reads and is rethrown once they
// all stopped.
std::optional<size_t> readSpread(const CardRead& read, const std::vector<CardPiece>& pieces,
                                 const std::function<bool(size_t, std::span<const uint8_t>)>& visit,
                                 const CardWriteCancelToken& token);

} // namespace Orvane
