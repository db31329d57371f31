// Writing, replacing, deleting, renaming and metadata on FFS/OFS volumes, by round trip, with
// the bitmap checked against an independent walk of the tree.

#include <gtest/gtest.h>

#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/device/Checksums.hpp"
#include "diskkit/tests/FfsVolumeFixture.hpp"
#include "testing/TempFiles.hpp"

using namespace DiskKit;
using namespace OrvaneTesting;
using FfsTestSupport::testPartition;
using FfsTestSupport::TestVolume;

namespace {

// The low byte picks the variant. Its lowest bit is set for FFS and clear for OFS, so DOS6 is an
// OFS type and DOS7 an FFS one; these two also hold long names.
constexpr uint32_t DOS0 = 0x444F5300, DOS1 = 0x444F5301, DOS3 = 0x444F5303, DOS6 = 0x444F5306,
                   DOS7 = 0x444F5307;

// Returns the kind of the AmigaDiskError the action throws; exceptions of other types pass
// through. When nothing is thrown the test is already marked as failed, and the returned kind only
// satisfies the signature.
AmigaDiskError::Kind kindOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const AmigaDiskError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "no AmigaDiskError thrown";
    return AmigaDiskError::Kind::cannotOpen;
}

// With one repeated letter, each shorter name is a prefix of the longer ones, so a silent cut
// would turn name(31) into name(30).
std::string name(size_t length, char fill = 'n') {
    return std::string(length, fill);
}

struct RoundTripCase {
    uint32_t dosType;
    uint32_t sectorsPerBlock;
};

class FfsRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

} // namespace

TEST_P(FfsRoundTrip, TreeProtectionCommentsDatesAndBytesSurviveReopening) {
    const auto param = GetParam();
    // The first count grows with the block size, so each case gets the same number of filesystem
    // blocks: 40 * 256 = 10240.
    TestVolume t(testPartition(param.dosType, 40 * param.sectorsPerBlock, 256, param.sectorsPerBlock));
    auto& v = *t.volume;
    const bool longNames = v.isLongNameFS();
    const std::string longName = longNames ? name(109, 'L') : name(30, 'L');
    // A date stamp counts days, minutes and ticks of 1/50 second, so 77 seconds is stored exactly,
    // as 1 minute and 850 ticks, and can be compared for equality later.
    const auto date = amigaEpoch() + std::chrono::hours(24 * 5000) + std::chrono::seconds(77);
    const int64_t blockSize = v.layout().fsBlockSize;
    const int64_t table = blockSize / 4 - 56;
    // With 512-byte blocks the table holds 128 - 56 = 72 pointers. The sizes sit on the edges: 488
    // bytes fill one OFS data block and 489 need two, 72 * 512 = 36864 bytes fill the table of an
    // FFS header, one byte more needs an extension block, and the last size, 110609 bytes or 217
    // FFS blocks, needs three.
    const size_t sizes[] = {0,
                            1,
                            488,
                            489,
                            size_t(blockSize),
                            size_t(table * blockSize),
                            size_t(table * blockSize + 1),
                            size_t(3 * table * blockSize + 17)};
    v.makeDirectory("Dir/Sub/Deeper");
    for (size_t size : sizes) {
        v.writeFile("Dir/f" + std::to_string(size), pseudoRandomBytes(size, uint32_t(size) + 1),
                    AmigaEntryMetadata{0x40, "a comment", date});
    }
    v.writeFile(longName, Bytes{1, 2, 3}, AmigaEntryMetadata{0x0F, "", std::nullopt});
    v.writeFile("Dir/Sub/Deeper/x", Bytes{9}, AmigaEntryMetadata{});
    v.createSoftLink("link", "Dir/Sub:target", AmigaEntryMetadata{});
    v.setMetadata("Dir", AmigaEntryMetadata{0x10, "dir comment", date});
    v.flush();
    // The checks must see what is on the image, not what the writing object remembers. The volume
    // is fetched again as r, because v refers to the one from before.
    t.reopen(true);
    auto& r = *t.volume;

    EXPECT_EQ(r.listRecursive("").size(), 3 + std::size(sizes) + 3);
    for (size_t size : sizes) {
        // The path differs in case from the one written, so this also proves that lookup ignores
        // case.
        EXPECT_EQ(r.readFile("dir/F" + std::to_string(size)), pseudoRandomBytes(size, uint32_t(size) + 1))
            << size;
    }
    EXPECT_EQ(r.readFile(longName), (Bytes{1, 2, 3}));
    EXPECT_EQ(r.readSoftLink("link"), "Dir/Sub:target");
    bool sawFile = false;
    for (const auto& entry : r.listEntries("Dir")) {
        if (entry.name == "f1") {
            sawFile = true;
            EXPECT_EQ(entry.protection, 0x40u);
            // The comment is expected to read back empty on long-name volumes, while protection
            // and date have to survive on each type.
            EXPECT_EQ(entry.comment, longNames ? "" : "a comment");
            EXPECT_EQ(entry.modified, date);
            EXPECT_EQ(entry.byteSize, 1);
        }
    }
    // Without this the loop would pass when f1 is absent from the listing.
    EXPECT_TRUE(sawFile);
    for (const auto& entry : r.listEntries("")) {
        if (entry.name == "Dir") {
            EXPECT_TRUE(entry.isDirectory);
            EXPECT_EQ(entry.protection, 0x10u);
            EXPECT_EQ(entry.comment, longNames ? "" : "dir comment");
        }
        if (entry.name == "link") {
            EXPECT_EQ(entry.link, AmigaLinkKind::soft);
            EXPECT_FALSE(entry.isDirectory);
        }
        if (entry.name == longName) {
            EXPECT_EQ(entry.protection, 0x0Fu);
        }
    }
    t.expectBitmapConsistent();
}

