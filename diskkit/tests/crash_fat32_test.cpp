// Power cuts in the middle of FAT32 changes: after every prefix of an operation's writes the
// volume must show the old or the new tree, fsck.fat may at most find clusters that were
// allocated and never linked (lost space, no damage), mtools must list the same entries, and a
// later write must not make it worse.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/fat32/FAT32Formatter.hpp"
#include "diskkit/fat32/FAT32Volume.hpp"
#include "testing/PeerTool.hpp"
#include "testing/PowerCut.hpp"
#include "testing/TempFiles.hpp"
#include "testing/VolumeTree.hpp"

using namespace DiskKit;
using namespace OrvaneTesting;
namespace fs = std::filesystem;

namespace {

constexpr int64_t volumeBytes = 40ll * 1024 * 1024; // 512-byte clusters: just above the FAT32 minimum

using Tree = VolumeTree;

Tree treeOf(const fs::path& image) {
    FAT32Volume volume(BlockDevice::open(image, 512, true), 0, volumeBytes);
    return volumeTree(volume);
}

// fsck.fat -n, with the findings that only mean lost space (clusters allocated but reachable
// from no entry, a stale free count) set apart from real damage.
struct FsckVerdict {
    bool damaged = false;
    std::string output;
};

FsckVerdict fsck(const fs::path& image) {
    const auto result = runTool({"fsck.fat", "-n", image.string()}, "dosfstools", 60);
    FsckVerdict verdict;
    verdict.output = result.out + result.err;
    if (result.exitCode == 0)
        return verdict;
    if (result.exitCode != 1) {
        verdict.damaged = true;
        return verdict;
    }
    std::istringstream lines(verdict.output);
    for (std::string line; std::getline(lines, line);) {
        static const char* const harmless[] = {"fsck.fat ",         "Checking ",
                                               "Reclaimed ",        "Free cluster summary",
                                               "  Auto-correcting", "Leaving filesystem unchanged",
                                               "Perform changes",   "FATs differ but appear to be intact",
                                               "  Using first FAT"};
        bool ok = line.empty() || line.rfind(image.string(), 0) == 0;
        for (const char* prefix : harmless)
            ok = ok || line.rfind(prefix, 0) == 0;
        if (!ok) {
            verdict.damaged = true;
            break;
        }
    }
    return verdict;
}

// Every path mtools lists, folders included: its reading of the entries must agree with ours.
std::set<std::string> mtoolsPaths(const fs::path& image) {
    const auto listing = runTool({"mdir", "-/", "-b", "-i", image.string(), "::/"}, "mtools");
    std::set<std::string> paths;
    std::istringstream lines(listing.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("::/", 0) != 0)
            continue;
        std::string path = line.substr(3);
        if (!path.empty() && path.back() == '/')
            path.pop_back();
        paths.insert(path);
    }
    return paths;
}

std::set<std::string> pathsOf(const Tree& tree) {
    std::set<std::string> paths;
    for (const auto& [path, content] : tree)
        paths.insert(path);
    return paths;
}

std::string text(const Bytes& b) {
    return std::string(b.begin(), b.end());
}

// An operation of one or more steps; a cut may leave the tree after any whole step.
struct Operation {
    const char* what;
    std::vector<std::function<void(FAT32Volume&)>> steps;
};

// Runs `change` on `image`, a fresh copy of `base` whose power is cut after `allowed` writes,
// and gives the tree left on it, which fsck must find undamaged and mtools must list alike.
Tree treeAfterCut(const fs::path& base, const fs::path& image, int64_t allowed,
                  const std::function<void(FAT32Volume&)>& change) {
    copySparseImage(base, image);
    {
        auto device = BlockDevice::open(image);
        cutPowerAfter(*device, allowed);
        FAT32Volume volume(device, 0, volumeBytes);
        try {
            change(volume);
        } catch (const AmigaDiskError&) {
            // Reading back a block whose write was lost may fail; the disk is what counts.
        }
    }
    const auto verdict = fsck(image);
    EXPECT_FALSE(verdict.damaged) << verdict.output;
    Tree found = treeOf(image);
    EXPECT_EQ(mtoolsPaths(image), pathsOf(found));
    return found;
}

