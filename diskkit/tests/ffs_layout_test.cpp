// Golden values of the FFS/OFS on-disk format: name hashing, layouts, dates, the allocator and
// the blocks a fresh format writes.

#include <gtest/gtest.h>

#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/device/Checksums.hpp"
#include "diskkit/ffs/FFSAllocator.hpp"
#include "diskkit/ffs/FFSBootBlock.hpp"
#include "diskkit/ffs/FFSDosType.hpp"
#include "diskkit/ffs/FFSEntry.hpp"
#include "diskkit/ffs/FFSFormatter.hpp"
#include "diskkit/ffs/FFSNames.hpp"
#include "diskkit/ffs/RootBlock.hpp"
#include "testing/FfsBitmapCheck.hpp"
#include "testing/TempFiles.hpp"

using namespace DiskKit;
using namespace OrvaneTesting;

namespace {

// Geometry is 16 × 63 = 1008 sectors a cylinder, and both cylinder bounds are inclusive: cylinders
// 2 to 8323 make 8322 × 1008 = 8388576 sectors. With four sectors to a block, cylinders 2 to 4161
// make 4193280 / 4 = 1048320 blocks.
FFSPartition hardDisk(uint32_t lowCyl, uint32_t highCyl, uint32_t sectorsPerBlock) {
    FFSPartition partition;
    partition.driveName = "DH0";
    partition.dosType = 0x444F5303;
    partition.surfaces = 16;
    partition.blocksPerTrack = 63;
    partition.sectors = sectorsPerBlock;
    partition.lowCyl = lowCyl;
    partition.highCyl = highCyl;
    return partition;
}

// Only the type and the upper cylinder are set, so the size rests on the defaults of FFSPartition
// giving one block per cylinder counted from cylinder 0: highCyl 1759 is 1760 blocks. Changing
// those defaults changes the size of the volumes built here.
FFSPartition floppy(int64_t blocks = 1760) {
    FFSPartition partition;
    partition.dosType = 0x444F5301;
    partition.highCyl = static_cast<uint32_t>(blocks - 1);
    return partition;
}

} // namespace

// The hash starts at the name's length; each upper-cased character then makes it (hash × 13 +
// character) & 0x7FF, and the slot is the remainder by htSize. "a" gives 1 × 13 + 65 = 78, which
// is slot 6 of 72 and slot 78 of 200. UTF-8 é counts as one Latin-1 character: 13 + 0xC9 = 214,
// slot 70, when international; 13 + 0xE9 = 246, slot 30, when not. An htSize of 0 must give 0
// instead of dividing by it.
TEST(FfsNames, HashValues) {
    struct Case {
        const char* name;
        int64_t htSize;
        bool international;
        int64_t slot;
    };
    const Case cases[] = {
        {"a", 72, false, 6},
        {"a", 72, true, 6},
        {"S", 72, true, 24},
        {"Devs", 72, false, 22},
        {"devs", 72, false, 22},
        {"Startup-Sequence", 72, false, 49},
        {"\xC3\xA9", 72, true, 70},
        {"\xC3\xA9", 72, false, 30},
        {"caf\xC3\xA9", 72, true, 3},
        {"caf\xC3\xA9", 72, false, 35},
        {"e\xCC\x81", 72, true, 70}, // decomposed é hashes like the composed one
        {"a", 200, false, 78},
        {"S", 200, false, 96},
        {"Startup-Sequence", 200, false, 137},
        {"", 72, false, 0},
        {"anything", 0, false, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ffsHashName(c.name, c.htSize, c.international), c.slot) << c.name << " " << c.htSize;
    }
}

TEST(FfsNames, UpperCasingAndComparison) {
    EXPECT_EQ(ffsToUpper(0xE9, true), 0xC9);
    EXPECT_EQ(ffsToUpper(0xE9, false), 0xE9);
    // These Latin-1 characters have no upper-case partner 0x20 below them: 0xF7 is the division
    // sign, in the middle of the accented letters, 0xFF would need a letter outside Latin-1, and
    // 0xDF is ß. A plain range check that subtracts 0x20 would get 0xF7 wrong.
    for (bool international : {false, true}) {
        EXPECT_EQ(ffsToUpper(0xF7, international), 0xF7);
        EXPECT_EQ(ffsToUpper(0xFF, international), 0xFF);
        EXPECT_EQ(ffsToUpper(0xDF, international), 0xDF);
    }
    EXPECT_TRUE(ffsNamesEqual("Devs", "dEVS", false));
    EXPECT_TRUE(ffsNamesEqual("\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9", true));
    // Without the international switch only ASCII letters fold, so the T matches t but É and é
    // stay different.
    EXPECT_FALSE(ffsNamesEqual("\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9", false));
    EXPECT_FALSE(ffsNamesEqual("SS", "\xC3\x9F", true));
    EXPECT_TRUE(ffsNamesEqual("", "", true));
    EXPECT_FALSE(ffsNamesEqual("a", "", true));
}

