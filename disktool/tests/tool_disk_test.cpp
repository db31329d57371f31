// disk commands on the shared RDB and card fixtures and on images built here.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/partitions/DiskImage.hpp"
#include "diskkit/partitions/MBRPartitionTable.hpp"
#include "disktool/tests/ToolRun.hpp"
#include "testing/Fixtures.hpp"
#include "testing/HandMadePfs3.hpp"
#include "testing/TempFiles.hpp"
#include "testing/TreeListing.hpp"

using namespace OrvaneTesting;
using namespace DiskKit;
using ToolTest::runExecutable;
using ToolTest::runInProcess;
namespace fs = std::filesystem;

namespace {

// Maps path to "dir" or "type sha256" for one container of a fixture's manifest. The map has the
// shape treeListing() gives for a host folder, so an extracted tree can be compared with it in a
// single EXPECT_EQ.
std::map<std::string, std::string> manifestOf(const std::string& fixture, const std::string& container) {
    std::map<std::string, std::string> listing;
    for (const auto& row : manifestEntries(fixture)) {
        // One fixture's manifest covers several containers, such as DH0, DH1 and FAT on the card,
        // and the same path may occur in more than one. A container name that matches no row gives
        // an empty map.
        if (row.container != container)
            continue;
        listing[row.path] = row.type == "dir" ? "dir" : row.type + " " + row.sha256;
    }
    return listing;
}

// A small PiStorm-style card: FAT32 boot slot, then the RDB slot with one FFS partition.
fs::path buildCard(const TempDir& dir) {
    // The numbers have to fit together: the FAT32 slot starts at sector 2048 and holds 69632
    // sectors, so it ends at 71680, where --rdb-lba puts the RDB slot. The RDB gets DH0 and DH1,
    // both still unformatted; a test that writes files must run fat-format or rdb-format first.
    const fs::path image = dir / "card.img";
    auto r =
        runInProcess({"disk", "rdb-build", image.string(), "134217728", "--mbr", "--fat-sectors", "69632",
                      "--rdb-lba", "71680", "--part", "DH0:DOS3:20:boot", "--part", "DH1:DOS3"});
    // EXPECT and not ASSERT, because ASSERT macros return without a value and do not compile in a
    // function that returns a path. After a failed build the caller still gets the path, and its
    // own checks fail next.
    EXPECT_EQ(r.status, 0) << r.err;
    return image;
}

// Hashes a byte range of an image. Offset and length are in bytes, not sectors. Taken before and
// after a command, two equal hashes show that the range was left as it was.
std::string sha(const fs::path& p, int64_t offset, int64_t length) {
    auto device = BlockDevice::open(p, 512, true);
    return sha256Hex(device->read(offset, length));
}

} // namespace

TEST(ToolDisk, InfoOfCardAndFloppy) {
    const std::string card = fixturePath("fat/card-mbr-fat32-rdb.img").string();
    auto r = runInProcess({"disk", "info", card});
    ASSERT_EQ(r.status, 0) << r.err;
    // The full text is compared, so column widths count. Sizes are rounded, not cut: 10080 sectors
    // are 5160960 bytes, about 4.92 MiB, and are shown as 5 MiB.
    EXPECT_EQ(r.out, "Disk image: " + card +
                         "\n"
                         "Total size: 40 MiB\n"
                         "Partition table: MBR\n"
                         "\n"
                         "  #  Type      LBAStart     LBASectors   Size\n"
                         "  *1  FAT32             2048         69632   34 MiB\n"
                         "   2  AmigaRDB         71680         10080   5 MiB\n");
    const std::string adf = fixturePath("amiga/adf-dos3-ffs-intl.adf").string();
    r = runInProcess({"disk", "info", adf});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "Disk image: " + adf + "\nTotal size: 1 MiB\nPartition table: none (floppy image, DOS\\3)\n");

    // An MBR slot of another type shows its number.
    TempDir dir;
    // 2 MiB are 4096 sectors, and the slot written below covers 2048 to 4095, so it ends exactly
    // with the image.
    const fs::path image = dir.sparseImage("linux.img", 2 << 20);
    {
        // The inner block ends the handle's scope before the command opens the same image.
        auto device = BlockDevice::open(image);
        device->writeBlock(MBRPartitionTable::serialize({{0, 0x83, 2048, 2048}}), 0);
    }
    r = runInProcess({"disk", "info", image.string()});
    EXPECT_NE(r.out.find("\n   1  0x83              2048          2048   1 MiB\n"), std::string::npos)
        << r.out;
}