INSTANTIATE_TEST_SUITE_P(FfsDosTypesAndBlockSizes, FfsRoundTrip,
                         ::testing::Values(RoundTripCase{DOS0, 1}, RoundTripCase{DOS1, 1},
                                           RoundTripCase{DOS6, 1}, RoundTripCase{DOS7, 1},
                                           RoundTripCase{DOS1, 2}, RoundTripCase{DOS3, 4},
                                           RoundTripCase{DOS7, 8}, RoundTripCase{DOS6, 4}));

TEST(FfsWrite, OfsDataBlocksCarryHeadersAndSequenceNumbers) {
    // 489 bytes are one more than a 512-byte OFS block holds after its 24-byte header, so the file
    // takes a full block and a second one with a single byte.
    TestVolume t(testPartition(DOS6, 20, 88));
    t.volume->writeFile("f", pseudoRandomBytes(489, 7), AmigaEntryMetadata{});
    const uint32_t header = t.volume->entryHeaderBlock("f");
    const FFSEntry entry = FFSEntry::parse(t.volume->device()->readBlock(header), true);
    ASSERT_EQ(entry.dataPtrs.size(), 2u);
    const Bytes first = t.volume->device()->readBlock(entry.dataPtrs[0]);
    const Bytes second = t.volume->device()->readBlock(entry.dataPtrs[1]);
    // Big-endian words of the data block header: type 8, the number of the file's header block, a
    // sequence number that counts from 1, the bytes used, and the next data block, which is 0 in
    // the last one.
    EXPECT_EQ(readBE32(first, 0), 8u);
    EXPECT_EQ(readBE32(first, 4), header);
    EXPECT_EQ(readBE32(first, 8), 1u);
    EXPECT_EQ(readBE32(first, 12), 488u);
    EXPECT_EQ(readBE32(first, 16), entry.dataPtrs[1]);
    EXPECT_TRUE(verifyFFSBlockChecksum(first));
    EXPECT_EQ(readBE32(second, 8), 2u);
    EXPECT_EQ(readBE32(second, 12), 1u);
    EXPECT_EQ(readBE32(second, 16), 0u);
}

TEST(FfsWrite, NamesLongerThanTheVolumeHoldsAreRefusedNotCut) {
    TestVolume standard(testPartition(DOS3, 20, 88));
    auto& v = *standard.volume;
    v.writeFile(name(30), Bytes{1}, AmigaEntryMetadata{});
    // A 31-byte name would be cut onto the existing 30-byte one and replace it.
    EXPECT_EQ(kindOf([&] { v.writeFile(name(31), Bytes{2}, AmigaEntryMetadata{}); }),
              AmigaDiskError::Kind::invalidName);
    EXPECT_EQ(kindOf([&] { v.makeDirectory("ok/" + name(31)); }), AmigaDiskError::Kind::invalidName);
    EXPECT_EQ(kindOf([&] { v.rename(name(30), name(31)); }), AmigaDiskError::Kind::invalidName);
    EXPECT_EQ(v.readFile(name(30)), Bytes{1});

    TestVolume longNames(testPartition(DOS7, 20, 88));
    longNames.volume->writeFile(name(109), Bytes{3}, AmigaEntryMetadata{});
    EXPECT_EQ(kindOf([&] { longNames.volume->writeFile(name(110), Bytes{4}, AmigaEntryMetadata{}); }),
              AmigaDiskError::Kind::invalidName);
    EXPECT_EQ(longNames.volume->readFile(name(109)), Bytes{3});
}

