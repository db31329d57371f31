/*
 * Checks, without any window, what loadContent makes of a file and what the card and dump
 * functions make of its result. Fixtures and files written to a TempDir go through loadContent,
 * whose QLContent has a kind plus the container info, bitmap or text that goes with it;
 * containerCard then needs the info alone. The hex dump and card tests build their input by hand
 * and touch no file. No state passes from one test to the next.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "diskkit/archives/LHAWriter.hpp"
#include "diskkit/device/AmigaDiskError.hpp"
#include "glintra/content/ContainerCard.hpp"
#include "glintra/content/HexDump.hpp"
#include "glintra/content/PreviewContent.hpp"
#include "testing/Fixtures.hpp"
#include "testing/Netpbm.hpp"
#include "testing/PeerTool.hpp"
#include "testing/TempFiles.hpp"

namespace fs = std::filesystem;
using namespace Glintra;
using namespace OrvaneTesting;
using Kind = QLContent::Kind;

namespace {

// Entries (files and folders) the manifest lists for one container of a fixture.
int64_t manifestItems(const std::string& fixture) {
    return int64_t(manifestEntries(fixture).size());
}

} // namespace

TEST(GlintraContent, EachKindOfFileGetsItsView) {
    TempDir dir;
    // The same disk as in the first row under an upper-case name: the case of the extension must
    // not change what it is taken for.
    fs::copy_file(fixturePath("amiga/adf-dos1-ffs-boot.adf"), dir / "SHOUTING.ADF");
    dir.sparseImage("blank.img", 1 << 20);
    const auto ppm = dir / "p.ppm";
    // Reds and greens each take the values 0, 60, 120 and 180 while blue stays 7, so 12 x 5 pixels
    // hold all 4 * 4 combinations.
    writeText(ppm, ppmOf(12, 5, [](size_t x, size_t y) {
                  return std::array<uint8_t, 3>{uint8_t(x % 4 * 60), uint8_t(y % 4 * 60),
                                                7}; // 16 colours: a palette picture
              }));
    ASSERT_EQ(runShell("ppmtoilbm '" + ppm.string() + "' > '" + (dir / "p.iff").string() + "'",
                       {{"ppmtoilbm", "netpbm"}})
                  .exitCode,
              0);
    writeText(dir / "readme.txt", "Amiga \xA9 text\n");
    writeFile(dir / "empty.bin", Bytes{});
    // The same two arguments give the same bytes again, which lets the check below rebuild the
    // content instead of reading the file back.
    writeFile(dir / "random.bin", pseudoRandomBytes(100, 3));

    // One row of the table: check runs only after the loaded content proved to be of the expected
    // kind, so it may rely on the members that belong to that kind.
    struct Case {
        fs::path file;
        Kind kind;
        std::function<void(const QLContent&)> check;
    };
    const Case cases[] = {
        {fixturePath("amiga/adf-dos1-ffs-boot.adf"), Kind::container,
         [](const QLContent& c) {
             const ContainerCard card = containerCard(c.info);
             EXPECT_EQ(card.symbol, CardSymbol::floppy);
             EXPECT_EQ(card.typeName, "AMIGA DISK (ADF)");
             // The expected count comes from the fixture's manifest, not from a literal, so it
             // follows the fixture when that changes.
             EXPECT_EQ(c.info.totalItems, manifestItems("amiga/adf-dos1-ffs-boot.adf"));
             EXPECT_TRUE(card.showsTree);
             ASSERT_EQ(card.sections.size(), 1u);
         }},
        {dir / "SHOUTING.ADF", Kind::container,
         [](const QLContent& c) { EXPECT_EQ(c.info.category, PreviewInfo::Category::floppy); }},
        {fixturePath("amiga/hdf-rdb-2part.hdf"), Kind::container,
         [](const QLContent& c) {
             const ContainerCard card = containerCard(c.info);
             EXPECT_EQ(card.symbol, CardSymbol::hardDisk);
             EXPECT_EQ(card.typeName, "AMIGA HARD DISK FILE");
             EXPECT_EQ(card.rows[0].text, "RDB · 2 partitions");
             // Each partition gets a section of its own, where the floppy above has just one.
             EXPECT_EQ(card.sections.size(), 2u);
         }},
        {fixturePath("fat/card-mbr-fat32-rdb.img"), Kind::container,
         [](const QLContent& c) {
             EXPECT_EQ(c.info.typeName, "Amiga Disk Image");
             EXPECT_NE(c.info.layoutSummary.find("(PiStorm)"), std::string::npos) << c.info.layoutSummary;
         }},
        {fixturePath("lha/lha-lh5-level2.lzh"), Kind::container,
         [](const QLContent& c) {
             const ContainerCard card = containerCard(c.info);
             EXPECT_EQ(card.symbol, CardSymbol::archive);
             const int64_t items = manifestItems("lha/lha-lh5-level2.lzh");
             EXPECT_EQ(card.rows[0].text, "LHA archive · " + std::to_string(items) + " items");
             EXPECT_EQ(card.rows[1].symbol, CardSymbol::items);
         }},
        {dir / "blank.img", Kind::container,
         [](const QLContent& c) {
             const ContainerCard card = containerCard(c.info);
             EXPECT_EQ(card.symbol, CardSymbol::foreignDisk);
             // Comparing the whole vector also fixes the number and order of the rows. Sizes are
             // decimal: 1 << 20 is 1048576 bytes, about 1.05 million, shown as 1 MB.
             EXPECT_EQ(card.rows, (std::vector<InfoRow>{{CardSymbol::layout, "Not an Amiga disk image"},
                                                        {CardSymbol::sizeOnDisk, "1 MB on disk"}}));
             EXPECT_FALSE(card.showsTree);
         }},
        {dir / "p.iff", Kind::image,
         [](const QLContent& c) {
             EXPECT_EQ(c.bitmap.width, 12);
             EXPECT_EQ(c.bitmap.height, 5);
             EXPECT_TRUE(isDrawable(c.bitmap));
         }},
        {dir / "readme.txt", Kind::text,
         [](const QLContent& c) { EXPECT_EQ(c.text, "Amiga \u00A9 text\n"); }},
        {dir / "empty.bin", Kind::text, [](const QLContent& c) { EXPECT_EQ(c.text, "(empty file)"); }},
        {dir / "random.bin", Kind::text,
         [&](const QLContent& c) { EXPECT_EQ(c.text, hexDump(pseudoRandomBytes(100, 3), hexDumpLimit)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.string());
        const QLContent content = loadContent(c.file);
        // A wrong kind ends the whole test here, later rows included. An ASSERT inside a check
        // lambda only leaves that lambda, and the loop goes on.
        ASSERT_EQ(content.kind, c.kind);
        c.check(content);
    }
}

TEST(GlintraContent, FilesThatCannotBePreviewedFailWithTheirReason) {
    TempDir dir;
    // The name promises a floppy image, so the failure must come from looking at what is there and
    // not from the extension.
    fs::create_directory(dir / "folder.adf");
    writeText(dir / "short.adf", "not a floppy");
    ::symlink((dir / "gone").c_str(), (dir / "dangling.txt").c_str());
    // A 2 GiB "text" that costs no disk: refused before a byte of it is read.
    dir.sparseImage("huge.txt", 2ll << 30);
    // The reasons are fragments looked for within the message, so its other words may change. The
    // last one is exact: 2 << 30 is 2147483648 bytes, against a ceiling of 64 MiB, 67108864 bytes.
    const struct {
        fs::path file;
        std::string reason;
    } cases[] = {
        {dir / "folder.adf", "folder"},
        {dir / "short.adf", "ADF"},
        {dir / "dangling.txt", "no such file"},
        {dir / "huge.txt", "it is 2147483648 bytes, more than the 67108864 this reads"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.filename().string());
        try {
            loadContent(c.file);
            // Reached only when loadContent returned normally. It records the failure without
            // leaving the loop, so the remaining files are still tried.
            ADD_FAILURE() << "no error";
        } catch (const std::exception& error) {
            EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << error.what();
        }
    }
}

// Unlike the files of the test before, a broken archive does not throw: it still becomes a
// container, and its one section carries the note in the header.
TEST(GlintraContent, AnUnreadableArchiveIsACardNoted) {
    TempDir dir;
    writeText(dir / "broken.lha", "this is no archive at all");
    const QLContent content = loadContent(dir / "broken.lha");
    ASSERT_EQ(content.kind, Kind::container);
    const ContainerCard card = containerCard(content.info);
    ASSERT_EQ(card.sections.size(), 1u);
    EXPECT_EQ(card.sections[0].header, "broken.lha \u2014 LHA \u00B7 unreadable");
}

TEST(GlintraHexDump, LinesColumnsAndTheClosingLine) {
    // A line is 10 characters of offset, 48 of hex, a gap between the two groups of eight and one
    // more space, so the characters start at column 60. Three bytes use 9 of the hex characters;
    // the missing 13 * 3 plus the gap make the 40 spaces.
    EXPECT_EQ(hexDump(Bytes{'a', 'b', 'c'}, hexDumpLimit),
              "00000000  61 62 63 " + std::string(40, ' ') + " abc\n");
    EXPECT_EQ(hexDump(Bytes{}, hexDumpLimit), "");

    Bytes all(256);
    for (size_t i = 0; i < all.size(); ++i)
        all[i] = uint8_t(i);
    const std::string dump = hexDump(all, hexDumpLimit);
    size_t lines = 0;
    // Each turn measures one line with its newline: 60 columns, 16 characters and the newline are
    // 77. With 256 bytes at 16 a line there must be 16 such lines.
    for (size_t at = 0, next; (next = dump.find('\n', at)) != std::string::npos; at = next + 1, ++lines)
        EXPECT_EQ(next - at + 1, 77u) << "line " << lines;
    EXPECT_EQ(lines, 16u);
    EXPECT_EQ(dump.substr(0, 77),
              "00000000  00 01 02 03 04 05 06 07  08 09 0A 0B 0C 0D 0E 0F  ................\n");
    EXPECT_EQ(dump.substr(2 * 77, 77),
              "00000020  20 21 22 23 24 25 26 27  28 29 2A 2B 2C 2D 2E 2F   !\"#$%&'()*+,-./\n");
    EXPECT_EQ(dump.substr(7 * 77 + 60, 17), "pqrstuvwxyz{|}~.\n");  // 0x7F is no character
    EXPECT_EQ(dump.substr(10 * 77 + 60, 17), "................\n"); // nor is 0xA0

    // The dump stops after 16384 bytes, 1024 full lines. Exactly that many get no closing line;
    // 16385 leave 1 byte, and 20000 leave 3616, rounded to 4 KB.
    for (auto [size, lastLines] : {std::pair<size_t, std::string>{16384, "00003FF0"},
                                   std::pair<size_t, std::string>{16385, "\n\u2026 1 byte more\n"},
                                   std::pair<size_t, std::string>{20000, "\n\u2026 4 KB more\n"}}) {
        SCOPED_TRACE(size);
        const std::string big = hexDump(Bytes(size, 0x41), hexDumpLimit);
        const std::string lastFull = "00003FF0  " +
                                     std::string("41 41 41 41 41 41 41 41  41 41 41 41 41 41 41 41 ") +
                                     " AAAAAAAAAAAAAAAA\n";
        ASSERT_EQ(big.substr(1023 * 77, 77), lastFull);
        EXPECT_EQ(big.substr(1024 * 77), size == 16384 ? "" : lastLines);
    }
    // A short last line keeps its characters in the column of full lines.
    const std::string tail = hexDump(Bytes(19, 0x42), hexDumpLimit);
    EXPECT_EQ(tail.substr(77), "00000010  42 42 42 " + std::string(40, ' ') + " BBB\n");
}

TEST(GlintraCard, VolumeHeaders) {
    using Volume = PreviewListing::Volume;
    // The volumes are filled in by position: name, type, entries, note, size, bootable, label,
    // free space. A label that is absent, empty or equal to the name is left out, and so is a size
    // of 0, but a free space given as 0 is shown as Zero KB.
    const struct {
        Volume volume;
        std::string text;
    } cases[] = {
        {{"DH0", "FFS", {}, {}, 0, false, {}, {}}, "DH0 \u2014 FFS"},
        {{"DH0", "FFS", {}, {}, 0, false, "DH0", {}}, "DH0 \u2014 FFS"},
        {{"DH0", "FFS", {}, {}, 0, false, "", {}}, "DH0 \u2014 FFS"},
        {{"DH0", "PFS3", {}, {}, 104857600, true, "Work", 0},
         "DH0 \u201CWork\u201D \u2014 PFS3 \u00B7 104.9 MB \u00B7 Zero KB free \u00B7 bootable"},
        {{"a.lha", "LHA", {}, "unreadable", 0, false, {}, {}}, "a.lha \u2014 LHA \u00B7 unreadable"},
        {{"DH1", "FFS", {}, "cut", 1000, false, {}, 500},
         "DH1 \u2014 FFS \u00B7 1 KB \u00B7 500 bytes free \u00B7 cut"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(volumeHeaderText(c.volume), c.text);
}

TEST(GlintraCard, ItemCountsAndTheTreeRule) {
    // One info is changed step by step, so each expectation builds on the settings before it and
    // the order matters.
    PreviewInfo info;
    info.category = PreviewInfo::Category::archive;
    info.totalItems = 1;
    // The plural stays even for a single item.
    EXPECT_EQ(itemsText(info), "1 items");
    info.totalItems = 6000;
    info.truncated = true;
    info.capacityBytes = 2500000;
    EXPECT_EQ(itemsText(info), "6000+ items \u00B7 2.5 MB capacity");

    EXPECT_FALSE(containerCard(info).showsTree); // no listing
    info.listing = PreviewListing{"t", {}, false};
    EXPECT_FALSE(containerCard(info).showsTree); // a listing without volumes
    info.listing->volumes.push_back(
        {"a.lha", "LHA", {{"dir", true, 0, {{"f", false, 3}}}, {"empty", true, 0}}, {}, 0, false, {}, {}});
    const ContainerCard card = containerCard(info);
    ASSERT_TRUE(card.showsTree);
    EXPECT_EQ(card.sections[0].nodes, info.listing->volumes[0].root);
    // The listing with its volume is still there: the category alone now takes the tree away.
    info.category = PreviewInfo::Category::foreignDiskImage;
    EXPECT_FALSE(containerCard(info).showsTree);
}
