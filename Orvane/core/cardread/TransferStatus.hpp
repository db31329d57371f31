#pragma once

#include <cstdint>
#include <optional>

namespace Orvane {

// How far a card or disk read has come: bytes done of the total, and the recent rate once it is
// known.
struct TransferStatus {
    int64_t done = 0;
    int64_t total = 0;
    std::optional<double> bytesPerSecond;

    bool operator==(const TransferStatus&) const = default;
};

} // namespace Orvane
