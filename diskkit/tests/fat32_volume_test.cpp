#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <set>

#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/fat32/FAT32Formatter.hpp"
#include "diskkit/fat32/FAT32Volume.hpp"
#include "diskkit/partitions/MBRPartitionTable.hpp"
#include "testing/ExpectDiskError.hpp"
#include "testing/PeerTool.hpp"
#include "testing/TempFiles.hpp"

using namespace DiskKit;
using OrvaneTesting::pseudoRandomBytes;
using OrvaneTesting::readFile;
using OrvaneTesting::runShell;
using OrvaneTesting::runTool;
using OrvaneTesting::TempDir;
namespace fs = std::filesystem;

namespace {

constexpr int64_t kVolumeMiB = 1048576;
constexpr int64_t partitionStart = kVolumeMiB;

// A card-like image: an MBR with one FAT32 slot at 1 MiB, formatted by us, then a second slot
// right behind it that must never be touched.
fs::path makeCard(const TempDir& dir, int64_t fatBytes, int64_t clusterSize = 0) {
    auto path = dir.sparseImage("card.img", partitionStart + fatBytes + kVolumeMiB);
    auto dev = BlockDevice::open(path);
    dev->write(
        MBRPartitionTable::serialize({{0x80, 0x0C, uint32_t(partitionStart / 512), uint32_t(fatBytes / 512)},
                                      {0x00, 0x76, uint32_t((partitionStart + fatBytes) / 512), 2048}}),
        0);
    dev->write(Bytes(kVolumeMiB, 0xA5), partitionStart + fatBytes);
    // clock-ok: a timestamp written into the new volume
    FAT32Formatter::format(dev, partitionStart, fatBytes, "ORVANE", std::chrono::system_clock::now(),
                           std::nullopt, 63, 255, clusterSize);
    return path;
}

// fsck.fat has no offset option: check a sparse copy of the slot.
void expectFsckClean(const fs::path& card, int64_t fatBytes) {
    auto part = card.parent_path() / "part.img";
    auto cut = runShell("dd if='" + card.string() + "' of='" + part.string() + "' bs=1M skip=1 count=" +
                            std::to_string(fatBytes / kVolumeMiB) + " conv=sparse status=none",
                        {{"dd", "coreutils"}});
    ASSERT_EQ(cut.exitCode, 0) << cut.err;
    auto fsck = runTool({"fsck.fat", "-n", part.string()}, "dosfstools", 300);
    EXPECT_EQ(fsck.exitCode, 0) << fsck.out << fsck.err;
    fs::remove(part);
}

void expectTreesEqual(const fs::path& a, const fs::path& b) {
    auto diff = runTool({"diff", "-r", a.string(), b.string()}, "diffutils");
    EXPECT_EQ(diff.exitCode, 0) << diff.out << diff.err;
}

void mcopyOut(const fs::path& card, const fs::path& out) {
    fs::create_directories(out);
    auto copy = runTool({"mcopy", "-s", "-n", "-i", card.string() + "@@" + std::to_string(partitionStart),
                         "::/", out.string()},
                        "mtools");
    ASSERT_EQ(copy.exitCode, 0) << copy.out << copy.err;
}

void putHostFile(const fs::path& path, const Bytes& data) {
    fs::create_directories(path.parent_path());
    OrvaneTesting::writeFile(path, data);
}

} // namespace

