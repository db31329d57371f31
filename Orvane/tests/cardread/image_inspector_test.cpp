/*
 * Checks what the image inspector reports for a card image: its slice, geometry, partitions and,
 * from a later pass, the free space. The tests call the parser directly for the table contents and
 * go through the inspector object, waiting on the event loop, for what arrives later. Damaged
 * inputs are made by copying a good fixture and rewriting its partition blocks in place, so that
 * one thing at a time is wrong and the rest still parses.
 */
#include "Orvane/core/cardread/ImageInspector.hpp"

#include <gtest/gtest.h>

#include "Orvane/tests/cardread/CardReadTesting.hpp"
#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/device/ByteFields.hpp"
#include "diskkit/device/Checksums.hpp"
#include "diskkit/open/OpenAmigaVolume.hpp"
#include "diskkit/partitions/RigidDiskBlock.hpp"
#include "testing/PartitionPeers.hpp"
#include "testing/TempFiles.hpp"
#include "testing/qt/EventLoop.hpp"

using namespace Orvane;
using namespace CardReadTesting;
using OrvaneTesting::fixturePath;
using OrvaneTesting::TempDir;
namespace fs = std::filesystem;

namespace {

// Unwraps a successful parse, and throws on an error text so that the test fails with that text.
// The reference points into the argument: when that is a temporary, it dies at the end of the full
// expression, so callers store the result by value and must not bind it to a reference.
const ImageParseResult& parsed(const std::variant<ImageParseResult, std::string>& outcome) {
    if (const auto* error = std::get_if<std::string>(&outcome))
        throw std::runtime_error("parse failed: " + *error);
    return std::get<ImageParseResult>(outcome);
}

// Rewrites the RDB of a pure RDB image (slice 0) through `change`, which gets the scanned RDB and
// the LBA of each partition block in chain order; `heads` and `sectors`, when given, are stored
// as they are (the kit's writer refuses a product past 32 bits).
void rewriteRDB(const fs::path& image,
                const std::function<void(DiskKit::RigidDiskBlock&, std::vector<uint32_t>&)>& change,
                std::optional<std::pair<uint32_t, uint32_t>> headsAndSectors = std::nullopt) {
    DiskKit::BlockDevice device(image, 512, false);
    auto rdb = DiskKit::RigidDiskBlock::scan(device, 0);
    std::vector<uint32_t> lbas;
    // Follows the chain as the blocks themselves link it, relying on the scan having stored them
    // in chain order: the block just pushed is the one whose next pointer is read. The limit of 16
    // ends the walk even if the links never reach the end mark.
    for (uint32_t lba = rdb.partitionList; lba != DiskKit::RigidDiskBlock::noBlock && lbas.size() < 16;) {
        lbas.push_back(lba);
        lba = rdb.partitionBlocks[lbas.size() - 1].nextPartitionBlock;
    }
    // `change` edits this copy, which decides the next pointers alone; `lbas` keeps the places the
    // blocks are written back to, so a test can bend the chain without moving a block.
    auto links = lbas;
    change(rdb, links);
    uint32_t rdskLBA = 0;
    for (uint32_t b = 0; b < 16; ++b) {
        const auto block = device.readBlock(b);
        if (block[0] == 'R' && block[1] == 'D' && block[2] == 'S' && block[3] == 'K') {
            rdskLBA = b;
            break;
        }
    }
    auto rdsk = rdb.serialize(rdb.partitionList, rdb.fileSysHdrList, rdb.rdbBlockHi);
    // The pair is heads first, but sectors come first in the block, at byte 68, with heads at 72.
    // The checksum is computed again last, because the serialized one no longer matches once these
    // fields change.
    if (headsAndSectors) {
        DiskKit::writeBE32(rdsk, headsAndSectors->second, 68);
        DiskKit::writeBE32(rdsk, headsAndSectors->first, 72);
        DiskKit::embedAmigaChecksum(rdsk);
    }
    device.write(rdsk, int64_t(rdskLBA) * 512);
    for (size_t i = 0; i < lbas.size(); ++i) {
        // Block i points at entry i + 1 of `links`, and the last one gets the end mark. With the
        // first LBA appended, links {a, b, a} make block b point back at a.
        const uint32_t next = i + 1 < links.size() ? links[i + 1] : DiskKit::RigidDiskBlock::noBlock;
        device.write(rdb.partitionBlocks[i].serialize(next), int64_t(lbas[i]) * 512);
    }
    device.sync();
}

} // namespace

