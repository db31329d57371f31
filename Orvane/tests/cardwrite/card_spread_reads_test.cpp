#include "Orvane/core/cardwrite/CardSpreadReads.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <stdexcept>

#include "testing/SideBySideProbe.hpp"

using namespace Orvane;

namespace {

// A card whose every sector holds its own offset's low byte, read into one buffer per slot.
struct NumberedCard {
    std::vector<uint8_t> buffers[CardMedium::readSlots];
    std::span<const uint8_t> read(size_t slot, int64_t offset, int64_t length) {
        auto& into = buffers[slot];
        into.assign(static_cast<size_t>(length), static_cast<uint8_t>(offset / 512));
        return into;
    }
};

std::vector<CardPiece> everyMiB(size_t count) {
    std::vector<CardPiece> pieces;
    for (size_t k = 0; k < count; ++k)
        pieces.push_back({static_cast<int64_t>(k) * 1024 * 1024 + 512 * int64_t(k % 7), 512});
    return pieces;
}

} // namespace

// Whichever reader finds a wrong piece first, the answer is the first wrong piece in order, and
// every piece before it was looked at with its own bytes.
TEST(CardSpreadReads, AnswersTheFirstWrongPieceHavingVisitedAllBeforeIt) {
    const struct {
        std::set<size_t> wrong;
        std::optional<size_t> first;
    } cases[] = {{{}, std::nullopt}, {{0}, 0}, {{37, 5, 90}, 5}, {{199}, 199}, {{3, 4, 5, 6}, 3}};
    const auto pieces = everyMiB(200);
    for (const auto& c : cases) {
        NumberedCard card;
        std::mutex lock;
        std::set<size_t> visited;
        bool ownBytes = true;
        const auto first = readSpread(
            [&](size_t slot, int64_t offset, int64_t length) { return card.read(slot, offset, length); },
            pieces,
            [&](size_t index, std::span<const uint8_t> bytes) {
                const std::lock_guard hold(lock);
                visited.insert(index);
                ownBytes = ownBytes && bytes.size() == 512 &&
                           bytes[0] == static_cast<uint8_t>(pieces[index].offset / 512) &&
                           bytes[511] == bytes[0];
                return c.wrong.count(index) > 0;
            },
            CardWriteCancelToken());
        EXPECT_EQ(first, c.first);
        EXPECT_TRUE(ownBytes);
        const size_t through = c.first ? *c.first : pieces.size() - 1;
        for (size_t k = 0; k <= through; ++k)
            EXPECT_TRUE(visited.count(k)) << "piece " << k << " was never looked at";
    }
}

TEST(CardSpreadReads, AFailedReadOrACancelIsRethrownOnceAllReadsStopped) {
    const auto pieces = everyMiB(64);
    NumberedCard card;
    auto failingAt = [&](int64_t failing) {
        return [&card, failing](size_t slot, int64_t offset, int64_t length) {
            if (offset / (1024 * 1024) == failing)
                throw std::runtime_error("card: read failed");
            return card.read(slot, offset, length);
        };
    };
    auto visitNothingWrong = [](size_t, std::span<const uint8_t>) { return false; };
    EXPECT_THROW(readSpread(failingAt(0), pieces, visitNothingWrong, CardWriteCancelToken()),
                 std::runtime_error);
    EXPECT_THROW(readSpread(failingAt(41), pieces, visitNothingWrong, CardWriteCancelToken()),
                 std::runtime_error);

    CardWriteCancelToken cancelled;
    cancelled.cancel();
    EXPECT_THROW(readSpread(failingAt(-1), pieces, visitNothingWrong, cancelled), CardWriteCancelled);
    EXPECT_EQ(readSpread(failingAt(-1), {}, visitNothingWrong, CardWriteCancelToken()), std::nullopt);
}

// The point of spreading: the first read is still waiting when the next one starts. Each read
// here waits until another is under way; read one after another, the first would wait for good
// (the bounded wait only keeps a broken build from hanging the suite).
TEST(CardSpreadReads, KeepsSeveralReadsInFlight) {
    NumberedCard card;
    OrvaneTesting::SideBySideProbe probe;
    const auto pieces = everyMiB(16);
    readSpread([&](size_t slot, int64_t offset,
                   int64_t length) { return probe.during([&] { return card.read(slot, offset, length); }); },
               pieces, [](size_t, std::span<const uint8_t>) { return false; }, CardWriteCancelToken());
    EXPECT_FALSE(probe.waitedInVain());
    EXPECT_GE(probe.mostAtOnce(), 2);
}