// Among the accepted types an even last digit (0, 2, 6) means OFS and an odd one does not. Type 5
// is accepted with its directory cache flag, while type 4 is refused outright.
TEST(FfsDosTypes, SwitchesAndRefusals) {
    EXPECT_TRUE(FFSDosTypeFlags::of(0x444F5300).isOFS);
    EXPECT_TRUE(FFSDosTypeFlags::of(0x444F5302).isOFS);
    const auto dos6 = FFSDosTypeFlags::of(0x444F5306);
    EXPECT_TRUE(dos6.isOFS);
    EXPECT_TRUE(dos6.isLongNameFS);
    EXPECT_TRUE(dos6.isInternational);
    const auto dos1 = FFSDosTypeFlags::of(0x444F5301);
    EXPECT_FALSE(dos1.isOFS || dos1.isLongNameFS || dos1.isInternational);
    EXPECT_TRUE(FFSDosTypeFlags::of(0x444F5305).isDirCache);
    for (uint32_t refused : {0x444F5304u, 0x444F5308u, 0x53465300u, 0x50465303u}) {
        try {
            FFSDosTypeFlags::of(refused);
            // Reached only if of() returns, so a type that is wrongly accepted fails the test
            // instead of passing silently.
            ADD_FAILURE() << std::hex << refused;
        } catch (const AmigaDiskError& error) {
            EXPECT_EQ(error.kind(), AmigaDiskError::Kind::unsupportedDosType);
            EXPECT_EQ(error.payload().value, refused);
        }
    }
}

// The expected numbers follow from the block size. A 512-byte bitmap block has 128 longs, one of
// them the checksum, so 127 × 32 = 4064 bits. 8388576 blocks less 2 reserved need 2065 bitmap
// blocks; the root points to 25, and the other 2040, at 127 per extension block, need 17.
// Extensions follow the bitmap directly, at 2 + 2065 = 2067.
TEST(FfsLayout, FloppyAndHardDiskTables) {
    struct Case {
        FFSPartition partition;
        int64_t total, root, firstBitmap, bitmaps, firstExt, exts, blockSize, bitsPerBitmap;
    };
    const Case cases[] = {
        {floppy(), 1760, 880, 2, 1, 0, 0, 512, 4064},
        // 8388576 blocks: AmigaDOS puts the root at (2 + 8388576 - 1) / 2.
        {hardDisk(2, 8323, 1), 8388576, 4194288, 2, 2065, 2067, 17, 512, 4064},
        {hardDisk(2, 4161, 4), 1048320, 524160, 2, 65, 67, 1, 2048, 16352},
    };
    for (const auto& c : cases) {
        const FFSLayout layout = FFSFormatter::layout(c.partition);
        EXPECT_EQ(layout.totalFSBlocks, c.total);
        EXPECT_EQ(layout.rootBlockFSBlock, c.root);
        // Must be an ASSERT: front() and back() on an empty list would be undefined behaviour.
        ASSERT_EQ(static_cast<int64_t>(layout.bitmapBlockFSBlocks.size()), c.bitmaps);
        EXPECT_EQ(layout.bitmapBlockFSBlocks.front(), c.firstBitmap);
        EXPECT_EQ(layout.bitmapBlockFSBlocks.back(), c.firstBitmap + c.bitmaps - 1);
        ASSERT_EQ(static_cast<int64_t>(layout.bitmapExtFSBlocks.size()), c.exts);
        if (c.exts > 0) {
            EXPECT_EQ(layout.bitmapExtFSBlocks.front(), c.firstExt);
        }
        EXPECT_EQ(layout.fsBlockSize, c.blockSize);
        EXPECT_EQ(layout.bitsPerBitmapBlock, c.bitsPerBitmap);
    }
}