TEST(Fat32VolumePeer, HostTreeRoundTripsThroughMtoolsAndFsck) {
    TempDir dir;
    const int64_t size = 256 * kVolumeMiB; // 512-byte clusters: directories grow often
    auto card = makeCard(dir, size);
    auto src = dir / "src";
    uint32_t seed = 1;
    auto text = [&](size_t n) { return pseudoRandomBytes(n, seed++); };
    for (int i = 1; i <= 3; ++i)
        putHostFile(src / ("longname" + std::to_string(i) + ".txt"), text(100 + i));
    putHostFile(src / "A name with 27 characters.x", text(27));
    putHostFile(src / "+++", text(3));
    putHostFile(src / "a.b.c", text(5));
    putHostFile(src / "Grüße Müller.txt", text(20));
    putHostFile(src / "UPPER.TXT", text(10));
    putHostFile(src / "MixedCase.Txt", text(11));
    putHostFile(src / "five.bin", text(5000));
    putHostFile(src / "empty.dat", {});
    fs::create_directories(src / "Empty Dir");
    for (int i = 1; i <= 40; ++i)
        putHostFile(src / "Big Folder" / ("entry number " + std::to_string(i) + " with a long name.dat"),
                    text(size_t(i)));
    // 200 characters need 16 long-name slots plus the short entry: more than one 512-byte cluster.
    putHostFile(src / "Long" / (std::string(196, 'n') + ".txt"), text(7));

    {
        FAT32Volume vol(BlockDevice::open(card), 0);
        vol.copyDirectoryFromHost(src, "");
        vol.copyDirectoryFromHost(src / "Big Folder", "Sub/Deeper");
        // Replace, rename and delete, mirrored on the host tree.
        Bytes bigger = text(7000);
        vol.writeFile(bigger, {"five.bin"});
        putHostFile(src / "five.bin", bigger);
        putHostFile(dir / "new2.txt", text(3000));
        vol.copyFromHost(dir / "new2.txt", "LONGNAME2.TXT"); // replaces longname2.txt, under the new spelling
        fs::remove(src / "longname2.txt");
        putHostFile(src / "LONGNAME2.TXT", readFile(dir / "new2.txt"));
        // A spelling that needs more slots than the stored entry has keeps the stored name.
        Bytes upper = text(600);
        vol.writeFile(upper, {"upper.txt"});
        putHostFile(src / "UPPER.TXT", upper);
        vol.rename("longname3.txt", "Renamed with a much longer name than before.txt");
        fs::rename(src / "longname3.txt", src / "Renamed with a much longer name than before.txt");
        vol.deleteEntry("longname1.txt");
        fs::remove(src / "longname1.txt");
        vol.deleteEntry("Empty Dir");
        fs::remove(src / "Empty Dir");
        vol.deleteEntry("Sub/Deeper/entry number 7 with a long name.dat");
    }
    expectFsckClean(card, size);
    auto out = dir / "out";
    mcopyOut(card, out);
    auto sub = out / "Sub";
    fs::remove_all(sub);
    expectTreesEqual(src, out);
    EXPECT_EQ(fs::file_size(card), uint64_t(partitionStart + size + kVolumeMiB));
    auto dev = BlockDevice::open(card, 512, true);
    EXPECT_EQ(dev->read(partitionStart + size, kVolumeMiB), Bytes(kVolumeMiB, 0xA5));
    dev.reset();

    // Entries of a tree copy are written per folder; two host names that FAT sees as one still
    // end as one entry holding the later file, and copying a tree again replaces its files.
    const fs::path clash = dir / "clash";
    putHostFile(clash / "Same.txt", text(10));
    putHostFile(clash / "same.txt", text(20));
    putHostFile(clash / "other.txt", text(30));
    {
        FAT32Volume vol(BlockDevice::open(card), 0);
        vol.copyDirectoryFromHost(clash, "Clash");
        vol.copyDirectoryFromHost(clash, "Clash");
        const auto entries = vol.listDirectory("Clash");
        EXPECT_EQ(entries.size(), 2u);
        EXPECT_EQ(vol.readFile("Clash/SAME.TXT"), readFile(clash / "same.txt"));
        EXPECT_EQ(vol.readFile("Clash/other.txt"), readFile(clash / "other.txt"));
    }
    expectFsckClean(card, size);
}

