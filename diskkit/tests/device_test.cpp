/*
 * Exercises the device layer from the host file upwards: BlockDevice's bounds, open errors, write
 * hook and gathered writes, then the byte, text, date and checksum helpers for on-disk fields, and
 * last the error texts. The device tests work on images in their own TempDir, mostly sparse ones
 * whose untouched blocks read as zeroes, which is how they show that a refused or dropped write
 * left nothing behind. A write hook and a fault armed in HostIO outlast the call they are meant
 * for, so a test clears them before it goes on.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "diskkit/device/AmigaDate.hpp"
#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/device/AmigaText.hpp"
#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/device/Checksums.hpp"
#include "diskkit/device/DiskFault.hpp"
#include "diskkit/device/FileReplacement.hpp"
#include "diskkit/device/HostIO.hpp"
#include "testing/ExpectDiskError.hpp"
#include "testing/LoopDevice.hpp"
#include "testing/PeerTool.hpp"
#include "testing/TempFiles.hpp"

using namespace DiskKit;
using OrvaneTesting::pseudoRandomBytes;
using OrvaneTesting::TempDir;

TEST(DeviceBlock, ReadsWritesAndReportsShortReads) {
    TempDir dir;
    auto path = dir.sparseImage("img", 4096);
    auto dev = BlockDevice::open(path);
    EXPECT_TRUE(dev->read(0, 0).empty());
    Bytes data(512, 0xAB);
    dev->writeBlock(data, 3);
    EXPECT_EQ(dev->readBlock(3), data);
    // Block 3 starts at byte 3 * 512 = 1536, so this read begins and ends inside it: read takes
    // byte offsets and needs no block alignment.
    EXPECT_EQ(dev->read(1536 + 10, 4), Bytes(4, 0xAB));
    // 4000 + 200 = 4200 runs past the 4096 bytes of the image; the 96 bytes that exist are not
    // handed back as a partial result.
    auto err = OrvaneTesting::expectDiskError([&] { dev->read(4000, 200); });
    EXPECT_EQ(err.kind(), AmigaDiskError::Kind::readFailed);
    EXPECT_EQ(err.what(), path.string() + ": read failed at offset 4000, length 200: short read");
    EXPECT_EQ(dev->size(), 4096);
    // Nothing is written past the end of what the caller gave: a wrong partition table must not
    // grow an image or reach outside a card's slice.
    auto beyond = OrvaneTesting::expectDiskError([&] { dev->write(Bytes(10, 1), 4090); });
    // Bytes 4090 to 4099 would cross the end at 4096. Unlike the failed read above, this refusal
    // carries no file name, and the file size checked next shows that not even the first 6 bytes
    // were used to grow the file.
    EXPECT_STREQ(beyond.what(),
                 "write failed at offset 4090, length 10: beyond the end of the device (4096 bytes)");
    EXPECT_EQ(std::filesystem::file_size(path), 4096u);
    dev.reset();
    auto growing = BlockDevice::open(path, 512, false, true); // an image being built may grow
    growing->write(Bytes(10, 1), 8000);
    // The size follows the write at once: 8000 + 10. The gap between 4096 and 8000 was never
    // written.
    EXPECT_EQ(growing->size(), 8010);
    EXPECT_EQ(growing->read(8000, 10), Bytes(10, 1));
    dev = growing;
    dev->sync();
    EXPECT_EQ(dev->backingFileID(), HostFileIdentity::ofPath(path));
    // A folder yields no identity, so callers must expect an empty optional even for a path that
    // exists.
    EXPECT_FALSE(HostFileIdentity::ofPath(dir.path()).has_value());
}

// A read, write or flush the system fails says which file it struck, once, wherever it is
// caught: an image built under a hidden name beside its output by the output's name.
TEST(DeviceBlock, FailedReadsWritesAndFlushesNameTheirFile) {
    TempDir dir;
    const auto adf = dir.sparseImage("Workbench3.2.adf", 901120);
    const auto working = hiddenSibling(dir / "amiga.hdf", "building");
    BlockDevice::createBlank(working, 8192);
    struct Case {
        std::filesystem::path file;
        std::string shown;
        HostIO::Kind kind;
        std::string failed;
    };
    const Case cases[] = {
        {adf, adf.string(), HostIO::Kind::read, "read failed at offset 0, length 1024: Input/output error"},
        {working, (dir / "amiga.hdf").string(), HostIO::Kind::write,
         "write failed at offset 512, length 512: Input/output error"},
        {working, (dir / "amiga.hdf").string(), HostIO::Kind::flush,
         "flushing the data written so far to the device failed: Input/output error"},
    };
    for (const Case& c : cases) {
        auto dev = BlockDevice::open(c.file, 512, c.kind == HostIO::Kind::read);
        EXPECT_EQ(dev->fileName(), c.shown);
        // Armed only after the open, so that the first host call counted is the read, write or
        // flush under test and not one made while opening.
        HostIO::armForTest(1);
        const auto err = OrvaneTesting::expectDiskError([&] {
            if (c.kind == HostIO::Kind::read)
                dev->read(0, 1024);
            else if (c.kind == HostIO::Kind::write)
                dev->write(Bytes(512, 1), 512);
            else
                dev->sync();
        });
        HostIO::disarmForTest();
        EXPECT_EQ(err.what(), c.shown + ": " + c.failed);
        EXPECT_EQ(err.payload().path, c.shown);
        EXPECT_EQ(err.payload().systemError, EIO);
        EXPECT_TRUE(isDiskFault(err));
    }
    // A name only like a hidden one is shown as it is.
    for (const char* name :
         {".amiga.hdf", ".amiga.hdf.building", ".amiga.hdf.building-1-2", "amiga.hdf.x-1-2-3"})
        EXPECT_EQ(shownFile(dir / name), dir / name) << name;
    EXPECT_EQ(shownFile(working), dir / "amiga.hdf");
}

TEST(DeviceBlock, OpenErrorsAndReadOnlyRefusal) {
    TempDir dir;
    auto missing = OrvaneTesting::expectDiskError([&] { BlockDevice::open(dir / "nope"); });
    EXPECT_STREQ(missing.what(), ("cannot open " + (dir / "nope").string() + ": no such file").c_str());

    auto path = dir.sparseImage("img", 1024);
    auto ro = BlockDevice::open(path, 512, true);
    // Even an empty write is refused: the read-only check does not depend on there being bytes to
    // write.
    auto err = OrvaneTesting::expectDiskError([&] { ro->write(Bytes{}, 0); });
    EXPECT_STREQ(err.what(), "write failed at offset 0, length 0: device opened read-only");

    if (::geteuid() != 0) { // root opens anything, so the permission case only shows for users
        ::chmod(path.c_str(), 0);
        auto denied = OrvaneTesting::expectDiskError([&] { BlockDevice::open(path); });
        EXPECT_NE(std::string(denied.what()).find("no permission"), std::string::npos);
    }
}

TEST(DeviceBlock, CreateBlankReplacesWithZeroes) {
    TempDir dir;
    auto path = dir / "blank.img";
    OrvaneTesting::writeText(path, "old contents that must go");
    BlockDevice::createBlank(path, 1 << 20);
    EXPECT_EQ(std::filesystem::file_size(path), 1u << 20);
    auto dev = BlockDevice::open(path, 512, true);
    // The old text is 25 bytes long, so these 64 cover all of it.
    EXPECT_EQ(dev->read(0, 64), Bytes(64, 0));
    // The file has its full length but must stay sparse: fewer bytes are allocated than the 1 MiB
    // it reports.
    EXPECT_LT(OrvaneTesting::allocatedBytes(path), 1 << 20);
}

TEST(DeviceBlock, WriteHookCanFailOrDropWrites) {
    TempDir dir;
    auto dev = BlockDevice::open(dir.sparseImage("img", 4096));
    int count = 0;
    // The hook runs before the data is written and decides its fate: the first call returns true
    // and the write goes through, the second throws and the error reaches the caller, the third
    // returns false and writeBlock returns normally though nothing was stored.
    dev->setWriteHook([&](int64_t, int64_t) {
        ++count;
        if (count == 2)
            throw AmigaDiskError::writeFailed(0, 0, "injected");
        return count < 3;
    });
    dev->writeBlock(Bytes(512, 1), 0);
    EXPECT_THROW(dev->writeBlock(Bytes(512, 2), 1), AmigaDiskError);
    dev->writeBlock(Bytes(512, 3), 2); // dropped
    dev->setWriteHook(nullptr);
    EXPECT_EQ(dev->readBlock(0), Bytes(512, 1));
    EXPECT_EQ(dev->readBlock(1), Bytes(512, 0));
    EXPECT_EQ(dev->readBlock(2), Bytes(512, 0));
}

TEST(DeviceBlock, GatheredPartsLandAsOneWriteOrNotAtAll) {
    TempDir dir;
    auto dev = BlockDevice::open(dir.sparseImage("img", 4096));
    std::vector<std::pair<int64_t, int64_t>> seen;
    dev->setWriteHook([&](int64_t offset, int64_t length) {
        seen.emplace_back(offset, length);
        return true;
    });
    const Bytes a = pseudoRandomBytes(700, 1), b = pseudoRandomBytes(5, 2), c = pseudoRandomBytes(1200, 3);
    const std::vector<ByteView> parts{a, ByteView(), b, c};
    // The parts are 700, 0, 5 and 1200 bytes, 1905 together: none but the empty one is a multiple
    // of the block size, and the empty one must neither end the list nor add a write.
    dev->writeGathered(parts, 512);
    Bytes joined = a;
    joined.insert(joined.end(), b.begin(), b.end());
    joined.insert(joined.end(), c.begin(), c.end());
    EXPECT_EQ(dev->read(512, int64_t(joined.size())), joined);
    // Four parts, yet the hook saw a single write of 1905 bytes at 512, so a hook can fail or drop
    // the group only as a whole.
    EXPECT_EQ(seen, (std::vector<std::pair<int64_t, int64_t>>{{512, int64_t(joined.size())}}));
    // Past the end: refused before anything is written.
    EXPECT_THROW(dev->writeGathered(std::vector<ByteView>{c, c, c}, 1024), AmigaDiskError);
    // The refused group needed 3 * 1200 = 3600 bytes from 1024, ending at 4624. Its first two
    // parts would have fitted, so unchanged contents here, and zeroes from 512 + 1905 = 2417 to
    // the end, show that the total is checked before the first part is written.
    EXPECT_EQ(dev->read(512, int64_t(joined.size())), joined);
    EXPECT_EQ(dev->read(512 + int64_t(joined.size()), 4096 - 512 - int64_t(joined.size())),
              Bytes(4096 - 512 - joined.size(), 0));
}

TEST(DeviceBlockDeathTest, WrongBlockBufferSizeStops) {
    TempDir dir;
    auto dev = BlockDevice::open(dir.sparseImage("img", 4096));
    // A buffer of the wrong size is a caller's mistake, not a disk error: it ends the process
    // instead of throwing AmigaDiskError, hence a death test.
    EXPECT_DEATH(dev->writeBlock(Bytes(511), 0), "block buffer has the wrong size");
}

// Raw devices: the size comes from the device, and unaligned transfers merge whole blocks.
TEST(DeviceBlockPeer, LoopDeviceSizeAndUnalignedAccess) {
    ORVANE_REQUIRE_LOOP_DEVICES();
    TempDir dir;
    auto img = dir.sparseImage("loop.img", 1 << 20);
    OrvaneTesting::LoopDevice card(img);
    const std::string loop = card.node().string();
    {
        auto dev = BlockDevice::open(loop);
        EXPECT_EQ(dev->size(), 1 << 20);
        // A device node is no regular file, so it has no backing file identity.
        EXPECT_FALSE(dev->backingFileID().has_value());
        Bytes marker(30, 0x5A);
        // Bytes 1000 to 1029 straddle the block boundary at 1024, so the write touches part of two
        // blocks, and the zeroes read just before it show that the rest of the first was kept.
        dev->write(marker, 1000);
        EXPECT_EQ(dev->read(1000, 30), marker);
        EXPECT_EQ(dev->read(990, 10), Bytes(10, 0));
        dev->sync();
    }
    // Read through the backing file only after the sync and after dev is gone, so the check sees
    // what reached the image and not what the device handle would answer.
    auto plain = OrvaneTesting::readFile(img);
    EXPECT_EQ(Bytes(plain.begin() + 1000, plain.begin() + 1030), Bytes(30, 0x5A));
}

TEST(BytesFields, EndianReadsAndWrites) {
    Bytes b{0x00, 0x00, 0x03, 0xF3};
    EXPECT_EQ(readBE32(b, 0), 1011u);
    EXPECT_EQ(readLE32(b, 0), 0xF3030000u);
    Bytes w(4);
    writeBE32Signed(w, -1, 0);
    EXPECT_EQ(w, Bytes(4, 0xFF));
    // The value comes before the offset in the write helpers. An odd offset is allowed: 0x34 and
    // 0x12 land at 1 and 2, and reading them big-endian gives 0x3412.
    writeLE16(w, 0x1234, 1);
    EXPECT_EQ(w, (Bytes{0xFF, 0x34, 0x12, 0xFF}));
    EXPECT_EQ(readBE16(w, 1), 0x3412);
}

TEST(BytesFieldsDeathTest, OutOfBoundsStops) {
    Bytes b(3);
    // Four bytes are wanted from a buffer of three; the bounds check ends the process and does not
    // return a partial value.
    EXPECT_DEATH(readBE32(b, 0), "byte field outside buffer");
}

TEST(AmigaText, BcplAndFixedFields) {
    Bytes f(32, 0xEE);
    // The length byte claims 40 characters, but a 32-byte field has room for 31 after it, so the
    // length is cut to the field and never read past it.
    f[0] = 40;
    EXPECT_EQ(readBSTR(f, 0, 32).size(), 31u * 2); // 0xEE is two UTF-8 bytes
    f[0] = 0;
    EXPECT_EQ(readBSTR(f, 0, 32), "");
    // A field of one byte holds just the length, so the text is empty whatever that byte says.
    EXPECT_EQ(readBSTR(f, 0, 1), "");

    Bytes g(32, 0x77);
    writeBSTR(g, "Work", 0, 32);
    EXPECT_EQ(g[0], 4);
    EXPECT_EQ(std::string(g.begin() + 1, g.begin() + 5), "Work");
    // writeBSTR stores the length and the characters but does not clear the rest; a caller that
    // needs a zeroed tail must clear the field first.
    EXPECT_EQ(g[5], 0x77);

    Bytes h{' ', ' ', 'D', 'O', 'S', '3', 0, 0, 'x', 'y'};
    // Leading spaces are skipped and the first zero byte ends the text, so the x and y behind it
    // are not read.
    EXPECT_EQ(readAmigaString(h, 0, h.size()), "DOS3");
}

TEST(AmigaText, Latin1Conversion) {
    // The input is an e followed by a combining acute accent, two code points that must be
    // composed first to become the single Latin-1 byte 0xE9.
    EXPECT_EQ(amigaLatin1Bytes("e\xCC\x81"), Bytes{0xE9});
    // The euro sign has no place in Latin-1: its three UTF-8 bytes become one question mark, not
    // three.
    EXPECT_EQ(amigaLatin1Bytes("a\xE2\x82\xAC\xC3\xA9"), (Bytes{'a', '?', 0xE9}));
    EXPECT_EQ(latin1ToUtf8(Bytes{'a', 0xE9}), "a\xC3\xA9");
    EXPECT_TRUE(isExecutableBinary(Bytes{0x7F, 'E', 'L', 'F'}));
    EXPECT_TRUE(isExecutableBinary(Bytes{0, 0, 3, 0xF3, 1}));
    // The first three bytes of the mark accepted above are not enough, and a short buffer is
    // answered with false.
    EXPECT_FALSE(isExecutableBinary(Bytes{0, 0, 3}));
    EXPECT_EQ(splitPathComponents("/a//b/"), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(splitPathComponents("/").empty());
    // Empty components are dropped, but dots are kept as they are: a caller that must not leave a
    // folder has to handle ".." itself.
    EXPECT_EQ(splitPathComponents("./.."), (std::vector<std::string>{".", ".."}));
}

TEST(AmigaDate, ConversionTable) {
    // AmigaDate counts days, minutes and ticks of 1/50 s from this epoch, 252460800 s after 1970.
    // Earlier times clamp to zero; 0.5 s is 25 ticks, 0.029 s is 1.45 ticks and gives 1, and 86400
    // + 60 s is one day and one minute.
    const double e = AmigaDate::epoch;
    struct Case {
        double seconds;
        AmigaDate expected;
    } cases[] = {
        {0, {0, 0, 0}},         {e - 1, {0, 0, 0}},          {e + 0.5, {0, 0, 25}},
        {e + 0.029, {0, 0, 1}}, {e + 86400 + 60, {1, 1, 0}},
    };
    for (auto& c : cases)
        EXPECT_EQ(AmigaDate::fromSecondsSince1970(c.seconds), c.expected) << c.seconds;
    EXPECT_EQ(AmigaDate(0, 0, 0).secondsSince1970(), 252460800.0);
    EXPECT_EQ(AmigaDate(0, 0, 25).secondsSince1970(), 252460800.5);
}

TEST(Checksum, FamiliesAndGoldenValues) {
    Bytes zero(512, 0);
    EXPECT_EQ(computeFFSBlockChecksum(zero), 0u);
    EXPECT_TRUE(verifyFFSBlockChecksum(zero));

    Bytes rdsk(512, 0);
    // Offset 4 holds the number of longs to sum, here 64 of the block's 128. It is also the only
    // non-zero long, so the checksum is its negative, -64.
    writeBE32(rdsk, 64, 4);
    EXPECT_EQ(computeAmigaBlockChecksum(rdsk), -64);
    embedAmigaChecksum(rdsk);
    EXPECT_TRUE(verifyAmigaBlockChecksum(rdsk));
    // With a count of 0 no long is summed, so the result is 0 and the block still verifies.
    writeBE32(rdsk, 0, 4);
    EXPECT_TRUE(verifyAmigaBlockChecksum(rdsk));
    EXPECT_EQ(computeAmigaBlockChecksum(rdsk), 0);
    // 200 longs are 800 bytes, more than the block's 512. The result is 0 here as well, so a
    // computed 0 does not tell a good block from an impossible count; only the verify call does.
    writeBE32(rdsk, 200, 4);
    EXPECT_FALSE(verifyAmigaBlockChecksum(rdsk));
    EXPECT_EQ(computeAmigaBlockChecksum(rdsk), 0);

    Bytes ffs = OrvaneTesting::pseudoRandomBytes(512, 7);
    uint32_t c = computeFFSBlockChecksum(ffs);
    // Byte 20 is where an FFS block keeps its checksum. That long is left out of the sum, so
    // whatever stands there must not change the result.
    writeBE32(ffs, 0x12345678, 20);
    EXPECT_EQ(computeFFSBlockChecksum(ffs), c);
    embedFFSBlockChecksum(ffs);
    EXPECT_TRUE(verifyFFSBlockChecksum(ffs));

    Bytes bm = OrvaneTesting::pseudoRandomBytes(512, 9);
    embedBitmapBlockChecksum(bm);
    EXPECT_TRUE(verifyBitmapBlockChecksum(bm));

    Bytes boot(1024, 0);
    writeBE32(boot, 0x444F5300, 0);
    // With a single non-zero long the boot checksum is that long's bitwise complement: 0x444F5300
    // becomes 0xBBB0ACFF. The block checksums above negate their sum instead, so the two kinds
    // cannot be swapped.
    EXPECT_EQ(computeFFSBootBlockChecksum(boot), 0xBBB0ACFFu);
    Bytes rnd = OrvaneTesting::pseudoRandomBytes(1024, 3);
    embedFFSBootBlockChecksum(rnd);
    EXPECT_TRUE(verifyFFSBootBlockChecksum(rnd));
    // Half a boot block is answered with false and does not stop the process.
    EXPECT_FALSE(verifyFFSBootBlockChecksum(Bytes(512, 0)));
}

// The FFS checksum over large blocks and bytes at their highest, where sums of the bytes of one
// place in the long could overflow: the sum long by long, as the format defines it.
TEST(Checksum, FFSBlockChecksumIsTheSumOfItsLongs) {
    // 1028 bytes are 257 longs, an odd count, which leaves a remainder for any loop that takes
    // several longs at a time.
    for (const size_t size : {size_t{512}, size_t{1024}, size_t{1028}, size_t{4096}, size_t{32768}}) {
        for (const bool allOnes : {true, false}) {
            Bytes block =
                allOnes ? Bytes(size, 0xFF) : OrvaneTesting::pseudoRandomBytes(size, uint32_t(size));
            uint32_t sum = 0;
            for (size_t at = 0; at < size; at += 4)
                if (at != 20)
                    sum += readBE32(block, at);
            // Unsigned arithmetic wraps modulo 2^32. For 512 bytes of 0xFF, 127 longs are summed,
            // each equal to -1, so the checksum is 127.
            EXPECT_EQ(computeFFSBlockChecksum(block), 0u - sum) << size << (allOnes ? " bytes of 0xFF" : "");
            embedFFSBlockChecksum(block);
            EXPECT_TRUE(verifyFFSBlockChecksum(block)) << size;
            // One flipped bit in the very last byte changes the sum by 1, which fails to verify
            // only if the last long is summed too.
            block[size - 1] ^= 1;
            EXPECT_FALSE(verifyFFSBlockChecksum(block)) << size;
        }
    }
}

TEST(DiskError, Texts) {
    // With an empty reason the colon is left out as well.
    EXPECT_STREQ(AmigaDiskError::cannotOpen("/x", "").what(), "cannot open /x");
    EXPECT_STREQ(AmigaDiskError::invalidMBRSignature(0).what(),
                 "invalid MBR signature: 0x0 (expected 0xAA55)");
    EXPECT_STREQ(AmigaDiskError::invalidMBRSignature(0x55AA).what(),
                 "invalid MBR signature: 0x55AA (expected 0xAA55)");
    EXPECT_STREQ(AmigaDiskError::unsupportedDosType(0x50465303).what(), "unsupported DOS type: 0x50465303");
    EXPECT_STREQ(AmigaDiskError::invalidBootBlock({0x4B, 0x49, 0x43, 0x4B}).what(),
                 "invalid FFS boot block dos type: 0x4b49434b (expected 'DOS' prefix)");
    // No bytes at all still gives a readable message, with nothing after the 0x.
    EXPECT_STREQ(AmigaDiskError::invalidBootBlock({}).what(),
                 "invalid FFS boot block dos type: 0x (expected 'DOS' prefix)");
    // Checksums are printed as signed numbers: 0xFFFFFFC0 shows as -64.
    EXPECT_STREQ(AmigaDiskError::rdskChecksumMismatch(3, int32_t(0xFFFFFFC0), 5).what(),
                 "RDSK checksum mismatch at block 3: expected -64, calculated 5");
    EXPECT_STREQ(AmigaDiskError::diskFull(10, 2).what(), "partition is full: need 10 block(s), 2 free");
    EXPECT_STREQ(AmigaDiskError::fileTooLarge("a/b", 5, 4).what(),
                 "file too large for filesystem: 'a/b' is 5 bytes (max 4)");
    auto e = AmigaDiskError::invalidSectorsPerBlock("DH0", 3);
    EXPECT_EQ(e.description(), e.errorDescription());
}