TEST(FfsWrite, ReplacingKeepsTheOldFileWhenTheNewOneDoesNotFit) {
    TestVolume t(testPartition(DOS1, 4, 100)); // 400 blocks
    auto& v = *t.volume;
    const Bytes old = pseudoRandomBytes(100 * 512, 1);
    v.writeFile("keep", old, AmigaEntryMetadata{});
    const int64_t free = v.freeBlocks();
    // The old file takes 102 blocks: 100 of data, a header and, past 72 pointers, an extension. A
    // request for free + 105 data blocks therefore fails even with the old file's space counted
    // in.
    const Bytes tooBig = pseudoRandomBytes(size_t(free + 100 + 5) * 512, 2);
    EXPECT_EQ(kindOf([&] { v.writeFile("keep", tooBig, AmigaEntryMetadata{}); }),
              AmigaDiskError::Kind::diskFull);
    EXPECT_EQ(v.readFile("keep"), old);
    EXPECT_EQ(v.freeBlocks(), free);

    // Filling the rest, a same-sized replacement still fits in the old file's place.
    const int64_t fillerBlocks = free - 1 - (free + 71) / 72;
    // One block is set aside for the header, and the rounded-up division leaves room for extension
    // blocks. With 294 blocks free it gives 294 - 1 - 5 = 288 data blocks, which use 288 + 1 + 3 =
    // 292 and leave 2.
    v.writeFile("filler", pseudoRandomBytes(size_t(fillerBlocks) * 512, 3), AmigaEntryMetadata{});
    EXPECT_LT(v.freeBlocks(), 3);
    const Bytes replacement = pseudoRandomBytes(100 * 512, 4);
    // With fewer than 3 blocks free, the 100 data blocks can only come from the file being
    // replaced.
    v.writeFile("keep", replacement, AmigaEntryMetadata{});
    EXPECT_EQ(v.readFile("keep"), replacement);
    EXPECT_EQ(kindOf([&] { v.writeFile("keep", old, false, 0); }), AmigaDiskError::Kind::entryExists);
    v.flush();
    t.expectBitmapConsistent();
}

TEST(FfsWrite, NonEmptyDirectoriesAreNotDeleted) {
    TestVolume t(testPartition(DOS3, 20, 88));
    auto& v = *t.volume;
    v.makeDirectory("Full/Inner");
    v.makeDirectory("Empty");
    const auto kind = [&](auto action) { return kindOf(action); };
    EXPECT_EQ(kind([&] { v.deleteItem("Full"); }), AmigaDiskError::Kind::unsupportedOperation);
    EXPECT_EQ(kind([&] { v.writeFile("Full", Bytes{1}, AmigaEntryMetadata{}); }),
              AmigaDiskError::Kind::unsupportedOperation);
    EXPECT_EQ(v.listRecursive("Full"), std::vector<std::string>{"Inner"});
    v.deleteItem("Empty");
    v.deleteItem("Full/Inner");
    v.deleteItem("Full");
    // A missing path and the root are both quiet no-ops: an exception here would fail the test.
    v.deleteItem("does-not-exist");
    v.deleteItem("");
    EXPECT_TRUE(v.listEntries("").empty());
    EXPECT_EQ(kind([&] { v.makeDirectory("a:b"); }), AmigaDiskError::Kind::invalidName);
    v.flush();
    t.expectBitmapConsistent();
    // Nothing is left but the two reserved blocks at the start, the root block and one bitmap
    // block, so each deletion gave its blocks back.
    EXPECT_EQ(v.freeBlocks(), FFSFormatter::layout(t.partition).totalFSBlocks - 2 - 1 - 1);
}

