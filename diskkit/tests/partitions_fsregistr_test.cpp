/*
 * Checks how file system handlers are stored in the RDB area of an Amiga disk: the FSHD and LSEG
 * block layouts, the version search in a binary, and registration on whole images. The
 * registration tests mostly build a small image in a temporary directory, call the registrar, then
 * scan the RDSK block again and follow the links to compare what landed on disk. Expected block
 * numbers are exact, so they also pin down the placement: a header goes to the first block after
 * everything in use, and its code directly behind it. Refused calls are checked by comparing the
 * area before and after.
 */
#include <gtest/gtest.h>

#include "diskkit/device/AmigaText.hpp"
#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/device/Checksums.hpp"
#include "diskkit/partitions/DiskBuilder.hpp"
#include "diskkit/partitions/FileSystemHeaderBlock.hpp"
#include "diskkit/partitions/FileSystemRegistrar.hpp"
#include "diskkit/partitions/KnownDosType.hpp"
#include "diskkit/partitions/LoadSegBlock.hpp"
#include "diskkit/partitions/RdbAreaWalk.hpp"
#include "diskkit/partitions/RigidDiskBlock.hpp"
#include "testing/ExpectDiskError.hpp"
#include "testing/Fixtures.hpp"
#include "testing/TempFiles.hpp"

using namespace DiskKit;
using namespace OrvaneTesting;
using namespace std::string_literals;

