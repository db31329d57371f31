// The readers of a card's tables (the file manager's sources, the inspector, the previews, the
// card reader, the free-space map) see the same disk on an odd card.

#include <gtest/gtest.h>

#include "Orvane/core/browser/SourceSession.hpp"
#include "Orvane/core/cardread/ImageInspection.hpp"
#include "Orvane/tests/cardread/CardReadTesting.hpp"
#include "buildkit/inspect/CardImageReader.hpp"
#include "buildkit/inspect/FreeSpaceMap.hpp"
#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/partitions/MBRPartitionTable.hpp"
#include "diskkit/partitions/RigidDiskBlock.hpp"
#include "diskkit/preview/PreviewContainerLister.hpp"
#include "testing/PartitionPeers.hpp"
#include "testing/TempFiles.hpp"

using namespace Orvane;
using namespace CardReadTesting;
using DiskKit::BlockDevice;
using OrvaneTesting::TempDir;
namespace fs = std::filesystem;

namespace {

constexpr int64_t kAgreeCylinder = 16 * 63 * 512;
constexpr int64_t kAgreeSlice = 71680;
constexpr int64_t kAgreeSecondSlice = kAgreeSlice + 12 * 16 * 63; // twelve cylinders on

struct Seen {
    std::vector<std::string> names;
    std::vector<int64_t> sizes;
    bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Seen& seen) {
    for (size_t k = 0; k < seen.names.size(); ++k)
        out << seen.names[k] << ":" << seen.sizes.at(k) << " ";
    return out;
}

// A card diskwright built (FAT32, then WB and WORK in the Amiga slice at 71680), grown by a second
// Amiga slice holding another implementation's RDB image, an MBR entry for a FAT32 volume past
// the card's end, and WORK's partition block given a geometry of its own (8 heads where the RDSK
// block says 16) that its filesystem is opened by.
fs::path oddCard(const TempDir& dir) {
    const auto card = dir / "odd.img";
    diskwright({"disk", "rdb-build", card.string(), std::to_string(kAgreeSecondSlice * 512), "--mbr",
                "--fat-sectors", "69632", "--rdb-lba", std::to_string(kAgreeSlice), "--part", "WB:DOS3:4",
                "--part", "WORK:DOS3"});
    diskwright({"disk", "fat-format", card.string(), "BOOT"});
    const auto hdf = OrvaneTesting::fixturePath("amiga/hdf-rdb-2part.hdf");
    tool({"dd", "if=" + hdf.string(), "of=" + card.string(), "bs=512",
          "seek=" + std::to_string(kAgreeSecondSlice), "conv=notrunc,sparse", "status=none"},
         "coreutils");
    auto device = BlockDevice::open(card);
    DiskKit::Bytes mbr = device->read(0, 512);
    DiskKit::MBRPartitionEntry second;
    second.partitionType = DiskKit::MBRPartitionEntry::typeAmigaRDB;
    second.lbaStart = uint32_t(kAgreeSecondSlice);
    second.lbaSectors = uint32_t(fs::file_size(hdf) / 512);
    DiskKit::MBRPartitionTable::replaceEntry(mbr, 2, second);
    DiskKit::MBRPartitionEntry gone;
    gone.partitionType = DiskKit::MBRPartitionEntry::typeFAT32LBA;
    gone.lbaStart = 0x7FFFFF00;
    gone.lbaSectors = 100;
    DiskKit::MBRPartitionTable::replaceEntry(mbr, 3, gone);
    device->write(mbr, 0);
    const auto rdb = DiskKit::RigidDiskBlock::scan(*device, kAgreeSlice);
    const uint32_t workBlock = rdb.partitionBlocks.at(0).nextPartitionBlock;
    auto work = rdb.partitionBlocks.at(1);
    work.surfaces = 8;
    device->write(work.serialize(work.nextPartitionBlock), (kAgreeSlice + workBlock) * 512);
    device->sync();
    return card;
}

} // namespace

TEST(CardReadTablesAgreePeer, EveryReaderSeesTheFirstAmigaSliceWithThePartitionsOwnSizes) {
    TempDir dir;
    const fs::path card = oddCard(dir);
    // sfdisk reads the table as it was meant: four entries, two of them Amiga slices.
    const auto peer = OrvaneTesting::sfdiskTable(card);
    ASSERT_EQ(peer.partitions.size(), 4u);
    EXPECT_EQ(peer.partitions[1].type, "76");
    EXPECT_EQ(peer.partitions[2].type, "76");

    const int64_t fatBytes = int64_t(peer.partitions[0].size) * 512;
    // WORK, the last partition, runs to the end of its slice: cylinders 6 to 11.
    const Seen expected{{"BOOT", "WB", "WORK"}, {fatBytes, 4 * kAgreeCylinder, 6 * kAgreeCylinder / 2}};

    auto session = std::make_shared<SourceSession>(
        BrowserSourceDescriptor{BrowserSourceDescriptor::Image{card}}, nullptr, true);
    Seen browser;
    for (const auto& p : session->sync([](SourceSession& s) { return s.open(); })) {
        browser.names.push_back(std::holds_alternative<BrowserPartition::Fat32>(p.kind) ? "BOOT" : p.id);
        browser.sizes.push_back(p.sizeBytes);
    }
    EXPECT_EQ(browser, expected) << "file manager";
    EXPECT_EQ(session->sync([](SourceSession& s) { return s.sliceStartLBA(); }), kAgreeSlice);

    const auto outcome = parseImage(card);
    ASSERT_TRUE(std::holds_alternative<ImageParseResult>(outcome));
    const auto& inspected = std::get<ImageParseResult>(outcome);
    Seen inspector{{}, {}};
    if (inspected.inspection.hasBootFAT) {
        inspector.names.push_back("BOOT");
        inspector.sizes.push_back(fatBytes);
    }
    for (const auto& p : inspected.inspection.partitions) {
        inspector.names.push_back(p.name);
        inspector.sizes.push_back(p.sizeBytes.value_or(-1));
    }
    EXPECT_EQ(inspector, expected) << "inspector";
    EXPECT_EQ(inspected.sliceStartLBA, kAgreeSlice);

    Seen preview;
    for (const auto& volume : DiskKit::PreviewContainerLister::listDiskImage(card, 100, 2).volumes) {
        preview.names.push_back(volume.name);
        preview.sizes.push_back(volume.sizeBytes);
    }
    EXPECT_EQ(preview, expected) << "preview";

    // The card reader and the free-space map see every slice; their first is the one above, and
    // they place WORK where the others measure it.
    BlockDevice device(card, 512, true);
    const auto disks = BuildKit::CardImageReader::amigaDisks(device);
    ASSERT_EQ(disks.size(), 2u);
    EXPECT_EQ(disks[0].sliceStartLBA, kAgreeSlice);
    EXPECT_EQ(disks[0].partitionNames, (std::vector<std::string>{"WB", "WORK"}));
    EXPECT_EQ(disks[1].partitionNames, (std::vector<std::string>{"DH0", "DH1"}));
    const auto starts =
        BuildKit::FreeSpaceMap::layout(std::make_shared<BlockDevice>(card, 512, true), false).partitionStarts;
    const int64_t workStart = kAgreeSlice * 512 + 6 * kAgreeCylinder / 2;
    EXPECT_NE(std::find(starts.begin(), starts.end(), workStart), starts.end());
    EXPECT_EQ(std::find(starts.begin(), starts.end(), kAgreeSlice * 512 + 6 * kAgreeCylinder), starts.end());
}
