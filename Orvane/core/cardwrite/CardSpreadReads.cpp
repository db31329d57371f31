#include "Orvane/core/cardwrite/CardSpreadReads.hpp"

#include <algorithm>
#include <atomic>

#include "diskkit/device/SideBySide.hpp"

namespace Orvane {

std::optional<size_t> readSpread(const CardRead& read, const std::vector<CardPiece>& pieces,
                                 const std::function<bool(size_t, std::span<const uint8_t>)>& visit,
                                 const CardWriteCancelToken& token) {
    constexpr size_t none = SIZE_MAX;
    // Only lowered: a piece below it is still read, one past it no longer.
    std::atomic<size_t> firstWrong{none};
    std::atomic<bool> failed{false};
    auto lower = [&](size_t index) {
        size_t seen = firstWrong.load();
        while (index < seen && !firstWrong.compare_exchange_weak(seen, index)) {
        }
    };
    // Each reader takes every n-th piece in order, into its own slot: a reader's pieces before the
    // first wrong one are all read, so the lowest wrong piece any reader saw is the first of all.
    const size_t readers = std::min(CardMedium::readSlots, pieces.size());
    auto readEvery = [&](size_t slot) {
        for (size_t index = slot; index < pieces.size(); index += readers) {
            if (index > firstWrong.load() || failed.load())
                return;
            try {
                token.throwIfCancelled();
                const auto bytes = read(slot, pieces[index].offset, pieces[index].length);
                if (visit(index, bytes))
                    lower(index);
            } catch (...) {
                failed = true;
                throw;
            }
        }
    };
    DiskKit::sideBySide(readers, readEvery);
    const size_t wrong = firstWrong.load();
    return wrong == none ? std::nullopt : std::optional<size_t>(wrong);
}

} // namespace Orvane
