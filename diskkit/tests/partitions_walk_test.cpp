#include <gtest/gtest.h>

#include <functional>

#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/device/ByteFields.hpp"
#include "diskkit/device/HostIO.hpp"
#include "diskkit/partitions/DiskImage.hpp"
#include "diskkit/partitions/KnownDosType.hpp"
#include "testing/ExpectDiskError.hpp"
#include "testing/Fixtures.hpp"
#include "testing/PartitionPeers.hpp"
#include "testing/TempFiles.hpp"

using namespace DiskKit;
using namespace OrvaneTesting;
namespace fs = std::filesystem;

namespace {

// Small cylinders (2 heads x 32 sectors: 64 blocks) keep the crafted images small.
const DiskGeometry kWalkGeometry{400, 2, 32, 512};
constexpr int64_t kWalkImageBytes = 16 << 20; // 32768 sectors

PartitionBlock walkPart(const std::string& name, uint32_t low, uint32_t high) {
    return PartitionBlock::make(name, KnownDosType::dos3, low, high, kWalkGeometry, false, 0, 1, 0xFE0000,
                                0x7FFFFFFE, false);
}

// A crafted disk: an MBR of the given entries (or none), and Rigid Disk Blocks written by hand.
struct WalkDisk {
    TempDir dir;
    fs::path path = dir.sparseImage("disk.img", kWalkImageBytes);
    BlockDevicePtr dev = BlockDevice::open(path);

    void mbr(const std::vector<MBREntrySpec>& entries) {
        dev->write(MBRPartitionTable::serialize(entries), 0);
    }
    // The RDSK block at block 0 of the slice listing block 1; partition k at block k + 1, linked to
    // `next[k]` when given, else to the following one (the last to none).
    void rdb(int64_t slice, const std::vector<PartitionBlock>& parts, const std::vector<uint32_t>& next = {},
             uint32_t listHead = 1) {
        const auto rdsk = RigidDiskBlock::make(kWalkGeometry, "VadozIrezEve", "Walk", "1.0");
        dev->writeBlock(rdsk.serialize(parts.empty() ? RigidDiskBlock::noBlock : listHead,
                                       RigidDiskBlock::noBlock, uint32_t(parts.size())),
                        slice);
        for (size_t k = 0; k < parts.size(); ++k) {
            const uint32_t link = k < next.size()
                                      ? next[k]
                                      : (k + 1 < parts.size() ? uint32_t(k + 2) : RigidDiskBlock::noBlock);
            dev->writeBlock(parts[k].serialize(link), slice + int64_t(k) + 1);
        }
    }
    // Changes one byte the checksum of a block covers (its first 64 longs).
    void damage(int64_t block) {
        Bytes bytes = dev->readBlock(block);
        bytes[240] ^= 0x5A;
        dev->writeBlock(bytes, block);
    }
};

std::string errorName(const AmigaDiskError& e) {
    switch (e.kind()) {
    case AmigaDiskError::Kind::readFailed:
        return "readFailed";
    case AmigaDiskError::Kind::rdskNotFound:
        return "rdskNotFound";
    case AmigaDiskError::Kind::partitionBlockChecksumMismatch:
        return "partitionChecksum@" + std::to_string(e.payload().block);
    case AmigaDiskError::Kind::partitionOffsetOverflow:
        return "offsetOverflow";
    case AmigaDiskError::Kind::invalidGeometry:
        return "invalidGeometry";
    default:
        return e.what();
    }
}

// One line for what the walk found: "gpt" when it saw a protective entry, "mbr" with the FAT32
// slots or "no-mbr", then each slice as start@entry and its partitions in sectors, "~" marking an
// unlinked one, "?" one without a place and "!" a slice whose scan failed.
std::string summary(const DiskTables& t) {
    std::string out = t.hasGPT() ? "gpt " : "";
    if (t.mbr) {
        out += "mbr";
        const auto slots = t.fat32Slots();
        for (size_t k = 0; k < slots.size(); ++k)
            out += (k ? "," : " fat:") + std::to_string(slots[k]);
    } else {
        out += "no-mbr";
    }
    for (const auto& s : t.slices) {
        out += " | " + std::to_string(s.startLBA) + (s.mbrIndex ? "@" + std::to_string(*s.mbrIndex) : "");
        if (s.failure)
            out += " !" + errorName(*s.failure);
        for (const auto& p : s.partitions) {
            out += " " + p.block.driveName + (p.unlinked ? "~" : "");
            if (p.range)
                out += "[" + std::to_string(p.range->start / 512) + "," + std::to_string(p.range->end / 512) +
                       ")";
            else
                out += "?" + errorName(*p.unplaced);
        }
    }
    return out;
}

} // namespace

