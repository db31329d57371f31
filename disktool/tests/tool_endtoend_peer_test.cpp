// A card built, formatted and filled only through the diskwright executable, then read by
// independent tools: sfdisk (MBR), parted (the RDB slot), fsck.fat (the boot slot) and unadf (the
// FFS partition, cut out with dd). Extracting the tree again, from the FFS and the PFS3
// partition, gives it back byte for byte.
#include <gtest/gtest.h>

#include "diskkit/partitions/DiskImage.hpp"
#include "disktool/tests/ToolRun.hpp"
#include "testing/PartitionPeers.hpp"
#include "testing/TempFiles.hpp"
#include "testing/TreeListing.hpp"

using namespace OrvaneTesting;
using namespace DiskKit;
using ToolTest::runExecutable;
namespace fs = std::filesystem;

namespace {

// The shapes cover the edges of a copy: a nested folder, an empty folder, a zero-length file, one
// of exactly 512 bytes and one of 150000 bytes.
void buildTree(const fs::path& root) {
    fs::create_directories(root / "Docs" / "Deep");
    fs::create_directories(root / "Empty");
    writeText(root / "ReadMe.txt", "Made by diskwright.\n");
    writeFile(root / "empty.bin", {});
    writeFile(root / "Docs" / "block.bin", pseudoRandomBytes(512, 1));
    writeFile(root / "Docs" / "Deep" / "big.bin", pseudoRandomBytes(150000, 2));
    // Sizes run from 0 for note0 to 79 * 37 = 2923 bytes for note79, and the letters repeat after
    // 26 files. Docs ends up with 82 entries, counting block.bin and Deep.
    for (int i = 0; i < 80; ++i)
        writeText(root / "Docs" / ("note" + std::to_string(i) + ".txt"),
                  std::string(size_t(i * 37), 'a' + char(i % 26)));
}

// ASSERT_EQ leaves only this helper, so the calling test goes on after a failed step. The
// arguments need at least two words for the message, and an empty expected output means the output
// is not compared.
void expectOk(const std::vector<std::string>& args, const std::string& out = "") {
    auto r = runExecutable(args);
    ASSERT_EQ(r.status, 0) << args[0] << " " << args[1] << ": " << r.err;
    if (!out.empty()) {
        EXPECT_EQ(r.out, out);
    }
}

} // namespace