// Files of several copy buffers (one of them exactly two), files deep down and folders reached
// after large files come out as mtools reads them, and a link back to a folder being copied is
// left out by name.
TEST(Fat32VolumePeer, ATreeOfLargeFilesAndDeepFoldersCopiesWholeAndLeavesOutALinkBack) {
    TempDir dir;
    const int64_t size = 128 * kVolumeMiB;
    auto card = makeCard(dir, size);
    const fs::path src = dir / "src";
    uint32_t seed = 40;
    auto bytes = [&](size_t n) { return pseudoRandomBytes(n, seed++); };
    putHostFile(src / "Top.bin", bytes(size_t(3 * kVolumeMiB + 1234)));
    putHostFile(src / "Exact.bin", bytes(size_t(2 * kVolumeMiB)));
    putHostFile(src / "A" / "B" / "C" / "deep.txt", bytes(77));
    for (int i = 0; i < 150; ++i)
        putHostFile(src / "A" / "B" / "many" / ("item" + std::to_string(i) + ".dat"), bytes(size_t(i * 13)));
    putHostFile(src / "A" / "Z" / "after.bin", bytes(size_t(kVolumeMiB + 1)));
    putHostFile(src / "A" / "small.txt", bytes(5));
    fs::create_directories(src / "Empty");
    fs::create_directory_symlink(src / "A", src / "A" / "B" / "loop");

    testing::internal::CaptureStderr();
    {
        FAT32Volume vol(BlockDevice::open(card), 0);
        vol.copyDirectoryFromHost(src, "Into");
    }
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("disk fat copy: skipping 'loop': it links back to a folder being copied"),
              std::string::npos)
        << said;
    expectFsckClean(card, size);
    fs::remove(src / "A" / "B" / "loop");
    const fs::path out = dir / "out";
    mcopyOut(card, out);
    expectTreesEqual(src, out / "Into");
}

TEST(Fat32VolumePeer, FullVolumeKeepsOldDataOnReplaceAndRename) {
    TempDir dir;
    const int64_t size = 34 * kVolumeMiB;
    auto card = makeCard(dir, size);
    Bytes old = pseudoRandomBytes(400, 9);
    {
        FAT32Volume vol(BlockDevice::open(card), 0);
        vol.writeFile(old, {"old.txt"});
        vol.makeDirectory("D");
        vol.writeFile(Bytes(10, 1), {"D", "inside.txt"});
        // Fill the root's single cluster: label, old.txt (2 slots), D, filler (2 slots), E1-E10.
        for (int i = 1; i <= 10; ++i)
            vol.writeFile({}, {"E" + std::to_string(i)});
        vol.writeFile(Bytes(size_t(vol.freeClusterCount()) * 512, 0x5A), {"filler.bin"});
        ASSERT_EQ(vol.freeClusterCount(), 0);

        auto full =
            OrvaneTesting::expectDiskError([&] { vol.writeFile(pseudoRandomBytes(1500, 3), {"old.txt"}); });
        EXPECT_EQ(full.kind(), AmigaDiskError::Kind::diskFull);
        EXPECT_EQ(vol.readFile("old.txt"), old);

        auto grow =
            OrvaneTesting::expectDiskError([&] { vol.rename("E1", "a much longer name than before.txt"); });
        EXPECT_EQ(grow.kind(), AmigaDiskError::Kind::diskFull);
        EXPECT_TRUE(vol.exists("E1"));
        EXPECT_FALSE(vol.exists("a much longer name than before.txt"));

        auto overDir = OrvaneTesting::expectDiskError([&] { vol.writeFile(Bytes(3, 3), {"d"}); });
        EXPECT_EQ(overDir.kind(), AmigaDiskError::Kind::notAFile);
        EXPECT_EQ(vol.readFile("D/inside.txt"), Bytes(10, 1));
        EXPECT_EQ(vol.freeClusterCount(), 0);

        vol.rename("E2", "E22"); // fits in place
        // The new data needs its own clusters before the old ones are let go.
        EXPECT_EQ(OrvaneTesting::expectDiskError([&] {
                      vol.writeFile(pseudoRandomBytes(300, 4), {"old.txt"});
                  }).kind(),
                  AmigaDiskError::Kind::diskFull);
        EXPECT_EQ(vol.readFile("old.txt"), old);
        vol.deleteEntry("filler.bin");
        vol.writeFile(pseudoRandomBytes(1500, 3), {"old.txt"});
        EXPECT_EQ(vol.readFile("old.txt"), pseudoRandomBytes(1500, 3));
        vol.rename("E1", "a much longer name than before.txt");
        EXPECT_EQ(vol.listDirectory("").size(), 12u);
    }
    expectFsckClean(card, size);
}