// The partition tables a hostile or odd disk may hold, and what the one walk every reader of
// tables asks makes of them.
TEST(LayoutWalkPeer, HostileAndOddTablesTable) {
    struct Case {
        const char* name;
        std::function<fs::path(WalkDisk&)> make;
        std::string expected;
        bool withUnlinked = true;
    };
    const auto dh0 = walkPart("DH0", 2, 9);
    const auto dh1 = walkPart("DH1", 10, 19);
    const std::vector<Case> cases = {
        {"a card made by another implementation",
         [](WalkDisk&) { return fixturePath("fat/card-mbr-fat32-rdb.img"); },
         "mbr fat:0 | 71680@1 DH0[72688,76720) DH1[76720,81760)"},
        {"a pure RDB image made by another implementation",
         [](WalkDisk&) { return fixturePath("amiga/hdf-rdb-2part.hdf"); },
         "no-mbr | 0 DH0[1008,5040) DH1[5040,10080)"},
        {"a card without an Amiga entry made by another implementation",
         [](WalkDisk&) { return fixturePath("fat/card-mbr-fat32-only.img"); }, "mbr fat:0 | 0 !rdskNotFound"},
        {"a card whose MBR sfdisk wrote",
         [&](WalkDisk& d) {
             sfdiskWrite(d.path, "label: dos\n64,1984,c,*\n2048,30000,76\n");
             d.rdb(2048, {dh0, dh1});
             return d.path;
         },
         "mbr fat:0 | 2048@1 DH0[2176,2688) DH1[2688,3328)"},
        {"a loop in the partition chain",
         [&](WalkDisk& d) {
             d.rdb(0, {dh0, dh1}, {2, 1});
             return d.path;
         },
         "no-mbr | 0 DH0[128,640) DH1[640,1280)"},
        {"a partition chain that links back to the RDSK block",
         [&](WalkDisk& d) {
             d.rdb(0, {dh0, dh1}, {0});
             return d.path;
         },
         "no-mbr | 0 DH0[128,640) DH1~[640,1280)"},
        {"a partition chain that links past the end of the device",
         [&](WalkDisk& d) {
             d.rdb(0, {dh0}, {0x00FFFFFF});
             return d.path;
         },
         "no-mbr | 0 DH0[128,640)"},
        {"a partition list that starts past the end of the device",
         [&](WalkDisk& d) {
             d.rdb(0, {dh0}, {}, 0xFFFFFFF0);
             return d.path;
         },
         "no-mbr | 0 DH0~[128,640)"},
        {"a PART block with a bad checksum",
         [&](WalkDisk& d) {
             d.rdb(0, {dh0, dh1});
             d.damage(2);
             return d.path;
         },
         "no-mbr | 0 !partitionChecksum@2"},
        {"partition sizes that overflow, run backwards or are empty",
         [&](WalkDisk& d) {
             auto huge = walkPart("DH0", 2, 0xFFFFFFF0);
             huge.surfaces = huge.blocksPerTrack = 0xFFFFFFFF;
             auto flat = walkPart("DH3", 20, 29);
             flat.surfaces = 0;
             d.rdb(0, {huge, walkPart("DH1", 20, 10), walkPart("DH2", 20, 19), flat});
             return d.path;
         },
         "no-mbr | 0 DH0?offsetOverflow DH1?invalidGeometry DH2?invalidGeometry DH3[0,0)"},
        {"a partition whose geometry is not the RDSK block's",
         [&](WalkDisk& d) {
             auto own = walkPart("DH0", 2, 9);
             own.surfaces = 4; // 128 blocks a cylinder where the RDSK block says 64
             d.rdb(0, {own});
             return d.path;
         },
         "no-mbr | 0 DH0[256,1280)"},
        {"FAT32 entries inside, cut off by, past and beyond 32 bits of the device",
         [](WalkDisk& d) {
             d.mbr({{0, 0x0C, 64, 1000},
                    {0, 0x0B, 30000, 10000},
                    {0, 0x0C, 40000, 100},
                    {0, 0x0C, 0xFFFFFF00, 0x200}});
             return d.path;
         },
         "mbr fat:0,1 | 0 !rdskNotFound"},
        {"a FAT32 entry without sectors",
         [](WalkDisk& d) {
             d.mbr({{0, 0x0C, 64, 0}});
             return d.path;
         },
         "mbr | 0 !rdskNotFound"},
        {"an Amiga entry past the end of the device before a sound one",
         [&](WalkDisk& d) {
             d.mbr({{0, 0x76, 40000, 100}, {0, 0x76, 2048, 30000}});
             d.rdb(2048, {dh0});
             return d.path;
         },
         "mbr | 40000@0 !readFailed | 2048@1 DH0[2176,2688)"},
        {"two Amiga slices",
         [&](WalkDisk& d) {
             d.mbr({{0, 0x76, 2048, 8192}, {0, 0x0C, 64, 1984}, {0, 0x76, 10240, 8192}});
             d.rdb(2048, {dh0});
             d.rdb(10240, {walkPart("DH5", 2, 3)});
             return d.path;
         },
         "mbr fat:1 | 2048@0 DH0[2176,2688) | 10240@2 DH5[10368,10496)"},
        {"a protective MBR sfdisk wrote for a GPT",
         [](WalkDisk& d) {
             sfdiskWrite(d.path, "label: gpt\nstart=2048, size=4096\n");
             return d.path;
         },
         "gpt mbr | 0 !rdskNotFound"},
        {"a hybrid MBR: a GPT whose MBR also lists a FAT32 and an Amiga partition",
         [&](WalkDisk& d) {
             d.mbr({{0, 0xEE, 1, 63}, {0x80, 0x0C, 64, 1984}, {0, 0x76, 2048, 30000}});
             d.rdb(2048, {dh0});
             return d.path;
         },
         "gpt mbr fat:1 | 2048@2 DH0[2176,2688)"},
        {"an unlinked partition, not asked for",
         [&](WalkDisk& d) {
             d.rdb(0, {dh0, dh1}, {RigidDiskBlock::noBlock});
             return d.path;
         },
         "no-mbr | 0 DH0[128,640)", false},
    };
    for (const auto& c : cases) {
        WalkDisk disk;
        const fs::path image = c.make(disk);
        BlockDevice device(image, 512, true);
        EXPECT_EQ(summary(DiskImage::walk(device, c.withUnlinked)), c.expected) << c.name;
    }
}

