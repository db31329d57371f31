// Power cuts while the Rigid Disk Block changes: registering a filesystem and laying out new
// partitions. After every prefix of the writes the RDB must describe the old or the new disk
// (a partition list never mixes the two), and running the change again must finish it cleanly.

#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/partitions/DiskBuilder.hpp"
#include "diskkit/partitions/FileSystemRegistrar.hpp"
#include "diskkit/partitions/KnownDosType.hpp"
#include "diskkit/partitions/LoadSegBlock.hpp"
#include "diskkit/partitions/RigidDiskBlock.hpp"
#include "testing/PartitionPeers.hpp"
#include "testing/PowerCut.hpp"
#include "testing/TempFiles.hpp"

using namespace DiskKit;
using namespace OrvaneTesting;
namespace fs = std::filesystem;

namespace {

constexpr int64_t diskBytes = 64ll * 1024 * 1024;

// What an Amiga takes from the RDB: the partitions and the filesystem code per DOS type.
std::string describe(const fs::path& image) {
    auto device = BlockDevice::open(image, 512, true);
    const auto rdb = RigidDiskBlock::scan(*device, 0);
    std::ostringstream out;
    // Partitions are printed in the order of the scan, so a changed order counts as a different
    // state, just as a changed name, type or cylinder range does.
    for (const auto& p : rdb.partitionBlocks)
        out << "part " << p.driveName << " " << std::hex << p.dosType << std::dec << " " << p.lowCyl << "-"
            << p.highCyl << (p.isBootable() ? " boot" : "") << "\n";
    for (const auto& h : rdb.fileSystemHeaders) {
        Bytes code;
        std::set<uint32_t> seen;
        // A chain ends at noBlock or at a block met before, so a loop cannot hang the test: for
        // 10, 11, 10 the blocks 10 and 11 are read once and the walk stops.
        for (uint32_t b = h.segListBlock; b != RigidDiskBlock::noBlock && seen.insert(b).second;) {
            const auto seg = LoadSegBlock::parse(device->readBlock(b), b);
            // Hashing the joined data leaves block numbers out of the text. The same code stored
            // in other blocks gives the same line, which matters because a repeated change may put
            // it elsewhere.
            code.insert(code.end(), seg.data.begin(), seg.data.end());
            b = seg.nextLoadSegBlock;
        }
        out << "fs " << std::hex << h.dosType << std::dec << " " << h.name << " v" << h.version << " "
            << sha256Hex(code) << "\n";
    }
    return out.str();
}

PartitionSpec rdbSpec(const std::string& name, uint32_t cylinders, uint32_t dosType = KnownDosType::dos3) {
    PartitionSpec s;
    s.name = name;
    s.dosType = dosType;
    s.sizeCylinders = cylinders;
    return s;
}

// Runs `change` on a copy of `base` once to count its writes, then once per cut point.
template <typename Change, typename Check>
void sweep(const fs::path& base, const TempDir& dir, Change change, Check check) {
    // The change works on copies, so base stays as it was for each cut and for the next sweep. A
    // failed ASSERT in here leaves just this function, and the caller carries on.
    const fs::path after = dir / "after.hdf";
    copySparseImage(base, after);
    int64_t writes = 0;
    {
        auto device = BlockDevice::open(after);
        auto counter = cutPowerAfter(*device, INT64_MAX);
        change(*device);
        writes = *counter;
    }
    ASSERT_GT(writes, 1);
    const std::string oldState = describe(base);
    const std::string newState = describe(after);
    ASSERT_NE(oldState, newState);
    for (int64_t k = 0; k < writes; ++k) {
        SCOPED_TRACE("power cut after write " + std::to_string(k) + " of " + std::to_string(writes));
        const fs::path image = dir / "cut.hdf";
        copySparseImage(base, image);
        {
            auto device = BlockDevice::open(image);
            cutPowerAfter(*device, k);
            // There is no catch here: an exception from the change would end the test as a
            // failure, so the change has to get through lost writes without throwing.
            change(*device);
        }
        const std::string found = describe(image);
        EXPECT_TRUE(found == oldState || found == newState) << found;
        {
            auto device = BlockDevice::open(image);
            // The second run has no cut and starts from whichever state the first one left. It has
            // to end in the new state from both, so where the new RDB was already in place,
            // running the change again must not add a second entry.
            change(*device);
        }
        EXPECT_EQ(describe(image), newState);
        // The check sees the image after the completed second run, not the one straight after the
        // cut.
        check(image);
    }
}

} // namespace