// The root is (reserved + total - 1) / 2, rounded down: (2 + 1760) / 2 = 881 for 1761 blocks, and
// (4 + 1759) / 2 = 881 with four reserved.
TEST(FfsLayout, RootFollowsAmigaDosForOddSizesAndOtherReservedCounts) {
    EXPECT_EQ(FFSFormatter::layout(floppy(1761)).rootBlockFSBlock, 881);
    FFSPartition fourReserved = floppy(1760);
    fourReserved.reserved = 4;
    EXPECT_EQ(FFSFormatter::layout(fourReserved).rootBlockFSBlock, 881);
    FFSPartition badSectors = floppy();
    badSectors.sectors = 3;
    EXPECT_THROW(FFSFormatter::layout(badSectors), AmigaDiskError);
    EXPECT_THROW(FFSFormatter::layout(floppy(3)), AmigaDiskError);
}

// A hostile partition block's geometry can describe more sectors than 64 bits count: it is
// refused, as any partition of over 2^32 blocks is. (The first wraps, in 64 bits, to 2^31
// sectors, which would pass for a partition of 1 TiB.)
TEST(FfsLayout, AGeometryPastSixtyFourBitsIsRefused) {
    // The second case multiplies to 2^62 sectors a cylinder over four cylinders, 2^64, which wraps
    // to 0. The third is 2^32 sectors in one cylinder: it fits in 64 bits and is still refused.
    const struct {
        uint32_t surfaces, blocksPerTrack, highCyl;
    } cases[] = {
        {0xFFFFFFFFu, 0xFFFFFFFFu, 0x7FFFFFFFu}, {0x80000000u, 0x80000000u, 3}, {0x10000u, 0x10000u, 0}};
    for (const auto& c : cases) {
        FFSPartition huge = floppy();
        huge.surfaces = c.surfaces;
        huge.blocksPerTrack = c.blocksPerTrack;
        huge.lowCyl = 0;
        huge.highCyl = c.highCyl;
        EXPECT_THROW(FFSFormatter::layout(huge), AmigaDiskError) << c.surfaces << " " << c.highCyl;
    }
    // A partition of sane size that starts past any offset 64 bits hold (here 2^64 bytes in).
    FFSPartition far = floppy();
    far.surfaces = 0x10000;
    far.blocksPerTrack = 0x100;
    // One cylinder of 2^24 sectors is 8 GiB, so the layout is accepted. It starts at cylinder
    // 2^31, that is sector 2^55 or byte 2^64, which only partitionStartByte has to compute.
    far.lowCyl = far.highCyl = 0x80000000u;
    EXPECT_NO_THROW(FFSFormatter::layout(far));
    EXPECT_THROW(FFSFormatter::partitionStartByte(far, 0), AmigaDiskError);
}

// An AmigaDate is days, minutes and ticks of 1/50 second. 1013 ms becomes one second, 50 ticks,
// and 7 seconds become 350. A time before the epoch is clamped to zero, as the on-disk fields
// cannot hold a negative date.
TEST(FfsLayout, DateStampKeepsWholeSeconds) {
    using namespace std::chrono;
    const auto epoch = amigaEpoch();
    EXPECT_EQ(ffsDateStamp(epoch + milliseconds(1013)), AmigaDate(0, 0, 50));
    EXPECT_EQ(ffsDateStamp(epoch + hours(24 * 3) + minutes(61) + seconds(7)), AmigaDate(3, 61, 350));
    EXPECT_EQ(ffsDateStamp(epoch - seconds(1)), AmigaDate(0, 0, 0));
}

