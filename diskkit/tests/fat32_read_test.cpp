/*
 * Reads FAT32 volumes from three sources and compares them with independent knowledge of their
 * contents: prepared card images against a manifest, an mtools image against mtools' own listing
 * and copy, and freshly formatted volumes against data written just before. walkVolume gathers the
 * listings for the first two. The remaining tests feed damaged boot sectors, edited cluster chains
 * and raw directory slots to the parsing code, then try names, renames and host copies that must
 * be refused or cut short. Cluster numbers in the chain test depend on the order of its writes to
 * a new volume.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <sstream>

#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/fat32/FAT32Entry.hpp"
#include "diskkit/fat32/FAT32Formatter.hpp"
#include "diskkit/fat32/FAT32Volume.hpp"
#include "diskkit/partitions/MBRPartitionTable.hpp"
#include "testing/ExpectDiskError.hpp"
#include "testing/Fixtures.hpp"
#include "testing/PeerTool.hpp"
#include "testing/TempFiles.hpp"

using namespace DiskKit;
using OrvaneTesting::pseudoRandomBytes;
using OrvaneTesting::readFile;
using OrvaneTesting::runTool;
using OrvaneTesting::TempDir;
namespace fs = std::filesystem;

namespace {

constexpr int64_t kReadMiB = 1048576;

void putFile(const fs::path& path, const Bytes& data) {
    fs::create_directories(path.parent_path());
    OrvaneTesting::writeFile(path, data);
}

// Every path of the volume with its size (-1 for directories), copying files to `out`.
void walkVolume(FAT32Volume& vol, const std::string& path, std::map<std::string, int64_t>& seen,
                const std::optional<fs::path>& out) {
    // Recurses once per folder and has no guard of its own against loops, so it relies on
    // listDirectory leaving out the dot entries and on the tree being finite.
    for (const auto& e : vol.listDirectory(path)) {
        std::string child = path.empty() ? e.name : path + "/" + e.name;
        // The -1 keeps a folder apart from an empty file, whose size is 0.
        seen[child] = e.isDirectory ? -1 : int64_t(e.fileSize);
        if (e.isDirectory) {
            // The host folder is made before the recursion copies files into it.
            if (out)
                fs::create_directories(*out / child);
            walkVolume(vol, child, seen, out);
        } else if (out) {
            vol.copyToHost(child, *out / child);
        }
    }
}

std::string shortField(const FAT32ShortName& n) {
    return std::string(n.begin(), n.end());
}

// Returns just the path, so each test opens the image itself and starts with a volume that has
// read everything from disk.
fs::path formattedImage(const TempDir& dir, int64_t size = 256 * kReadMiB) {
    auto path = dir.sparseImage("v.img", size);
    // clock-ok: a timestamp written into the new volume
    FAT32Formatter::format(BlockDevice::open(path), 0, size, "T", std::chrono::system_clock::now());
    return path;
}

} // namespace

TEST(Fat32Read, CardFixturesListAndReadAsManifest) {
    for (std::string fixture : {"fat/card-mbr-fat32-rdb.img", "fat/card-mbr-fat32-only.img"}) {
        SCOPED_TRACE(fixture);
        auto vol = FAT32Volume::open(OrvaneTesting::fixturePath(fixture), 0, true);
        EXPECT_EQ(vol->fat().bpb().volumeLabel, "ORVANEBOOT");
        std::map<std::string, std::string> ours, expected;
        std::map<std::string, int64_t> seen;
        walkVolume(*vol, "", seen, std::nullopt);
        for (const auto& [path, size] : seen)
            ours[path] = size < 0 ? "dir" : OrvaneTesting::sha256Hex(vol->readFile(path));
        // Rows for other containers on the card are passed over, since the walk sees only the FAT
        // partition.
        for (const auto& row : OrvaneTesting::manifestEntries(fixture))
            if (row.container == "FAT")
                expected[row.path] = row.type == "dir" ? "dir" : row.sha256;
        // Comparing whole maps catches extra paths as well as missing ones and wrong contents.
        EXPECT_EQ(ours, expected);
        EXPECT_EQ(vol->listDirectory("OVERLAYS").size(), 40u);
        auto kick = vol->fileDataOffset("kickstart.rom");
        ASSERT_TRUE(kick.has_value());
        EXPECT_EQ(kick->second, 65536);
        auto dev = BlockDevice::open(OrvaneTesting::fixturePath(fixture), 512, true);
        // Reading the bare device at the reported place must give the file's contents. This proves
        // that the offset counts from the start of the image, not of the partition.
        EXPECT_EQ(OrvaneTesting::sha256Hex(dev->read(kick->first, kick->second)),
                  OrvaneTesting::sha256Hex(vol->readFile("kickstart.rom")));
        // The volume was opened with its last argument true, and a write to it must then fail as a
        // write error, not as a bad name or a missing entry.
        EXPECT_EQ(OrvaneTesting::expectDiskError([&] { vol->writeFile(Bytes{1}, {"x"}); }).kind(),
                  AmigaDiskError::Kind::writeFailed);
    }
}

TEST(Fat32ReadPeer, MtoolsImageReadsLikeMtools) {
    TempDir dir;
    auto img = dir / "m.img";
    // The size is in blocks of 1024 bytes, so 40000 makes 80000 sectors. One sector per cluster
    // leaves enough clusters for a real FAT32 volume.
    ASSERT_EQ(runTool({"mkfs.fat", "-F", "32", "-s", "1", "-n", "MTOOLS", "-C", img.string(), "40000"},
                      "dosfstools")
                  .exitCode,
              0);
    auto src = dir / "src";
    putFile(src / "config.txt", pseudoRandomBytes(30, 1));
    // These three names start alike, so their short names differ only in the numeric tail and a
    // reader must take the long ones to tell them apart.
    putFile(src / "Long File Name Number 1.txt", pseudoRandomBytes(100, 2));
    putFile(src / "Long File Name Number 2.txt", pseudoRandomBytes(200, 3));
    putFile(src / "Long File Name Number 3.txt", pseudoRandomBytes(300, 4));
    putFile(src / "README.TXT", pseudoRandomBytes(40, 5));
    // 100000 bytes fill 196 clusters, so reading the file means following a long chain.
    putFile(src / "Big" / "BigData.bin", pseudoRandomBytes(100000, 6));
    // Each name needs three slots, so the folder's 120 slots take 3840 bytes and spread over
    // several clusters.
    for (int i = 1; i <= 40; ++i)
        putFile(src / "overlays" / ("overlay-number-" + std::to_string(i) + ".dtbo"),
                pseudoRandomBytes(size_t(i), 7));
    fs::create_directories(src / "Empty Folder");
    // The iterator's order is unspecified, so the order of entries in the image can vary; the
    // comparisons below do not depend on it.
    for (const auto& e : fs::directory_iterator(src)) {
        auto r = runTool({"mcopy", "-s", "-i", img.string(), e.path().string(), "::/"}, "mtools");
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    ASSERT_EQ(runTool({"mmd", "-i", img.string(), "::/Made By mmd"}, "mtools").exitCode, 0);

    FAT32Volume vol(BlockDevice::open(img, 512, true), 0, int64_t(fs::file_size(img)));
    std::map<std::string, int64_t> seen;
    auto out = dir / "out";
    fs::create_directories(out);
    walkVolume(vol, "", seen, out);
    // mtools' own view: its recursive listing and its copy.
    auto mdir = runTool({"mdir", "-/", "-b", "-i", img.string(), "::/"}, "mtools");
    ASSERT_EQ(mdir.exitCode, 0);
    std::map<std::string, int64_t> theirs;
    std::istringstream lines(mdir.out);
    std::string line;
    while (std::getline(lines, line)) {
        // Only lines that start with the drive prefix are paths; the rest of the output is
        // skipped.
        if (line.rfind("::/", 0) != 0)
            continue;
        std::string path = line.substr(3);
        bool isDir = !path.empty() && path.back() == '/';
        if (isDir)
            path.pop_back();
        // The bare listing carries no sizes, so they come from the source files. The folder made
        // by mmd has no source, which is why folders must not reach file_size.
        theirs[path] = isDir ? -1 : int64_t(fs::file_size(src / path));
    }
    EXPECT_EQ(seen, theirs);
    // Guards against two empty maps passing as equal.
    EXPECT_EQ(seen.count("config.txt"), 1u);
    auto mout = dir / "mout";
    fs::create_directories(mout);
    ASSERT_EQ(runTool({"mcopy", "-s", "-n", "-i", img.string(), "::/", mout.string()}, "mtools").exitCode, 0);
    // Compares the contents of both extractions, which the map of names and sizes cannot do.
    auto diff = runTool({"diff", "-r", mout.string(), out.string()}, "diffutils");
    EXPECT_EQ(diff.exitCode, 0) << diff.out;
}

TEST(Fat32Read, OpeningRefusesBadBootSectorsAndConfinesToSlot) {
    // Builds the smallest boot sector that passes. The write helpers take the value first and the
    // offset second. With 32 reserved sectors and two tables of 1600, data starts at sector 3232,
    // and the 196768 clusters are numbered 2 to 196769.
    auto sector = [] {
        Bytes s(512, 0);
        writeLE16(s, 512, 11);
        s[13] = 1;
        writeLE16(s, 32, 14);
        s[16] = 2;
        writeLE32(s, 200000, 32);
        writeLE32(s, 1600, 36);
        writeLE32(s, 2, 44);
        s[510] = 0x55;
        s[511] = 0xAA;
        return s;
    };
    // Applies one change to a new copy of the good sector, then runs the parser and the size check
    // against a partition of exactly 200000 sectors. The result is the error text or "accepted".
    auto reason = [&](const std::function<void(Bytes&)>& change) {
        Bytes s = sector();
        change(s);
        try {
            FAT32BPB bpb(s);
            bpb.checkGeometry(200000 * 512);
        } catch (const AmigaDiskError& e) {
            return e.description();
        }
        return std::string("accepted");
    };
    // The unchanged sector must pass; otherwise the refusals below would not prove that their own
    // change caused them.
    EXPECT_EQ(reason([](Bytes&) {}), "accepted");
    EXPECT_EQ(OrvaneTesting::expectDiskError([] { FAT32BPB bpb(Bytes(511, 0)); }).description(),
              "read failed at offset 0, length 512: FAT32 VBR requires 512 bytes, got 511");
    EXPECT_EQ(reason([](Bytes& s) {
                  s[510] = 0;
                  s[511] = 0;
              }),
              "invalid FAT32 boot sector signature: 0x0 (expected 0xAA55)");
    // The sector size of 256 is invalid too, yet the FAT16 message is expected, so that test has
    // to come before the check of the sector size.
    EXPECT_EQ(reason([](Bytes& s) {
                  writeLE16(s, 512, 17);
                  writeLE16(s, 200, 22);
                  writeLE16(s, 256, 11);
              }),
              "volume is not FAT32: rootEntCnt=512 totSec16=0 fatSz16=200 \u2014 looks like FAT12/FAT16");
    EXPECT_EQ(reason([](Bytes& s) { writeLE16(s, 256, 11); }),
              "invalid FAT32 BPB: invalid bytesPerSector 256");
    EXPECT_EQ(reason([](Bytes& s) { s[13] = 3; }),
              "invalid FAT32 BPB: sectorsPerCluster 3 is not a power of two");
    EXPECT_EQ(reason([](Bytes& s) { s[16] = 3; }),
              "invalid FAT32 BPB: fatCount 3 out of range (expected 1 or 2)");
    EXPECT_EQ(reason([](Bytes& s) { writeLE32(s, 1, 44); }), "invalid FAT32 BPB: rootCluster 1 < 2");
    EXPECT_EQ(reason([](Bytes& s) { writeLE32(s, 0, 36); }), "invalid FAT32 BPB: sectorsPerFAT is zero");
    // Sizes that do not add up.
    EXPECT_EQ(reason([](Bytes& s) { writeLE32(s, 3000, 32); }),
              "invalid FAT32 BPB: totalSectors 3000 leaves no room for data after sector 3232");
    // Two tables of 4294967280 sectors plus 32 reserved make 8589934592. In 32-bit arithmetic the
    // sum would wrap to 0 and the volume would seem to have room.
    EXPECT_EQ(reason([](Bytes& s) { writeLE32(s, 0xFFFFFFF0, 36); }),
              "invalid FAT32 BPB: totalSectors 200000 leaves no room for data after sector 8589934592");
    EXPECT_EQ(reason([](Bytes& s) { writeLE32(s, 400000, 32); }),
              "invalid FAT32 BPB: volume of 204800000 bytes does not fit its partition of 102400000 bytes");
    EXPECT_EQ(reason([](Bytes& s) { writeLE32(s, 500000, 44); }),
              "invalid FAT32 BPB: rootCluster 500000 beyond the last cluster 196769");

    // A volume whose boot sector claims more than its MBR slot is refused.
    TempDir dir;
    auto card = dir.sparseImage("card.img", 300 * kReadMiB);
    auto dev = BlockDevice::open(card);
    // clock-ok: a timestamp written into the new volume
    FAT32Formatter::format(dev, kReadMiB, 256 * kReadMiB, "X", std::chrono::system_clock::now());
    // The slot starts at sector 2048, which is 1 MiB, and is 409600 sectors long, while the boot
    // sector claims 524288.
    dev->write(MBRPartitionTable::serialize({{0x80, 0x0C, 2048, uint32_t(200 * kReadMiB / 512)}}), 0);
    EXPECT_EQ(OrvaneTesting::expectDiskError([&] { FAT32Volume v(dev, 0); }).kind(),
              AmigaDiskError::Kind::invalidFAT32BPB);
    // An MBR has four slots, numbered 0 to 3 here, so 4 is the first index past the end.
    EXPECT_EQ(OrvaneTesting::expectDiskError([&] { FAT32Volume v(dev, 4); }).description(),
              "MBR partition 4 extends outside image bounds");
    dev->write(MBRPartitionTable::serialize({{0x80, 0x0C, 2048, uint32_t(256 * kReadMiB / 512)}}), 0);
    FAT32Volume ok(dev, 0);
    EXPECT_EQ(ok.fat().partitionStart(), kReadMiB);
}

TEST(Fat32Read, ChainsAreBoundedAndDataOffsetNeedsOnePiece) {
    TempDir dir;
    auto img = formattedImage(dir);
    FAT32Volume vol(BlockDevice::open(img), 0, 256 * kReadMiB);
    // The root folder holds cluster 2, so the first file starts at 3; 1500 bytes need three
    // clusters. The edits below rely on these numbers, so adding or reordering writes here would
    // break them.
    vol.writeFile(pseudoRandomBytes(1500, 1), {"a.bin"}); // clusters 3-5
    vol.writeFile(Bytes(512, 2), {"gap.bin"});            // 6
    vol.writeFile(pseudoRandomBytes(700, 3), {"b.bin"});  // 7-8
    ASSERT_TRUE(vol.fileDataOffset("a.bin").has_value());
    EXPECT_EQ(vol.fileDataOffset("a.bin")->first, vol.fat().clusterByteOffset(3));
    // Fragment b.bin: its second cluster moves behind the others.
    auto& fat = vol.fat();
    // These edits go through the volume's own table, so its later reads see them.
    fat.setEntry(7, 9);
    fat.setEntry(9, FAT32Table::endOfChain);
    // Cluster 9 receives the data of cluster 8 before 8 is given up, so the file keeps its
    // contents under the chain 7, 9.
    fat.writeCluster(9, fat.readCluster(8));
    fat.setEntry(8, 0);
    fat.flush();
    // Clusters 7 and 9 do not adjoin, so no single offset and length can describe the file, though
    // reading by chain still works.
    EXPECT_FALSE(vol.fileDataOffset("b.bin").has_value());
    EXPECT_EQ(vol.readFile("b.bin"), pseudoRandomBytes(700, 3));

    // A loop and an out-of-range value end the chain instead of running on.
    fat.setEntry(5, 3);
    // The walk stops when 5 leads back to 3 and lists each cluster once.
    EXPECT_EQ(fat.clusterChain(3), (std::vector<uint32_t>{3, 4, 5}));
    EXPECT_TRUE(fat.chainIsDamaged(3));
    // This value lies just below the end markers, which start at 0x0FFFFFF8, but far beyond the
    // last cluster. The chain therefore ends after 5.
    fat.setEntry(5, 0x0FFFFFF0);
    EXPECT_EQ(fat.clusterChain(3).size(), 3u);
    fat.setEntry(4, 1);
    EXPECT_EQ(fat.clusterChain(3), (std::vector<uint32_t>{3, 4}));
    // Two clusters hold 1024 bytes but the entry says 1500, so the read must fail instead of
    // returning a shortened file.
    EXPECT_EQ(OrvaneTesting::expectDiskError([&] { vol.readFile("a.bin"); }).kind(),
              AmigaDiskError::Kind::readFailed);
    EXPECT_FALSE(vol.fileDataOffset("a.bin").has_value());
    // A directory whose chain loops onto itself lists once.
    vol.makeDirectory("D");
    uint32_t d = vol.entry({"D"})->firstCluster;
    // Without a check for repeated clusters, listing this folder would never end.
    fat.setEntry(d, d);
    EXPECT_TRUE(vol.listDirectory("D").empty());
}

TEST(Fat32Read, NamesSlotsAndShortNames) {
    // Yields the slots in disk order, with the long-name slots first and the short entry last.
    auto slots = [](const std::string& name, const std::set<FAT32ShortName>& taken = {}) {
        return makeDirectoryEntries(name, chooseShortName(name, taken), 0x20, 5, 10, 0, 0);
    };
    auto config = slots("config.txt");
    ASSERT_EQ(config.size(), 2u);
    EXPECT_EQ(shortField(chooseShortName("config.txt", {})), "CONFIG  TXT");
    // 0x41 is slot number 1 with the flag 0x40, which marks the last part of a long name. That
    // part is stored first.
    EXPECT_EQ(config[0][0], 0x41);
    EXPECT_EQ(config[0][13], 0x39); // checksum of CONFIG  TXT
    // A long slot keeps characters 1 to 5 from byte 1, 6 to 11 from byte 14 and 12 to 13 from byte
    // 28. Byte 22 is therefore the tenth, the final t of config.txt.
    EXPECT_EQ(readLE16(config[0], 22), uint16_t('t'));
    EXPECT_EQ(readLE16(config[0], 24), 0x0000u); // terminator after the tenth character
    // Places after the terminator are filled with 0xFFFF.
    EXPECT_EQ(readLE16(config[0], 28), 0xFFFFu);
    // An upper-case name that fits the short form needs no long slot.
    EXPECT_EQ(slots("CONFIG.TXT").size(), 1u);
    // At 13 characters a slot, 27 characters need three long slots, plus the short entry.
    EXPECT_EQ(slots("A name with 27 characters.x").size(), 4u);
    EXPECT_EQ(slots("A name with 27 characters.x")[0][0], 0x43);

    std::set<FAT32ShortName> taken;
    for (std::string name :
         {"longname1.txt", "longname2.txt", "longname3.txt", "+++", "a.b.c", ".hidden", "Grüße.txt"}) {
        FAT32ShortName s = chooseShortName(name, taken);
        EXPECT_FALSE(taken.count(s)) << name;
        EXPECT_NE(s[0], ' ') << name;
        for (uint8_t c : s)
            EXPECT_TRUE(c >= 0x20 && c < 0x7F) << name;
        // Each choice joins the taken set, so the next name has to avoid it; this is what drives
        // the tails from ~1 to ~3.
        taken.insert(s);
    }
    EXPECT_TRUE(taken.count(shortNameBytes("LONGNA~1", "TXT")));
    EXPECT_TRUE(taken.count(shortNameBytes("LONGNA~3", "TXT")));
    // The ü becomes an underscore and the ß turns into SS when upper-cased.
    EXPECT_TRUE(taken.count(shortNameBytes("GR_SSE~1", "TXT")));

    // Parsing: long names only when their checksum matches; case flags honoured.
    Bytes dir;
    for (auto& s : slots("kickstart.rom"))
        dir.insert(dir.end(), s.begin(), s.end());
    // This 19-character name needs two long slots, and only the first is added. The sequence is
    // left incomplete in front of an unrelated short entry, which must not inherit the name.
    auto stale = slots("stale long name.txt");
    dir.insert(dir.end(), stale[0].begin(), stale[0].end());
    Bytes plain = makeDirectoryEntries("PLAIN.TXT", shortNameBytes("PLAIN", "TXT"), 0x20, 9, 1, 0, 0)[0];
    // Bits 0x08 and 0x10 ask for a lower-case base and extension, so PLAIN.TXT lists as plain.txt.
    plain[12] = 0x18;
    dir.insert(dir.end(), plain.begin(), plain.end());
    auto parsed = parseDirectoryEntries(dir);
    ASSERT_EQ(parsed.size(), 2u);
    EXPECT_EQ(parsed[0].name, "kickstart.rom");
    EXPECT_EQ(parsed[1].name, "plain.txt");

    for (std::string bad : std::vector<std::string>{"", ".", "..", "a/b", "a:b", "a\\b", "a*b", "what?",
                                                    "x|y", "tab\there", "...", std::string(256, 'x')}) {
        auto e = OrvaneTesting::expectDiskError([&] { validateFAT32Name(bad); });
        EXPECT_EQ(e.kind(), AmigaDiskError::Kind::invalidName) << bad;
    }
    // 255 characters is the longest name allowed; the list above ends with 256.
    validateFAT32Name(std::string(255, 'x'));
}

TEST(Fat32Read, WritesRefuseBadNamesAndHostLoopsEnd) {
    TempDir dir;
    auto img = formattedImage(dir);
    FAT32Volume vol(BlockDevice::open(img), 0, 256 * kReadMiB);
    vol.writeFile(Bytes{1}, {"readme.txt"});
    EXPECT_EQ(OrvaneTesting::expectDiskError([&] { vol.writeFile(Bytes{1}, {"a*b"}); }).kind(),
              AmigaDiskError::Kind::invalidName);
    EXPECT_EQ(OrvaneTesting::expectDiskError([&] { vol.makeDirectory("ok/.."); }).kind(),
              AmigaDiskError::Kind::invalidName);
    EXPECT_EQ(OrvaneTesting::expectDiskError([&] { vol.rename("readme.txt", "."); }).kind(),
              AmigaDiskError::Kind::invalidName);
    EXPECT_EQ(OrvaneTesting::expectDiskError([&] { vol.rename("readme.txt", ""); }).payload().reason,
              "name is empty");
    EXPECT_EQ(OrvaneTesting::expectDiskError([&] { vol.rename("/", "x"); }).payload().reason,
              "cannot rename the volume root");
    EXPECT_EQ(OrvaneTesting::expectDiskError([&] { vol.rename("readme.txt", std::string(300, 'y')); }).kind(),
              AmigaDiskError::Kind::invalidName);
    // Changing only the case must not count as a clash with the entry being renamed.
    vol.rename("readme.txt", "README.TXT");
    ASSERT_EQ(vol.listDirectory("").size(), 1u);
    EXPECT_EQ(vol.listDirectory("")[0].name, "README.TXT");
    vol.writeFile(Bytes{2}, {"other"});
    // Names are compared without regard to case, so this one collides with README.TXT.
    EXPECT_EQ(OrvaneTesting::expectDiskError([&] { vol.rename("other", "readme.TXT"); }).kind(),
              AmigaDiskError::Kind::entryExists);
    EXPECT_EQ(OrvaneTesting::expectDiskError([&] { vol.makeDirectory("other/x"); }).description(),
              "not a directory: other");
    vol.makeDirectory("A/B");
    vol.writeFile(Bytes{3}, {"A", "B", "f"});
    // The lower-case path finds A/B, and the message repeats the path as the caller wrote it.
    EXPECT_EQ(OrvaneTesting::expectDiskError([&] { vol.deleteEntry("a/b"); }).payload().reason,
              "cannot delete 'a/b': directory not empty");

    // A host tree with a link back to its own top ends instead of recursing.
    auto src = dir / "src";
    putFile(src / "inner" / "file.txt", Bytes{4});
    // The target is relative to the folder holding the link, so it leads from inner back to src.
    fs::create_directory_symlink("..", src / "inner" / "loop");
    putFile(src / ".DS_Store", Bytes{5});
    int64_t before = vol.freeClusterCount();
    vol.copyDirectoryFromHost(src, "Copy");
    EXPECT_EQ(vol.readFile("Copy/inner/file.txt"), Bytes{4});
    EXPECT_FALSE(vol.exists("Copy/.DS_Store"));
    EXPECT_FALSE(vol.exists("Copy/inner/loop/inner"));
    // Being copied round the loop would use up clusters with every turn, so a small bound shows
    // that the copy stopped early.
    EXPECT_LT(before - vol.freeClusterCount(), 10);
    // The image itself is skipped.
    vol.copyFromHost(img, "self.img");
    EXPECT_FALSE(vol.exists("self.img"));

    // In a tree, links are followed: a link to a file copies the file, while a dangling link
    // and the image itself (reached through a link) are skipped.
    auto linked = dir / "linked";
    putFile(linked / "real.txt", Bytes{6, 7});
    fs::create_symlink(linked / "real.txt", linked / "alias.txt");
    fs::create_symlink(dir / "missing", linked / "dangling");
    fs::create_symlink(img, linked / "image.img");
    vol.copyDirectoryFromHost(linked, "Linked");
    EXPECT_EQ(vol.readFile("Linked/alias.txt"), (Bytes{6, 7}));
    EXPECT_EQ(vol.readFile("Linked/real.txt"), (Bytes{6, 7}));
    EXPECT_FALSE(vol.exists("Linked/dangling"));
    EXPECT_FALSE(vol.exists("Linked/image.img"));
}