TEST(CardReadInspector, KitCardShowsItsBootPartitionGeometryAndFreeSpace) {
    TempDir dir;
    const auto card = makeKitCard(dir.path());
    const auto result = parsed(parseImage(card.path));
    const auto& inspection = result.inspection;
    EXPECT_EQ(result.sliceStartLBA, card.sliceLBA);
    EXPECT_EQ(inspection.fileName, "card.img");
    EXPECT_EQ(inspection.fileSizeBytes, card.size);
    EXPECT_TRUE(inspection.hasBootFAT);
    ASSERT_TRUE(inspection.geometry);
    EXPECT_EQ(inspection.geometry->heads, 16u);
    EXPECT_EQ(inspection.geometry->sectors, 63u);
    EXPECT_EQ(inspection.geometry->blockSize, 512u);
    ASSERT_EQ(inspection.partitions.size(), 2u);
    const auto& dh0 = inspection.partitions[0];
    EXPECT_EQ(dh0.name, "DH0");
    EXPECT_EQ(dh0.dosType, "DOS\\1");
    EXPECT_TRUE(dh0.bootable);
    EXPECT_TRUE(dh0.mountable);
    // With 16 heads, 63 sectors and 512-byte blocks a cylinder is 516,096 bytes; both end
    // cylinders belong to the partition, hence the + 1.
    EXPECT_EQ(dh0.sizeBytes, int64_t(dh0.highCyl - dh0.lowCyl + 1) * 16 * 63 * 512);
    EXPECT_EQ(inspection.partitions[1].dosType, "PDS\\3");
    EXPECT_FALSE(inspection.partitions[1].bootable);

    // The free-space pass fills in what the kit's volumes report.
    ImageInspector inspector;
    inspector.load(card.path);
    EXPECT_TRUE(inspector.isLoading());
    // The inspection may be there before its free space, so the wait is for both partitions'
    // values; the size check comes first to keep the indexing in range.
    ASSERT_TRUE(OrvaneTesting::spinUntil(
        [&] {
            const auto& i = inspector.inspection();
            return i && i->partitions.size() == 2 && i->partitions[0].freeBytes && i->partitions[1].freeBytes;
        },
        std::chrono::seconds(120)));
    for (const auto& partition : inspector.inspection()->partitions) {
        // Opens each volume independently of the inspector, at the same slice, to have a second
        // reading to compare with.
        const auto volume = DiskKit::openAmigaVolume(DiskKit::BlockDevice::open(card.path, 512, true),
                                                     partition.name, card.sliceLBA, false);
        const auto info = volume->volumeInfo();
        EXPECT_EQ(partition.freeBytes, info.freeBytes) << partition.name;
        EXPECT_EQ(partition.volumeName, info.volumeName) << partition.name;
    }
    EXPECT_EQ(inspector.inspection()->partitions[0].volumeName, "System");

    // Loading the same image again reads nothing; clearing empties the state at once.
    const int64_t id = inspector.loadID();
    inspector.load(card.path);
    EXPECT_EQ(inspector.loadID(), id);
    inspector.load(std::nullopt);
    EXPECT_FALSE(inspector.inspection());
    EXPECT_FALSE(inspector.isLoading());
}

TEST(CardReadInspector, ReadsFixturesAndOddImagesWithoutFailing) {
    TempDir dir;
    const auto tiny = dir.path() / "tiny.img";
    writeFile(tiny, std::string(100, 'x'));
    const auto fatOnly = fixturePath("fat/card-mbr-fat32-only.img");

    // Two 0x76 entries: the RDB is the first one's (here there is none), as every other reader of
    // the card takes it.
    const auto twoEntries = dir.path() / "two-76.img";
    const auto hdf = fixturePath("amiga/hdf-rdb-2part.hdf");
    const int64_t hdfSectors = int64_t(fs::file_size(hdf)) / 512;
    tool({"truncate", "-s", std::to_string((8192 + hdfSectors) * 512), twoEntries.string()}, "coreutils");
    // The first entry covers sectors 2048 to 6143 and stays empty, while the second starts at
    // 8192, where the good RDB image is copied. A reader that went on to the second would report
    // slice 8192 with DH0 and DH1, not 2048 with no partitions.
    OrvaneTesting::sfdiskWrite(twoEntries,
                               "label: dos\n2048,4096,76\n8192," + std::to_string(hdfSectors) + ",76\n");
    tool({"dd", "if=" + hdf.string(), "of=" + twoEntries.string(), "bs=512", "seek=8192",
          "conv=notrunc,sparse", "status=none"},
         "coreutils");

    struct Case {
        fs::path image;
        bool fat;
        bool geometry;
        int64_t slice;
        std::vector<std::string> names;
    };
    const std::vector<Case> cases{
        {hdf, false, true, 0, {"DH0", "DH1"}},
        {fixturePath("fat/card-mbr-fat32-rdb.img"), true, true, 71680, {"DH0", "DH1"}},
        {fatOnly, true, false, 0, {}},
        {tiny, false, false, 0, {}},
        {twoEntries, false, false, 2048, {}},
    };
    for (const auto& c : cases) {
        const auto result = parsed(parseImage(c.image));
        EXPECT_EQ(result.inspection.hasBootFAT, c.fat) << c.image;
        EXPECT_EQ(result.inspection.geometry.has_value(), c.geometry) << c.image;
        EXPECT_EQ(result.sliceStartLBA, c.slice) << c.image;
        std::vector<std::string> names;
        for (const auto& p : result.inspection.partitions)
            names.push_back(p.name);
        EXPECT_EQ(names, c.names) << c.image;
        EXPECT_EQ(result.inspection.fileSizeBytes, int64_t(fs::file_size(c.image))) << c.image;
    }

    // A path that does not exist and a directory both end in an error text rather than an
    // exception; just its prefix is pinned, as the rest may vary.
    for (const auto& missing : {dir.path() / "gone.img", dir.path()}) {
        const auto outcome = parseImage(missing);
        ASSERT_TRUE(std::holds_alternative<std::string>(outcome)) << missing;
        EXPECT_EQ(std::get<std::string>(outcome).rfind("Can't open image: ", 0), 0u)
            << std::get<std::string>(outcome);
    }
}