TEST(RdbCrashPeer, InterruptedFileSystemRegistrationLeavesTheOldOrTheNewRdb) {
    TempDir dir;
    const fs::path base = dir / "base.hdf";
    DiskBuilder::build(base, diskBytes, DiskLayout::pureRDB({rdbSpec("DH0", 10), rdbSpec("DH1", 0)}));
    {
        auto device = BlockDevice::open(base);
        // One filesystem is registered up front, so the first sweep adds to a list that already
        // has an entry and the second replaces the code of that entry.
        FileSystemRegistrar::addFileSystem(*device, 0, pseudoRandomBytes(3000, 1), KnownDosType::pfs3,
                                           "pfs3aio", 0x00130002, false);
    }
    auto partedSeesBoth = [](const fs::path& image) {
        const auto table = partedTable(image);
        ASSERT_EQ(table.partitions.size(), 2u);
        EXPECT_EQ(table.partitions[0].name, "DH0");
        EXPECT_EQ(table.partitions[1].name, "DH1");
    };
    {
        SCOPED_TRACE("second filesystem");
        sweep(
            base, dir,
            [](BlockDevice& d) {
                FileSystemRegistrar::addFileSystem(d, 0, pseudoRandomBytes(2500, 2), KnownDosType::dos7,
                                                   "FastFileSystem", 0x002D0001, false);
            },
            partedSeesBoth);
    }
    {
        SCOPED_TRACE("replacing the code of a registered filesystem");
        sweep(
            base, dir,
            [](BlockDevice& d) {
                // Type and name stay the same while version and code change. The new version
                // printed with the old code's hash would match neither state, so a half-done
                // replacement is caught.
                FileSystemRegistrar::addFileSystem(d, 0, pseudoRandomBytes(5000, 3), KnownDosType::pfs3,
                                                   "pfs3aio", 0x00130003, true);
            },
            partedSeesBoth);
    }
}

TEST(RdbCrashPeer, InterruptedPartitionRelayoutNeverMixesOldAndNewPartitions) {
    for (bool withFileSystem : {false, true}) {
        SCOPED_TRACE(withFileSystem ? "with a registered filesystem" : "without filesystems");
        TempDir dir;
        const fs::path base = dir / "base.hdf";
        // Three partitions become two with other names, so a mixed list such as Work, DH1, DH2
        // equals neither description.
        DiskBuilder::build(base, diskBytes,
                           DiskLayout::pureRDB({rdbSpec("DH0", 10), rdbSpec("DH1", 20), rdbSpec("DH2", 0)}));
        if (withFileSystem) {
            auto device = BlockDevice::open(base);
            FileSystemRegistrar::addFileSystem(*device, 0, pseudoRandomBytes(3000, 1), KnownDosType::pfs3,
                                               "pfs3aio", 0x00130002, false);
        }
        sweep(
            base, dir,
            [](BlockDevice& d) {
                DiskBuilder::reinitPartitions(d, 0, diskBytes,
                                              {rdbSpec("Work", 40, KnownDosType::pfs3), rdbSpec("Games", 0)});
            },
            [](const fs::path& image) {
                auto device = BlockDevice::open(image, 512, true);
                const auto rdb = RigidDiskBlock::scan(*device, 0);
                // The description prints just what the scan lists, so partition blocks outside
                // that list would go unnoticed there and are looked for here.
                EXPECT_TRUE(rdb.unlinkedPartitions(*device, 0).empty());
                const auto table = partedTable(image);
                ASSERT_EQ(table.partitions.size(), 2u);
                EXPECT_EQ(table.partitions[0].name, "Work");
                EXPECT_EQ(table.partitions[1].name, "Games");
            });
    }
}