// The free count in the FSInfo sector is only a hint: other systems (and a cut in the middle of
// a change) can leave it wrong. Whatever it says, a write that fits must succeed, a write that
// does not must be refused on the real count with nothing changed, and the true count is
// stored again.
TEST(Fat32VolumePeer, AStaleStoredFreeCountNeitherRefusesNorOvercommits) {
    const int64_t size = 34 * kVolumeMiB;
    const int64_t fsInfoCount = partitionStart + 512 + 488; // the formatter puts FSInfo in sector 1
    const int64_t realFree = 50;
    struct Case {
        const char* what;
        std::function<uint32_t(uint32_t clusterCount)> stored;
    };
    const Case cases[] = {
        {"unknown", [](uint32_t) { return 0xFFFFFFFFu; }},
        {"above the cluster count", [](uint32_t clusters) { return clusters + 5; }},
        {"too low", [](uint32_t) { return 1u; }},
        {"too high", [](uint32_t) { return uint32_t(realFree + 100); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        auto card = makeCard(dir, size);
        const Bytes old = pseudoRandomBytes(400, 9);
        uint32_t clusterCount = 0;
        {
            FAT32Volume vol(BlockDevice::open(card), 0);
            clusterCount = vol.fat().clusterCount();
            vol.writeFile(old, {"old.txt"});
            vol.writeFile(Bytes(size_t(vol.freeClusterCount() - realFree) * 512, 0x5A), {"filler.bin"});
            ASSERT_EQ(vol.freeClusterCount(), realFree);
        }
        {
            Bytes count(4);
            writeLE32(count, c.stored(clusterCount), 0);
            BlockDevice::open(card)->write(count, fsInfoCount);
        }
        const Bytes fits = pseudoRandomBytes(30 * 512, 1);
        putHostFile(dir / "src" / "fits.bin", fits);
        putHostFile(dir / "big" / "big.bin", Bytes(60 * 512, 1));
        {
            FAT32Volume vol(BlockDevice::open(card), 0);
            vol.copyDirectoryFromHost(dir / "src", "In");
            const auto full =
                OrvaneTesting::expectDiskError([&] { vol.copyDirectoryFromHost(dir / "big", ""); });
            EXPECT_EQ(full.kind(), AmigaDiskError::Kind::diskFull);
            EXPECT_EQ(full.payload().actual, realFree - 31); // fits.bin and its folder
            EXPECT_FALSE(vol.exists("big.bin"));
            EXPECT_EQ(vol.readFile("In/fits.bin"), fits);
            EXPECT_EQ(vol.readFile("old.txt"), old);
        }
        {
            FAT32Volume vol(BlockDevice::open(card), 0);
            vol.writeFile(Bytes(10, 2), {"after.txt"});
            EXPECT_EQ(vol.freeClusterCount(), realFree - 32);
        }
        expectFsckClean(card, size);
        auto out = dir / "out";
        mcopyOut(card, out);
        EXPECT_EQ(readFile(out / "In" / "fits.bin"), fits);
        EXPECT_EQ(readFile(out / "old.txt"), old);
        EXPECT_EQ(readFile(out / "after.txt"), Bytes(10, 2));
        EXPECT_FALSE(fs::exists(out / "big.bin"));
    }
}