TEST(CardReadInspector, DamagedTablesGiveNoWrappedSizesAndFinish) {
    TempDir dir;
    const auto hdf = fixturePath("amiga/hdf-rdb-2part.hdf");

    // The RDSK block's geometry past 32 bits does not size the partitions; their own past 64 bits
    // gives no size.
    const auto wideGeometry = sparseCopy(hdf, dir.path() / "wide.hdf");
    // 0x10000 times 0x10000 is 2^32, which would wrap to 0 in 32 bits. The first partition's own
    // 0xFFFFFFFF squared already passes a signed 64-bit value, so it has no size, while the second
    // keeps its 5 cylinders of 516,096 bytes, 2,580,480 in all.
    rewriteRDB(
        wideGeometry,
        [](auto& rdb, auto&) {
            rdb.partitionBlocks[0].surfaces = rdb.partitionBlocks[0].blocksPerTrack = 0xFFFFFFFF;
        },
        std::pair<uint32_t, uint32_t>{0x10000, 0x10000});
    const auto backwards = sparseCopy(hdf, dir.path() / "backwards.hdf");
    // Swapped ends turn the 5-cylinder count into -3, or a huge number in unsigned arithmetic, so
    // no size may be given for that partition.
    rewriteRDB(backwards, [](auto& rdb, auto&) {
        std::swap(rdb.partitionBlocks[1].lowCyl, rdb.partitionBlocks[1].highCyl);
    });
    const auto looped = sparseCopy(hdf, dir.path() / "looped.hdf");
    rewriteRDB(looped, [](auto&, auto& links) { links.push_back(links.front()); });
    const auto duplicate = sparseCopy(hdf, dir.path() / "duplicate.hdf");
    rewriteRDB(duplicate, [](auto& rdb, auto&) { rdb.partitionBlocks[1].driveName = "DH0"; });

    const auto wide = parsed(parseImage(wideGeometry)).inspection;
    ASSERT_EQ(wide.partitions.size(), 2u);
    EXPECT_FALSE(wide.partitions[0].sizeBytes);
    EXPECT_EQ(wide.partitions[1].sizeBytes, 5 * 16 * 63 * 512);
    const auto back = parsed(parseImage(backwards)).inspection;
    ASSERT_EQ(back.partitions.size(), 2u);
    EXPECT_TRUE(back.partitions[0].sizeBytes);
    EXPECT_FALSE(back.partitions[1].sizeBytes);
    EXPECT_EQ(parsed(parseImage(looped)).inspection.partitions.size(), 2u) << "a looping chain ends";

    // Two drives named DH0: the first gets the free space, the second never does.
    ImageInspector inspector;
    inspector.load(duplicate);
    ASSERT_TRUE(OrvaneTesting::spinUntil(
        [&] { return inspector.inspection() && inspector.inspection()->partitions[0].freeBytes; },
        std::chrono::seconds(120)));
    // clock-ok: a while for free space that must NOT come for the second drive; a slow machine only misses it
    OrvaneTesting::spinFor(std::chrono::milliseconds(300));
    EXPECT_FALSE(inspector.inspection()->partitions[1].freeBytes);

    // The percentage is cut, not rounded (99.9 gives 99), and is not capped at 100. An empty total
    // gives 0 instead of a division by zero.
    EXPECT_EQ(freePercent(999, 1000), 99);
    EXPECT_EQ(freePercent(1500, 1000), 150);
    EXPECT_EQ(freePercent(5, 0), 0);
    EXPECT_FALSE(freePercent(INT64_MAX, 1)) << "past 64 bits: not shown";
    // The last byte counts, not just the prefix: DOS\1 on the kit card is mountable, DOS\4 is not.
    EXPECT_FALSE(isMountableDosType(0x444F5304));
    EXPECT_TRUE(isMountableDosType(0x50445303));
}
