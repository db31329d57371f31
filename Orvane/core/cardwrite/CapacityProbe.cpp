#include "Orvane/core/cardwrite/CapacityProbe.hpp"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <random>

#include "Orvane/core/cardwrite/CardSpreadReads.hpp"
#include "Orvane/core/cardwrite/CardWriteCancelToken.hpp"
#include "buildkit/model/Localization.hpp"
#include "diskkit/device/DirectIO.hpp"

namespace Orvane {

using BuildKit::localized;

namespace {

constexpr int64_t markerSpacing = 1024 * 1024;
constexpr char markerMagic[16] = "Orvane capacity";

// A marker fills its whole unit, so that a card that keeps only part of a write is seen too.
void fillMarker(uint8_t* into, int64_t unit, int64_t offset, uint64_t value) {
    std::memcpy(into, markerMagic, sizeof markerMagic);
    std::memcpy(into + 16, &offset, 8);
    std::memcpy(into + 24, &value, 8);
    uint64_t x = value ^ static_cast<uint64_t>(offset) ^ 0x9E3779B97F4A7C15ull;
    for (int64_t at = 32; at + 8 <= unit; at += 8) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        std::memcpy(into + at, &x, 8);
    }
}

// The first place at or after `wanted` where a marker lies wholly inside one chunk.
std::optional<int64_t> markerPlace(const std::vector<DeviceImageWriter::Extent>& chunks, int64_t wanted,
                                   int64_t unit) {
    auto chunk = std::upper_bound(chunks.begin(), chunks.end(), wanted,
                                  [](int64_t x, const DeviceImageWriter::Extent& c) { return x < c.end; });
    for (; chunk != chunks.end(); ++chunk) {
        const int64_t start = (std::max(wanted, chunk->start) + unit - 1) / unit * unit;
        if (start + unit <= chunk->end)
            return start;
    }
    return std::nullopt;
}

} // namespace

std::vector<int64_t> CapacityProbe::markerOffsets(const std::vector<DeviceImageWriter::Extent>& chunks,
                                                  int64_t claimedSize, int64_t unit, uint64_t seed) {
    std::vector<int64_t> offsets;
    auto add = [&](int64_t wanted) {
        if (const auto at = markerPlace(chunks, wanted, unit))
            offsets.push_back(*at);
    };
    add(0);
    for (int64_t at = markerSpacing; at < claimedSize; at *= 2)
        add(at);
    // The random ones spread over what is written, wherever on the card it lies.
    int64_t written = 0;
    for (const auto& chunk : chunks)
        written += chunk.end - chunk.start;
    std::mt19937_64 random(seed);
    for (int k = 0; k < randomMarkers && written > 0; ++k) {
        int64_t pick = static_cast<int64_t>(random() % static_cast<uint64_t>(written));
        for (const auto& chunk : chunks) {
            if (pick < chunk.end - chunk.start) {
                add(chunk.start + pick / unit * unit);
                break;
            }
            pick -= chunk.end - chunk.start;
        }
    }
    std::sort(offsets.begin(), offsets.end());
    offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
    return offsets;
}

void CapacityProbe::run(CardMedium& card, const std::vector<DeviceImageWriter::Extent>& chunks,
                        const CardMedium::LogCallback& log, const CardWriteCancelToken& token) {
    // Sector-sized: they go through the computer's cache, and whole units are read back.
    const int64_t unit = 512;
    const int64_t claimed = card.claimedSize();
    std::random_device entropy;
    const uint64_t value = (uint64_t(entropy()) << 32) ^ entropy();
    const auto offsets = markerOffsets(chunks, claimed, unit, value);
    if (offsets.empty())
        return;
    DiskKit::AlignedBuffer buffer = DiskKit::alignedBuffer(static_cast<size_t>(unit));
    // Ascending, so that a marker wrapped onto an earlier one's block is the one left there.
    for (const int64_t offset : offsets) {
        token.throwIfCancelled();
        fillMarker(buffer.get(), unit, offset, value);
        card.write({buffer.get(), static_cast<size_t>(unit)}, offset);
    }
    card.sync();
    card.beginDirect();
    // Where reads cannot bypass the cache, the read-back of the image says so in the log.
    card.dropCachedCopy({});

    std::vector<CardPiece> pieces;
    for (const int64_t offset : offsets)
        pieces.push_back({offset, unit});
    std::mutex found;
    std::vector<int64_t> vanished;                  // held something else
    std::vector<std::pair<int64_t, int64_t>> moved; // (where it was read, whose marker it held)
    readSpread([&](size_t slot, int64_t offset, int64_t length) { return card.read(slot, offset, length); },
               pieces,
               [&](size_t index, std::span<const uint8_t> held) {
                   const int64_t offset = pieces[index].offset;
                   std::vector<uint8_t> expected(static_cast<size_t>(unit));
                   fillMarker(expected.data(), unit, offset, value);
                   if (std::memcmp(held.data(), expected.data(), expected.size()) == 0)
                       return false;
                   int64_t from = 0;
                   uint64_t heldValue = 0;
                   std::memcpy(&from, held.data() + 16, 8);
                   std::memcpy(&heldValue, held.data() + 24, 8);
                   const std::lock_guard hold(found);
                   if (std::memcmp(held.data(), markerMagic, sizeof markerMagic) == 0 && heldValue == value &&
                       from != offset)
                       moved.push_back({offset, from});
                   else
                       vanished.push_back(offset);
                   // Every marker is looked at: where they went wrong shows the kind of card.
                   return false;
               },
               token);
    card.endDirect();
    if (moved.empty() && vanished.empty()) {
        if (log)
            log(localized("The card stores what it claims: %@ test blocks spread over where the image goes "
                          "read back from it",
                          {std::to_string(offsets.size())}));
        return;
    }
    // A marker found where another was written shows a card that wraps: it holds no more than the
    // nearest two places whose writes meet on one block lie apart.
    if (!moved.empty()) {
        int64_t apart = claimed;
        for (const auto& [at, from] : moved)
            apart = std::min(apart, from > at ? from - at : at - from);
        throw DeviceImageWriter::WriteError::smallerThanClaimed(apart, claimed);
    }
    // Else a card that keeps nothing past a point holds only the markers before it; one that lost
    // markers here and there loses what it is given.
    const int64_t failed = *std::min_element(vanished.begin(), vanished.end());
    if (std::all_of(offsets.begin(), offsets.end(), [&](int64_t offset) {
            return offset < failed || std::find(vanished.begin(), vanished.end(), offset) != vanished.end();
        }))
        throw DeviceImageWriter::WriteError::smallerThanClaimed(failed, claimed);
    throw DeviceImageWriter::WriteError::lostMarkers(failed, static_cast<int64_t>(vanished.size()),
                                                     static_cast<int64_t>(offsets.size()));
}

} // namespace Orvane
