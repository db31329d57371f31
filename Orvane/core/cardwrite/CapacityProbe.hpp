#pragma once

#include <cstdint>
#include <vector>

#include "Orvane/core/cardwrite/CardMedium.hpp"
#include "Orvane/core/cardwrite/DeviceImageWriter.hpp"

namespace Orvane {

class CardWriteCancelToken;

// Proves, before any of an image goes onto a card, that the card stores what is written where the
// image will go: a card that claims more room than it has either wraps writes past its real end
// onto its earlier blocks or drops them, and reads each back as written while the computer's
// cache (or its own) still holds it. A marker (its own offset and a random value drawn for this
// write) goes to byte 0, to every power of two from 1 MiB up to the card's claimed size and to a
// few hundred random places, each moved to the next place the image writes so that the image
// overwrites them all; they are made durable, the computer's cache of the card is dropped, and
// each is read back from the card.
class CapacityProbe {
public:
    static constexpr int randomMarkers = 256;

    // The offsets markers of `unit` bytes (a sector) go to, aligned to it, ascending, each wholly inside one
    // of `chunks` (sorted); `seed` draws the random ones.
    static std::vector<int64_t> markerOffsets(const std::vector<DeviceImageWriter::Extent>& chunks,
                                              int64_t claimedSize, int64_t unit, uint64_t seed);

    // Throws WriteError::smallerThanClaimed for a card whose markers moved or vanished past a
    // point, WriteError::lostMarkers for one that lost some here and there; the card's own
    // errors unchanged.
    static void run(CardMedium& card, const std::vector<DeviceImageWriter::Extent>& chunks,
                    const CardMedium::LogCallback& log, const CardWriteCancelToken& token);
};

} // namespace Orvane
