// Blocks read ahead are held in a ring that batches go round many times: whatever it still
// hands out must be the block asked for, as the device holds it, however the batches wrapped.

#include <gtest/gtest.h>

#include <random>

#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/ffs/FFSReadAhead.hpp"
#include "testing/TempFiles.hpp"

using namespace DiskKit;
using namespace OrvaneTesting;

namespace {

constexpr int64_t kBlockSize = 4096;
constexpr uint32_t kBlocks = 12288; // 48 MiB: more than the ring holds
constexpr int64_t kStart = 8 * kBlockSize;

// Each block carries its number at both ends.
std::shared_ptr<BlockDevice> stampedDevice(const TempDir& dir) {
    const auto image = dir.sparseImage("stamped.img", kStart + int64_t{kBlocks} * kBlockSize);
    auto device = BlockDevice::open(image);
    Bytes all(size_t{kBlocks} * kBlockSize);
    for (uint32_t block = 0; block < kBlocks; ++block) {
        writeBE32(all, block, size_t{block} * kBlockSize);
        writeBE32(all, ~block, size_t{block + 1} * kBlockSize - 4);
    }
    device->write(all, kStart);
    return device;
}

// Every block held, alone and in runs, is the block asked for.
void expectHeldBlocksAreTheirOwn(const FFSReadAhead& ahead, int round) {
    for (uint32_t block = 0; block < kBlocks; ++block) {
        const uint8_t* held = ahead.find(block);
        if (!held)
            continue;
        const ByteView bytes(held, size_t(kBlockSize));
        ASSERT_EQ(readBE32(bytes, 0), block) << "round " << round;
        ASSERT_EQ(readBE32(bytes, size_t(kBlockSize) - 4), ~block) << "round " << round;
        if (const uint8_t* run = ahead.find(block, 3)) {
            const ByteView last(run + 2 * kBlockSize, size_t(kBlockSize));
            ASSERT_EQ(readBE32(last, 0), block + 2) << "round " << round;
        }
    }
}

} // namespace

TEST(FfsReadAhead, BlocksHeldAfterTheRingWrapsAreTheOnesAskedFor) {
    TempDir dir;
    auto device = stampedDevice(dir);
    FFSReadAhead ahead(*device, kStart, kBlockSize, kBlocks);
    std::mt19937 random(7);
    uint64_t askedBytes = 0;
    for (int round = 0; round < 60; ++round) {
        // Small scattered batches (a folder's headers), dense ones (its files' data) and now and
        // then a long one (a large folder), so the ring goes round at its reuse mark and at its end.
        std::vector<uint32_t> blocks;
        const int kind = round % 5;
        const bool dense = kind % 2 == 1 || kind == 4;
        const uint32_t from = random() % kBlocks;
        const uint32_t count = kind == 4 ? 2000 : dense ? 150 : 40;
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t block = dense ? from + i : uint32_t(random() % kBlocks);
            if (block < kBlocks)
                blocks.push_back(block);
        }
        askedBytes += blocks.size() * kBlockSize;
        const std::vector<uint32_t> asked = blocks;
        ahead.fetch(std::move(blocks), [](uint32_t block) { return block % 97 == 0; });
        expectHeldBlocksAreTheirOwn(ahead, round);
        // What the batch just asked for is held (but what the caller knows otherwise).
        for (uint32_t block : asked) {
            if (block % 97 != 0)
                ASSERT_NE(ahead.find(block), nullptr) << "round " << round << " block " << block;
        }
    }
    // The batches asked for more than the ring holds, so it went round.
    EXPECT_GT(askedBytes, uint64_t{64} << 20);
}
