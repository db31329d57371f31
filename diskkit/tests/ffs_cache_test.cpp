// The FFS volume keeps header, directory and small data blocks in memory during a change and
// writes them back before the change returns. What that must not cost: a power cut in the
// middle of a write-back leaves whole files only and a bitmap flag that tells the truth (for
// our reader and for unadf), a reader beside the writer sees every change once it returns, and
// a write-back that fails is reported by the change that made it.

#include <gtest/gtest.h>

#include <sstream>

#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/ffs/FFSFileSystem.hpp"
#include "diskkit/ffs/FFSFormatter.hpp"
#include "diskkit/tests/FfsTestSupport.hpp"
#include "testing/PeerTool.hpp"
#include "testing/PowerCut.hpp"
#include "testing/TempFiles.hpp"
#include "testing/VolumeTree.hpp"

using namespace DiskKit;
using namespace OrvaneTesting;
namespace fs = std::filesystem;

namespace {

constexpr int64_t adfBlocks = 1760;
constexpr int64_t adfRoot = 880;

FFSPartition adfPartition() {
    FFSPartition partition;
    partition.driveName = "DF0";
    partition.dosType = 0x444F5301u;
    partition.highCyl = static_cast<uint32_t>(adfBlocks - 1);
    return partition;
}

bool bitmapMarkedValid(const fs::path& image) {
    auto device = BlockDevice::open(image, 512, true);
    return readBE32(device->read(adfRoot * 512, 512), 512 - 200) == 0xFFFFFFFFu;
}

VolumeTree hostTree(const fs::path& root) {
    VolumeTree tree;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string path = fs::relative(it->path(), root).generic_string();
        if (it->is_directory()) {
            tree[path] = "<dir>";
        } else {
            const Bytes data = readFile(it->path());
            tree[path] = std::string(data.begin(), data.end());
        }
    }
    return tree;
}

VolumeTree unadfTree(const fs::path& image, const TempDir& dir) {
    const fs::path out = dir / "unadf";
    fs::remove_all(out);
    fs::create_directories(out);
    const auto result = runTool({"unadf", image.string(), "-d", out.string()}, "unadf", 60);
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    std::istringstream err(result.err);
    for (std::string line; std::getline(err, line);) {
        if (!line.empty() && line.rfind("unADF v", 0) != 0) {
            ADD_FAILURE() << "unadf complained: " << line;
        }
    }
    return hostTree(out);
}

// Copies `source` into a fresh copy of `base` at `image`, with the power cut after `allowed`
// writes: what a sweep does at each of its steps.
void copyWithPowerCut(const fs::path& base, const fs::path& image, const FFSPartition& partition,
                      const fs::path& source, int64_t allowed) {
    copySparseImage(base, image);
    auto device = BlockDevice::open(image);
    cutPowerAfter(*device, allowed);
    FFSFileSystem volume(device, 0, partition);
    volume.copyFromHost(source, "", false);
    volume.flush();
}

// Copies `source` into a copy of `base` with no cut, checks that it arrived whole and returns
// how many writes it took: the power-cut sweeps cut after each of them.
int64_t writesOfAnUncutCopy(const fs::path& base, const fs::path& image, const FFSPartition& partition,
                            const fs::path& source, const VolumeTree& complete) {
    copySparseImage(base, image);
    auto device = BlockDevice::open(image);
    auto counter = cutPowerAfter(*device, INT64_MAX);
    FFSFileSystem volume(device, 0, partition);
    volume.copyFromHost(source, "", false);
    volume.flush();
    EXPECT_EQ(volumeTree(volume), complete);
    return *counter;
}

} // namespace