// What disk info could read is printed, every line ended; a volume or table that is damaged is
// then named, and the status says so.
TEST(ToolDisk, InfoTellsADamagedVolumeOrTable) {
    TempDir dir;
    const Bytes floppy = readFile(fixturePath("amiga/adf-dos3-ffs-intl.adf"));
    Bytes cut = floppy;
    // The root block begins at byte 880 * 512 = 450560, so a cut at 450000 removes it completely.
    // The boot block at the front survives, which is why the floppy's DOS type is still expected
    // in the output.
    cut.resize(450000);
    writeFile(dir / "cut.adf", cut);
    Bytes root = floppy;
    // An XOR with 0xFF changes the byte whatever its value was, so the damage does not depend on
    // the fixture's content.
    root[880 * 512 + 20] ^= 0xFF; // the root block's checksum
    writeFile(dir / "root.adf", root);
    const Bytes disk = readFile(fixturePath("amiga/hdf-rdb-2part.hdf"));
    // The RDB at the front stays readable, but DH1 loses its end. Its last cylinder is 9 and a
    // cylinder has 1008 blocks, so it should end at 10 * 1008 * 512 = 5160960.
    writeFile(dir / "half.hdf", Bytes(disk.begin(), disk.begin() + std::ptrdiff_t(disk.size() / 2)));
    Bytes rdsk = disk;
    // The byte lies in the RDSK block, and its checksum is not recomputed, so the block no longer
    // verifies.
    rdsk[20] ^= 0xFF;
    writeFile(dir / "rdsk.hdf", rdsk);

    // lastLine is the last line expected on standard output. damage is what follows the command
    // name on standard error: with a line end it is the full message, without one only its
    // beginning, and empty means that the wording is left open.
    const struct {
        std::string file, lastLine, damage;
    } cases[] = {
        {"cut.adf", "Partition table: none (floppy image, DOS\\3)", "damaged: "},
        {"root.adf", "Partition table: none (floppy image, DOS\\3)", "damaged: "},
        {"half.hdf", "Partition table: none (pure RDB)",
         "damaged: DH1 ends at byte 5160960, past the image's " + std::to_string(disk.size() / 2) + "\n"},
        {"rdsk.hdf", "Total size: 5 MiB", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto r = ToolTest::runExecutable({"disk", "info", (dir / c.file).string()}, 60);
        EXPECT_EQ(r.status, 2) << r.out;
        // This has to be an ASSERT, since back() on an empty string is undefined.
        ASSERT_FALSE(r.out.empty());
        EXPECT_EQ(r.out.back(), '\n') << r.out;
        // Output stops at the last thing that could be read. For rdsk.hdf that is the total size,
        // so no partition table line may follow it.
        EXPECT_TRUE(r.out.ends_with(c.lastLine + "\n")) << r.out;
        // rfind with position 0 can match only at the very start, which makes it a "starts with"
        // check. The other tests here use it the same way.
        EXPECT_EQ(r.err.rfind("diskwright disk info: " + c.damage, 0), 0u) << r.err;
        if (c.damage.ends_with('\n'))
            EXPECT_EQ(r.err, "diskwright disk info: " + c.damage);
    }
}

// The figures follow from the geometry: 16 heads * 63 sectors give 1008 blocks per cylinder. DH0
// has cylinders 1 to 4, which is 2064384 bytes or 1.97 MiB; DH1 has 5 to 9, which is 2580480 bytes
// or 2.46 MiB. Both round to the 2 MiB in the table.
TEST(ToolDisk, RdbInfoOfTheHardDiskFixture) {
    auto r = runInProcess({"disk", "rdb-info", fixturePath("amiga/hdf-rdb-2part.hdf").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("Rigid Disk Block:\n  Cylinders : 10  Heads: 16  Sectors: 63\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("  CylBlocks : 1008  LoCylinder: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nFile Systems:\n  #  DosType    Version  Name\n  1  PFS\\3      19.2     "),
              std::string::npos)
        << r.out;
    EXPECT_NE(
        r.out.find("\nPartitions:\n  #  Name    Size             LowCyl   HighCyl  DosType    FsBlk  Boot  "
                   "NoMnt  BootPri\n"
                   "  1  DH0     2 MiB                  1        4   DOS\\3       512   yes   no     5\n"
                   "  2  DH1     2 MiB                  5        9   DOS\\7       512   no    no     0\n"),
        std::string::npos)
        << r.out;

    // Cut in half, the image lacks DH1's cylinders: rdb-info names it and fails.
    {
        TempDir dir;
        const fs::path cut = dir / "cut.hdf";
        Bytes whole = readFile(fixturePath("amiga/hdf-rdb-2part.hdf"));
        // whole keeps its new length from here on, so whole.size() in the expected message is the
        // size of the cut image, not of the fixture.
        whole.resize(whole.size() / 2);
        writeFile(cut, whole);
        auto half = runInProcess({"disk", "rdb-info", cut.string()});
        EXPECT_EQ(half.status, 2);
        // The table is still printed with DH1 in it; the missing cylinders show in the status and
        // on standard error.
        EXPECT_NE(half.out.find("  2  DH1 "), std::string::npos) << half.out;
        EXPECT_EQ(half.err, "diskwright disk rdb-info: DH1 ends at byte 5160960, past the image's " +
                                std::to_string(whole.size()) + "\n");
        // A damaged RDSK block is no "pure RDB" for disk info either.
        Bytes damaged = readFile(fixturePath("amiga/hdf-rdb-2part.hdf"));
        damaged[20] ^= 0xFF;
        writeFile(dir / "damaged.hdf", damaged);
        auto info = runInProcess({"disk", "info", (dir / "damaged.hdf").string()});
        EXPECT_EQ(info.status, 2) << info.out;
        EXPECT_EQ(info.out.find("pure RDB"), std::string::npos) << info.out;
    }

    // The card's RDB sits in its 0x76 slot; a card without one has none to show.
    r = runInProcess({"disk", "rdb-info", fixturePath("fat/card-mbr-fat32-rdb.img").string()});
    EXPECT_EQ(r.status, 0) << r.err;
    r = runInProcess({"disk", "rdb-info", fixturePath("fat/card-mbr-fat32-only.img").string()});
    // An image that holds no RDB ends with 2, while a partition name that is not in a readable RDB
    // ends with 1, as the fs dir and rdb-format checks show.
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.rfind("diskwright disk rdb-info: ", 0), 0u) << r.err;
}

TEST(ToolDisk, FsExtractOfEveryFixturePartition) {
    // The partition name does double duty: it goes to the command and also selects the manifest
    // rows, so it must match the manifest's container name exactly.
    struct Case {
        std::string fixture, partition;
    } cases[] = {{"amiga/hdf-rdb-2part.hdf", "DH0"},
                 {"amiga/hdf-rdb-2part.hdf", "DH1"},
                 {"fat/card-mbr-fat32-rdb.img", "DH0"},
                 {"fat/card-mbr-fat32-rdb.img", "DH1"},
                 {"pfs3/pfs3-handler-written.hdf", "PDH0"}};
    for (const auto& c : cases) {
        // A new folder for each case means that "out" does not exist yet, and files of an earlier
        // case cannot hide a missing one.
        TempDir dir;
        const std::string image = fixturePath(c.fixture).string();
        // The empty path stands for the root of the volume, so the complete partition is extracted
        // straight into "out".
        auto r = runInProcess({"disk", "fs", "extract", image, c.partition, "", (dir / "out").string()});
        ASSERT_EQ(r.status, 0) << c.fixture << " " << c.partition << ": " << r.err;
        EXPECT_EQ(r.out, "disk fs extract: '' \u2192 '" + (dir / "out").string() + "'\n");
        // Comparing complete maps catches a missing file, an extra file and changed content alike.
        EXPECT_EQ(treeListing(dir / "out"), manifestOf(c.fixture, c.partition))
            << c.fixture << " " << c.partition;
    }
}

TEST(ToolDisk, FsDirListings) {
    const std::string image = fixturePath("amiga/hdf-rdb-2part.hdf").string();
    // The path is typed in another case than the stored Docs/manual.txt. The lookup ignores case,
    // but the listing shows the name as stored. A path to a file lists that one file.
    auto r = runInProcess({"disk", "fs", "dir", image, "DH0", "docs/MANUAL.TXT"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "  Type  Size        Name\n  FILE        20000  manual.txt\n");

    r = runInProcess({"disk", "fs", "dir", image, "DH0", "Docs/nothing.txt"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "disk fs dir: 'Docs/nothing.txt' not found\n");

    // An empty folder gives "(empty)" alone, without the column header.
    r = runInProcess({"disk", "fs", "dir", image, "DH0", "EmptyDir"});
    EXPECT_EQ(r.out, "(empty)\n");

    // The option stands before the image here and after the path in the recursive call below; both
    // places must be accepted.
    r = runInProcess({"disk", "fs", "dir", "--protection", image, "DH0", "Docs"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("  Type  Prot      Size        Name\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("  DIR   ----rwed               Deep\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  FILE  ----rwed        20000  manual.txt\n"), std::string::npos) << r.out;

    r = runInProcess({"disk", "fs", "dir", image, "DH0", "Docs", "--recursive"});
    EXPECT_EQ(r.status, 0);
    // The recursive form is a plain list without header or sizes. Paths are relative to the folder
    // asked for, so they start with Deep and not Docs/Deep, and a folder comes before its content.
    EXPECT_EQ(r.out, "Deep\nDeep/Deeper\nDeep/Deeper/notes.txt\nmanual.txt\n");

    // Partition names are exact, as the manual says.
    r = runInProcess({"disk", "fs", "dir", image, "dh0"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "disk fs dir: partition not found: dh0\n");
}

TEST(ToolDisk, FatCommandsOnTheCardFixture) {
    const std::string card = fixturePath("fat/card-mbr-fat32-rdb.img").string();
    auto r = runInProcess({"disk", "fat", "dir", card, "/overlays"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("  Type  Size        Name\n", 0), 0u);
    // One header line and 40 entries make 41 line ends.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 41);

    r = runInProcess({"disk", "fat", "dir", card});
    ASSERT_EQ(r.status, 0) << r.err;
    // Sorted without regard to case; directories carry no size.
    const size_t big = r.out.find("  DIR                Big\n"), cfg = r.out.find("config.txt"),
                 kick = r.out.find("  FILE        65536  kickstart.rom\n");
    EXPECT_NE(big, std::string::npos) << r.out;
    EXPECT_NE(kick, std::string::npos) << r.out;
    EXPECT_LT(big, cfg);
    // cfg needs no npos check of its own: npos is the largest size_t, so a missing config.txt
    // would fail this comparison.
    EXPECT_LT(cfg, kick);

    // The file is stored as Big/BigData.bin, so this also shows that FAT lookups ignore case.
    EXPECT_EQ(runInProcess({"disk", "fat", "exists", card, "/big/bigdata.bin"}).status, 0);
    r = runInProcess({"disk", "fat", "exists", card, "/big/none.bin"});
    EXPECT_EQ(r.status, 1);
    // Joining both streams checks in one go that neither holds anything; the answer is in the
    // status alone.
    EXPECT_EQ(r.err + r.out, "");
    r = runInProcess({"disk", "fat", "dir", card, "/nowhere"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "disk fat dir: '/nowhere' not found\n");
    // For the fat commands --mbr-index counts from 0, so 1 is the second slot. fat-format counts
    // from 1; a number must not be carried over from one to the other.
    r = runInProcess({"disk", "fat", "dir", card, "--mbr-index", "1"});
    EXPECT_EQ(r.status, 2); // the RDB slot holds no FAT32
    // A slot that is not in the table is a slot asked for and not found.
    r = runInProcess({"disk", "fat", "dir", card, "--mbr-index", "-1"});
    EXPECT_EQ(r.status, 1);
    r = runInProcess({"disk", "fat", "dir", card, "--mbr-index", "4"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "disk fat dir: MBR slot 4 not found (slots count from 0 to 3)\n");

    TempDir dir;
    r = runInProcess({"disk", "fat", "extract", card, "/Big/BigData.bin", (dir / "big.bin").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    // Manifest keys keep the stored case, so the lookup spells the path exactly. at() throws on a
    // missing key, which gtest reports as a failure, where operator[] would compare against an
    // empty string.
    EXPECT_EQ("file " + sha256Hex(readFile(dir / "big.bin")),
              manifestOf("fat/card-mbr-fat32-rdb.img", "FAT").at("Big/BigData.bin"));
}

// fat-format formats only a FAT32 slot that lies inside the image; anything else is refused
// before a byte is written.
TEST(ToolDisk, FatFormatRefusesOtherSlots) {
    TempDir dir;
    const fs::path card = buildCard(dir);
    // Byte offset of the RDB slot, 36700160. Hashing the first MiB from there covers the RDB
    // itself.
    const int64_t rdbStart = 71680 * 512;
    const std::string before = sha(card, rdbStart, 1 << 20);
    // fat-format counts slots from 1: 2 is the RDB slot, 3 is an unused table entry of type 0x00,
    // and the 0 and 5 tried below lie outside 1 to 4.
    auto r = runInProcess({"disk", "fat-format", card.string(), "BOOT", "--mbr-index", "2"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "disk fat-format: MBR partition 2 is not a FAT32 partition (type 0x76)\n");
    r = runInProcess({"disk", "fat-format", card.string(), "BOOT", "--mbr-index", "3"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "disk fat-format: MBR partition 3 is not a FAT32 partition (type 0x00)\n");
    for (const char* index : {"0", "5"}) {
        r = runInProcess({"disk", "fat-format", card.string(), "BOOT", "--mbr-index", index});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, std::string("disk fat-format: MBR partition ") + index + " not found\n");
    }
    EXPECT_EQ(sha(card, rdbStart, 1 << 20), before);

    // Without --mbr-index the command finds the FAT32 slot by itself.
    r = runInProcess({"disk", "fat-format", card.string(), "BOOT"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "disk fat-format: formatted MBR partition 1 as FAT32 'BOOT' (69632 sectors at LBA 2048)\n");
    // The FAT32 slot ends at 2048 + 69632 = 71680, right where the RDB slot begins, so a format
    // that ran even one sector too far would change this hash.
    EXPECT_EQ(sha(card, rdbStart, 1 << 20), before);

    // A FAT32 slot that runs past the end of a (truncated) image.
    const fs::path cut = dir.sparseImage("cut.img", 8 << 20);
    {
        auto device = BlockDevice::open(cut);
        // The slot claims sectors up to 71680, but an image of 8 MiB has only 16384.
        device->writeBlock(MBRPartitionTable::serialize({{0x80, 0x0C, 2048, 69632}}), 0);
    }
    const std::string cutBefore = sha(cut, 0, 8 << 20);
    r = runInProcess({"disk", "fat-format", cut.string(), "BOOT"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "disk fat-format: MBR partition 1 does not lie inside the image\n");
    EXPECT_EQ(sha(cut, 0, 8 << 20), cutBefore);
    // The hash covers just the first 8 MiB and would stay the same if the file had grown, so the
    // length is checked as well.
    EXPECT_EQ(fs::file_size(cut), uintmax_t(8) << 20);
}

TEST(ToolDisk, RdbBuildReinitAndFormat) {
    TempDir dir;
    const fs::path image = dir / "pure.hdf";
    // --max-transfer stands between the two partitions and --mask after both, to show that neither
    // option belongs to the --part next to it.
    auto r = runInProcess({"disk", "rdb-build", image.string(), "100000000", "--part", "A:DOS3:100",
                           "--max-transfer", "0x20000", "--part", "B:PDS3", "--mask", "0xFFFFFFFC"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "disk rdb-build: created " + image.string() + " (100000000 bytes, 2 partition(s))\n");
    // The size is kept to the byte, although 100000000 is no multiple of 512: it makes 195312 full
    // sectors and 256 bytes more.
    EXPECT_EQ(fs::file_size(image), 100000000u);
    r = runInProcess({"disk", "rdb-info", image.string()});
    EXPECT_NE(r.out.find("  1  A  "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("   PDS\\3 "), std::string::npos) << r.out;

    // Both partitions got the options given anywhere on the line.
    {
        auto device = BlockDevice::open(image, 512, true);
        for (int64_t block = 0; block < 64; ++block) {
            const Bytes b = device->readBlock(block);
            // Partition blocks are picked out by their first longword instead of following links
            // from the RDB. The two values are then read at bytes 180 and 184 of the block.
            if (readBE32(b, 0) == 0x50415254) {
                EXPECT_EQ(readBE32(b, 128 + 4 * 13), 0x20000u);
                EXPECT_EQ(readBE32(b, 128 + 4 * 14), 0xFFFFFFFCu);
            }
        }
    }

    r = runInProcess({"disk", "rdb-format", image.string(), "A", "Workbench"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "disk rdb-format: formatted 'A' as 'Workbench' (DOS\\3)\n");
    // Without a volume name the partition's own name is used, hence 'B' as 'B'.
    r = runInProcess({"disk", "rdb-format", image.string(), "B"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "disk rdb-format: formatted 'B' as 'B' (PDS\\3)\n");
    // Partition names are matched exactly here too, so 'a' does not find A.
    r = runInProcess({"disk", "rdb-format", image.string(), "a"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "disk rdb-format: partition 'a' not found\n");

    r = runInProcess({"disk", "fs", "dir", image.string(), "A"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "(empty)\n");

    // rdb-reinit: a slice start past the end changes nothing; a real rewrite reports its count.
    const std::string before = sha(image, 0, 1 << 20);
    // Sector 195313 is the first to start past the end: 195313 * 512 = 100000256, while the image
    // has 100000000 bytes.
    r = runInProcess({"disk", "rdb-reinit", image.string(), "--slice-lba", "195313", "--part", "DH0:DOS3"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "disk rdb-reinit: slice-lba 195313 leaves no space in image\n");
    EXPECT_EQ(sha(image, 0, 1 << 20), before);
    // Without --slice-lba the RDB is rewritten at sector 0. The new list replaces A and B, so
    // later commands must use DH0 and DH1.
    r = runInProcess({"disk", "rdb-reinit", image.string(), "--part", "DH0:DOS3:50", "--part", "DH1:DOS7"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "disk rdb-reinit: rewrote RDB at slice LBA 0 with 2 partition(s)\n");
    r = runInProcess({"disk", "rdb-info", image.string()});
    EXPECT_NE(r.out.find("  2  DH1   "), std::string::npos) << r.out;
}

TEST(ToolDisk, RdbBuildReplacesOnlyRegularFiles) {
    TempDir dir;
    fs::create_directories(dir / "folder");
    // Opening a pipe for reading or writing alone waits for a peer, so the refusal has to come
    // from a look at the file type before such an open; otherwise the run could hang here.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);
    for (const char* name : {"folder", "pipe"}) {
        const std::string path = (dir / name).string();
        auto r = runInProcess({"disk", "rdb-build", path, "100000000", "--part", "DH0:DOS3"});
        EXPECT_EQ(r.status, 1) << name;
        EXPECT_EQ(r.err, "disk rdb-build: '" + path + "' is not a regular file\n");
    }
    // The refusal must also leave both in place, not deleted to make room for an image.
    EXPECT_TRUE(fs::is_directory(dir / "folder"));
    EXPECT_TRUE(fs::is_fifo(dir / "pipe"));
}

TEST(ToolDisk, FsWritesThroughTheCommandLine) {
    TempDir dir;
    const fs::path card = buildCard(dir);
    ASSERT_EQ(runInProcess({"disk", "rdb-format", card.string(), "DH0", "System"}).status, 0);
    writeText(dir / "Startup-Sequence", "LoadWB\n");
    // The metadata file sits beside its file, with ".uaem" added to the name. Its first field
    // holds the protection flags, which the --protection listing below must show again.
    writeText(dir / "Startup-Sequence.uaem", "-s--rwed 2024-01-02 03:04:05.00 ignored comment\n");
    // S does not exist yet, so mkdir has to create the missing parent along with Deep.
    auto r = runInProcess({"disk", "fs", "mkdir", card.string(), "DH0", "S/Deep"});
    EXPECT_EQ(r.out, "disk fs mkdir: created 'S/Deep'\n");
    r = runInProcess({"disk", "fs", "copy", card.string(), "DH0", (dir / "Startup-Sequence").string(),
                      "S/Startup-Sequence", "--uaemetadata", "UaeFsDb"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "disk fs copy: '" + (dir / "Startup-Sequence").string() + "' \u2192 'S/Startup-Sequence'\n");
    r = runInProcess({"disk", "fs", "dir", card.string(), "DH0", "S", "--protection"});
    // The s flag can come only from the metadata file. The size is that of "LoadWB" and its line
    // end, 7 bytes.
    EXPECT_NE(r.out.find("  FILE  -s--rwed            7  Startup-Sequence\n"), std::string::npos) << r.out;
    r = runInProcess({"disk", "fs", "delete", card.string(), "DH0", "S/Deep"});
    EXPECT_EQ(r.out, "disk fs delete: 'S/Deep'\n");
    r = runInProcess({"disk", "fs", "dir", card.string(), "DH0", "S"});
    EXPECT_EQ(r.out, "  Type  Size        Name\n  FILE            7  Startup-Sequence\n");
    // A source missing on the host ends with 2, unlike a path missing inside the image, which ends
    // with 1.
    r = runInProcess({"disk", "fs", "copy", card.string(), "DH0", (dir / "missing").string(), "x"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.rfind("disk fs copy: ", 0), 0u);
}

// The commands that only read open the image read-only: they work on a file nobody may write.
// Run as a user without write permission (root ignores file modes, so drop to "nobody").
TEST(ToolDisk, ReadOnlyCommandsWorkOnReadOnlyImages) {
    TempDir dir;
    const fs::path work = dir / "ro";
    fs::create_directories(work);
    const fs::path image = work / "disk.hdf";
    fs::copy_file(fixturePath("amiga/hdf-rdb-2part.hdf"), image);
    const fs::path adf = work / "floppy.adf";
    fs::copy_file(fixturePath("amiga/adf-dos1-ffs-boot.adf"), adf);
    fs::create_directories(work / "out");
    // The folders above the images get search permission for others, so the unprivileged user can
    // reach the files by name but create nothing beside them. Only "out" is open for writing, as
    // the extractions need it.
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::permissions(work, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::permissions(work / "out", fs::perms::all);
    fs::permissions(image, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::permissions(adf, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    std::string prefix;
    // When the tests do not run as root the prefix stays empty: mode 0444 then stops the files'
    // own owner from writing as well.
    if (::geteuid() == 0) {
        requireTool("setpriv", "util-linux");
        prefix = "setpriv --reuid=nobody --regid=nogroup --clear-groups ";
    }
    // The commands go through a shell, so paths are quoted. tool and img each end with a space, so
    // the next argument can be appended directly.
    const std::string tool = std::string("'") + DISKWRIGHT_PATH + "' ";
    const std::string img = "'" + image.string() + "' ";
    for (const std::string& args :
         {"disk info " + img, "disk rdb-info " + img, "disk fs dir " + img + "DH0",
          "disk fs extract " + img + "DH0 Docs '" + (work / "out" / "docs").string() + "'",
          "adf extract '" + adf.string() + "' '" + (work / "out" / "adf").string() + "'"}) {
        auto t = runShell(prefix + tool + args, {});
        EXPECT_EQ(t.exitCode, 0) << args << ": " << t.err;
    }
    // Extracting the folder Docs puts its content directly into the target, while adf extract
    // keeps the disk's tree, so Docs appears below "adf".
    EXPECT_TRUE(fs::exists(work / "out" / "docs" / "manual.txt"));
    EXPECT_TRUE(fs::exists(work / "out" / "adf" / "Docs" / "manual.txt"));
    // The same user cannot write to the image: a write command fails with status 2.
    auto t = runShell(prefix + tool + "disk fs mkdir " + img + "DH0 New", {});
    EXPECT_EQ(t.exitCode, 2) << t.err;
}

// A PFS3 volume holding names the kit never writes (a folder "a/b", a file ".."), as a damaged or
// hostile disk could: everything is extracted, the two entries under safe names that are
// reported, and the command ends with status 1. Listings show such names escaped.
TEST(ToolDisk, HostilePfs3NamesAreExtractedUnderSafeNames) {
    TempDir dir;
    const std::string image = (dir / "hostile.hdf").string();
    // aXb and cX are placeholders of the same length as the a/b and .. that replace them, so the
    // entries can be renamed in place on the volume.
    fs::create_directories(dir / "src" / "aXb");
    writeText(dir / "src" / "ok.txt", "fine");
    writeText(dir / "src" / "aXb" / "inner.txt", "inside");
    writeText(dir / "src" / "cX", "dots");
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"disk", "rdb-build", image, "20971520", "--part", "DH0:PDS3"},
             {"disk", "rdb-format", image, "DH0", "Work"},
             {"disk", "fs", "copy", image, "DH0", (dir / "src").string(), ""}}) {
        auto r = runInProcess(args);
        ASSERT_EQ(r.status, 0) << args[2] << ": " << r.err;
    }
    // The image has no MBR, so the RDB starts at sector 0 and the range counts from the start of
    // the file.
    const PartitionByteRange range = DiskImage::open(image).rdb().findPartition("DH0")->deviceByteRange(0);
    // The return value counts the entries changed. At 0 the volume would still hold ordinary names
    // and the rest would prove nothing.
    EXPECT_GE(renamePfs3Entry(image, range.start, range.size(), "aXb", "a/b"), 1);
    EXPECT_GE(renamePfs3Entry(image, range.start, range.size(), "cX", ".."), 1);

    auto r = runInProcess({"disk", "fs", "dir", image, "DH0"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Unsafe characters are listed by their hex code: the slash is 2F and the dot 2E.
    EXPECT_NE(r.out.find("  DIR                a\\x2Fb\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  FILE            4  \\x2E\\x2E\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("  ..\n"), std::string::npos) << r.out;

    const fs::path out = dir / "out";
    r = runInProcess({"disk", "fs", "extract", image, "DH0", "", out.string()});
    // Status 1 although nothing was skipped: a changed name alone makes the result count as
    // incomplete.
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("disk fs extract: extraction incomplete: 0 item(s) skipped, 2 renamed"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("renamed a/b: extracted as 'a_b'"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("renamed ..: extracted as '_..'"), std::string::npos) << r.err;
    // The content of the renamed folder must follow it, so inner.txt is expected under a_b. The
    // full comparison also rules out extra entries in "out".
    EXPECT_EQ(treeListing(out),
              (std::map<std::string, std::string>{
                  {"ok.txt", "file " + sha256Hex(Bytes{'f', 'i', 'n', 'e'})},
                  {"a_b", "dir"},
                  {"a_b/inner.txt", "file " + sha256Hex(Bytes{'i', 'n', 's', 'i', 'd', 'e'})},
                  {"_..", "file " + sha256Hex(Bytes{'d', 'o', 't', 's'})}}));
    // The parent of "out" is this folder, so a file that climbed out of the target would turn up
    // here.
    EXPECT_FALSE(fs::exists(dir / "ok.txt"));
}

// A file copied onto an existing folder goes into it, as with cp, on every filesystem; the
// folder is never replaced. Deleting what is not there, or the root, is refused.
TEST(ToolDisk, CopyIntoFoldersAndDeleteRefusals) {
    TempDir dir;
    const fs::path card = buildCard(dir);
    ASSERT_EQ(runInProcess({"disk", "fat-format", card.string(), "BOOT"}).status, 0);
    ASSERT_EQ(runInProcess({"disk", "rdb-format", card.string(), "DH0", "System"}).status, 0);
    ASSERT_EQ(runInProcess({"disk", "rdb-format", card.string(), "DH1", "Work"}).status, 0);
    writeText(dir / "note.txt", "note");
    for (const std::string partition : {"DH0", "DH1"}) {
        SCOPED_TRACE(partition);
        ASSERT_EQ(runInProcess({"disk", "fs", "mkdir", card.string(), partition, "Empty"}).status, 0);
        // The target names a folder that exists. The message must show the path finally used,
        // Empty/note.txt, and not the one typed.
        auto r = runInProcess(
            {"disk", "fs", "copy", card.string(), partition, (dir / "note.txt").string(), "Empty"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "disk fs copy: '" + (dir / "note.txt").string() + "' \u2192 'Empty/note.txt'\n");
        r = runInProcess({"disk", "fs", "dir", card.string(), partition, "Empty"});
        EXPECT_EQ(r.out, "  Type  Size        Name\n  FILE            4  note.txt\n");
        // Onto the root, too; onto a new name, the file takes that name.
        ASSERT_EQ(
            runInProcess({"disk", "fs", "copy", card.string(), partition, (dir / "note.txt").string(), ""})
                .status,
            0);
        ASSERT_EQ(runInProcess(
                      {"disk", "fs", "copy", card.string(), partition, (dir / "note.txt").string(), "Other"})
                      .status,
                  0);
        r = runInProcess({"disk", "fs", "dir", card.string(), partition});
        EXPECT_NE(r.out.find("  DIR                Empty\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("  FILE            4  note.txt\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("  FILE            4  Other\n"), std::string::npos) << r.out;

        r = runInProcess({"disk", "fs", "delete", card.string(), partition, "Empty/missing"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "disk fs delete: path not found: Empty/missing\n");
        EXPECT_EQ(r.out, "");
        // The empty path is the root of the volume, which cannot be deleted.
        r = runInProcess({"disk", "fs", "delete", card.string(), partition, ""});
        EXPECT_EQ(r.status, 1);
        // Empty still holds the note.txt copied above, which is what makes this delete fail. It
        // must stay, as the extraction at the end of the test reads it again.
        r = runInProcess({"disk", "fs", "delete", card.string(), partition, "Empty"});
        EXPECT_EQ(r.status, 2) << "a folder that is not empty stays";
        EXPECT_NE(r.err.find("is a directory that is not empty"), std::string::npos) << r.err;
    }
    ASSERT_EQ(runInProcess({"disk", "fat", "mkdir", card.string(), "/Empty"}).status, 0);
    auto r = runInProcess({"disk", "fat", "copy", card.string(), (dir / "note.txt").string(), "/Empty"});
    ASSERT_EQ(r.status, 0) << r.err;
    r = runInProcess({"disk", "fat", "dir", card.string(), "/Empty"});
    EXPECT_EQ(r.out, "  Type  Size        Name\n  FILE            4  note.txt\n");
    r = runInProcess({"disk", "fat", "delete", card.string(), "/Empty/missing"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "disk fat delete: path not found: /Empty/missing\n");

    // Items a FAT copy leaves out are reported under the FAT command's own name.
    fs::create_directories(dir / "tree");
    // A pipe has no content to copy, so it is left out and reported.
    ASSERT_EQ(::mkfifo((dir / "tree" / "pipe").c_str(), 0600), 0);
    auto t = runExecutable({"disk", "fat", "copydir", card.string(), (dir / "tree").string(), "/Tree"});
    EXPECT_NE(t.err.find("disk fat copy: skipping 'pipe'"), std::string::npos) << t.err;

    // A file extracted to a plain name lands in the current folder, from every filesystem.
    fs::create_directories(dir / "here");
    for (const std::string partition : {"DH0", "DH1"}) {
        // The shell changes the folder for the child process alone; doing so inside the test
        // program would affect its other tests too. The target is a bare name with an empty parent
        // path, so no folder has to be created for it.
        auto x =
            runShell("cd '" + (dir / "here").string() + "' && '" + DISKWRIGHT_PATH + "' disk fs extract '" +
                         card.string() + "' " + partition + " Empty/note.txt " + partition + ".txt",
                     {});
        EXPECT_EQ(x.exitCode, 0) << partition << ": " << x.err;
        EXPECT_EQ(readFile(dir / "here" / (partition + ".txt")), (Bytes{'n', 'o', 't', 'e'})) << partition;
    }
}
