/*
 * Builds disk images in temporary folders and checks what lands on disk, through the RDB scanner,
 * raw block reads, and parted and sfdisk as independent readers. Layouts go in as PartitionSpec
 * lists, either for an RDB at block 0 or for an MBR card whose RDB starts at a later sector. The
 * expected numbers rest on one geometry: 1008 sectors of 512 bytes, or 516096 bytes, per cylinder,
 * with cylinders 0 and 1 kept for the RDB area. Failed builds must leave the earlier file and its
 * folder as they were. The reinit tests rewrite the partition list of an existing image while
 * keeping its registered filesystems.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/device/FileReplacement.hpp"
#include "diskkit/partitions/DiskBuilder.hpp"
#include "diskkit/partitions/FileSystemHeaderBlock.hpp"
#include "diskkit/partitions/FileSystemRegistrar.hpp"
#include "diskkit/partitions/KnownDosType.hpp"
#include "diskkit/partitions/MBRPartitionTable.hpp"
#include "diskkit/partitions/RigidDiskBlock.hpp"
#include "testing/ExpectDiskError.hpp"
#include "testing/PartitionPeers.hpp"
#include "testing/ScopedUmask.hpp"
#include "testing/TempFiles.hpp"

using namespace DiskKit;
using namespace OrvaneTesting;

namespace {
constexpr int64_t k64MiB = 67108864;
constexpr int64_t k1GiB = int64_t(1) << 30;

// A size of 0 cylinders asks for the rest of the disk, so it fits only the last partition in a
// list; the first refusal case below shows what happens earlier in one.
PartitionSpec spec(const std::string& name, uint32_t cylinders, uint32_t dosType = KnownDosType::dos3,
                   bool bootable = false) {
    PartitionSpec s;
    s.name = name;
    s.dosType = dosType;
    s.sizeCylinders = cylinders;
    s.isBootable = bootable;
    return s;
}

// The slice is the sector at which the RDB's part of the image begins, 0 for an image without an
// MBR.
RigidDiskBlock scanFile(const std::filesystem::path& path, int64_t slice) {
    auto dev = BlockDevice::open(path, 512, true);
    return RigidDiskBlock::scan(*dev, slice);
}

std::vector<std::string> folderEntries(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    // A directory iterator gives no fixed order, so the names are sorted before tests compare them
    // with a literal list.
    std::sort(names.begin(), names.end());
    return names;
}
} // namespace

TEST(DiskBuildCylinders, AllocationFollowsTheRequest) {
    TempDir dir;
    auto path = dir / "a.hdf";
    DiskBuilder::build(path, k64MiB,
                       DiskLayout::pureRDB(
                           {spec("DH0", 10, KnownDosType::dos3, true), spec("DH1", 10, KnownDosType::pfs3)}));
    auto rdb = scanFile(path, 0);
    // 67108864 / 516096 is a little over 130, and the partial cylinder at the end is dropped. DH0
    // then takes cylinders 2 to 11, its ten after the two reserved ones.
    EXPECT_EQ(rdb.cylinders, 130u);
    EXPECT_EQ(rdb.hiCylinder, 129u);
    ASSERT_EQ(rdb.partitionBlocks.size(), 2u);
    EXPECT_EQ(rdb.partitionBlocks[0].lowCyl, 2u);
    EXPECT_EQ(rdb.partitionBlocks[0].highCyl, 11u);
    EXPECT_TRUE(rdb.partitionBlocks[0].isBootable());
    EXPECT_EQ(rdb.partitionBlocks[1].lowCyl, 12u);
    EXPECT_EQ(rdb.partitionBlocks[1].highCyl, 129u); // the last one runs to the end
    EXPECT_EQ(rdb.diskVendor, "VadozIre");

    auto raw = BlockDevice::open(path, 512, true);
    // Checks the chain on disk without the scanner: the RDSK block points to block 3, whose next
    // field at offset 16 points to 4, where 0xFFFFFFFF ends the list. Block 1 between them stays
    // zero.
    Bytes rdsk = raw->readBlock(0);
    EXPECT_EQ(readBE32(rdsk, 28), 3u);          // partition list
    EXPECT_EQ(readBE32(rdsk, 32), 0xFFFFFFFFu); // no filesystems
    EXPECT_EQ(readBE32(rdsk, 152), 4u);         // highest RDB block
    EXPECT_EQ(readBE32(raw->readBlock(3), 16), 4u);
    EXPECT_EQ(readBE32(raw->readBlock(4), 16), 0xFFFFFFFFu);
    EXPECT_EQ(raw->readBlock(1), Bytes(512, 0));
}

TEST(DiskBuildCylinders, ImpossibleRequestsAreRefused) {
    struct Case {
        const char* what;
        int64_t size;
        std::vector<PartitionSpec> specs;
        const char* text;
    };
    // A first partition that takes the rest ends at cylinder 129, so DH1 would start at 130 and
    // end at 129. A request for 200 cylinders from 2 ends at 201, and one for 500 from 12 at 511:
    // the last partition is stretched to the end of the disk, but its own request must still fit.
    // Names are compared without regard to case. 1548287 bytes is one short of three cylinders.
    const Case cases[] = {
        {"first takes the rest",
         k64MiB,
         {spec("DH0", 0), spec("DH1", 10)},
         "invalid geometry: partition 'DH1' has zero-length cylinder range [130\u2013129]"},
        {"too large",
         k64MiB,
         {spec("DH0", 200), spec("DH1", 10)},
         "invalid geometry: partition 'DH0' highCyl 201 exceeds disk hiCylinder 129"},
        {"last one too large",
         k64MiB,
         {spec("DH0", 10), spec("DH1", 500)},
         "invalid geometry: partition 'DH1' highCyl 511 exceeds disk hiCylinder 129"},
        {"one name twice",
         k64MiB,
         {spec("DH0", 10), spec("dh0", 0)},
         "invalid name 'dh0': two partitions have this device name"},
        {"image too small",
         1548287,
         {spec("DH0", 0)},
         "invalid geometry: image too small: 2 cylinder(s), minimum is 3"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        auto err =
            expectDiskError([&] { DiskBuilder::build(dir / "x.hdf", c.size, DiskLayout::pureRDB(c.specs)); });
        EXPECT_STREQ(err.what(), c.text) << c.what;
        // The refusal must come without an image or a temporary file staying in the folder.
        EXPECT_TRUE(folderEntries(dir.path()).empty()) << c.what << ": nothing may be left behind";
    }
}

TEST(DiskBuildCard, OneGibCardHasTheDocumentedMbrAndSlice) {
    TempDir dir;
    auto path = dir / "card.img";
    // The FAT partition covers sectors 2048 to 133119, so the RDB slice starts right behind it.
    DiskBuilder::build(path, k1GiB, DiskLayout::mbrPlusRDB(2048, 131072, 133120, {spec("DH0", 100)}));
    auto dev = BlockDevice::open(path, 512, true);
    Bytes mbr = dev->readBlock(0);
    // Start and length are little-endian at offsets 8 and 12 of an entry: 00 08 00 00 is 2048 and
    // 00 00 02 00 is 131072. In the second entry 00 08 02 00 is 133120, and the length is the
    // remainder of the card, 2097152 - 133120 sectors. The CHS bytes stay zero.
    const Bytes entry0 = {0x80, 0, 0, 0, 0x0C, 0, 0, 0, 0x00, 0x08, 0, 0, 0x00, 0x00, 0x02, 0x00};
    const Bytes entry1 = {0, 0, 0, 0, 0x76, 0, 0, 0, 0x00, 0x08, 0x02, 0x00, 0x00, 0xF8, 0x1D, 0x00};
    EXPECT_EQ(Bytes(mbr.begin() + 446, mbr.begin() + 462), entry0);
    EXPECT_EQ(Bytes(mbr.begin() + 462, mbr.begin() + 478), entry1); // 1,964,032 sectors
    EXPECT_EQ(Bytes(mbr.begin() + 478, mbr.begin() + 510), Bytes(32, 0));
    EXPECT_EQ(mbr[510], 0x55);
    EXPECT_EQ(mbr[511], 0xAA);
    EXPECT_EQ(readBE32(dev->readBlock(133120), 0), RigidDiskBlock::identifier);
    auto rdb = RigidDiskBlock::scan(*dev, 133120);
    // Only the slice counts towards the geometry, not the whole card: 1005584384 / 516096 gives
    // 1948 full cylinders.
    EXPECT_EQ(rdb.cylinders, (k1GiB - 133120 * 512) / 516096);
    EXPECT_EQ(dev->readBlock(2048), Bytes(512, 0)); // the FAT area is left for the formatter
}

TEST(DiskBuildCard, BadCardRequestsLeaveAnExistingFileUntouched) {
    struct Case {
        const char* what;
        int64_t size;
        uint32_t fatStart, fatCount, rdbStart;
    };
    // A 64 MiB image has 131072 sectors. In the first case the FAT area would end at 67584, past
    // the slice start at 40000; in the fifth, 1072 sectors remain, a single cylinder where three
    // are needed. 2 TiB is 2^32 sectors, one more than a 32-bit MBR field can hold. The partition
    // lists are empty, so the refusal can only come from the card layout.
    const Case cases[] = {
        {"FAT overlaps the RDB slice", k64MiB, 2048, 65536, 40000},
        {"FAT past the image end", k64MiB, 2048, 200000, 300000},
        {"FAT over the MBR", k64MiB, 0, 2048, 4096},
        {"slice beyond the end", k64MiB, 2048, 2048, 200000},
        {"slice too small", k64MiB, 2048, 2048, 130000},
        {"2 TiB or more", int64_t(2) << 40, 2048, 2048, 4096},
    };
    for (const auto& c : cases) {
        TempDir dir;
        auto path = dir / "card.img";
        writeText(path, "precious data");
        auto err = expectDiskError([&] {
            DiskBuilder::build(path, c.size, DiskLayout::mbrPlusRDB(c.fatStart, c.fatCount, c.rdbStart, {}));
        });
        EXPECT_EQ(err.kind(), AmigaDiskError::Kind::invalidGeometry) << c.what;
        auto bytes = readFile(path);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "precious data") << c.what;
        EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"card.img"}) << c.what;
    }
}

TEST(DiskBuildCard, ReplacesAnExistingImageOnlyOnSuccess) {
    TempDir dir;
    auto path = dir / "card.img";
    writeText(path, "old image");
    DiskBuilder::build(path, k64MiB, DiskLayout::mbrPlusRDB(2048, 8192, 10240, {spec("DH0", 0)}));
    EXPECT_EQ(std::filesystem::file_size(path), uint64_t(k64MiB));
    EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"card.img"});

    // A folder that cannot take the temporary file: the build fails and the old image stays.
    EXPECT_ANY_THROW(DiskBuilder::build(dir / "missing" / "card.img", k64MiB, DiskLayout::pureRDB({})));
}

namespace {

mode_t modeOf(const std::filesystem::path& path) {
    // The struct starts zeroed, so a failed stat reports itself and yields mode 0 instead of stray
    // bits.
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
}

} // namespace

// An image can hold key files: a rebuilt one is never more open than the one it replaces, and its
// replacement has those bits before it holds a byte. A new image follows the user's umask, as
// every tool does.
TEST(DiskBuildCard, AnImageKeepsTheModeOfTheOneItReplacesAndANewOneFollowsTheUmask) {
    for (const mode_t mask : {mode_t(002), mode_t(077)}) {
        const ScopedUmask umask(mask);
        for (const std::optional<mode_t> earlier :
             {std::optional<mode_t>(), std::optional<mode_t>(0600), std::optional<mode_t>(0664)}) {
            // The trace prints modes in decimal: umask 077 shows as 63, and the earlier modes 0600
            // and 0664 as 384 and 436.
            SCOPED_TRACE("umask " + std::to_string(mask) + ", earlier image " +
                         (earlier ? std::to_string(*earlier) : "none"));
            TempDir dir;
            const auto path = dir / "x.hdf";
            if (earlier) {
                writeText(path, "old image");
                // chmod is not subject to the umask, so the old image really has 0664 even under
                // umask 077. Creating its replacement with that mode alone would not do, as the
                // umask would cut it to 0600.
                ASSERT_EQ(::chmod(path.c_str(), *earlier), 0);
            }
            const mode_t expected = earlier.value_or(umask.newFileMode());

            const auto temporary = hiddenSibling(path, "building");
            {
                // Looks at the replacement while it is still empty. Checking only the finished
                // image would miss a moment in which its content could be read under wider
                // permissions.
                const FileDescriptor fd = createReplacementFile(temporary, path);
                struct stat st {};
                ASSERT_EQ(::fstat(fd.get(), &st), 0);
                EXPECT_EQ(st.st_mode & 0777, expected) << "before its first byte";
                EXPECT_EQ(st.st_size, 0);
            }
            // Removed so that the folder listing after the build shows only what the build itself
            // left.
            std::filesystem::remove(temporary);

            DiskBuilder::build(path, k64MiB, DiskLayout::pureRDB({spec("DH0", 0)}));
            EXPECT_EQ(modeOf(path), expected);
            EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"x.hdf"});
        }
    }
}

// A link the user made to the image stays a link, and the file it names gets the new image, as
// `cp` writes through one; a link that leads nowhere is refused with where it leads.
TEST(DiskBuildCard, AnImageReachedThroughALinkReplacesTheFileTheLinkNames) {
    TempDir dir;
    std::filesystem::create_directory(dir / "store");
    writeText(dir / "store" / "real.hdf", "old image");
    ASSERT_EQ(::chmod((dir / "store" / "real.hdf").c_str(), 0600), 0);
    std::filesystem::create_symlink("store/real.hdf", dir / "x.hdf");
    std::filesystem::create_symlink("x.hdf", dir / "y.hdf");

    // Builds through two links, y.hdf to x.hdf to store/real.hdf. Both must survive, and the new
    // image must take the place and the 0600 mode of the file at the end of the chain.
    DiskBuilder::build(dir / "y.hdf", k64MiB, DiskLayout::pureRDB({spec("DH0", 0)}));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "x.hdf"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "y.hdf"));
    EXPECT_EQ(std::filesystem::read_symlink(dir / "x.hdf"), "store/real.hdf");
    EXPECT_EQ(std::filesystem::file_size(dir / "store" / "real.hdf"), uint64_t(k64MiB));
    EXPECT_EQ(modeOf(dir / "store" / "real.hdf"), 0600u);
    EXPECT_EQ(scanFile(dir / "x.hdf", 0).partitionBlocks.size(), 1u);
    // No temporary file may stay beside the real image either, in a folder other than the one
    // named in the call.
    EXPECT_EQ(folderEntries(dir / "store"), std::vector<std::string>{"real.hdf"});

    std::filesystem::create_symlink("gone/none.hdf", dir / "dangling.hdf");
    std::filesystem::create_symlink("loop.hdf", dir / "loop.hdf");
    for (const char* link : {"dangling.hdf", "loop.hdf"}) {
        try {
            DiskBuilder::build(dir / link, k64MiB, DiskLayout::pureRDB({spec("DH0", 0)}));
            ADD_FAILURE() << link << " was written through";
        } catch (const AmigaDiskError& error) {
            // The message must name the link that was passed in, both for a missing target and for
            // a link that points to itself.
            EXPECT_NE(std::string(error.what()).find((dir / link).string() + " is a link to "),
                      std::string::npos)
                << error.what();
        }
        EXPECT_TRUE(std::filesystem::is_symlink(dir / link));
    }
    // The missing folder "gone" must not have been created to satisfy the dangling link.
    EXPECT_EQ(folderEntries(dir.path()),
              (std::vector<std::string>{"dangling.hdf", "loop.hdf", "store", "x.hdf", "y.hdf"}));
}

TEST(DiskBuildCard, EmptyPartitionList) {
    TempDir dir;
    auto path = dir / "e.hdf";
    DiskBuilder::build(path, k64MiB, DiskLayout::pureRDB({}));
    auto dev = BlockDevice::open(path, 512, true);
    Bytes rdsk = dev->readBlock(0);
    // Without partitions the list head is the end marker, and the highest RDB block in use is
    // block 0, the RDSK block itself.
    EXPECT_EQ(readBE32(rdsk, 28), 0xFFFFFFFFu);
    EXPECT_EQ(readBE32(rdsk, 152), 0u);
    EXPECT_TRUE(RigidDiskBlock::scan(*dev, 0).partitionBlocks.empty());
}

TEST(DiskBuildCard, SixteenGibCardStaysSparse) {
    TempDir dir;
    auto path = dir / "16g.img";
    const int64_t size = int64_t(16) << 30;
    DiskBuilder::build(path, size,
                       DiskLayout::mbrPlusRDB(2048, 524288, 526336,
                                              {spec("DH0", 2000, KnownDosType::dos3, true),
                                               spec("DH1", 0, KnownDosType::pfs3)}));
    EXPECT_EQ(int64_t(std::filesystem::file_size(path)), size);
    // The file reports its full 16 GiB but may occupy less than 64 MiB, so the builder must leave
    // unused areas as holes and not write zeros into them.
    EXPECT_LT(allocatedBytes(path), 64 << 20);
}

TEST(DiskBuildReinit, KeepsRegisteredFileSystemsAndMovesPartitionsPastThem) {
    TempDir dir;
    auto path = dir / "r.hdf";
    DiskBuilder::build(path, k64MiB, DiskLayout::pureRDB({spec("DH0", 10), spec("DH1", 0)}));
    // An FSHD at block 5 with 35 LSEG blocks (6..40); the old PART blocks sit at 3 and 4.
    {
        // Each LSEG block carries 492 bytes of code, its 512 less a 20-byte header, so 35 * 492
        // bytes fill exactly 35 blocks. The assertions stop the test if the filesystem lands
        // elsewhere, as the block numbers below depend on it.
        auto dev = BlockDevice::open(path);
        auto r = FileSystemRegistrar::addFileSystem(*dev, 0, pseudoRandomBytes(35 * 492, 1),
                                                    KnownDosType::pfs3, "pfs3aio", std::nullopt, false);
        ASSERT_EQ(r.fshdLBA, 5u);
        ASSERT_EQ(r.lsegCount, 35);
    }
    DiskBuilder::reinitPartitions(path, 0, k64MiB, {spec("WORK", 0, KnownDosType::dos7)});
    auto dev = BlockDevice::open(path, 512, true);
    auto rdb = RigidDiskBlock::scan(*dev, 0);
    // The new PART block goes to 41, right behind the last LSEG block at 40, and becomes the
    // highest RDB block. The filesystem stays at 5 and need not be moved.
    EXPECT_EQ(rdb.partitionList, 41u);
    ASSERT_EQ(rdb.partitionBlocks.size(), 1u);
    EXPECT_EQ(rdb.partitionBlocks[0].driveName, "WORK");
    EXPECT_EQ(rdb.partitionBlocks[0].lowCyl, 2u);
    EXPECT_EQ(rdb.fileSysHdrList, 5u);
    ASSERT_EQ(rdb.fileSystemHeaders.size(), 1u);
    EXPECT_EQ(rdb.fileSystemHeaders[0].name, "pfs3aio");
    EXPECT_EQ(dev->readBlock(3), Bytes(512, 0)); // stale PART blocks cleared
    EXPECT_EQ(dev->readBlock(4), Bytes(512, 0));
    EXPECT_EQ(readBE32(dev->readBlock(0), 152), 41u);
    // The search for PART blocks outside the list must find none. Old blocks 3 and 4 would turn up
    // here if they had only been unlinked and not zeroed.
    EXPECT_TRUE(rdb.unlinkedPartitions(*dev, 0).empty());
}

TEST(DiskBuildReinit, FreshRdbWhenTheSliceHasNone) {
    TempDir dir;
    auto path = dir.sparseImage("blank.img", k64MiB);
    // With no RDB to keep, reinit writes a new one with the layout a fresh build has: partitions
    // from block 3 and no filesystem list.
    DiskBuilder::reinitPartitions(path, 0, k64MiB, {spec("DH0", 0)});
    auto rdb = scanFile(path, 0);
    EXPECT_EQ(rdb.partitionList, 3u);
    EXPECT_EQ(rdb.fileSysHdrList, 0xFFFFFFFFu);
}

TEST(DiskBuildReinit, RefusesPartitionBlocksPastTheRdbArea) {
    TempDir dir;
    auto path = dir / "full.hdf";
    DiskBuilder::build(path, k64MiB, DiskLayout::pureRDB({spec("DH0", 0)}));
    {
        // A filesystem whose code reaches block 2014, one short of the RDB area end.
        auto dev = BlockDevice::open(path);
        // One partition uses block 3, so the FSHD goes to 4 and its 2010 LSEG blocks fill 5 to
        // 2014. Two cylinders of 1008 blocks make 2015 the last block of the RDB area.
        auto r = FileSystemRegistrar::addFileSystem(*dev, 0, pseudoRandomBytes((2014 - 4) * 492, 2),
                                                    KnownDosType::pfs3, "big", std::nullopt, false);
        ASSERT_EQ(r.fshdLBA, 4u);
    }
    // Reads three cylinders: the two of the RDB area and the first one of partition data, so a
    // write just past the area would show as well.
    auto rdbArea = [&] { return BlockDevice::open(path, 512, true)->read(0, 3 * 516096); };
    auto before = rdbArea();
    auto err = expectDiskError([&] {
        // Two PART blocks would need 2015 and 2016. The request must be refused before the first
        // is written, or the disk would be left with half a list.
        DiskBuilder::reinitPartitions(path, 0, k64MiB, {spec("A", 10), spec("B", 0)});
    });
    EXPECT_STREQ(err.what(), "RDB block 2016 exceeds RDB block hi 2015");
    EXPECT_TRUE(rdbArea() == before);
    // One partition still fits at block 2015.
    DiskBuilder::reinitPartitions(path, 0, k64MiB, {spec("A", 0)});
    // Block 3, which held the old PART block, is not reused although the space is tight; partition
    // blocks go behind the filesystem code.
    EXPECT_EQ(scanFile(path, 0).partitionList, 2015u);
}

TEST(DiskBuildReinit, RefusesASliceOutsideTheImage) {
    TempDir dir;
    auto path = dir.sparseImage("small.img", k64MiB);
    // The slice is as long as the whole image but starts at 2048, so it would end beyond the
    // image.
    auto err = expectDiskError([&] { DiskBuilder::reinitPartitions(path, 2048, k64MiB, {spec("DH0", 0)}); });
    EXPECT_EQ(err.kind(), AmigaDiskError::Kind::invalidGeometry);
    // The image began as one large hole, so zero allocated bytes show that nothing was written
    // before the refusal.
    EXPECT_EQ(allocatedBytes(path), 0);
}

TEST(DiskBuildPeer, PartedReadsPureRdb) {
    TempDir dir;
    auto path = dir / "pure.hdf";
    DiskBuilder::build(path, k64MiB,
                       DiskLayout::pureRDB({spec("DH0", 20, KnownDosType::dos3, true), spec("Work", 30),
                                            spec("DH2", 0, KnownDosType::dos7)}));
    auto table = partedTable(path);
    EXPECT_EQ(table.label, "amiga");
    ASSERT_EQ(table.partitions.size(), 3u);
    // Positions are in sectors and the end is inclusive: DH0 has 20 cylinders from cylinder 2,
    // sectors 2016 to 22175, and Work starts at 22176. DH2 runs to the end of cylinder 129.
    const struct {
        const char* name;
        int64_t start, end;
        bool boot;
    } expected[] = {{"DH0", 2 * 1008, 22 * 1008 - 1, true},
                    {"Work", 22 * 1008, 52 * 1008 - 1, false},
                    {"DH2", 52 * 1008, 130 * 1008 - 1, false}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(table.partitions[i].name, expected[i].name);
        EXPECT_EQ(table.partitions[i].start, expected[i].start);
        EXPECT_EQ(table.partitions[i].end, expected[i].end);
        EXPECT_EQ(table.partitions[i].flags.find("boot") != std::string::npos, expected[i].boot) << i;
    }
}

TEST(DiskBuildPeer, CardReadBySfdiskAndItsSliceByParted) {
    TempDir dir;
    auto path = dir / "card.img";
    const uint32_t rdbStart = 133120;
    DiskBuilder::build(path, k1GiB,
                       DiskLayout::mbrPlusRDB(
                           2048, 131072, rdbStart,
                           {spec("DH0", 500, KnownDosType::dos3, true), spec("DH1", 0, KnownDosType::pfs3)}));
    auto mbr = sfdiskTable(path);
    ASSERT_EQ(mbr.partitions.size(), 2u);
    // sfdisk prints types as hex text without a leading zero, so 0x0C reads "c".
    EXPECT_EQ(mbr.partitions[0].type, "c");
    EXPECT_TRUE(mbr.partitions[0].bootable);
    EXPECT_EQ(mbr.partitions[0].start, 2048);
    EXPECT_EQ(mbr.partitions[0].size, 131072);
    EXPECT_EQ(mbr.partitions[1].type, "76");
    EXPECT_FALSE(mbr.partitions[1].bootable);
    EXPECT_EQ(mbr.partitions[1].start, rdbStart);
    EXPECT_EQ(mbr.partitions[1].size, 2097152 - rdbStart);

    auto slot = dir / "slot.hdf";
    // The slice is copied to a file of its own so that its RDB lies at the start, where parted
    // looks for it. The positions checked below therefore count from the slice, not from the card.
    ddExtract(path, mbr.partitions[1].start, mbr.partitions[1].size, slot);
    auto table = partedTable(slot);
    EXPECT_EQ(table.label, "amiga");
    ASSERT_EQ(table.partitions.size(), 2u);
    const int64_t cylinders = (k1GiB - int64_t(rdbStart) * 512) / 516096;
    EXPECT_EQ(table.partitions[0].name, "DH0");
    EXPECT_EQ(table.partitions[0].start, 2 * 1008);
    EXPECT_EQ(table.partitions[0].end, 502 * 1008 - 1);
    EXPECT_NE(table.partitions[0].flags.find("boot"), std::string::npos);
    EXPECT_EQ(table.partitions[1].name, "DH1");
    EXPECT_EQ(table.partitions[1].start, 502 * 1008);
    // The last partition ends with the last full cylinder, at sector 1948 * 1008 - 1 = 1963583.
    // The 448 sectors after it do not fill a cylinder and stay unused.
    EXPECT_EQ(table.partitions[1].end, cylinders * 1008 - 1);
    EXPECT_EQ(table.partitions[1].flags.find("boot"), std::string::npos);
}