// A file written after the cut leaves the volume as clean as it was, with just that file added.
void expectCleanWriteAfterCut(const fs::path& image, Tree found, const Bytes& later) {
    {
        FAT32Volume volume(BlockDevice::open(image), 0, volumeBytes);
        volume.writeFile(later, {"Dir", "written after the cut.bin"});
    }
    const auto verdict = fsck(image);
    EXPECT_FALSE(verdict.damaged) << verdict.output;
    found["Dir/written after the cut.bin"] = text(later);
    EXPECT_TRUE(treeOf(image) == found);
}

} // namespace

TEST(Fat32CrashPeer, PowerCutAfterAnyWriteLeavesOldOrNewTreeAndLaterWritesStayClean) {
    TempDir dir;
    const fs::path base = dir.sparseImage("base.img", volumeBytes);
    {
        auto device = BlockDevice::open(base);
        // clock-ok: a timestamp written into the new volume
        FAT32Formatter::format(device, 0, volumeBytes, "CRASH", std::chrono::system_clock::now(), 0x1234, 63,
                               255, 512);
        FAT32Volume volume(device, 0, volumeBytes);
        volume.makeDirectory("Dir");
        volume.writeFile(pseudoRandomBytes(5000, 1), {"Dir", "keep.bin"});
        volume.writeFile(pseudoRandomBytes(700, 2), {"Dir", "gone.txt"});
        volume.makeDirectory("Full");
        // "." and ".." plus 14 short entries fill the folder's only cluster.
        for (int i = 0; i < 14; ++i)
            volume.writeFile(pseudoRandomBytes(10, uint32_t(i)), {"Full", "F" + std::to_string(i) + ".TXT"});
        // A folder whose second cluster holds a file with a long name, while removed entries
        // leave room for it in the first: a replace must not move the entry there.
        volume.makeDirectory("Two");
        for (int i = 0; i < 13; ++i)
            volume.writeFile(pseudoRandomBytes(10, uint32_t(i)), {"Two", "T" + std::to_string(i) + ".TXT"});
        volume.writeFile(pseudoRandomBytes(900, 3), {"Two", "Fourteenth file.bin"});
        volume.writeFile(pseudoRandomBytes(10, 4), {"Two", "LAST.TXT"});
        for (int i = 0; i < 3; ++i)
            volume.deleteEntry("Two/T" + std::to_string(i) + ".TXT");
        // A tree to delete whole: nested folders, one of them spanning several clusters.
        volume.makeDirectory("Tree/Sub/Deeper");
        for (int i = 0; i < 12; ++i)
            volume.writeFile(pseudoRandomBytes(600 + size_t(i), uint32_t(20 + i)),
                             {"Tree", "tree file number " + std::to_string(i) + ".bin"});
        volume.writeFile(pseudoRandomBytes(1300, 40), {"Tree", "Sub", "inner.txt"});
        volume.writeFile(pseudoRandomBytes(10, 41), {"Tree", "Sub", "Deeper", "DEEP.TXT"});
    }
    ASSERT_FALSE(fsck(base).damaged) << fsck(base).output;
    const Tree before = treeOf(base);

    const Bytes fresh = pseudoRandomBytes(12000, 7);
    const Operation operations[] = {
        {"new file", {[&](FAT32Volume& v) {
             v.writeFile(fresh, {"Dir", "a new file with a long name.bin"});
         }}},
        {"replace file", {[&](FAT32Volume& v) {
             v.writeFile(pseudoRandomBytes(3000, 8), {"Dir", "keep.bin"});
         }}},
        {"replace files in the second cluster of a folder with room in the first",
         {[&](FAT32Volume& v) {
              v.writeFile(pseudoRandomBytes(1500, 9), {"Two", "Fourteenth file.bin"});
          },
          [&](FAT32Volume& v) {
              v.writeFile(pseudoRandomBytes(30, 10), {"Two", "LAST.TXT"});
          }}},
        {"make folders",
         {[&](FAT32Volume& v) { v.makeDirectory("Made"); },
          [&](FAT32Volume& v) { v.makeDirectory("Made/Inner"); }}},
        {"delete file", {[&](FAT32Volume& v) { v.deleteEntry("Dir/gone.txt"); }}},
        {"delete folder tree", {[&](FAT32Volume& v) { v.deleteTree("Tree", 4); }}},
        {"rename", {[&](FAT32Volume& v) { v.rename("Dir/keep.bin", "kept under a longer name.bin"); }}},
        {"grow folder", {[&](FAT32Volume& v) {
             v.writeFile(fresh, {"Full", "needs another cluster.dat"});
         }}},
    };
    const Bytes later = pseudoRandomBytes(20000, 99);
    for (const auto& op : operations) {
        SCOPED_TRACE(op.what);
        const fs::path after = dir / "after.img";
        copySparseImage(base, after);
        int64_t writes = 0;
        std::vector<Tree> states{before};
        for (const auto& step : op.steps) {
            auto device = BlockDevice::open(after);
            auto counter = cutPowerAfter(*device, INT64_MAX);
            FAT32Volume volume(device, 0, volumeBytes);
            step(volume);
            writes += *counter;
            states.push_back(treeOf(after));
        }
        ASSERT_NE(states.back(), before);
        ASSERT_GE(writes, 1);
        for (int64_t k = 0; k < writes; ++k) {
            SCOPED_TRACE("power cut after write " + std::to_string(k) + " of " + std::to_string(writes));
            const fs::path image = dir / "cut.img";
            const Tree found = treeAfterCut(base, image, k, [&](FAT32Volume& volume) {
                for (const auto& step : op.steps)
                    step(volume);
            });
            EXPECT_TRUE(std::find(states.begin(), states.end(), found) != states.end());
            expectCleanWriteAfterCut(image, found, later);
        }
    }
}

