/*
 * Checks how a byte size is turned into cylinders, heads and sectors, and which sizes are refused.
 * Both tests run a table of cases through the same factory function: the first checks the values
 * derived from the cylinder count, the second the exact error text.
 */
#include <gtest/gtest.h>

#include "diskkit/partitions/DiskGeometry.hpp"
#include "testing/ExpectDiskError.hpp"

using namespace DiskKit;
using OrvaneTesting::expectDiskError;

TEST(GeometryFromSize, StandardCardSizes) {
    struct Case {
        int64_t size;
        uint32_t cylinders;
    };
    // With 16 heads and 63 sectors a cylinder has 1008 blocks, or 516,096 bytes. Only whole
    // cylinders count, and the remainder is left unused.
    const Case cases[] = {
        {1548288, 3},               // exactly three cylinders
        {67108864, 130},            // 64 MiB: 131,072 blocks / 1008, 32 blocks left over
        {int64_t(1) << 30, 2080},   // 1 GiB
        {int64_t(16) << 30, 33288}, // 16 GiB card
    };
    for (const auto& c : cases) {
        auto g = DiskGeometry::fromSize(c.size, 512, 16, 63);
        EXPECT_EQ(g.cylinders, c.cylinders) << c.size;
        EXPECT_EQ(g.hiCylinder(), c.cylinders - 1);
        EXPECT_EQ(g.loCylinder(), 2u);
        EXPECT_EQ(g.blocksPerCylinder(), 1008u);
        // The first two cylinders are kept for the RDB, so its last block is 2 * 1008 - 1.
        EXPECT_EQ(g.rdbBlockHi(), 2015u);
        EXPECT_EQ(g.totalBlocks(), uint64_t(c.cylinders) * 1008);
        // Widened before multiplying, since the 16 GiB product does not fit in 32 bits.
        EXPECT_EQ(g.totalBytes(), int64_t(c.cylinders) * 516096);
        EXPECT_LE(g.totalBytes(), c.size);
    }
}

TEST(GeometryFromSize, RefusesUnusableSizes) {
    struct Case {
        int64_t size;
        uint32_t blockSize, heads, sectors;
        const char* text;
    };
    // 1548287 is one byte short of three cylinders. The negative size is rounded towards zero,
    // giving -2. In the last row 65536 * 32768 is exactly one above the limit.
    const Case cases[] = {
        {1548287, 512, 16, 63, "invalid geometry: image too small: 2 cylinder(s), minimum is 3"},
        {0, 512, 16, 63, "invalid geometry: image too small: 0 cylinder(s), minimum is 3"},
        {-1048576, 512, 16, 63, "invalid geometry: image too small: -2 cylinder(s), minimum is 3"},
        {1 << 30, 0, 16, 63, "invalid geometry: heads, sectors, and blockSize must be non-zero"},
        {1 << 30, 512, 0, 63, "invalid geometry: heads, sectors, and blockSize must be non-zero"},
        {1 << 30, 512, 16, 0, "invalid geometry: heads, sectors, and blockSize must be non-zero"},
        {INT64_MAX, 1, 1, 1, "invalid geometry: cylinder count overflows UInt32"},
        {INT64_MAX, 512, 65536, 32768,
         "invalid geometry: heads x sectors of 2147483648 is too large (limit 2147483647)"},
    };
    for (const auto& c : cases) {
        auto err = expectDiskError([&] { DiskGeometry::fromSize(c.size, c.blockSize, c.heads, c.sectors); });
        // The kind is the same for all cases, so only the text shows which check refused the
        // input.
        EXPECT_EQ(err.kind(), AmigaDiskError::Kind::invalidGeometry);
        EXPECT_STREQ(err.what(), c.text);
    }
}