TEST(FfsFormat, FloppyBlocksAreWhatAmigaDosExpects) {
    TempDir dir;
    const auto image = dir.sparseImage("f.adf", 901120);
    auto device = BlockDevice::open(image);
    // 90 seconds past midnight is stored as 1 minute and 30 × 50 = 1500 ticks, on day 100.
    const auto created = amigaEpoch() + std::chrono::hours(24 * 100) + std::chrono::seconds(90);
    FFSFormatter::format(*device, 0, floppy(), {"A volume name longer than thirty bytes", created});

    const Bytes boot = device->read(0, 1024);
    EXPECT_TRUE(verifyFFSBootBlockChecksum(boot));
    const auto bootBlock = FFSBootBlock::parse(boot);
    EXPECT_EQ(bootBlock.dosTypeValue(), 0x444F5301u);
    EXPECT_EQ(bootBlock.rootBlockOffset, 880u);
    EXPECT_EQ(bootBlock.dosTypeString(), "DOS");

    const RootBlock root = RootBlock::parse(device->readBlock(880));
    // -1 marks the bitmap as valid.
    EXPECT_EQ(root.bitmapFlag, -1);
    EXPECT_EQ(root.bitmapBlockPointers[0], 2u);
    EXPECT_EQ(root.bitmapBlockPointers[1], 0u);
    EXPECT_EQ(root.diskName, "A volume name longer than thir");
    EXPECT_EQ(root.creationDays, 100u);
    EXPECT_EQ(root.creationMins, 1u);
    EXPECT_EQ(root.creationTicks, 1500u);
    EXPECT_EQ(root.secondaryType, 1);

    const Bytes bitmap = device->readBlock(2);
    EXPECT_TRUE(verifyBitmapBlockChecksum(bitmap));
    for (int64_t block = 2; block < 1760; ++block) {
        const int64_t k = block - 2;
        // A set bit means free. The first long is the checksum and the reserved blocks have no
        // bits, so block 2 is bit 0 of the long at byte 4. Block 880 has k = 878: long 27, at byte
        // 112, bit 14 counted from the low end.
        const bool isFree = (readBE32(bitmap, static_cast<size_t>(4 + k / 32 * 4)) >> (k % 32)) & 1;
        EXPECT_EQ(isFree, block != 2 && block != 880) << block;
    }
    // Bits beyond the last block stay clear.
    EXPECT_EQ(readBE32(bitmap, 4 + 1757 / 32 * 4) >> (1758 % 32), 0u);
    // The last block, 1759, is bit 29 of long 54, so long 60 lies wholly past the end of the
    // volume.
    EXPECT_EQ(readBE32(bitmap, 4 + 60 * 4), 0u);
}

TEST(FfsFormat, TwentySixBitmapBlocksNeedOneExtension) {
    // 26 bitmap blocks of 4064 bits: just over 25 × 4064 blocks.
    FFSPartition partition = floppy(25 * 4064 + 100);
    // 101700 blocks less 2 reserved need 101698 bits, 98 more than 25 bitmap blocks hold. The root
    // has room for 25 pointers, so the 26th goes to an extension block.
    const FFSLayout layout = FFSFormatter::layout(partition);
    ASSERT_EQ(layout.bitmapBlockFSBlocks.size(), 26u);
    ASSERT_EQ(layout.bitmapExtFSBlocks.size(), 1u);
    TempDir dir;
    auto device = BlockDevice::open(dir.sparseImage("big.hdf", layout.totalFSBlocks * 512));
    FFSFormatter::format(*device, 0, partition, {"Big", amigaEpoch()});
    const Bytes ext = device->readBlock(layout.bitmapExtFSBlocks[0]);
    EXPECT_EQ(readBE32(ext, 0), static_cast<uint32_t>(layout.bitmapBlockFSBlocks[25]));
    EXPECT_EQ(readBE32(ext, 4), 0u);
    // The last long of an extension block links to the next one; 0 ends the chain.
    EXPECT_EQ(readBE32(ext, 508), 0u);
    EXPECT_EQ(RootBlock::parse(device->readBlock(layout.rootBlockFSBlock)).bitmapExtensionBlock,
              static_cast<uint32_t>(layout.bitmapExtFSBlocks[0]));
}

// A bitmap of more blocks than go out in one write, with the root's own bit in a later block: the
// runs join without a gap, every block's bits and checksum are right and only the root and the
// bitmap's own blocks are taken.
TEST(FfsFormat, ABitmapWrittenInManyRunsIsWholeAndConsistent) {
    FFSPartition partition = floppy(2100 * 4064 + 77);
    const FFSLayout layout = FFSFormatter::layout(partition);
    ASSERT_GT(layout.bitmapBlockFSBlocks.size(), 2048u);
    TempDir dir;
    auto device = BlockDevice::open(dir.sparseImage("wide.hdf", layout.totalFSBlocks * 512));
    FFSFormatter::format(*device, 0, partition, {"Wide", amigaEpoch()});
    expectBitmapConsistent(*device, 0, 512, layout.totalFSBlocks, layout.reserved, layout.rootBlockFSBlock,
                           false);
    const Bytes last = device->readBlock(layout.bitmapBlockFSBlocks.back());
    // 8534475 bits leave 75 for the last block, so its long 2 has the low 11 bits set, 0x7FF. The
    // size must not fill the last block exactly: the remainder would be 0 and the check below
    // would look at the wrong long.
    const int64_t bitsInLast = (layout.totalFSBlocks - layout.reserved) % layout.bitsPerBitmapBlock;
    EXPECT_EQ(readBE32(last, 4 + static_cast<size_t>(bitsInLast / 32) * 4), (1u << (bitsInLast % 32)) - 1);
}