namespace {
// 131,072 blocks of 512 bytes. The RDB area of such an image ends at block 2015, which is the
// limit the size refusal below runs into.
constexpr int64_t kRegistry64MiB = 67108864;

// Takes a std::string rather than a C string so that zero bytes inside the text survive.
Bytes textBytes(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// Follows an LSEG chain and joins the payloads (each piece comes back padded to whole longs).
Bytes readSegments(BlockDevice& dev, int64_t slice, uint32_t first) {
    // Block numbers in the chain are relative to the slice, so the slice start is added only for
    // the read. The set of visited blocks ends the walk on a chain that loops back, which would
    // otherwise never stop.
    Bytes out;
    std::set<uint32_t> seen;
    for (uint32_t b = first; b != 0xFFFFFFFF && seen.insert(b).second;) {
        auto seg = LoadSegBlock::parse(dev.readBlock(slice + b), b);
        out.insert(out.end(), seg.data.begin(), seg.data.end());
        // The loop header has no step of its own; the link in the block just read moves it on.
        b = seg.nextLoadSegBlock;
    }
    return out;
}

// A built disk with two partitions, open read-write.
struct Disk {
    // The member order matters: path is built from dir, and since members are destroyed in
    // reverse, dev goes before the directory that holds its image.
    TempDir dir;
    std::filesystem::path path = dir / "disk.hdf";
    BlockDevicePtr dev;
    // A slice of 0 gives an image with the RDSK block at block 0; any other value puts an MBR in
    // front and starts the RDB at that sector.
    explicit Disk(int64_t slice = 0) {
        PartitionSpec a{"DH0", KnownDosType::dos3, 10};
        PartitionSpec b{"DH1", KnownDosType::pfs3, 0};
        if (slice == 0)
            DiskBuilder::build(path, kRegistry64MiB, DiskLayout::pureRDB({a, b}));
        else
            DiskBuilder::build(path, kRegistry64MiB,
                               DiskLayout::mbrPlusRDB(2048, 2048, uint32_t(slice), {a, b}));
        dev = BlockDevice::open(path);
    }
};
} // namespace

// Offsets are checked on the raw bytes as well as through parse, so a mistake shared by serialize
// and parse would still show.
TEST(FsRegistrBlocks, HeaderAndSegmentLayouts) {
    auto h = FileSystemHeaderBlock::make(KnownDosType::pfs3, 0x002D0010, std::string(100, 'x'), 9, 0xFFFFFFFF,
                                         7, 0, 0x180, 4096, -1, 0, 0xFFFFFFFF);
    Bytes b = h.serialize();
    EXPECT_EQ(readBE32(b, 0), FileSystemHeaderBlock::identifier);
    // The size field counts longs: 64 longs are the 256 bytes that end with the name field.
    EXPECT_EQ(readBE32(b, 4), 64u);
    EXPECT_TRUE(verifyAmigaBlockChecksum(b));
    // The name field spans bytes 172 to 255, so 84 of the 100 characters are kept and a full name
    // has no terminating zero.
    EXPECT_EQ(std::string(b.begin() + 172, b.begin() + 256), std::string(84, 'x'));
    auto back = FileSystemHeaderBlock::parse(b, 5);
    EXPECT_EQ(back.name, std::string(84, 'x'));
    EXPECT_EQ(back.priority, -1);
    EXPECT_EQ(back.stackSize, 4096u);
    // The high half of the version is the major number and the low half the minor: 0x002D is 45
    // and 0x0010 is 16.
    EXPECT_EQ(back.versionFormatted(), "45.16");
    EXPECT_EQ(back.fileSystemName(), "PFS3All");

    auto shortName =
        FileSystemHeaderBlock::make(KnownDosType::dos3, 0x00010000, "abc", 0, 0, 7, 0, 0, 0, 0, 0, 0);
    Bytes s = shortName.serialize();
    // "abc" takes bytes 172 to 174, which leaves 81 bytes of the field that must be zero.
    EXPECT_EQ(Bytes(s.begin() + 175, s.begin() + 256), Bytes(81, 0));
    EXPECT_EQ(shortName.versionFormatted(), "1.0");

    // Neither identifier nor checksum is checked when reading.
    s[0] = 'X';
    s[100] ^= 0xFF;
    EXPECT_EQ(FileSystemHeaderBlock::parse(s, 1).name, "abc");
    // The offset in the message comes from the block number passed in: 3 * 512 = 1536.
    EXPECT_STREQ(expectDiskError([&] { FileSystemHeaderBlock::parse(ByteView(s).first(511), 3); }).what(),
                 "read failed at offset 1536, length 512: FSHD block too short");

    // The family name depends on the DosType alone, as the rest of the header is left at its
    // defaults. A type that is not recognised gives "Unknown" instead of an error.
    for (auto [type, family] : {std::pair{KnownDosType::dos0, "FastFileSystem"},
                                {KnownDosType::dos6, "OldFileSystem"},
                                {0x50465302u, "Unknown"}}) {
        FileSystemHeaderBlock f;
        f.dosType = type;
        EXPECT_EQ(f.fileSystemName(), family);
    }

    // An LSEG block has five header longs. One byte of data is padded to a whole long, so the size
    // field reads 5 + 1 = 6.
    Bytes one = LoadSegBlock::serialize(Bytes{0xAB}, 0xFFFFFFFF, 7);
    EXPECT_EQ(readBE32(one, 4), 6u);
    EXPECT_TRUE(verifyAmigaBlockChecksum(one));
    // The largest payload: 492 bytes are 123 longs, and 5 + 123 = 128 longs fill the 512-byte
    // block.
    Bytes full = LoadSegBlock::serialize(Bytes(492, 0x11), 12, 7);
    EXPECT_EQ(readBE32(full, 4), 128u);
    EXPECT_EQ(readBE32(full, 16), 12u);
    EXPECT_EQ(LoadSegBlock::parse(full, 3).data, Bytes(492, 0x11));
    // One byte more than a block can hold is refused, not cut off; splitting the binary is up to
    // the caller.
    EXPECT_EQ(expectDiskError([] { LoadSegBlock::serialize(Bytes(493, 0), 0, 7); }).kind(),
              AmigaDiskError::Kind::invalidGeometry);
}

TEST(FsRegistrVersion, VersionStringsInBinaries) {
    struct Case {
        std::string text;
        // Major number in the high 16 bits, minor in the low 16; nullopt when no version is found.
        std::optional<uint32_t> version;
    };
    // The first text needs its s suffix because it starts with zero bytes and would be empty as a
    // C string. In "1.2.3" the search takes 1.2 and drops the rest. A dot at the very end gives no
    // version, while a dot followed by a non-digit byte counts as minor 0. When two numbers follow
    // the marker, the first is used.
    const Case cases[] = {
        {"\0\0$VER: FastFileSystem 45.16 (12.3.2021)\0"s, 0x002D0010},
        {"$VER: x 1.2.3", 0x00010002},
        {"$VER: fakefs 19.2", 0x00130002},
        {"$VER: name 40", std::nullopt},
        {"$VER: name 40.", std::nullopt},
        {"no marker 45.1", std::nullopt},
        {"$VER: big 99999999999.1 x", std::nullopt}, // major does not parse
        {"$VER: x 3.\xB9 ", 0x00030000},             // a superscript is numeric but not a digit
        {"$VER: 2.5" + std::string(200, ' ') + "7.7", 0x00020005},
        {"$VER:" + std::string(130, ' ') + "7.7", std::nullopt}, // beyond the 128 bytes read
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileSystemRegistrar::versionFromBinary(textBytes(c.text)), c.version) << c.text;
}

TEST(FsRegistrAdd, RegistersAppendsAndReadsBack) {
    // Both rounds expect the same block numbers, because the links count from the start of the
    // slice and not from the start of the disk.
    for (int64_t slice : {int64_t(0), int64_t(8192)}) {
        Disk disk(slice);
        // 2072 bytes need five LSEG blocks (4 * 492 = 1968, 104 left over). The length is a
        // multiple of four, so the code reads back without padding and can be compared directly.
        Bytes pfs = pseudoRandomBytes(2072, 7);
        auto r1 = FileSystemRegistrar::addFileSystem(*disk.dev, slice, pfs, KnownDosType::pfs3, "pfs3aio",
                                                     std::nullopt, false);
        EXPECT_EQ(r1, (FileSystemRegistrar::Result{5, 5, false})); // PART at 3,4
        Bytes ffs = textBytes("\0\0\x03\xF3$VER: FastFileSystem 45.16 (12.3.2021)\n"s);
        ffs.resize(492, 0x4E);
        auto r2 = FileSystemRegistrar::addFileSystem(*disk.dev, slice, ffs, KnownDosType::dos3, "FFS",
                                                     std::nullopt, false);
        // The first handler took the header at 5 and code at 6 to 10, so the second header lands
        // on 11 and its single code block on 12.
        EXPECT_EQ(r2, (FileSystemRegistrar::Result{11, 1, false}));

        auto rdb = RigidDiskBlock::scan(*disk.dev, slice);
        EXPECT_EQ(rdb.partitionBlocks.size(), 2u);
        ASSERT_EQ(rdb.fileSystemHeaders.size(), 2u);
        const auto& h1 = rdb.fileSystemHeaders[0];
        const auto& h2 = rdb.fileSystemHeaders[1];
        EXPECT_EQ(h1.name, "pfs3aio");
        // Neither value was passed in: the registrar fills in the patch flags and the global
        // vector itself.
        EXPECT_EQ(h1.patchFlags, 0x180u);
        EXPECT_EQ(h1.globalVec, 0xFFFFFFFFu);
        // Adding the second handler rewrote the first header, whose link had been the end of the
        // list.
        EXPECT_EQ(h1.nextFileSystemHeaderBlock, 11u);
        // No version was passed, so it was taken from the $VER text in the binary, 45.16.
        EXPECT_EQ(h2.version, 0x002D0010u);
        EXPECT_EQ(h2.segListBlock, 12u);
        EXPECT_EQ(readSegments(*disk.dev, slice, h1.segListBlock), pfs);
        EXPECT_EQ(readSegments(*disk.dev, slice, h2.segListBlock), ffs);
        // 492 bytes fill exactly one block.
        EXPECT_EQ(LoadSegBlock::parse(disk.dev->readBlock(slice + 12), 12).nextLoadSegBlock, 0xFFFFFFFFu);
        Bytes rdsk = disk.dev->readBlock(slice);
        // The RDSK block records the highest block in use at byte 152. It must follow the last
        // LSEG block, and the checksum must be renewed with it.
        EXPECT_EQ(readBE32(rdsk, 152), 12u);
        EXPECT_TRUE(verifyAmigaBlockChecksum(rdsk));
    }
}

// Past the 64th header the chain still goes on as far as the scan reads it: each new handler is
// linked after the last one, and none is written over.
TEST(FsRegistrAdd, AHeaderChainLongerThan64KeepsEveryHandler) {
    Disk disk;
    // Each handler uses two blocks, one header and one LSEG block, so 70 of them fill blocks 5 to
    // 144.
    constexpr uint32_t count = 70;
    // The DosType differs in every round, otherwise a later call would find the handler already
    // present. The fill byte k tells the binaries apart when they are read back.
    for (uint32_t k = 0; k < count; ++k)
        FileSystemRegistrar::addFileSystem(*disk.dev, 0, Bytes(100, uint8_t(k)), 0x54535400 + k,
                                           "t" + std::to_string(k), 1, false);
    const auto rdb = RigidDiskBlock::scan(*disk.dev, 0);
    ASSERT_EQ(rdb.fileSystemHeaders.size(), count);
    for (uint32_t k = 0; k < count; ++k) {
        EXPECT_EQ(rdb.fileSystemHeaders[k].dosType, 0x54535400 + k);
        EXPECT_EQ(readSegments(*disk.dev, 0, rdb.fileSystemHeaders[k].segListBlock), Bytes(100, uint8_t(k)))
            << k;
    }
}

TEST(FsRegistrAdd, SameDosTypeTwice) {
    Disk disk;
    Bytes first = pseudoRandomBytes(1000, 1);
    // 1000 bytes take three LSEG blocks, 6 to 8, behind the header at 5.
    auto r = FileSystemRegistrar::addFileSystem(*disk.dev, 0, first, KnownDosType::pfs3, "a long old name",
                                                0x00130002, false);
    auto before = disk.dev->read(0, 64 * 512);
    // With replacing off, a DosType that is already there ends the call before the binary is
    // examined: the empty one here is not refused. The result names the existing header, counts 0
    // blocks written and sets the last flag.
    auto again = FileSystemRegistrar::addFileSystem(*disk.dev, 0, Bytes{}, KnownDosType::pfs3, "x",
                                                    std::nullopt, false);
    EXPECT_EQ(again, (FileSystemRegistrar::Result{r.fshdLBA, 0, true}));
    EXPECT_EQ(disk.dev->read(0, 64 * 512), before);

    // Replacing keeps the FSHD block, writes the new code after everything in use (old chain
    // included) and overwrites the name completely.
    Bytes second = pseudoRandomBytes(600, 2);
    auto replaced = FileSystemRegistrar::addFileSystem(*disk.dev, 0, second, KnownDosType::pfs3, "short",
                                                       0x00140000, true);
    // 600 bytes need two LSEG blocks, which go to 9 and 10 while the header stays at 5.
    EXPECT_EQ(replaced, (FileSystemRegistrar::Result{5, 2, false}));
    auto rdb = RigidDiskBlock::scan(*disk.dev, 0);
    ASSERT_EQ(rdb.fileSystemHeaders.size(), 1u);
    EXPECT_EQ(rdb.fileSystemHeaders[0].name, "short");
    EXPECT_EQ(rdb.fileSystemHeaders[0].version, 0x00140000u);
    EXPECT_EQ(rdb.fileSystemHeaders[0].segListBlock, 9u); // old chain at 6..8
    Bytes fshd = disk.dev->readBlock(5);
    // "short" ends at byte 176. The old name was longer, so any of it left behind would show up
    // from byte 177 on.
    EXPECT_EQ(Bytes(fshd.begin() + 177, fshd.begin() + 256), Bytes(79, 0));
    EXPECT_EQ(readSegments(*disk.dev, 0, 9), second);

    // An empty name keeps the stored one.
    FileSystemRegistrar::addFileSystem(*disk.dev, 0, second, KnownDosType::pfs3, "", std::nullopt, true);
    EXPECT_EQ(RigidDiskBlock::scan(*disk.dev, 0).fileSystemHeaders[0].name, "short");
}

TEST(FsRegistrAdd, RefusalsWriteNothing) {
    Disk disk;
    // The snapshot covers the whole RDB area, blocks 0 to 2015.
    auto before = disk.dev->read(0, 2016 * 512);
    auto empty = expectDiskError([&] {
        FileSystemRegistrar::addFileSystem(*disk.dev, 0, Bytes{}, KnownDosType::pfs3, "x", std::nullopt,
                                           false);
    });
    EXPECT_STREQ(empty.what(), "invalid geometry: filesystem binary is empty");
    auto tooBig = expectDiskError([&] {
        // The smallest binary that does not fit: with the header at 5, 2011 LSEG blocks would run
        // from 6 to 2016, one past the limit. 2010 blocks would still end on 2015.
        FileSystemRegistrar::addFileSystem(*disk.dev, 0, Bytes(2011 * 492, 1), KnownDosType::pfs3, "x",
                                           std::nullopt, false);
    });
    EXPECT_STREQ(tooBig.what(), "invalid geometry: FSHD/LSEG chain end 2016 exceeds RDB area limit 2015 "
                                "(binary 989412 bytes = 2011 LSEG blocks)");
    EXPECT_EQ(disk.dev->read(0, 2016 * 512), before);

    // The RDSK block must be the slice's first block.
    Bytes rdsk = disk.dev->readBlock(0);
    // A copy of the RDSK block moves to block 1 before block 0 is cleared, so a valid one still
    // exists within reach of a scan, yet registration refuses it.
    disk.dev->writeBlock(rdsk, 1);
    disk.dev->writeBlock(Bytes(512, 0), 0);
    EXPECT_EQ(expectDiskError([&] {
                  FileSystemRegistrar::addFileSystem(*disk.dev, 0, Bytes(10, 1), KnownDosType::pfs3, "x",
                                                     std::nullopt, false);
              }).kind(),
              AmigaDiskError::Kind::rdskNotFound);
}

TEST(FsRegistrAdd, NeverOverwritesUnlinkedPartitionBlocks) {
    Disk disk;
    // Unlink DH1 (block 4): DH0's next link becomes the end of the list.
    auto dh0 = PartitionBlock::parse(disk.dev->readBlock(3), 3);
    disk.dev->writeBlock(dh0.serialize(0xFFFFFFFF), 3);
    auto rdb = RigidDiskBlock::scan(*disk.dev, 0);
    ASSERT_EQ(rdb.unlinkedPartitions(*disk.dev, 0).size(), 1u);

    auto r = FileSystemRegistrar::addFileSystem(*disk.dev, 0, Bytes(100, 1), KnownDosType::pfs3, "x",
                                                std::nullopt, false);
    // Block 4 is no longer on the partition list but still counts as in use. Going by the list
    // alone, the header would have landed on it and destroyed DH1.
    EXPECT_EQ(r.fshdLBA, 5u);
    auto after = RigidDiskBlock::scan(*disk.dev, 0);
    auto unlinked = after.unlinkedPartitions(*disk.dev, 0);
    ASSERT_EQ(unlinked.size(), 1u);
    EXPECT_EQ(unlinked[0].driveName, "DH1");
}

TEST(FsRegistrAdd, HeaderListPointingAtForeignBlock) {
    Disk disk;
    Bytes rdsk = disk.dev->readBlock(0);
    // Byte 32 of the RDSK block holds the head of the file system header list.
    writeBE32(rdsk, 3, 32); // a PART block, not an FSHD block
    // With the checksum renewed, the wrong list head is the only thing out of place in the block.
    embedAmigaChecksum(rdsk);
    disk.dev->writeBlock(rdsk, 0);
    auto r = FileSystemRegistrar::addFileSystem(*disk.dev, 0, Bytes(10, 1), KnownDosType::pfs3, "x",
                                                std::nullopt, false);
    // The list head is replaced by the new header. Treating block 3 as the last header and linking
    // from it would have damaged the DH0 partition block, which the next check reads.
    EXPECT_EQ(readBE32(disk.dev->readBlock(0), 32), r.fshdLBA);
    EXPECT_EQ(PartitionBlock::parse(disk.dev->readBlock(3), 3).driveName, "DH0");
}

// Runs on a ready-made image, opened read-only, so the chain was not written by the registrar
// under test.
TEST(FsRegistrAdd, FixtureDriverReadsBackWithItsVersion) {
    auto dev = BlockDevice::open(fixturePath("amiga/hdf-rdb-2part.hdf"), 512, true);
    auto rdb = RigidDiskBlock::scan(*dev, 0);
    ASSERT_EQ(rdb.fileSystemHeaders.size(), 1u);
    Bytes driver = readSegments(*dev, 0, rdb.fileSystemHeaders[0].segListBlock);
    EXPECT_GE(driver.size(), 2072u);
    EXPECT_TRUE(isExecutableBinary(driver));
    EXPECT_EQ(FileSystemRegistrar::versionFromBinary(driver), 0x00130002u); // "$VER: fakefs 19.2"
}

// A cut image whose RDB area claims to reach far past its end: the look for stored partition
// blocks reads the blocks there are, still finds the partitions, and spends no read on each of
// the thousands of blocks that are not there.
TEST(FsRegistrAdd, AnAreaPastTheEndOfACutImageCostsNoReadsThere) {
    Disk disk;
    const std::filesystem::path cut = disk.dir / "cut.hdf";
    {
        // The first 128 blocks include the RDSK block and both partition blocks, 3 and 4.
        const Bytes head = disk.dev->read(0, 128 * 512);
        BlockDevice::createBlank(cut, 128 * 512);
        const auto out = BlockDevice::open(cut, 512, false);
        out->write(head, 0);
        Bytes rdsk = out->readBlock(0);
        writeBE32(rdsk, 16383, 132); // the area's last block
        embedAmigaChecksum(rdsk);
        out->writeBlock(rdsk, 0);
        // The data is flushed and the device released at the end of this scope, before the image
        // is opened again below.
        out->sync();
    }
    const auto device = BlockDevice::open(cut, 512, false);
    const Bytes rdsk = device->readBlock(0);
    // The counter runs from the opening of the device, so only the difference belongs to the walk.
    const uint64_t readsBefore = device->readRequests();
    const auto found =
        RdbAreaWalk::storedPartitionBlocks(*device, 0, readBE32(rdsk, 128), readBE32(rdsk, 132));
    // The area claims 16,384 blocks, but the bound is the 128 that exist.
    EXPECT_LE(device->readRequests() - readsBefore, 128u);
    EXPECT_EQ(found, (std::set<uint32_t>{3, 4}));
    // Registering on it works within the blocks there are.
    const auto r = FileSystemRegistrar::addFileSystem(*device, 0, Bytes(100, 1), KnownDosType::pfs3, "x",
                                                      std::nullopt, false);
    EXPECT_EQ(r.fshdLBA, 5u);
}
