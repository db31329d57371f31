/*
 * Pins the on-disk form of PFS3: single directory entries are encoded to bytes and decoded again,
 * the sizes of the reserved area are computed, and whole volumes are formatted onto temporary
 * sparse images. The volume tests format from a geometry whose first and last cylinder are both
 * included, then read the root block back from sector 2; two of them also run the volume checker.
 * Bad entries and impossible geometries are expected to end in AmigaDiskError.
 */
#include <gtest/gtest.h>

#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/pfs3/PFS3DirEntry.hpp"
#include "diskkit/pfs3/PFS3Formatter.hpp"
#include "diskkit/pfs3/PFS3RootBlock.hpp"
#include "diskkit/pfs3/PFS3RootBlockExtension.hpp"
#include "testing/Pfs3Checker.hpp"
#include "testing/TempFiles.hpp"

using namespace DiskKit;
using OrvaneTesting::TempDir;

namespace {
Bytes entryBytes(const PFS3DirEntry& e, bool extra) {
    // The 0xAA fill makes a byte the encoder skips show up as non-zero, so the padding checks
    // below prove that the zero was really written.
    Bytes buf(255, 0xAA);
    const size_t n = encodeDirEntry(e, buf, 0, extra);
    buf.resize(n);
    return buf;
}
} // namespace

TEST(Pfs3Format, DirectoryEntryGoldenEncodings) {
    PFS3DirEntry empty;
    // 18 fixed bytes, the last of them the name length, plus the comment length make 19, padded to
    // an even 20. Extra fields add at least their flags word, hence 22 below.
    EXPECT_EQ(entryBytes(empty, false).size(), 20u);
    EXPECT_EQ(entryBytes(empty, false)[19], 0);
    Bytes withFlags = entryBytes(empty, true);
    ASSERT_EQ(withFlags.size(), 22u);
    EXPECT_EQ(readBE16(withFlags, 20), 0);

    PFS3DirEntry e;
    e.name = "abc";
    e.comment = "x";
    // 18 + 3 for the name + 1 comment length + 1 for the comment = 23, padded to 24.
    EXPECT_EQ(entryBytes(e, false).size(), 24u);
    EXPECT_EQ(entryBytes(e, false)[23], 0);
    e.extraFields.uid = 1;
    e.extraFields.fsizex = 2;
    Bytes x = entryBytes(e, true);
    // Two non-zero fields add a word each before the closing flags word: 24 + 3 * 2 = 30. The
    // flags have one bit set per stored word.
    ASSERT_EQ(x.size(), 30u);
    EXPECT_EQ(readBE16(x, 24), 2);
    EXPECT_EQ(readBE16(x, 26), 1);
    EXPECT_EQ(readBE16(x, 28), 0x0404);
    auto back = decodeDirEntry(x, 0, true);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->name, "abc");
    EXPECT_EQ(back->comment, "x");
    EXPECT_EQ(back->extraFields, e.extraFields);

    // A link is stored as two 16-bit halves with a flag each, and a zero half is left out, so both
    // cases take 20 + 2 + 2 bytes.
    struct LinkCase {
        uint32_t link;
        uint16_t word, flag;
    } cases[] = {{0x00010000, 1, 0x0001}, {0x00000001, 1, 0x0002}};
    for (auto c : cases) {
        PFS3DirEntry l;
        l.extraFields.link = c.link;
        Bytes b = entryBytes(l, true);
        ASSERT_EQ(b.size(), 24u);
        EXPECT_EQ(readBE16(b, 20), c.word);
        EXPECT_EQ(readBE16(b, 22), c.flag);
        EXPECT_EQ(decodeDirEntry(b, 0, true)->extraFields.link, c.link);
    }
}

TEST(Pfs3Format, HostileDirectoryEntriesAreRefused) {
    Bytes area(1004, 0);
    // A zero size byte, or an offset exactly at the buffer's end, means there is no entry: an
    // empty result, not an error.
    EXPECT_FALSE(decodeDirEntry(area, 0, true));
    EXPECT_FALSE(decodeDirEntry(area, area.size(), true));
    area[0] = 19; // below the minimum size
    EXPECT_THROW(decodeDirEntry(area, 0, false), AmigaDiskError);
    area[0] = 30;
    area[17] = 200; // name runs past the entry
    EXPECT_THROW(decodeDirEntry(area, 0, false), AmigaDiskError);
    // Each step repairs the previous damage, so only the new one can cause the throw. With a
    // two-byte name the comment length sits at 18 + 2 = 20.
    area[17] = 2;
    area[20] = 100; // comment runs past the entry
    EXPECT_THROW(decodeDirEntry(area, 0, false), AmigaDiskError);
    area[20] = 0;
    // The flags are the entry's last word, at 30 - 2. Eleven set bits claim 22 bytes, but only 6
    // lie between the comment and the flags.
    writeBE16(area, 0x7FF, 28); // more extra words than room
    EXPECT_THROW(decodeDirEntry(area, 0, true), AmigaDiskError);
    Bytes tail(40, 0);
    tail[30] = 20; // reaches past the buffer end
    EXPECT_THROW(decodeDirEntry(tail, 30, false), AmigaDiskError);
}