TEST(FfsAllocator, NextFitFromTheStartAndAllOrNothing) {
    TempDir dir;
    auto device = BlockDevice::open(dir.sparseImage("f.adf", 901120));
    FFSFormatter::format(*device, 0, floppy(), {"A", amigaEpoch()});
    const FFSLayout layout = FFSFormatter::layout(floppy());
    FFSAllocator allocator(*device, {2}, layout, 0);
    // 1760 blocks less 2 reserved, the bitmap block and the root.
    EXPECT_EQ(allocator.cachedFreeCount(), 1756);
    EXPECT_EQ(allocator.allocate(), 3u);
    EXPECT_EQ(allocator.allocate(), 4u);
    allocator.free(3);
    // Freeing a block twice must count it once: two blocks were taken and one came back, hence
    // 1755.
    allocator.free(3);
    EXPECT_EQ(allocator.cachedFreeCount(), 1756 - 1);
    allocator.free(1);        // a boot block: ignored
    allocator.markUsed(5000); // beyond the volume: ignored
    EXPECT_EQ(allocator.cachedFreeCount(), 1755);
    const auto many = allocator.allocate(int64_t{876});
    EXPECT_EQ(many.front(), 3u); // the freed block sits in the long the search resumes at
    EXPECT_EQ(many[1], 5u);
    EXPECT_TRUE(std::find(many.begin(), many.end(), 880u) == many.end());
    // More than the volume has: nothing may be taken, so the count below still reflects only the
    // 876 blocks.
    EXPECT_THROW(allocator.allocate(int64_t{5000}), AmigaDiskError);
    EXPECT_EQ(allocator.cachedFreeCount(), 1755 - 876);
    allocator.flush(*device);
    EXPECT_TRUE(verifyBitmapBlockChecksum(device->readBlock(2)));
    // A second allocator reads the bitmap back from the device, which shows that flush wrote the
    // bits and not just a valid checksum.
    FFSAllocator reread(*device, {2}, layout, 0);
    EXPECT_EQ(reread.cachedFreeCount(), 1755 - 876);
}

TEST(FfsEntry, DecodesHeaderTablesAndRefusesDamage) {
    Bytes header(512, 0);
    writeBE32(header, 2, 0);
    writeBE32(header, 3, 8);
    // Data pointers run backwards from byte 308, so the first block of the file is in the highest
    // slot. The count at byte 8 says how many are in use.
    writeBE32(header, 100, 308);
    writeBE32(header, 101, 304);
    writeBE32(header, 102, 300);
    writeBE32Signed(header, -3, 508);
    // Must come after the last change to the header, because the checksum covers the whole block.
    embedFFSBlockChecksum(header);
    const FFSEntry file = FFSEntry::parse(header, false);
    EXPECT_EQ(file.dataPtrs, (std::vector<uint32_t>{100, 101, 102}));

    writeBE32(header, 0xFFFFFFFF, 8); // a hostile high_seq reads nothing outside the block
    embedFFSBlockChecksum(header);
    // The slots from byte 308 down to byte 24 number 72, which caps the count.
    EXPECT_EQ(FFSEntry::parse(header, false).dataPtrs.size(), 72u);

    // The checksum is made right again so that parsing gets as far as the secondary type.
    writeBE32(header, 1, 508);
    embedFFSBlockChecksum(header);
    try {
        FFSEntry::parse(header, false);
        ADD_FAILURE();
    } catch (const AmigaDiskError& error) {
        EXPECT_EQ(error.payload().reason, "unexpected FFS sec_type 1");
    }
    // One bit changes without a new checksum. The secondary type is still 1, yet the mismatch is
    // what gets reported, so the checksum has to be tested first.
    header[100] ^= 1;
    try {
        FFSEntry::parse(header, false);
        ADD_FAILURE();
    } catch (const AmigaDiskError& error) {
        EXPECT_EQ(error.payload().reason, "FFS block checksum mismatch");
    }
    EXPECT_THROW(FFSEntry::parse(Bytes(223, 0), false), AmigaDiskError);
    Bytes directory(512, 0);
    // A 512-byte block has room for 72 slots (128 longs less 56), so a stored 500 is answered with
    // 72, while a smaller stored size such as 10 is used as it is.
    writeBE32(directory, 500, 12);
    EXPECT_EQ(ffsHashTableSize(directory), 72);
    writeBE32(directory, 10, 12);
    EXPECT_EQ(ffsHashTableSize(directory), 10);
}