// A tree copy into a volume that already holds a folder and a file: new files go into the
// existing folder (its hash table links them), a new folder gets small files (their data waits
// in the cache) and one long file (written around the cache, with an extension block), and the
// existing file is replaced (its unlink is written back before its blocks are reused).
TEST(FfsCachePeer, PowerCutDuringATreeCopyLeavesWholeFilesAndATruthfulBitmap) {
    TempDir dir;
    const FFSPartition partition = adfPartition();
    const fs::path base = dir.sparseImage("base.adf", adfBlocks * 512);
    const Bytes oldKeep = pseudoRandomBytes(1500, 1);
    {
        auto device = BlockDevice::open(base);
        // clock-ok: a timestamp written into the new volume
        FFSFormatter::format(*device, 0, partition, {"Cache", std::chrono::system_clock::now()});
        FFSFileSystem volume(device, 0, partition);
        volume.makeDirectory("Old");
        volume.writeFile("Old/keep", oldKeep, true, 0);
        volume.flush();
    }
    const fs::path source = dir / "source";
    fs::create_directories(source / "Old");
    fs::create_directories(source / "New" / "Inner");
    writeFile(source / "Old" / "keep", pseudoRandomBytes(2500, 2));
    for (int i = 0; i < 12; ++i) {
        writeFile(source / "Old" / ("added" + std::to_string(i)), pseudoRandomBytes(100 + 300 * i, 10 + i));
        writeFile(source / "New" / ("small" + std::to_string(i)), pseudoRandomBytes(700 + 90 * i, 30 + i));
    }
    writeFile(source / "New" / "Inner" / "long", pseudoRandomBytes(90 * 512, 50));
    VolumeTree complete = hostTree(source);

    const int64_t writes = writesOfAnUncutCopy(base, dir / "full.adf", partition, source, complete);
    ASSERT_GT(writes, 4);

    const Bytes later = pseudoRandomBytes(3000, 99);
    for (int64_t k = 0; k < writes; ++k) {
        SCOPED_TRACE("power cut after write " + std::to_string(k) + " of " + std::to_string(writes));
        const fs::path image = dir / "cut.adf";
        copyWithPowerCut(base, image, partition, source, k);
        const bool valid = bitmapMarkedValid(image);
        if (valid) {
            auto device = BlockDevice::open(image, 512, true);
            OrvaneTesting::expectBitmapConsistent(*device, 0, 512, adfBlocks, 2, adfRoot, false);
        }
        VolumeTree found;
        {
            FFSFileSystem volume(BlockDevice::open(image), 0, partition);
            EXPECT_EQ(volume.bitmapWasRebuilt(), !valid);
            found = volumeTree(volume);
            // Every entry is whole: the old or the new bytes of the replaced file, the copied
            // bytes of any other file, and a folder only where the source has one.
            ASSERT_TRUE(found.count("Old/keep"));
            for (const auto& [path, content] : found) {
                if (path == "Old/keep" && content == std::string(oldKeep.begin(), oldKeep.end())) {
                    continue;
                }
                ASSERT_TRUE(complete.count(path)) << path;
                EXPECT_EQ(content, complete.at(path)) << path;
            }
            volume.writeFile("after the cut", later, false, 0);
            volume.flush();
        }
        auto device = BlockDevice::open(image, 512, true);
        OrvaneTesting::expectBitmapConsistent(*device, 0, 512, adfBlocks, 2, adfRoot, false);
        found["after the cut"] = std::string(later.begin(), later.end());
        EXPECT_EQ(unadfTree(image, dir), found);
    }
}

TEST(FfsCache, AReaderBesideTheWriterSeesEachChangeOnceItReturns) {
    TempDir dir;
    const FFSPartition partition = adfPartition();
    const fs::path image = dir.sparseImage("volume.adf", adfBlocks * 512);
    auto writerDevice = BlockDevice::open(image);
    // clock-ok: a timestamp written into the new volume
    FFSFormatter::format(*writerDevice, 0, partition, {"Shared", std::chrono::system_clock::now()});
    FFSFileSystem writer(writerDevice, 0, partition);
    FFSFileSystem reader(BlockDevice::open(image, 512, true), 0, partition);
    EXPECT_TRUE(reader.listEntries("").empty());

    const Bytes small = pseudoRandomBytes(900, 1);
    writer.writeFile("small", small, true, 0);
    EXPECT_EQ(writer.readFile("small"), small);
    EXPECT_EQ(reader.readFile("small"), small);

    const fs::path source = dir / "source";
    fs::create_directories(source / "Sub");
    writeFile(source / "one", pseudoRandomBytes(300, 2));
    writeFile(source / "Sub" / "two", pseudoRandomBytes(5000, 3));
    writer.copyFromHost(source, "Tree", false);
    VolumeTree expected = hostTree(source);
    VolumeTree seen;
    for (const auto& [path, content] : volumeTree(reader)) {
        if (path.rfind("Tree/", 0) == 0) {
            seen[path.substr(5)] = content;
        }
    }
    EXPECT_EQ(seen, expected);

    writer.rename("small", "renamed");
    writer.deleteItem("Tree/one");
    writer.setProtection("Tree/Sub/two", 0x40);
    std::vector<std::string> names;
    for (const auto& entry : reader.listEntries("")) {
        names.push_back(entry.name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"renamed", "Tree"}));
    EXPECT_EQ(reader.listEntries("Tree").size(), 1u);
    EXPECT_EQ(reader.listEntries("Tree/Sub").at(0).protection, 0x40u);
}