TEST(Pfs3Format, ReservedBlockCountsAndRootCluster) {
    EXPECT_EQ(PFS3Formatter::reservedBlockCount(2048), 64u);
    EXPECT_EQ(PFS3Formatter::reservedBlockCount(240 * 16 * 63), 4000u);
    EXPECT_EQ(PFS3Formatter::reservedBlockCount(890 * 16 * 63), 12192u);
    // The root cluster holds the root block and every sector of the reserved bitmap.
    for (uint32_t n : {64u, 4000u, 4032u, 12192u, 20384u, 2093056u}) {
        // A 12-byte header plus n / 32 + 1 longwords, rounded up to sectors. For 4000 that is 516
        // bytes, so 2 sectors; with the root block 3, which need 2 cluster blocks of two sectors.
        const uint32_t bitmapSectors = (12 + 4 * (n / 32 + 1) + 511) / 512;
        EXPECT_GE(PFS3Formatter::rootClusterBlocks(n) * 2, 1 + bitmapSectors) << n;
    }
    EXPECT_EQ(PFS3Formatter::rootClusterBlocks(64), 1u);
    EXPECT_EQ(PFS3Formatter::rootClusterBlocks(4000), 2u);
    EXPECT_EQ(PFS3Formatter::rootClusterBlocks(12192), 3u);
}

TEST(Pfs3Format, OneMebibytePartitionGoldenValues) {
    TempDir dir;
    auto dev = BlockDevice::open(dir.sparseImage("p.hdf", 2048 * 512));
    PFS3FormatSpec spec{"A volume name that is much longer than thirty-one",
                        // clock-ok: a timestamp written into the new volume
                        std::chrono::system_clock::now()};
    PFS3Formatter::format(dev, 0, 32, 1, 0, 63, 30, spec);
    PFS3RootBlock root(dev->read(2 * 512, 512));
    EXPECT_EQ(root.options, 0x77Fu);
    // 64 reserved blocks of two sectors start at sector 2 and end at 129, which leaves 2048 - 130
    // = 1918 free.
    EXPECT_EQ(root.lastReserved, 129u);
    EXPECT_EQ(root.blocksFree, 1918u);
    EXPECT_EQ(root.alwaysFree, 95u);
    EXPECT_EQ(root.rblkCluster, 2);
    EXPECT_EQ(root.datestamp, 3u);
    // The name is cut to its first 31 characters rather than refused.
    EXPECT_EQ(root.diskName, "A volume name that is much long");
    EXPECT_EQ(root.protection, 0xF0);
    PFS3RootBlockExtension ext(dev->read((int64_t(root.extension)) * 512, 1024));
    EXPECT_EQ(ext.deldirSize, 2);
    EXPECT_EQ(ext.fnsize, 107);
    auto report = OrvaneTesting::checkPfs3Volume(*dev, 0, 2048);
    EXPECT_TRUE(report.ok()) << report.text();
    EXPECT_EQ(report.directories, 1u);
}

TEST(Pfs3Format, RealisticSizesPassTheChecker) {
    struct Case {
        uint32_t heads, sectors, cylinders;
        bool supermode;
    } cases[] = {{16, 63, 240, false},
                 {16, 63, 242, false},
                 {16, 63, 890, false},
                 {16, 63, 10402, true},   // 5 GiB
                 {1, 1, 10241441, true}}; // one sector over the supermode threshold
    for (auto c : cases) {
        TempDir dir;
        // Widened before multiplying, so the product is not computed in 32 bits.
        const uint64_t sectors = uint64_t(c.heads) * c.sectors * c.cylinders;
        auto dev = BlockDevice::open(dir.sparseImage("p.hdf", int64_t(sectors) * 512));
        PFS3Formatter::format(dev, 0, c.sectors, c.heads, 0, c.cylinders - 1, 30, {"Work", {}});
        PFS3RootBlock root(dev->read(2 * 512, 512));
        EXPECT_EQ(root.options, c.supermode ? 0x7FFu : 0x77Fu) << c.cylinders;
        auto report = OrvaneTesting::checkPfs3Volume(*dev, 0, uint32_t(sectors));
        EXPECT_TRUE(report.ok()) << c.cylinders << "\n" << report.text();
    }
}

TEST(Pfs3Format, SupermodeThresholdAndRefusedSizes) {
    TempDir dir;
    auto dev = BlockDevice::open(dir.sparseImage("p.hdf", 10241440ll * 512));
    // 320045 sectors on each of 32 cylinders give exactly 10241440, the largest size still without
    // supermode.
    PFS3Formatter::format(dev, 0, 10241440 / 32, 1, 0, 31, 30, {"T", {}});
    EXPECT_EQ(PFS3RootBlock(dev->read(1024, 512)).options, 0x77Fu);

    auto small = BlockDevice::open(dir.sparseImage("s.hdf", 1 << 20));
    try {
        PFS3Formatter::format(small, 0, 213021953, 1, 0, 0, 30, {"T", {}});
        FAIL();
    } catch (const AmigaDiskError& e) {
        // The image has only 2048 sectors, so comparing the message shows that the size limit
        // refused this, not the image's end.
        EXPECT_STREQ(e.what(), AmigaDiskError::invalidGeometry(
                                   "PFS3 partition exceeds 104 GB standard limit (213021953 sectors)")
                                   .what());
    }
    // The last cylinder lies before the first.
    EXPECT_THROW(PFS3Formatter::format(small, 0, 63, 16, 5, 4, 30, {"T", {}}), AmigaDiskError);
    EXPECT_THROW(PFS3Formatter::format(small, 0, 16, 1, 0, 3, 30, {"T", {}}), AmigaDiskError); // too small
    EXPECT_THROW(PFS3Formatter::format(small, 0, 63, 16, 0, 9, 30, {"T", {}}),
                 AmigaDiskError); // past the image
    // Nothing was written by the refusals.
    EXPECT_EQ(small->read(0, 1024), Bytes(1024, 0));
}