TEST(ToolEndToEndPeer, CardBuiltFormattedAndFilled) {
    TempDir dir;
    const fs::path tree = dir / "tree";
    buildTree(tree);
    const std::string card = (dir / "card.img").string();
    // The first three values are in 512-byte sectors, the size in bytes. The FAT slot ends at 2048
    // + 131072 = 133120, exactly where the RDB slot begins.
    const int64_t fatStart = 2048, fatSectors = 131072, rdbStart = 133120, size = int64_t(256) << 20;

    expectOk({"disk", "rdb-build", card, std::to_string(size), "--mbr", "--fat-sectors",
              std::to_string(fatSectors), "--rdb-lba", std::to_string(rdbStart), "--part",
              "DH0:DOS3:100:boot:2", "--part", "DH1:PDS3"},
             "disk rdb-build: created " + card + " (268435456 bytes, 2 partition(s))\n");
    expectOk({"disk", "fat-format", card, "BOOT"});
    expectOk({"disk", "rdb-format", card, "DH0", "System"},
             "disk rdb-format: formatted 'DH0' as 'System' (DOS\\3)\n");
    expectOk({"disk", "rdb-format", card, "DH1", "Work"},
             "disk rdb-format: formatted 'DH1' as 'Work' (PDS\\3)\n");
    Bytes driver = pseudoRandomBytes(3000, 3);
    const std::string ver = "$VER: fakefs 19.2";
    // The version string is inserted at offset 100 of otherwise random bytes, which makes the file
    // 3000 + 17 = 3017 bytes long.
    driver.insert(driver.begin() + 100, ver.begin(), ver.end());
    writeFile(dir / "pfs3aio", driver);
    expectOk({"disk", "rdb-fs-add", card, (dir / "pfs3aio").string(), "pds3", "--fs-version", "19.2",
              "--name", "pfs3aio"});
    // Registering the same type again succeeds and reports the existing entry. Only the start of
    // the line is compared, as the block number follows it.
    auto again = runExecutable({"disk", "rdb-fs-add", card, (dir / "pfs3aio").string(), "pds3"});
    EXPECT_EQ(again.status, 0);
    EXPECT_NE(again.out.find("disk rdb-fs-add: PDS3 already registered (FSHD at LBA "), std::string::npos)
        << again.out;
    expectOk({"disk", "fs", "copy", card, "DH0", tree.string(), "Tree"});
    expectOk({"disk", "fs", "copy", card, "DH1", tree.string(), "Tree"});
    expectOk({"disk", "fat", "copydir", card, tree.string(), "/Tree"}, "");

    auto info = runExecutable({"disk", "rdb-info", card});
    // The name registered with the handler, as the FSHD holds it.
    EXPECT_NE(info.out.find("  1  PDS\\3      19.2     pfs3aio\n"), std::string::npos) << info.out;

    // The MBR, as sfdisk reads it.
    const SfdiskTable mbr = sfdiskTable(card);
    EXPECT_EQ(mbr.label, "dos");
    // An assertion rather than an expectation, because the entries are indexed right after it.
    ASSERT_EQ(mbr.partitions.size(), 2u);
    EXPECT_EQ(mbr.partitions[0].start, fatStart);
    EXPECT_EQ(mbr.partitions[0].size, fatSectors);
    EXPECT_EQ(mbr.partitions[0].type, "c");
    EXPECT_TRUE(mbr.partitions[0].bootable);
    EXPECT_EQ(mbr.partitions[1].start, rdbStart);
    EXPECT_EQ(mbr.partitions[1].type, "76");

    // The RDB slot, as parted reads it.
    const fs::path slot = dir / "slot.img";
    // Cutting the slot into its own file puts its first sector at offset 0, so the positions
    // parted reports count from the slot, not from the card.
    ddExtract(card, rdbStart, mbr.partitions[1].size, slot);
    const PartedTable rdb = partedTable(slot);
    EXPECT_EQ(rdb.label, "amiga");
    ASSERT_EQ(rdb.partitions.size(), 2u);
    EXPECT_EQ(rdb.partitions[0].name, "DH0");
    EXPECT_EQ(rdb.partitions[1].name, "DH1");
    // With 1008 sectors to a cylinder, DH0 starts at cylinder 2, sector 2016, and its 100
    // cylinders end at sector 102815, just before cylinder 102.
    EXPECT_EQ(rdb.partitions[0].start, 2 * 1008);
    EXPECT_EQ(rdb.partitions[0].end, 102 * 1008 - 1);

    // The boot slot, as fsck.fat reads it.
    const fs::path fat = dir / "fat.img";
    ddExtract(card, fatStart, fatSectors, fat);
    // The -n option makes fsck.fat check without writing to the image.
    auto fsck = runTool({"fsck.fat", "-n", fat.string()}, "dosfstools", 120);
    EXPECT_EQ(fsck.exitCode, 0) << fsck.out << fsck.err;

    // The FFS partition, as unadf reads it.
    const DiskInfo layout = DiskImage::open(card);
    const auto* dh0 = layout.rdb().findPartition("DH0");
    ASSERT_NE(dh0, nullptr);
    // Passing the slot's start turns the partition's position within the RDB slot into one on the
    // whole card. The range is in bytes, so it is divided by 512 for dd below.
    const PartitionByteRange range = dh0->deviceByteRange(rdbStart);
    const fs::path part = dir / "dh0.hdf";
    ddExtract(card, range.start / 512, range.size() / 512, part);
    fs::create_directories(dir / "unadf");
    auto unadf = runTool({"unadf", part.string(), "-d", (dir / "unadf").string()}, "unadf", 120);
    ASSERT_EQ(unadf.exitCode, 0) << unadf.out << unadf.err;
    EXPECT_EQ(treeListing(dir / "unadf" / "Tree"), treeListing(tree));

    // Our own way back out, from both volumes.
    expectOk({"disk", "fs", "extract", card, "DH0", "Tree", (dir / "back").string()});
    EXPECT_EQ(treeListing(dir / "back"), treeListing(tree));
    // No independent tool reads the PFS3 volume here, so its check is this round trip through the
    // executable.
    expectOk({"disk", "fs", "extract", card, "DH1", "Tree", (dir / "back-pfs3").string()});
    EXPECT_EQ(treeListing(dir / "back-pfs3"), treeListing(tree));
    // The path is in lower case although the folders were copied as Tree, Docs and Deep: lookup on
    // the FAT volume must ignore case.
    expectOk({"disk", "fat", "extract", card, "/tree/docs/deep/big.bin", (dir / "big.bin").string()});
    EXPECT_EQ(readFile(dir / "big.bin"), readFile(tree / "Docs" / "Deep" / "big.bin"));
    auto listing = runExecutable({"disk", "fat", "dir", card, "/Tree"});
    // Folders come first, then files sorted without regard to case: by byte value ReadMe.txt would
    // come before empty.bin.
    EXPECT_EQ(listing.out, "  Type  Size        Name\n"
                           "  DIR                Docs\n"
                           "  DIR                Empty\n"
                           "  FILE            0  empty.bin\n"
                           "  FILE           20  ReadMe.txt\n");
}
