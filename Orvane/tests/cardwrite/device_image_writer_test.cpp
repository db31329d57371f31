#include "Orvane/core/cardwrite/DeviceImageWriter.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "Orvane/core/cardwrite/CardWriteCancelToken.hpp"
#include "buildkit/inspect/FreeSpaceMap.hpp"
#include "buildkit/inspect/PFS3UsedBlocks.hpp"
#include "diskkit/open/OpenAmigaVolume.hpp"
#include "diskkit/partitions/RigidDiskBlock.hpp"
#include "testing/LoopDevice.hpp"
#include "testing/PartitionPeers.hpp"
#include "testing/PeerTool.hpp"
#include "testing/SmallFolder.hpp"
#include "testing/TempFiles.hpp"
#include "testing/cards/StandInCard.hpp"

using namespace Orvane;
using DiskKit::BlockDevice;
using DiskKit::Bytes;
using Extent = DeviceImageWriter::Extent;
namespace fs = std::filesystem;

namespace {

constexpr int64_t oneMiB = 1024 * 1024;

// A sparse image of `size` bytes with data at the given places.
fs::path sparseImage(const OrvaneTesting::TempDir& temp, const std::string& name, int64_t size,
                     const std::vector<std::pair<int64_t, Bytes>>& data = {}) {
    const fs::path path = temp.sparseImage(name, size);
    const int fd = ::open(path.c_str(), O_WRONLY);
    for (const auto& [offset, bytes] : data)
        EXPECT_EQ(::pwrite(fd, bytes.data(), bytes.size(), offset), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
    return path;
}

// A card stand-in full of 0xFF, so that what was written and what was skipped can be told apart.
fs::path usedCard(const OrvaneTesting::TempDir& temp, int64_t size) {
    const fs::path path = temp / "card.bin";
    OrvaneTesting::writeFile(path, Bytes(static_cast<size_t>(size), 0xFF));
    return path;
}

Bytes slice(const fs::path& file, int64_t offset, int64_t length) {
    const Bytes all = OrvaneTesting::readFile(file);
    return Bytes(all.begin() + offset, all.begin() + offset + length);
}

struct WriteRun {
    std::vector<Extent> writes;
    std::vector<Extent> probeWrites; // the test blocks written before the image
    std::vector<std::string> log;    // without the line that ends the test blocks' check
    std::vector<DeviceImageWriter::Progress> reports;
    std::string error = "(none)";
};

using ReportWatch = std::function<void(const DeviceImageWriter::Progress&, CardWriteCancelToken&)>;

// Writes `image` onto `card`, reading back `trail` bytes behind the writing; `onReport` sees every
// report and may cancel (a clock that moves a second per reading makes every chunk report).
WriteRun writeImage(const fs::path& image, const fs::path& card, int64_t chunk, bool full, bool verify,
                    const ReportWatch& onReport = {}, int64_t trail = DeviceImageWriter::readBackTrail) {
    WriteRun run;
    auto device = BlockDevice::open(card, 512, false);
    bool probing = true;
    device->setWriteHook([&](int64_t offset, int64_t length) {
        (probing ? run.probeWrites : run.writes).push_back({offset, offset + length});
        return true;
    });
    CardWriteCancelToken token;
    // clock-ok: the writer's injected clock, moved on by the test a second per look
    auto clock = std::chrono::steady_clock::time_point{};
    try {
        DeviceImageWriter::write(
            image, *device, chunk, full, verify,
            [&](const std::string& line) {
                if (line.starts_with("The card stores what it claims: "))
                    probing = false;
                else
                    run.log.push_back(line);
            },
            [&](const DeviceImageWriter::Progress& report) {
                run.reports.push_back(report);
                if (onReport)
                    onReport(report, token);
            },
            token, [&] { return clock += std::chrono::seconds(1); }, trail);
    } catch (const CardWriteCancelled&) {
        run.error = "cancelled";
    } catch (const std::exception& error) {
        run.error = error.what();
    }
    return run;
}

} // namespace

TEST(DeviceImageWriter, ChunksFollowTheImagesDataInWholeSectors) {
    EXPECT_EQ(DeviceImageWriter::plannedChunks({{1000, 1500}}, oneMiB, 4 * oneMiB),
              (std::vector<Extent>{{512, 1536}}));
    EXPECT_EQ(DeviceImageWriter::plannedChunks({{0, 9 * oneMiB}}, 9 * oneMiB, 4 * oneMiB),
              (std::vector<Extent>{{0, 4 * oneMiB}, {4 * oneMiB, 8 * oneMiB}, {8 * oneMiB, 9 * oneMiB}}));
    // The last chunk of an image that is no multiple of 512 ends at the image's end.
    EXPECT_EQ(DeviceImageWriter::plannedChunks({{0, 1000}}, 1000, 4 * oneMiB),
              (std::vector<Extent>{{0, 1000}}));

    OrvaneTesting::TempDir temp;
    const auto image = sparseImage(temp, "holes.img", 64 * oneMiB, {{20 * oneMiB, Bytes(10, 7)}});
    const int fd = ::open(image.c_str(), O_RDONLY);
    const auto extents = DeviceImageWriter::dataExtents(fd, 64 * oneMiB);
    ::close(fd);
    ASSERT_EQ(extents.size(), 1u);
    EXPECT_LE(extents[0].start, 20 * oneMiB);
    EXPECT_GT(extents[0].end, 20 * oneMiB + 9);
    EXPECT_LT(extents[0].end - extents[0].start, oneMiB) << "holes are not data";
}

TEST(DeviceImageWriter, EdgesOfSparseImagesTable) {
    OrvaneTesting::TempDir temp;
    const Bytes data = OrvaneTesting::pseudoRandomBytes(oneMiB, 3);
    struct Case {
        const char* name;
        int64_t imageSize;
        std::vector<std::pair<int64_t, Bytes>> data;
        int64_t chunk;
        bool full;
        std::vector<Extent> writes;
        std::vector<std::string> log;
    };
    const std::vector<Case> cases = {
        {"empty",
         0,
         {},
         4 * oneMiB,
         false,
         {},
         {"Writing 0 MiB of 0 MiB (empty space skipped)", "Written: 0 MiB",
          "Verified: the card matches the image"}},
        // No filesystem says what a hole may hold, so holes are zeros the card must hold too.
        {"no data, no filesystem",
         8 * oneMiB,
         {},
         4 * oneMiB,
         false,
         {{0, 4 * oneMiB}, {4 * oneMiB, 8 * oneMiB}},
         {"Writing 8 MiB of 8 MiB (empty space skipped)", "Written: 8 MiB",
          "Verified: the card matches the image"}},
        {"data far in",
         16 * oneMiB,
         {{12 * oneMiB, data}},
         4 * oneMiB,
         false,
         {{0, 4 * oneMiB}, {4 * oneMiB, 8 * oneMiB}, {8 * oneMiB, 12 * oneMiB}, {12 * oneMiB, 16 * oneMiB}},
         {"Writing 16 MiB of 16 MiB (empty space skipped)", "Written: 16 MiB",
          "Verified: the card matches the image"}},
        {"odd size",
         1000,
         {{0, Bytes(data.begin(), data.begin() + 1000)}},
         4 * oneMiB,
         false,
         {{0, 1000}},
         {"Writing 0 MiB of 0 MiB (empty space skipped)", "Written: 0 MiB",
          "Verified: the card matches the image"}},
        {"exact copy",
         8 * oneMiB,
         {},
         4 * oneMiB,
         true,
         {{0, 4 * oneMiB}, {4 * oneMiB, 8 * oneMiB}},
         {"Writing all 8 MiB (exact copy)", "Written: 8 MiB", "Verified: the card matches the image"}},
    };
    for (const auto& c : cases) {
        const auto image = sparseImage(temp, "image.img", c.imageSize, c.data);
        const auto card = usedCard(temp, 16 * oneMiB);
        const WriteRun run = writeImage(image, card, c.chunk, c.full, true);
        EXPECT_EQ(run.error, "(none)") << c.name;
        EXPECT_EQ(run.writes, c.writes) << c.name;
        EXPECT_EQ(run.log, c.log) << c.name;
        ASSERT_FALSE(run.reports.empty()) << c.name;
        EXPECT_DOUBLE_EQ(run.reports.back().fraction(), 1.0) << c.name;
        EXPECT_TRUE(run.reports.back().verifying) << c.name;
        EXPECT_EQ(run.reports.front().bytesTotal, c.imageSize) << c.name;
        // What was written is the image.
        for (const auto& w : run.writes)
            EXPECT_EQ(slice(card, w.start, w.end - w.start), slice(image, w.start, w.end - w.start))
                << c.name;
    }
}

// The first chunk of the card and of every partition goes out whole, holes and all, even where
// the tables need less of it: here two empty partitions of 2 MiB, written in 4 MiB chunks.
TEST(DeviceImageWriter, EveryPartitionStartIsWrittenEvenWhenEmpty) {
    OrvaneTesting::TempDir temp;
    const auto mbr = sparseImage(temp, "mbr.img", 16 * oneMiB);
    OrvaneTesting::sfdiskWrite(
        mbr, "label: dos\nstart=2048, size=4096, type=c\nstart=18432, size=4096, type=76\n");
    EXPECT_EQ(DeviceImageWriter::structureOffsets(BlockDevice::open(mbr, 512, true)),
              (std::vector<int64_t>{0, 1 * oneMiB, 9 * oneMiB}));
    const auto card = usedCard(temp, 16 * oneMiB);
    const WriteRun run = writeImage(mbr, card, 4 * oneMiB, false, true);
    EXPECT_EQ(run.error, "(none)");
    EXPECT_EQ(run.writes,
              (std::vector<Extent>{{0, 4 * oneMiB}, {4 * oneMiB, 5 * oneMiB}, {9 * oneMiB, 13 * oneMiB}}));
    EXPECT_EQ(slice(card, 9 * oneMiB, 4 * oneMiB), Bytes(4 * oneMiB, 0))
        << "the old filesystem at the partition's start is gone";
    EXPECT_EQ(slice(card, 5 * oneMiB, 16), Bytes(16, 0xFF)) << "outside the partitions, past their starts";

    // A pure Rigid Disk Block image: where parted sees the partitions start.
    const auto rdb = temp / "rdb.hdf";
    ASSERT_EQ(
        OrvaneTesting::runTool({ORVANE_DISKWRIGHT, "disk", "rdb-build", rdb.string(),
                                std::to_string(32 * oneMiB), "--part", "DH0:DOS3:10", "--part", "DH1:DOS3"},
                               "diskwright", 60)
            .exitCode,
        0);
    std::vector<int64_t> starts{0};
    for (const auto& partition : OrvaneTesting::partedTable(rdb).partitions)
        starts.push_back(partition.start * 512);
    ASSERT_EQ(starts.size(), 3u);
    EXPECT_EQ(DeviceImageWriter::structureOffsets(BlockDevice::open(rdb, 512, true)), starts);
}

// Holes are left out only where the image's filesystem marks its space free: a FAT32 volume
// written onto a used card keeps the card's old bytes in its free clusters alone, and fsck.fat finds
// nothing wrong with the card.
TEST(DeviceImageWriter, OnlyFreeSpaceOfTheImagesFilesystemsKeepsOldBytes) {
    OrvaneTesting::TempDir temp;
    const int64_t size = 40 * oneMiB, start = 2048, sectors = 77824;
    const auto image = sparseImage(temp, "fat.img", size);
    OrvaneTesting::sfdiskWrite(image, "label: dos\nstart=2048, size=77824, type=c\n");
    const auto format =
        OrvaneTesting::runTool({"timeout", "60", "mkfs.fat", "-F", "32", "-s", "1", "--offset",
                                std::to_string(start), image.string(), std::to_string(sectors / 2)},
                               "dosfstools");
    ASSERT_EQ(format.exitCode, 0) << format.out << format.err;
    // Every zero run a hole, inside the FATs too, as a copy made sparse by another tool has them.
    const auto sparse = temp / "sparse.img";
    ASSERT_EQ(OrvaneTesting::runTool({"cp", "--sparse=always", image.string(), sparse.string()}, "coreutils")
                  .exitCode,
              0);
    const auto card = usedCard(temp, size);
    const WriteRun run = writeImage(sparse, card, 4096, false, true);
    ASSERT_EQ(run.error, "(none)");
    ASSERT_EQ(run.log.size(), 3u);
    EXPECT_EQ(run.log[2],
              "Verified: the card matches the image except in 38 MiB of free space, which was not "
              "written");
    EXPECT_EQ(slice(card, 20 * oneMiB, 16), Bytes(16, 0xFF)) << "a free cluster keeps the card's old bytes";
    const auto cut = temp / "cut.img";
    OrvaneTesting::ddExtract(card, start, sectors, cut);
    const auto fsck = OrvaneTesting::runTool({"timeout", "60", "fsck.fat", "-n", cut.string()}, "dosfstools");
    EXPECT_EQ(fsck.exitCode, 0) << fsck.out << fsck.err;
}

namespace {

void diskwright(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{ORVANE_DISKWRIGHT};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const auto run = OrvaneTesting::runTool(argv, "diskwright", 60);
    if (run.exitCode != 0)
        throw std::runtime_error("diskwright failed: " + run.out + run.err);
}

void tool(const std::vector<std::string>& argv, const std::string& package) {
    const auto run = OrvaneTesting::runTool(argv, package, 60);
    if (run.exitCode != 0)
        throw std::runtime_error(argv.front() + " failed: " + run.out + run.err);
}

// Where the last partition of the Rigid Disk Block at `slice` ends.
int64_t lastPartitionEnd(const fs::path& image, int64_t slice) {
    BlockDevice device(image, 512, true);
    return DiskKit::RigidDiskBlock::scan(device, slice).partitionBlocks.back().deviceByteRange(slice).end;
}

// Entry `index` of the image's MBR, written as it stands whatever other entries say.
void setMbrEntry(const fs::path& image, int index, uint8_t type, uint32_t start, uint32_t sectors) {
    Bytes entry(16, 0);
    entry[4] = type;
    for (int k = 0; k < 4; ++k) {
        entry[8 + k] = uint8_t(start >> (8 * k));
        entry[12 + k] = uint8_t(sectors >> (8 * k));
    }
    const int fd = ::open(image.c_str(), O_WRONLY);
    EXPECT_EQ(::pwrite(fd, entry.data(), 16, 446 + 16 * index), 16);
    EXPECT_EQ(::pwrite(fd, "\x55\xAA", 2, 510), 2);
    ::close(fd);
}

} // namespace

// Space that no partition of the image's tables covers is read by no filesystem: a card written
// from the image keeps its old bytes there. Without tables that can be trusted, every byte is
// written.
TEST(DeviceImageWriter, SpaceOutsideEveryPartitionKeepsOldBytesOnlyUnderSoundTables) {
    OrvaneTesting::TempDir temp;
    struct Case {
        const char* name;
        std::function<fs::path()> image;
        std::function<std::vector<int64_t>(const fs::path&)> untouched; // empty: all of it written
        std::function<void(const fs::path& card)> check = {};
    };
    const std::vector<Case> cases = {
        {"a card saved whole from a larger card",
         [&] {
             // FAT32 [1, 35) MiB, a gap, the Amiga slot from 36 MiB with one 10-cylinder FFS
             // partition, and 16 MiB past the slot's end.
             const auto image = temp / "saved.img";
             diskwright({"disk", "rdb-build", image.string(), std::to_string(64 * oneMiB), "--mbr",
                         "--fat-sectors", "69632", "--rdb-lba", "73728", "--part", "DH0:DOS3:10"});
             diskwright({"disk", "fat-format", image.string(), "BOOT"});
             diskwright({"disk", "rdb-format", image.string(), "DH0", "Work"});
             fs::resize_file(image, 80 * oneMiB);
             return image;
         },
         [](const fs::path& image) {
             const int64_t end = lastPartitionEnd(image, 73728);
             return std::vector<int64_t>{35 * oneMiB + 512, end + 512, 64 * oneMiB - 4096, 70 * oneMiB};
         },
         [&](const fs::path& card) {
             const auto fat = temp / "fat.img";
             OrvaneTesting::ddExtract(card, 2048, 69632, fat);
             const auto fsck =
                 OrvaneTesting::runTool({"timeout", "60", "fsck.fat", "-n", fat.string()}, "dosfstools");
             EXPECT_EQ(fsck.exitCode, 0) << fsck.out << fsck.err;
             EXPECT_EQ(DiskKit::openAmigaVolume(card, "DH0", std::nullopt, true)->volumeInfo().volumeName,
                       "Work");
         }},
        {"a pure Rigid Disk Block disk with room after its partition",
         [&] {
             const auto image = temp / "rdb.hdf";
             diskwright(
                 {"disk", "rdb-build", image.string(), std::to_string(32 * oneMiB), "--part", "DH0:DOS3:10"});
             diskwright({"disk", "rdb-format", image.string(), "DH0", "Work"});
             return image;
         },
         [](const fs::path& image) {
             const int64_t end = lastPartitionEnd(image, 0);
             return std::vector<int64_t>{end + 512, 32 * oneMiB - 512};
         },
         [](const fs::path& card) {
             EXPECT_EQ(DiskKit::openAmigaVolume(card, "DH0", std::nullopt, true)->volumeInfo().volumeName,
                       "Work");
         }},
        {"a FAT32 volume from the first sector, without a table",
         [&] {
             const auto image = temp.sparseImage("superfloppy.img", 40 * oneMiB);
             tool({"timeout", "60", "mkfs.fat", "-F", "32", "-s", "1", image.string()}, "dosfstools");
             return image;
         },
         {}},
        {"a GPT disk",
         [&] {
             const auto image = temp.sparseImage("gpt.img", 16 * oneMiB);
             OrvaneTesting::sfdiskWrite(image, "label: gpt\nstart=2048, size=4096\n");
             return image;
         },
         {}},
        {"an MBR whose entries overlap",
         [&] {
             const auto image = temp.sparseImage("overlap.img", 16 * oneMiB);
             setMbrEntry(image, 0, 0x0c, 2048, 8192);
             setMbrEntry(image, 1, 0x83, 4096, 2048);
             return image;
         },
         {}},
    };
    for (const auto& c : cases) {
        const fs::path image = c.image();
        const int64_t size = int64_t(fs::file_size(image));
        const auto card = usedCard(temp, size);
        const WriteRun run = writeImage(image, card, oneMiB, false, true);
        ASSERT_EQ(run.error, "(none)") << c.name;
        if (!c.untouched) {
            EXPECT_TRUE(OrvaneTesting::readFile(card) == OrvaneTesting::readFile(image)) << c.name;
            continue;
        }
        for (const int64_t offset : c.untouched(image))
            EXPECT_EQ(slice(card, offset, 16), Bytes(16, 0xFF)) << c.name << " at " << offset;
        EXPECT_EQ(slice(card, 0, oneMiB), slice(image, 0, oneMiB)) << c.name;
        if (c.check)
            c.check(card);
    }
}

// An Amiga partition that lies inside a FAT32 volume which does not know of it: the blocks its
// own bitmap calls free may hold the FAT32 volume's files (here a long run of zeros), which the
// card must hold as the image does.
TEST(DeviceImageWriter, AnAmigaPartitionInsideAFat32VolumeGivesNoneOfItsFilesAway) {
    OrvaneTesting::TempDir temp;
    const int64_t size = 64 * oneMiB, slot = 67584; // the Amiga slot from 33 MiB to the end
    const auto image = sparseImage(temp, "both.img", size);
    OrvaneTesting::sfdiskWrite(image, "label: dos\nstart=2048, type=c\n");
    tool({"timeout", "60", "mkfs.fat", "-F", "32", "-s", "1", "--offset", "2048", image.string(),
          std::to_string((size - oneMiB) / 1024)},
         "dosfstools");
    const auto zeros = temp / "zeros.bin";
    Bytes data = OrvaneTesting::pseudoRandomBytes(3000, 21);
    data.insert(data.begin() + 1000, size_t(40 * oneMiB), 0);
    OrvaneTesting::writeFile(zeros, data);
    const std::string fat = image.string() + "@@" + std::to_string(oneMiB);
    tool({"timeout", "60", "mcopy", "-i", fat, zeros.string(), "::Zeros.bin"}, "mtools");
    // The Rigid Disk Block and a formatted FFS partition over the file's zeros, block by block.
    const auto amiga = temp / "amiga.img";
    diskwright({"disk", "rdb-build", amiga.string(), std::to_string(size), "--mbr", "--fat-sectors", "2048",
                "--rdb-lba", std::to_string(slot), "--part", "DH0:DOS3"});
    diskwright({"disk", "rdb-format", amiga.string(), "DH0", "Work"});
    tool({"dd", "if=" + amiga.string(), "of=" + image.string(), "bs=512", "skip=" + std::to_string(slot),
          "seek=" + std::to_string(slot), "conv=sparse,notrunc", "status=none"},
         "coreutils");
    setMbrEntry(image, 1, 0x76, uint32_t(slot), uint32_t(size / 512 - slot));
    const auto sparse = temp / "sparse.img";
    tool({"cp", "--sparse=always", image.string(), sparse.string()}, "coreutils");
    ASSERT_EQ(DiskKit::openAmigaVolume(sparse, "DH0", std::nullopt, true)->volumeInfo().volumeName, "Work");

    const auto card = usedCard(temp, size);
    const WriteRun run = writeImage(sparse, card, oneMiB, false, true);
    ASSERT_EQ(run.error, "(none)");
    const auto fromImage = temp / "image-zeros.bin", fromCard = temp / "card-zeros.bin";
    tool({"timeout", "60", "mcopy", "-n", "-i", fat, "::Zeros.bin", fromImage.string()}, "mtools");
    tool({"timeout", "60", "mcopy", "-n", "-i", card.string() + "@@" + std::to_string(oneMiB), "::Zeros.bin",
          fromCard.string()},
         "mtools");
    EXPECT_TRUE(OrvaneTesting::readFile(fromCard) == OrvaneTesting::readFile(fromImage))
        << "the FAT32 file reads differently from the card";
}

// What the writer leaves out is worked out from the file it writes, even when another file takes
// the image's name once the write has begun: here the same volume before its file of zeros was
// copied in, whose FAT calls all of that file's clusters free.
TEST(DeviceImageWriter, FreeSpaceComesFromTheFileBeingWritten) {
    OrvaneTesting::TempDir temp;
    const int64_t size = 48 * oneMiB;
    const auto built = sparseImage(temp, "built.img", size);
    OrvaneTesting::sfdiskWrite(built, "label: dos\nstart=2048, size=79872, type=c\n");
    tool({"timeout", "60", "mkfs.fat", "-F", "32", "-s", "1", "--offset", "2048", built.string(), "39936"},
         "dosfstools");
    const auto empty = temp / "empty.img";
    tool({"cp", "--sparse=always", built.string(), empty.string()}, "coreutils");
    const auto zeros = temp / "zeros.bin";
    Bytes data = OrvaneTesting::pseudoRandomBytes(3000, 23);
    data.insert(data.begin() + 1000, size_t(20 * oneMiB), 0);
    OrvaneTesting::writeFile(zeros, data);
    tool({"timeout", "60", "mcopy", "-i", built.string() + "@@" + std::to_string(oneMiB), zeros.string(),
          "::Zeros.bin"},
         "mtools");
    const auto image = temp / "image.img";
    tool({"cp", "--sparse=always", built.string(), image.string()}, "coreutils");

    const auto card = usedCard(temp, size);
    bool swapped = false;
    const WriteRun run = writeImage(image, card, oneMiB, false, true,
                                    [&](const DeviceImageWriter::Progress&, CardWriteCancelToken&) {
                                        if (!swapped)
                                            fs::rename(empty, image);
                                        swapped = true;
                                    });
    ASSERT_EQ(run.error, "(none)");
    const auto fromCard = temp / "card-zeros.bin";
    tool({"timeout", "60", "mcopy", "-n", "-i", card.string() + "@@" + std::to_string(oneMiB), "::Zeros.bin",
          fromCard.string()},
         "mtools");
    EXPECT_TRUE(OrvaneTesting::readFile(fromCard) == data)
        << "the file of zeros reads differently from the card";
}

TEST(DeviceImageWriter, CancelAndMismatchStopTheWrite) {
    OrvaneTesting::TempDir temp;
    const auto image =
        sparseImage(temp, "full.img", 8 * oneMiB, {{0, OrvaneTesting::pseudoRandomBytes(8 * oneMiB, 9)}});
    const auto card = usedCard(temp, 8 * oneMiB);

    // Cancelled at the first report, before the first chunk: nothing is written.
    const WriteRun cancelled =
        writeImage(image, card, 4 * oneMiB, true, true,
                   [](const DeviceImageWriter::Progress&, CardWriteCancelToken& token) { token.cancel(); });
    EXPECT_EQ(cancelled.error, "cancelled");
    EXPECT_TRUE(cancelled.writes.empty());
    EXPECT_EQ(slice(card, 0, 16), Bytes(16, 0xFF));

    // Cancelled once the writing is over: all written, but what was left to compare never is.
    const WriteRun stoppedVerifying =
        writeImage(image, card, 4 * oneMiB, true, true,
                   [](const DeviceImageWriter::Progress& report, CardWriteCancelToken& token) {
                       if (report.verifying)
                           token.cancel();
                   });
    EXPECT_EQ(stoppedVerifying.error, "cancelled");
    EXPECT_EQ(stoppedVerifying.writes.size(), 2u);
    EXPECT_LT(stoppedVerifying.reports.back().bytesVerified, stoppedVerifying.reports.back().bytesWritten);

    // The card changes under the writer between writing and reading back, inside zeros the image
    // maps: they are read back like any data.
    const auto zeros = sparseImage(
        temp, "zeros.img", 8 * oneMiB,
        {{0, OrvaneTesting::pseudoRandomBytes(4 * oneMiB, 9)}, {4 * oneMiB, Bytes(4 * oneMiB, 0)}});
    bool spoiled = false;
    const WriteRun mismatch = writeImage(zeros, card, 4 * oneMiB, false, true,
                                         [&](const DeviceImageWriter::Progress& r, CardWriteCancelToken&) {
                                             if (r.verifying && !spoiled) {
                                                 spoiled = true;
                                                 const int fd = ::open(card.c_str(), O_WRONLY);
                                                 const uint8_t byte = 0x5A;
                                                 EXPECT_EQ(::pwrite(fd, &byte, 1, 4 * oneMiB + 1234), 1);
                                                 ::close(fd);
                                             }
                                         });
    EXPECT_EQ(mismatch.error, "Verification failed at offset 4195538: the card does not match the image.")
        << "the first byte that differs, not the start of its chunk";
}

TEST(DeviceImageWriter, ProgressFractionsOfBothPhases) {
    using P = DeviceImageWriter::Progress;
    struct Case {
        P progress;
        double fraction;
    };
    const std::vector<Case> cases = {
        {{.bytesScanned = 50, .bytesToWrite = 100}, 0.5},
        {{.bytesScanned = 50, .bytesToWrite = 100, .willVerify = true}, 0.35},
        {{.bytesScanned = 100, .bytesToWrite = 100, .willVerify = true}, 0.7},
        {{.bytesScanned = 50, .bytesToWrite = 100, .bytesVerified = 25, .willVerify = true}, 0.425},
        {{.bytesScanned = 100,
          .bytesWritten = 80,
          .bytesToWrite = 100,
          .bytesVerified = 40,
          .verifying = true,
          .willVerify = true},
         0.85},
        {{.verifying = true, .willVerify = true}, 1.0},
        {{.bytesScanned = 5}, 0.0},
        {{.bytesScanned = 500, .bytesToWrite = 100}, 1.0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(c.progress.fraction(), c.fraction);
}

TEST(DeviceImageWriter, ImagesThatAreNoFileOrDoNotHoldStillAreRefused) {
    OrvaneTesting::TempDir temp;
    const auto card = usedCard(temp, 8 * oneMiB);
    fs::create_directory(temp / "folder");
    ASSERT_EQ(::mkfifo((temp / "fifo").c_str(), 0600), 0);
    struct Case {
        fs::path image;
        std::string error;
    };
    for (const auto& c : std::vector<Case>{
             {temp / "missing.img", "Cannot read the image: " + std::string(std::strerror(ENOENT))},
             {temp / "folder", "Cannot read the image: it is a folder, not an image file"},
             {temp / "fifo", "Cannot read the image: it is not a regular file"},
             {"/dev/null", "Cannot read the image: it is not a regular file"},
         }) {
        const WriteRun run = writeImage(c.image, card, oneMiB, false, true);
        EXPECT_EQ(run.error, c.error) << c.image;
        EXPECT_TRUE(run.writes.empty()) << c.image;
    }

    const Bytes data = OrvaneTesting::pseudoRandomBytes(8 * oneMiB, 4);
    const auto shrinking = sparseImage(temp, "shrinking.img", 8 * oneMiB, {{0, data}});
    const WriteRun shrunk = writeImage(shrinking, card, oneMiB, false, false,
                                       [&](const DeviceImageWriter::Progress& r, CardWriteCancelToken&) {
                                           if (r.bytesScanned == 2 * oneMiB) {
                                               EXPECT_EQ(::truncate(shrinking.c_str(), 3 * oneMiB + 100), 0);
                                           }
                                       });
    EXPECT_EQ(shrunk.error,
              "Cannot read the image: the image became shorter while it was being written. The card is now "
              "partly written (3 of 8 MiB had been sent to it when the write stopped): "
              "what it held before is partly overwritten, so it may not start or read correctly. Write the "
              "image to it again before using it.");

    const auto changing = sparseImage(temp, "changing.img", 8 * oneMiB, {{0, data}});
    const WriteRun changed = writeImage(changing, card, oneMiB, false, false,
                                        [&](const DeviceImageWriter::Progress& r, CardWriteCancelToken&) {
                                            if (r.bytesScanned == 7 * oneMiB) {
                                                const int fd = ::open(changing.c_str(), O_WRONLY);
                                                EXPECT_EQ(::pwrite(fd, "x", 1, 100), 1);
                                                ::close(fd);
                                            }
                                        });
    EXPECT_EQ(changed.error,
              "Cannot read the image: the image changed while it was being written. The card is now partly "
              "written (8 of 8 MiB had been sent to it when the write stopped): "
              "what it held before is partly overwritten, so it may not start or read correctly. Write the "
              "image to it again before using it.");
}

TEST(DeviceImageWriter, ReadsBackFromTheCardNotFromTheCache) {
    ORVANE_REQUIRE_LOOP_DEVICES();
    OrvaneTesting::TempDir temp;
    const auto image =
        sparseImage(temp, "image.img", 8 * oneMiB, {{0, OrvaneTesting::pseudoRandomBytes(8 * oneMiB, 5)}});
    const auto backing = temp.sparseImage("card.img", 16 * oneMiB);
    OrvaneTesting::LoopDevice card(backing);
    OrvaneTesting::LoopDevice untouched(temp.sparseImage("other.img", 16 * oneMiB));
    const std::string untouchedBefore = OrvaneTesting::sha256HexOfFile(untouched.node());

    auto device = BlockDevice::open(card.node(), 512, false);
    CardWriteCancelToken token;
    bool changedBehind = false;
    std::string error = "(none)";
    try {
        DeviceImageWriter::write(
            image, *device, 4 * oneMiB, false, true, {},
            [&](const DeviceImageWriter::Progress& r) {
                if (r.verifying && !changedBehind) {
                    // Behind the loop device's back: only a read from the card itself sees it.
                    changedBehind = true;
                    const int fd = ::open(backing.c_str(), O_WRONLY);
                    EXPECT_EQ(::pwrite(fd, "\x01\x02", 2, 6 * oneMiB + 1000), 2);
                    ::fsync(fd);
                    ::close(fd);
                }
            },
            token);
    } catch (const std::exception& e) {
        error = e.what();
    }
    EXPECT_EQ(error, "Verification failed at offset 6292456: the card does not match the image.");
    EXPECT_EQ(OrvaneTesting::sha256HexOfFile(untouched.node()), untouchedBefore);
}

// A card with 4 KiB sectors takes direct transfers only in whole ones of them: an image that ends
// inside one is read back after the writing, in whole sectors too, and one that does not is read
// back behind the writing.
TEST(DeviceImageWriter, ReadsBackACardWithLargeSectorsInWholeOnes) {
    ORVANE_REQUIRE_LOOP_DEVICES();
    for (const int64_t imageSize : {8 * oneMiB + 512, 8 * oneMiB}) {
        OrvaneTesting::TempDir temp;
        const auto image = sparseImage(temp, "image.img", imageSize,
                                       {{0, OrvaneTesting::pseudoRandomBytes(size_t(imageSize), 9)}});
        const auto backing = usedCard(temp, 16 * oneMiB);
        OrvaneTesting::LoopDevice card(backing, {.sectorSize = 4096});
        const WriteRun run = writeImage(image, card.node(), 4 * oneMiB, false, true);
        EXPECT_EQ(run.error, "(none)") << imageSize;
        EXPECT_EQ(run.log.back(), "Verified: the card matches the image") << imageSize;
        EXPECT_EQ(slice(card.node(), 0, imageSize), OrvaneTesting::readFile(image)) << imageSize;
    }
}

// A card that runs out of room part-way. Written without verification, the kernel takes the writes
// into its cache and the card refuses them only when they are written back: the error says the
// flush failed, not that a write at offset 0 of length 0 did. With verification every write goes to
// the card directly, and the error names the one it refused.
TEST(DeviceImageWriter, ACardFailingMidWriteSaysWhatFailed) {
    ORVANE_REQUIRE_LOOP_DEVICES();
    const std::string partly = ". The card is now partly written (%s of 16 MiB had been sent to it when the "
                               "write stopped): what it held before is partly overwritten, so it may not "
                               "start or read correctly. Write the image to it again before using it.";
    auto partlyWritten = [&](const std::string& reason, const std::string& sent) {
        std::string text = partly;
        return reason + text.replace(text.find("%s"), 2, sent);
    };
    for (const bool verify : {false, true}) {
        OrvaneTesting::TempDir temp;
        const auto image = sparseImage(temp, "image.img", 16 * oneMiB,
                                       {{0, OrvaneTesting::pseudoRandomBytes(16 * oneMiB, 6)}});
        OrvaneTesting::SmallFolder room(temp / "room", 8 * oneMiB);
        OrvaneTesting::LoopDevice card(temp.sparseImage("room/card.img", 32 * oneMiB));
        auto device = BlockDevice::open(card.node(), 512, false);
        CardWriteCancelToken token;
        std::string error = "(none)";
        try {
            DeviceImageWriter::write(
                image, *device, 4 * oneMiB, false, verify, {}, [](const DeviceImageWriter::Progress&) {},
                token);
        } catch (const std::exception& e) {
            error = e.what();
        }
        // The error names the card it struck, as the device node it was opened by.
        const std::string on = card.node().string() + ": ";
        // The test blocks written before the image took some of the room.
        EXPECT_EQ(error, verify
                             ? partlyWritten(on + "write failed at offset 4194304, length 4194304: " +
                                                 std::string(std::strerror(ENOSPC)),
                                             "4")
                             : partlyWritten(on + "flushing the data written so far to the device failed: " +
                                                 std::string(std::strerror(EIO)),
                                             "16"));
    }
}

// A chunk is read back from the card while a later one is written, here (with a trail of one byte)
// the one after the next: a chunk the card does not hold is caught before the rest of the image
// goes out, and the write stops there.
TEST(DeviceImageWriter, ReadsBackBehindTheWriting) {
    OrvaneTesting::TempDir temp;
    const auto image =
        sparseImage(temp, "image.img", 32 * oneMiB, {{0, OrvaneTesting::pseudoRandomBytes(32 * oneMiB, 8)}});
    const auto card = usedCard(temp, 32 * oneMiB);
    std::vector<int64_t> verifiedWhileWriting;
    const WriteRun run = writeImage(
        image, card, 4 * oneMiB, false, true,
        [&](const DeviceImageWriter::Progress& r, CardWriteCancelToken&) {
            if (r.verifying)
                return;
            verifiedWhileWriting.push_back(r.bytesVerified);
            if (r.bytesScanned == 8 * oneMiB) {
                // The second chunk, once written, spoiled on the card.
                const int fd = ::open(card.c_str(), O_WRONLY);
                EXPECT_EQ(::pwrite(fd, "\x01", 1, 5 * oneMiB + 77), 1);
                ::close(fd);
            }
        },
        1);
    EXPECT_EQ(run.error, "Verification failed at offset 5242957: the card does not match the image. The card "
                         "is now partly written (16 of 32 MiB had been sent to it when the write stopped): "
                         "what it held before is partly overwritten, so it may not start or read correctly. "
                         "Write the image to it again before using it.");
    EXPECT_EQ(run.writes, (std::vector<Extent>{{0, 4 * oneMiB},
                                               {4 * oneMiB, 8 * oneMiB},
                                               {8 * oneMiB, 12 * oneMiB},
                                               {12 * oneMiB, 16 * oneMiB}}))
        << "the rest is never written";
    EXPECT_EQ(verifiedWhileWriting, (std::vector<int64_t>{0, 0, 0, 4 * oneMiB}));
}

namespace {

struct StandInRun {
    std::vector<std::string> log;
    std::string error = "(none)";
    std::optional<DeviceImageWriter::WriteError::Kind> kind;
};

StandInRun writeToStandIn(const fs::path& image, OrvaneTesting::StandInCard& card, bool verify,
                          int64_t trail = DeviceImageWriter::readBackTrail) {
    StandInRun run;
    CardWriteCancelToken token;
    // clock-ok: it only paces progress reports, which these tests do not look at
    const DeviceImageWriter::Clock paced = std::chrono::steady_clock::now;
    try {
        DeviceImageWriter::write(
            image, card, oneMiB, false, verify, [&](const std::string& line) { run.log.push_back(line); },
            [](const DeviceImageWriter::Progress&) {}, token, paced, trail);
    } catch (const DeviceImageWriter::WriteError& e) {
        run.kind = e.kind();
        run.error = e.what();
    } catch (const std::exception& e) {
        run.error = e.what();
    }
    return run;
}

void expectNeverVerified(const StandInRun& run, const std::string& what) {
    for (const auto& line : run.log)
        EXPECT_FALSE(line.starts_with("Verified")) << what << ": " << line;
}

} // namespace

// A card that claims four times the room it has, whether it wraps its writes past its real end
// onto its first blocks or drops them (behind a cache that serves reads of what it holds), and a
// card that loses blocks on their way to its storage: test blocks written before the image show
// it, and the card is refused before any of the image goes onto it, with or without verification.
TEST(DeviceImageWriter, ACardThatStoresLessThanItClaimsIsRefusedBeforeTheImage) {
    using Faults = OrvaneTesting::StandInCard::Faults;
    const int64_t claimed = 64 * oneMiB;
    OrvaneTesting::TempDir temp;
    const auto image =
        sparseImage(temp, "image.img", claimed, {{0, OrvaneTesting::pseudoRandomBytes(size_t(claimed), 12)}});
    const std::string smaller =
        "This card stores less than it claims (about 16 MiB of 64 MiB); nothing of the image was written.";
    const struct {
        const char* what;
        Faults faults;
        std::optional<std::string> error; // none: only its start is known
    } cases[] = {
        {"wraps", {.wrapsAt = 16 * oneMiB}, smaller},
        {"drops behind a cache", {.dropsPast = 16 * oneMiB, .cacheBytes = 4 * oneMiB}, smaller},
        {"loses blocks", {.losesEvery = 40}, std::nullopt},
    };
    for (const auto& c : cases) {
        for (const bool verify : {true, false}) {
            OrvaneTesting::StandInCard card(claimed, c.faults);
            const StandInRun run = writeToStandIn(image, card, verify);
            if (c.error) {
                EXPECT_EQ(run.error, *c.error) << c.what;
                EXPECT_EQ(run.kind, DeviceImageWriter::WriteError::Kind::smallerThanClaimed) << c.what;
            } else {
                EXPECT_TRUE(run.error.starts_with("This card loses what is written to it: ")) << run.error;
                EXPECT_TRUE(run.error.ends_with("; nothing of the image was written.")) << run.error;
                EXPECT_EQ(run.kind, DeviceImageWriter::WriteError::Kind::lostMarkers) << c.what;
            }
            EXPECT_EQ(card.largestWrite(), 512) << c.what << ": only test blocks went to the card";
            expectNeverVerified(run, c.what);
        }
    }
}

// Cards whose faults show only once they have taken more than the test blocks, so that only the
// verify and the looks after the final flush can see them. One wraps at 16 MiB, and the image's
// only write past that is 64 KiB that lands in the middle of an earlier chunk; one drops every
// write past 40 MiB behind a cache; one loses every 97th block on its way from its 4 MiB cache
// to its storage. Each is caught, named where its bytes show what it is, and never "Verified".
TEST(DeviceImageWriter, TheVerifyReadsWhatTheCardStoredNotWhatItsCacheHolds) {
    using Faults = OrvaneTesting::StandInCard::Faults;
    const int64_t claimed = 64 * oneMiB, healthy = 2 * oneMiB;
    OrvaneTesting::TempDir temp;
    const Bytes low = OrvaneTesting::pseudoRandomBytes(size_t(16 * oneMiB), 13);
    const Bytes late = OrvaneTesting::pseudoRandomBytes(size_t(64 * 1024), 14);
    const int64_t lateAt = 18 * oneMiB + 4608;
    // A table whose one partition ends at 16 MiB: the space after it is free but for the late data.
    const auto wrapping = sparseImage(temp, "wrapping.img", claimed, {{0, low}, {lateAt, late}});
    OrvaneTesting::sfdiskWrite(wrapping, "label: dos\nstart=2048, size=30720, type=da\n");
    const auto whole =
        sparseImage(temp, "whole.img", claimed, {{0, OrvaneTesting::pseudoRandomBytes(size_t(claimed), 15)}});

    // The late data goes out as its file maps it (from a filesystem block's start); where it lands,
    // the first byte that differs from what was there.
    const Bytes wrappingBytes = OrvaneTesting::readFile(wrapping);
    const int fd = ::open(wrapping.c_str(), O_RDONLY);
    const auto mapped = DeviceImageWriter::dataExtents(fd, claimed);
    ::close(fd);
    ASSERT_FALSE(mapped.empty());
    int64_t landed = mapped.back().start - 16 * oneMiB;
    while (wrappingBytes[size_t(landed)] == wrappingBytes[size_t(landed + 16 * oneMiB)])
        ++landed;
    {
        OrvaneTesting::StandInCard card(claimed, Faults{.wrapsAt = 16 * oneMiB, .healthyBytes = healthy});
        const StandInRun run = writeToStandIn(wrapping, card, true);
        EXPECT_EQ(run.error, "Verification failed at offset " + std::to_string(landed) +
                                 ": the card does not match the image. What was written at offset " +
                                 std::to_string(landed / 512 * 512 + 16 * oneMiB) + " landed at offset " +
                                 std::to_string(landed / 512 * 512) +
                                 ": the card stores less than it claims, and its writes past its real end "
                                 "wrap onto its earlier blocks.");
        expectNeverVerified(run, "wraps");
    }

    // Without verification, the looks after the flush see it at the first chunk it dropped.
    const std::string drops =
        "Nothing written past offset 41943040 is on the card: it drops every write past "
        "about there, as a card that stores less than it claims does.";
    for (const bool verify : {true, false}) {
        OrvaneTesting::StandInCard card(
            claimed, Faults{.dropsPast = 40 * oneMiB, .cacheBytes = 4 * oneMiB, .healthyBytes = healthy});
        const StandInRun run = writeToStandIn(whole, card, verify);
        EXPECT_EQ(run.error,
                  verify
                      ? "Verification failed at offset 41943040: the card does not match the image. " + drops
                      : "The card lost data it had taken: at offset 41943040 it no longer holds "
                        "what was written there. " +
                            drops + " Do not use it for this image.");
        expectNeverVerified(run, "drops");
    }

    // Read back 8 MiB behind the writing (twice the card's cache), a lost block is seen before the
    // image is all written; read back only after the flush, it is seen there.
    for (const int64_t trail : {8 * oneMiB, DeviceImageWriter::readBackTrail}) {
        OrvaneTesting::StandInCard card(
            claimed, Faults{.cacheBytes = 4 * oneMiB, .losesEvery = 97, .healthyBytes = healthy});
        const StandInRun run = writeToStandIn(whole, card, true, trail);
        const auto lost = card.lostBlocks();
        ASSERT_FALSE(lost.empty());
        const int64_t first = *std::min_element(lost.begin(), lost.end());
        EXPECT_TRUE(run.error.starts_with("Verification failed at offset " + std::to_string(first) +
                                          ": the card does not match the image."))
            << run.error;
        EXPECT_EQ(run.error.find("partly written") != std::string::npos, trail < claimed) << run.error;
        expectNeverVerified(run, "loses");
    }

    // The same image onto a sound card behind the same cache is verified.
    {
        OrvaneTesting::StandInCard card(claimed, Faults{.cacheBytes = 4 * oneMiB});
        const StandInRun run = writeToStandIn(whole, card, true, 8 * oneMiB);
        EXPECT_EQ(run.error, "(none)");
        ASSERT_FALSE(run.log.empty());
        EXPECT_EQ(run.log.back(), "Verified: the card matches the image");
        EXPECT_EQ(card.contents(0, claimed), OrvaneTesting::readFile(whole));
    }
}

// A card that stops answering reads part-way through the read-back, as one pulled from its reader
// does, is said to be unreadable, not merely that a read failed.
TEST(DeviceImageWriter, ACardThatStopsAnsweringIsSaidToBeUnreadable) {
    OrvaneTesting::TempDir temp;
    const int64_t claimed = 16 * oneMiB;
    const auto image =
        sparseImage(temp, "image.img", claimed, {{0, OrvaneTesting::pseudoRandomBytes(size_t(claimed), 16)}});
    // Reads stop once the test blocks and half of the image are on the card.
    OrvaneTesting::StandInCard card(claimed, {.unreadableAfter = 8 * oneMiB});
    const StandInRun run = writeToStandIn(image, card, true, 2 * oneMiB);
    EXPECT_EQ(run.kind, DeviceImageWriter::WriteError::Kind::partlyWritten);
    EXPECT_TRUE(run.error.starts_with("The card could not be read any more at offset ")) << run.error;
    EXPECT_NE(run.error.find("card: read failed at offset "), std::string::npos) << run.error;
    EXPECT_NE(run.error.find("it may have been removed or failed. The card is now partly written"),
              std::string::npos)
        << run.error;
    expectNeverVerified(run, "pulled");
}

// A partition whose end lies past the image's end is written as far as the image holds it, and
// the log says so; one inside the image is not mentioned.
TEST(DeviceImageWriter, APartitionCutOffByTheImagesEndIsNamedInTheLog) {
    OrvaneTesting::TempDir temp;
    const int64_t size = 8 * oneMiB;
    for (const uint32_t sectors : {uint32_t(4096), uint32_t(1 << 20)}) {
        const auto image = sparseImage(temp, "image.img", size);
        // One FAT32 entry from sector 2048, within the image or running far past its end.
        Bytes mbr(512, 0);
        mbr[446 + 4] = 0x0C;
        const uint32_t start = 2048;
        for (int k = 0; k < 4; ++k) {
            mbr[446 + 8 + k] = uint8_t(start >> (8 * k));
            mbr[446 + 12 + k] = uint8_t(sectors >> (8 * k));
        }
        mbr[510] = 0x55;
        mbr[511] = 0xAA;
        const int fd = ::open(image.c_str(), O_WRONLY);
        ASSERT_EQ(::pwrite(fd, mbr.data(), mbr.size(), 0), 512);
        ::close(fd);
        const auto card = usedCard(temp, 16 * oneMiB);
        const WriteRun run = writeImage(image, card, 4 * oneMiB, false, true);
        EXPECT_EQ(run.error, "(none)");
        const std::string cut =
            "Partition 1 of the MBR runs past the end of the image (to sector 1050623; the "
            "image ends at sector 16383): it is written as far as the image holds it";
        EXPECT_EQ(std::count(run.log.begin(), run.log.end(), cut), sectors == 4096 ? 0 : 1) << sectors;
        for (const auto& w : run.writes)
            EXPECT_LE(w.end, size);
    }
}

// Two MBR entries that overlap by one sector make the table untrustworthy, so the space outside
// its partitions is written too: the log says which table and which entries, where a sound table
// of the same partitions skips that space without a word.
TEST(DeviceImageWriter, TheLogSaysWhyFreeSpaceIsWritten) {
    OrvaneTesting::TempDir temp;
    for (const bool overlapping : {false, true}) {
        const auto image = sparseImage(temp, "image.img", 64 * oneMiB);
        OrvaneTesting::sfdiskWrite(
            image, "label: dos\nstart=2048, size=8192, type=c\nstart=10240, size=8192, type=c\n");
        if (overlapping) {
            // The second entry's first sector, 10240, becomes 10239 (little-endian, at 0x1D6).
            const int fd = ::open(image.c_str(), O_WRONLY);
            const uint8_t start[4] = {0xFF, 0x27, 0, 0};
            ASSERT_EQ(::pwrite(fd, start, 4, 0x1D6), 4);
            ::close(fd);
        }
        const auto card = usedCard(temp, 64 * oneMiB);
        const WriteRun run = writeImage(image, card, 4 * oneMiB, false, true);
        ASSERT_EQ(run.error, "(none)") << overlapping;
        ASSERT_FALSE(run.log.empty());
        if (overlapping) {
            EXPECT_EQ(run.log.front(),
                      "Free space not skipped: partition 1 of the MBR (sectors 2048–10239) and "
                      "partition 2 of the MBR (sectors 10239–18430) overlap: the space outside "
                      "the partitions is written too");
            EXPECT_EQ(run.log[1], "Writing 64 MiB of 64 MiB (empty space skipped)");
        } else {
            EXPECT_EQ(run.log.front(), "Writing 9 MiB of 64 MiB (empty space skipped)");
        }
    }
}

// The bitmap blocks of a PFS3 partition, side by side in its reserved area, are read a window of
// them at a time when the card writer works out the free space: a read each made the thousand or
// more of a large card partition as many waits on a cold disk. The free space found is the
// space the volume's bitmap leaves, read block by block.
TEST(DeviceImageWriter, APfs3BitmapIsReadAWindowAtATime) {
    OrvaneTesting::TempDir temp;
    const auto image = temp / "pfs3.img";
    diskwright({"disk", "rdb-build", image.string(), std::to_string(int64_t{4} << 30), "--part", "DH0:PDS3"});
    diskwright({"disk", "rdb-format", image.string(), "DH0", "Work"});

    auto device = BlockDevice::open(image, 512, true);
    const uint64_t before = device->readRequests();
    const auto layout = BuildKit::FreeSpaceMap::layout(device);
    const uint64_t requests = device->readRequests() - before;

    BlockDevice plain(image, 512, true);
    const auto range = DiskKit::RigidDiskBlock::scan(plain, 0).partitionBlocks.at(0).deviceByteRange(0);
    const BuildKit::PFS3UsedBlocks::ReadFunction read = [&](int64_t offset, int64_t length) {
        return plain.read(range.start + offset, length);
    };
    const uint64_t plainBefore = plain.readRequests();
    const int64_t sectors = range.size() / 512;
    auto [root, used] = BuildKit::PFS3UsedBlocks::metadataRuns(read, 512, sectors);
    const auto data = BuildKit::PFS3UsedBlocks::dataRuns(root, sectors, read, 512);
    const uint64_t blockByBlock = plain.readRequests() - plainBefore;
    ASSERT_GT(blockByBlock, 500u) << "the partition has too few bitmap blocks to show anything";
    EXPECT_LT(requests, blockByBlock / 8) << requests << " requests, " << blockByBlock << " block by block";

    used.insert(used.end(), data.begin(), data.end());
    int64_t usedBytes = 0;
    for (const auto& run : BuildKit::PFS3UsedBlocks::coalesce(std::move(used), 0))
        usedBytes += run.count * 512;
    int64_t freeInside = 0;
    for (const auto& region : layout.free) {
        const int64_t from = std::max(region.offset, range.start);
        const int64_t to = std::min(region.offset + region.length, range.end);
        freeInside += std::max<int64_t>(0, to - from);
    }
    EXPECT_EQ(freeInside, sectors * 512 - usedBytes);
}
