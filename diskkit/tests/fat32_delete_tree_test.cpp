// Deleting a whole folder tree: all of its space comes back with nothing left for fsck to find,
// and a tree too deep or leading back into itself is refused before anything is written.

#include <gtest/gtest.h>

#include <optional>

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

// 40 MiB is 81920 sectors, so one-sector clusters keep the volume above the 65536 clusters the
// formatter demands while the image stays small.
constexpr int64_t kDeleteVolumeBytes = 40ll * 1024 * 1024;

FAT32Volume formatted(const fs::path& image) {
    auto device = BlockDevice::open(image);
    // clock-ok: a timestamp written into the new volume
    FAT32Formatter::format(device, 0, kDeleteVolumeBytes, "TREE", std::chrono::system_clock::now(), 0x4321,
                           63, 255, 512);
    return FAT32Volume(device, 0, kDeleteVolumeBytes);
}

// Points the short entry `shortName` in folder cluster `folder` at cluster `target`.
void pointEntry(FAT32Volume& volume, uint32_t folder, const std::string& shortName, uint32_t target) {
    // Only this one cluster is searched, so the entry must sit in the folder's first 512 bytes,
    // which is 16 slots.
    Bytes bytes = volume.fat().readCluster(folder);
    for (size_t at = 0; at + 32 <= bytes.size(); at += 32)
        if (std::equal(shortName.begin(), shortName.end(), bytes.begin() + std::ptrdiff_t(at))) {
            // The first cluster number is split into a high half at byte 20 and a low half at byte
            // 26, both little-endian. Target 0x00012345 gives 01 00 at 20 and 45 23 at 26.
            bytes[at + 20] = uint8_t(target >> 16);
            bytes[at + 21] = uint8_t(target >> 24);
            bytes[at + 26] = uint8_t(target);
            bytes[at + 27] = uint8_t(target >> 8);
            volume.fat().writeCluster(folder, bytes);
            return;
        }
    // FAIL ends only this helper; the calling test records the failure and runs on.
    FAIL() << shortName << " not found";
}

} // namespace

TEST(Fat32DeleteTreePeer, EveryClusterOfTheTreeIsFreedAndNothingElse) {
    TempDir dir;
    const fs::path image = dir.sparseImage("tree.img", kDeleteVolumeBytes);
    const Bytes kept = pseudoRandomBytes(3000, 1);
    int64_t freeBefore = 0;
    {
        FAT32Volume volume = formatted(image);
        volume.writeFile(kept, {"keep me.bin"});
        // Taken after the kept file and before the tree, so any later difference comes from the
        // tree alone.
        freeBefore = volume.freeClusterCount();
        volume.makeDirectory("Tree/A/B/C");
        // Sizes run from 100 to 3883 bytes, or one to eight clusters. Each name needs four slots,
        // so 40 files take 5120 bytes of entries and folder A itself has a chain of several
        // clusters to free.
        for (int i = 0; i < 40; ++i)
            volume.writeFile(pseudoRandomBytes(100 + size_t(i) * 97, uint32_t(i)),
                             {"Tree", "A", "file with a long name " + std::to_string(i) + ".dat"});
        volume.writeFile(pseudoRandomBytes(5000, 50), {"Tree", "A", "B", "C", "deep.bin"});
        volume.writeFile({}, {"Tree", "empty.txt"});
        // C lies three levels below Tree, so a limit of 3 is just enough.
        volume.deleteTree("Tree", 3);
    }
    // Opening the image afresh makes the count and the listing come from what reached it, not from
    // the first volume's memory.
    FAT32Volume volume(BlockDevice::open(image, 512, true), 0, kDeleteVolumeBytes);
    EXPECT_EQ(volume.freeClusterCount(), freeBefore);
    EXPECT_EQ(volumeTree(volume), (VolumeTree{{"keep me.bin", std::string(kept.begin(), kept.end())}}));
    const auto fsck = runTool({"fsck.fat", "-n", image.string()}, "dosfstools", 60);
    EXPECT_EQ(fsck.exitCode, 0) << fsck.out << fsck.err;
}

TEST(Fat32DeleteTree, ATreeTooDeepOrLeadingBackIntoItselfIsRefusedBeforeAnyWrite) {
    struct Case {
        const char* what;
        int maxDepth;
        bool loop;
    };
    // Three lies three levels below Tree, one more than the first limit. In the second case 16
    // exceeds the real nesting, so only the loop can cause the refusal.
    for (const Case& c :
         {Case{"deeper than allowed", 2, false}, Case{"a folder leading back to its parent", 16, true}}) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path image = dir.sparseImage("tree.img", kDeleteVolumeBytes);
        {
            FAT32Volume volume = formatted(image);
            volume.makeDirectory("Tree/One/Two/Three");
            volume.writeFile(pseudoRandomBytes(700, 2), {"Tree", "One", "file.bin"});
            if (c.loop)
                pointEntry(volume, volume.entry({"Tree", "One"})->firstCluster, "TWO        ",
                           volume.entry({"Tree"})->firstCluster);
        }
        // A looped tree has no finite listing; the file inside it must stay readable.
        std::optional<VolumeTree> before;
        if (!c.loop) {
            FAT32Volume volume(BlockDevice::open(image, 512, true), 0, kDeleteVolumeBytes);
            before = volumeTree(volume);
        }
        auto device = BlockDevice::open(image);
        // The limit is never reached, so no cut happens and the helper serves only as a write
        // counter. It is set before the volume opens, so writes made while opening would count
        // too.
        const auto writes = cutPowerAfter(*device, INT64_MAX);
        FAT32Volume volume(device, 0, kDeleteVolumeBytes);
        EXPECT_THROW(volume.deleteTree("Tree", c.maxDepth), AmigaDiskError);
        EXPECT_EQ(*writes, 0);
        EXPECT_EQ(volume.readFile("Tree/One/file.bin"), pseudoRandomBytes(700, 2));
        if (before)
            EXPECT_EQ(volumeTree(volume), *before);
    }
}
