// Power cuts in the middle of FFS changes. Headers and data go to the disk at once and the
// bitmap at flush(), with the root saying "bitmap not valid" in between: after every prefix
// of an operation's writes the volume must show the old or the new tree, its bitmap must be
// either marked valid and exact or marked invalid and rebuilt by the next open, and a later
// write and flush must leave an exact bitmap and every file intact.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>

#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/ffs/FFSFileSystem.hpp"
#include "diskkit/ffs/FFSFormatter.hpp"
#include "diskkit/tests/FfsTestSupport.hpp"
#include "testing/PowerCut.hpp"
#include "testing/TempFiles.hpp"
#include "testing/VolumeTree.hpp"

using namespace DiskKit;
using namespace OrvaneTesting;
namespace fs = std::filesystem;

namespace {

constexpr int64_t totalBlocks = 4096;
constexpr int64_t rootBlock = (2 + totalBlocks - 1) / 2;

FFSPartition smallPartition(uint32_t dosType) {
    FFSPartition partition;
    partition.driveName = "DH0";
    partition.dosType = dosType;
    partition.highCyl = static_cast<uint32_t>(totalBlocks - 1);
    return partition;
}

using Tree = VolumeTree;

Tree ffsTreeOf(FFSFileSystem& volume) {
    return volumeTree(volume);
}

bool ffsBitmapMarkedValid(const fs::path& image) {
    auto device = BlockDevice::open(image, 512, true);
    return readBE32(device->read(rootBlock * 512, 512), 512 - 200) == 0xFFFFFFFFu;
}

// An operation of one or more steps; a cut may leave the tree after any whole step.
// `renames` marks a rename into another hash chain: FFS (like AmigaDOS) moves the header out
// of one chain and into the other with two writes, so a cut between them loses that one entry;
// the rest of the volume must still be intact.
struct FfsOperation {
    const char* what;
    std::vector<std::function<void(FFSFileSystem&)>> steps;
    std::optional<std::string> renames = std::nullopt;
};

class FfsCrash : public ::testing::TestWithParam<uint32_t> {};

} // namespace

TEST_P(FfsCrash, PowerCutAfterAnyWriteLeavesOldOrNewTreeAndARebuildableBitmap) {
    const uint32_t dosType = GetParam();
    const bool ofs = (dosType & 1) == 0;
    const FFSPartition partition = smallPartition(dosType);
    TempDir dir;
    const fs::path base = dir.sparseImage("base.hdf", totalBlocks * 512);
    {
        auto device = BlockDevice::open(base);
        // clock-ok: a timestamp written into the new volume
        FFSFormatter::format(*device, 0, partition, {"Crash", std::chrono::system_clock::now()});
        FFSFileSystem volume(device, 0, partition);
        volume.makeDirectory("Dir");
        volume.writeFile("Dir/keep", pseudoRandomBytes(5000, 1), true, 0);
        volume.writeFile("Dir/gone", pseudoRandomBytes(700, 2), true, 0);
        volume.flush();
    }
    Tree before;
    {
        FFSFileSystem volume(BlockDevice::open(base, 512, true), 0, partition);
        before = ffsTreeOf(volume);
    }

    // 80 data blocks: the header's table plus an extension block.
    const Bytes big = pseudoRandomBytes(80 * 512, 7);
    const FfsOperation operations[] = {
        {"new file", {[&](FFSFileSystem& v) { v.writeFile("Dir/new file", big, false, 0); }}},
        {"replace file",
         {[&](FFSFileSystem& v) { v.writeFile("Dir/keep", pseudoRandomBytes(3000, 8), true, 0); }}},
        {"make folders",
         {[&](FFSFileSystem& v) { v.makeDirectory("Made"); },
          [&](FFSFileSystem& v) { v.makeDirectory("Made/Inner"); }}},
        {"delete file", {[&](FFSFileSystem& v) { v.deleteItem("Dir/gone"); }}},
        {"rename", {[&](FFSFileSystem& v) { v.rename("Dir/keep", "kept"); }}, "Dir/keep"},
    };
    const Bytes later = pseudoRandomBytes(9000, 99);
    for (const auto& op : operations) {
        SCOPED_TRACE(op.what);
        const fs::path after = dir / "after.hdf";
        copySparseImage(base, after);
        int64_t writes = 0;
        std::vector<Tree> states{before};
        {
            auto device = BlockDevice::open(after);
            auto counter = cutPowerAfter(*device, INT64_MAX);
            FFSFileSystem volume(device, 0, partition);
            for (const auto& step : op.steps) {
                step(volume);
                states.push_back(ffsTreeOf(volume));
            }
            volume.flush();
            writes = *counter;
        }
        if (op.renames) {
            Tree lost = before;
            lost.erase(*op.renames);
            states.push_back(lost);
        }
        ASSERT_NE(states[op.steps.size()], before);
        ASSERT_GT(writes, 2);
        for (int64_t k = 0; k < writes; ++k) {
            SCOPED_TRACE("power cut after write " + std::to_string(k) + " of " + std::to_string(writes));
            const fs::path image = dir / "cut.hdf";
            copySparseImage(base, image);
            {
                auto device = BlockDevice::open(image);
                cutPowerAfter(*device, k);
                FFSFileSystem volume(device, 0, partition);
                try {
                    for (const auto& step : op.steps)
                        step(volume);
                    volume.flush();
                } catch (const AmigaDiskError&) {
                    // Reading back a block whose write was lost may fail; the disk is what counts.
                }
            }
            const bool valid = ffsBitmapMarkedValid(image);
            if (valid) {
                auto device = BlockDevice::open(image, 512, true);
                OrvaneTesting::expectBitmapConsistent(*device, 0, 512, totalBlocks, 2, rootBlock, ofs);
            }
            Tree found;
            {
                auto device = BlockDevice::open(image);
                FFSFileSystem volume(device, 0, partition);
                EXPECT_EQ(volume.bitmapWasRebuilt(), !valid);
                found = ffsTreeOf(volume);
                EXPECT_TRUE(std::find(states.begin(), states.end(), found) != states.end());
                volume.writeFile("Dir/written after the cut", later, false, 0);
                volume.flush();
                Tree expected = found;
                expected["Dir/written after the cut"] = std::string(later.begin(), later.end());
                EXPECT_TRUE(ffsTreeOf(volume) == expected);
            }
            auto device = BlockDevice::open(image, 512, true);
            OrvaneTesting::expectBitmapConsistent(*device, 0, 512, totalBlocks, 2, rootBlock, ofs);
            FFSFileSystem reopened(device, 0, partition);
            EXPECT_FALSE(reopened.bitmapWasRebuilt());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(FfsAndOfs, FfsCrash, ::testing::Values(0x444F5301u, 0x444F5300u));