// The Rigid Disk Block's area is searched for partition blocks that no chain links a run of
// blocks at a time, not a read per block (a card's reserved cylinders made thousands of waits
// from a cold cache); a run that cannot be read is searched block by block, so a bad block in it
// hides none of the partition blocks beside it.
TEST(LayoutWalk, TheRdbAreaIsSearchedInRunsAndAFailedRunBlockByBlock) {
    WalkDisk disk;
    disk.rdb(0, {walkPart("DH0", 2, 9), walkPart("DH1", 10, 19)}, {RigidDiskBlock::noBlock});
    BlockDevice device(disk.path, 512, true);
    const RigidDiskBlock rdb = RigidDiskBlock::scan(device, 0);
    struct Disarm {
        ~Disarm() { HostIO::disarmForTest(); }
    } disarm;
    HostIO::armForTest(0);
    const auto found = rdb.unlinkedPartitions(device, 0);
    const uint64_t reads = HostIO::callsSoFar();
    HostIO::disarmForTest();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].driveName, "DH1");
    const uint64_t areaBlocks = uint64_t(rdb.rdbBlockHi) - rdb.rdbBlockLo + 1;
    ASSERT_GT(areaBlocks, 64u);
    EXPECT_LE(reads, 3u) << reads << " reads for an area of " << areaBlocks << " blocks";

    HostIO::armForTest(1);
    const auto despite = rdb.unlinkedPartitions(device, 0);
    EXPECT_TRUE(HostIO::injectedKind().has_value());
    HostIO::disarmForTest();
    ASSERT_EQ(despite.size(), 1u);
    EXPECT_EQ(despite[0].driveName, "DH1");
}

TEST(LayoutWalk, ItsErrorsAreClear) {
    TempDir dir;
    // Shorter than the first sector: the read of it is thrown.
    writeFile(dir / "short.img", Bytes(100, 0));
    BlockDevice shortDevice(dir / "short.img", 512, true);
    EXPECT_EQ(expectDiskError([&] { DiskImage::walk(shortDevice); }).kind(),
              AmigaDiskError::Kind::readFailed);

    // What a slice's scan throws is kept in it, and named as it is.
    WalkDisk disk;
    disk.mbr({{0, 0x76, 40000, 100}});
    auto backwards = walkPart("DH1", 20, 10);
    disk.rdb(2048, {backwards});
    const auto past = DiskImage::walk(*disk.dev);
    EXPECT_STREQ(past.primarySlice().failure->what(),
                 "read failed at offset 20480000, length 512: the slice starts past the end of the device");
    disk.mbr({{0, 0x76, 2048, 30000}});
    const auto tables = DiskImage::walk(*disk.dev);
    EXPECT_STREQ(tables.primarySlice().partitions.at(0).unplaced->what(),
                 "invalid geometry: partition 'DH1' ends at cylinder 10, before its first cylinder 20");
    EXPECT_EQ(tables.slice(2048), &tables.slices.front());
    EXPECT_EQ(tables.slice(0), nullptr);
}