TEST(FfsWrite, HashChainsRenameAndMetadata) {
    TestVolume t(testPartition(DOS3, 20, 88));
    auto& v = *t.volume;
    // "a" and "Work" share nothing; many names share slots and form chains.
    for (int i = 0; i < 200; ++i) {
        v.writeFile("file" + std::to_string(i), Bytes{uint8_t(i)}, AmigaEntryMetadata{});
    }
    // Indexes 0, 3 and so on up to 198 make 67 deletions, which leaves the 133 names counted after
    // the reopening.
    for (int i = 0; i < 200; i += 3) {
        v.deleteItem("FILE" + std::to_string(i));
    }
    // Only the case changes, so a lookup of the new name finds the file itself; that must not
    // count as an existing entry.
    v.rename("file1", "FILE1");
    v.rename("file2", "renamed");
    EXPECT_EQ(kindOf([&] { v.rename("file4", "file5"); }), AmigaDiskError::Kind::entryExists);
    EXPECT_EQ(kindOf([&] { v.rename("file4", "a/b"); }), AmigaDiskError::Kind::invalidName);
    EXPECT_EQ(kindOf([&] { v.rename("", "x"); }), AmigaDiskError::Kind::invalidName);
    EXPECT_EQ(kindOf([&] { v.setProtection("", 1); }), AmigaDiskError::Kind::invalidName);
    EXPECT_EQ(kindOf([&] { v.setComment("file4", name(80)); }), AmigaDiskError::Kind::invalidName);
    v.setComment("file4", name(79));
    // Unlike setComment, which refuses 80 characters, setMetadata cuts a comment to 79. The time
    // is 1013 ms, or 50.65 ticks of 20 ms, and is rounded to 51.
    v.setMetadata("file5", AmigaEntryMetadata{5, name(100), amigaEpoch() + std::chrono::milliseconds(1013)});
    v.flush();
    t.reopen();
    auto& r = *t.volume;
    const auto names = r.listRecursive("");
    EXPECT_EQ(names.size(), 200u - 67u);
    EXPECT_NE(std::find(names.begin(), names.end(), "FILE1"), names.end());
    EXPECT_EQ(r.readFile("renamed"), Bytes{2});
    EXPECT_EQ(kindOf([&] { r.readFile("file3"); }), AmigaDiskError::Kind::pathNotFound);
    for (const auto& entry : r.listEntries("")) {
        if (entry.name == "file5") {
            EXPECT_EQ(entry.comment, name(79));
            EXPECT_EQ(entry.protection, 5u);
            const FFSEntry raw = FFSEntry::parse(r.device()->readBlock(r.entryHeaderBlock("file5")), false);
            EXPECT_EQ(raw.ticks, 51u);
        }
    }
    t.expectBitmapConsistent();
}

TEST(FfsWrite, PendingWritesMarkTheBitmapInvalidUntilFlush) {
    TestVolume t(testPartition(DOS3, 20, 88));
    const auto layout = FFSFormatter::layout(t.partition);
    // Reads the bitmap flag, the word 200 bytes before the end of the root block, straight from
    // the device: -1 means the bitmap is valid, 0 that it is not.
    auto flag = [&] {
        return static_cast<int32_t>(
            readBE32(t.volume->device()->readBlock(layout.rootBlockFSBlock), 512 - 200));
    };
    EXPECT_EQ(flag(), -1);
    t.volume->writeFile("f", Bytes{1}, AmigaEntryMetadata{});
    EXPECT_EQ(flag(), 0);
    t.volume->flush();
    EXPECT_EQ(flag(), -1);
}

TEST(FfsWrite, AnInvalidBitmapIsRebuiltFromTheTreeBeforeWriting) {
    TestVolume t(testPartition(DOS1, 20, 88));
    const Bytes data = pseudoRandomBytes(40000, 9);
    t.volume->writeFile("first", data, AmigaEntryMetadata{});
    t.volume->flush();
    // What AmigaOS leaves after a crash: the flag says invalid; here the bitmap also claims
    // every block is free, so trusting it would overwrite "first".
    {
        auto device = BlockDevice::open(t.image);
        const auto layout = FFSFormatter::layout(t.partition);
        Bytes root = device->readBlock(layout.rootBlockFSBlock);
        // The root gets a fresh checksum after the change, so the flag alone tells that the bitmap
        // is out of date.
        writeBE32(root, 0, 512 - 200);
        embedFFSBlockChecksum(root);
        device->writeBlock(root, layout.rootBlockFSBlock);
        // A set bit means a free block. The bitmap block gets a matching checksum, so the false
        // claim does not show there.
        Bytes bitmap(512, 0xFF);
        embedBitmapBlockChecksum(bitmap);
        device->writeBlock(bitmap, layout.bitmapBlockFSBlocks[0]);
    }
    t.reopen();
    EXPECT_TRUE(t.volume->bitmapWasRebuilt());
    t.volume->writeFile("second", pseudoRandomBytes(40000, 10), AmigaEntryMetadata{});
    t.volume->flush();
    EXPECT_EQ(t.volume->readFile("first"), data);
    t.expectBitmapConsistent();
}