// A change larger than the cache holds has its write-backs done beside it on a thread of their
// own; the device still sees them in the same order, so a cut at any write leaves whole files,
// and a device that fails half-way stops the copy and keeps what was not written for later.
TEST(FfsCache, ALargeCopyWrittenBesideTheChangeKeepsItsOrderThroughCutsAndFailures) {
    TempDir dir;
    FFSPartition partition = adfPartition();
    constexpr int64_t blocks = 16384;
    partition.highCyl = static_cast<uint32_t>(blocks - 1);
    const fs::path base = dir.sparseImage("base.hdf", blocks * 512);
    // clock-ok: a timestamp written into the new volume
    FFSFormatter::format(*BlockDevice::open(base), 0, partition, {"Large", std::chrono::system_clock::now()});
    const fs::path source = dir / "source";
    for (int folder = 0; folder < 4; ++folder) {
        const fs::path into = source / ("folder" + std::to_string(folder));
        fs::create_directories(into);
        for (int i = 0; i < 60; ++i) {
            writeFile(into / ("file" + std::to_string(i)),
                      pseudoRandomBytes(size_t(300 + (i * 7919) % 24000), uint32_t(folder * 100 + i)));
        }
    }
    // Written around the cache (a long run of data blocks).
    writeFile(source / "long", pseudoRandomBytes(200 * 512 + 17, 7));
    const VolumeTree complete = hostTree(source);

    auto expectWholeFiles = [&](const fs::path& image) {
        FFSFileSystem volume(BlockDevice::open(image), 0, partition);
        const uint32_t root = volume.rootBlock();
        for (const auto& [path, content] : volumeTree(volume)) {
            ASSERT_TRUE(complete.count(path)) << path;
            EXPECT_EQ(content, complete.at(path)) << path;
        }
        volume.writeFile("after", pseudoRandomBytes(900, 3), true, 0);
        volume.flush();
        auto device = BlockDevice::open(image, 512, true);
        OrvaneTesting::expectBitmapConsistent(*device, 0, 512, blocks, 2, root, false);
    };

    const int64_t writes = writesOfAnUncutCopy(base, dir / "full.hdf", partition, source, complete);
    for (int64_t k = 0; k < writes; ++k) {
        SCOPED_TRACE("power cut after write " + std::to_string(k) + " of " + std::to_string(writes));
        const fs::path image = dir / "cut.hdf";
        copyWithPowerCut(base, image, partition, source, k);
        expectWholeFiles(image);
    }

    const fs::path image = dir / "failing.hdf";
    copySparseImage(base, image);
    {
        auto device = BlockDevice::open(image);
        FFSFileSystem volume(device, 0, partition);
        int64_t count = 0;
        device->setWriteHook([&](int64_t offset, int64_t length) -> bool {
            if (++count >= writes / 2) {
                throw AmigaDiskError::writeFailed(offset, length, "the card was pulled");
            }
            return true;
        });
        EXPECT_THROW(volume.copyFromHost(source, "", false), AmigaDiskError);
        // Back again: what the copy left queued goes out, in order, with the flush.
        device->setWriteHook(nullptr);
        volume.flush();
    }
    expectWholeFiles(image);
}

TEST(FfsCache, AWriteBackThatFailsIsReportedByTheChange) {
    TempDir dir;
    const FFSPartition partition = adfPartition();
    const fs::path image = dir.sparseImage("volume.adf", adfBlocks * 512);
    auto device = BlockDevice::open(image);
    // clock-ok: a timestamp written into the new volume
    FFSFormatter::format(*device, 0, partition, {"Failing", std::chrono::system_clock::now()});
    FFSFileSystem volume(device, 0, partition);
    volume.writeFile("first", pseudoRandomBytes(600, 1), true, 0);

    // A small file's header, data and link all wait in the cache: the device is only reached
    // when the change writes back, and that failure must come out of writeFile itself.
    device->setWriteHook([](int64_t offset, int64_t length) -> bool {
        throw AmigaDiskError::writeFailed(offset, length, "the card was pulled");
    });
    EXPECT_THROW(volume.writeFile("second", pseudoRandomBytes(600, 2), true, 0), AmigaDiskError);
    const fs::path source = dir / "source";
    fs::create_directories(source);
    writeFile(source / "third", pseudoRandomBytes(700, 3));
    EXPECT_THROW(volume.copyFromHost(source, "", false), AmigaDiskError);
    EXPECT_THROW(volume.flush(), AmigaDiskError);
}