// A tree copy into a folder that already holds a file: small files (their data gathered into
// one write), a file longer than a gathered write, a subfolder, and the existing file replaced.
// After a cut anywhere, every file is whole (the replaced one old or new), fsck finds no damage,
// and later writes stay clean.
TEST(Fat32CrashPeer, PowerCutDuringATreeCopyLeavesEveryFileWhole) {
    TempDir dir;
    const fs::path base = dir.sparseImage("base.img", volumeBytes);
    const Bytes oldKeep = pseudoRandomBytes(5000, 1);
    {
        auto device = BlockDevice::open(base);
        // clock-ok: a timestamp written into the new volume
        FAT32Formatter::format(device, 0, volumeBytes, "CRASH", std::chrono::system_clock::now(), 0x1234, 63,
                               255, 512);
        FAT32Volume volume(device, 0, volumeBytes);
        volume.makeDirectory("Dir");
        volume.writeFile(oldKeep, {"Dir", "keep.bin"});
    }
    const fs::path source = dir / "source";
    fs::create_directories(source / "Sub");
    writeFile(source / "keep.bin", pseudoRandomBytes(3000, 2));
    writeFile(source / "long.bin", pseudoRandomBytes((1 << 20) + 700, 3));
    for (int i = 0; i < 12; ++i)
        writeFile(source / ("small file " + std::to_string(i) + ".txt"),
                  pseudoRandomBytes(90 + 130 * i, 10 + i));
    writeFile(source / "Sub" / "inner.txt", pseudoRandomBytes(600, 4));

    Tree complete;
    int64_t writes = 0;
    {
        const fs::path image = dir / "full.img";
        copySparseImage(base, image);
        auto device = BlockDevice::open(image);
        auto counter = cutPowerAfter(*device, INT64_MAX);
        FAT32Volume volume(device, 0, volumeBytes);
        volume.copyDirectoryFromHost(source, "Dir");
        writes = *counter;
        complete = volumeTree(volume);
    }
    ASSERT_EQ(complete.at("Dir/long.bin"), text(pseudoRandomBytes((1 << 20) + 700, 3)));
    ASSERT_GT(writes, 4);

    const Bytes later = pseudoRandomBytes(20000, 99);
    for (int64_t k = 0; k < writes; ++k) {
        SCOPED_TRACE("power cut after write " + std::to_string(k) + " of " + std::to_string(writes));
        const fs::path image = dir / "cut.img";
        const Tree found = treeAfterCut(
            base, image, k, [&](FAT32Volume& volume) { volume.copyDirectoryFromHost(source, "Dir"); });
        ASSERT_TRUE(found.count("Dir/keep.bin"));
        for (const auto& [path, content] : found) {
            if (path == "Dir/keep.bin" && content == text(oldKeep))
                continue;
            ASSERT_TRUE(complete.count(path)) << path;
            EXPECT_EQ(content, complete.at(path)) << path;
        }
        expectCleanWriteAfterCut(image, found, later);
    }
}
