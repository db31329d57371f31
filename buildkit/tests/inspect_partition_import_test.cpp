/*
 * Tests turning the partitions found in an Amiga disk image into partitions of a build
 * configuration. Candidates are read from fixtures, a two-slice card and an image with unreadable
 * types; hand-made candidates then go through row and importPartitions, so sizes, labels and
 * positions can be checked without an image. The edits in the configuration test build on each
 * other: an imported partition is grouped with another, resized and finally removed, so the order
 * of those steps matters. Further tests cover the cap on walking a tree and the choice of system
 * adjustments.
 */
#include "buildkit/inspect/PartitionImageImport.hpp"

#include <gtest/gtest.h>

#include "InspectCardHelpers.hpp"
#include "diskkit/device/AmigaDiskError.hpp"
#include "testing/Fixtures.hpp"
#include "testing/TempFiles.hpp"

using namespace BuildKit;
using namespace BuildKit::PartitionImageImport;
using DiskKit::AmigaVolumeEntry;
using OrvaneTesting::fixturePath;

namespace {

// Manifest totals of one partition of a fixture: entries and file bytes.
std::pair<int64_t, int64_t> manifestTotals(const std::string& fixture, const std::string& container) {
    int64_t entries = 0, bytes = 0;
    for (const auto& row : OrvaneTesting::manifestEntries(fixture)) {
        if (row.container != container)
            continue;
        // Directories count as entries too, but only rows of type "file" add bytes.
        ++entries;
        if (row.type == "file")
            bytes += row.size;
    }
    return {entries, bytes};
}

// Names a partition by its zero-based position alone, so a test can tell from the names whether
// the list was renumbered after an edit.
std::string positionName(TargetPlatform, int64_t k) {
    return "P" + std::to_string(k);
}

// A volume whose every directory holds a file and a directory, endlessly: what a directory that
// points back to its ancestor looks like to a walk.
class EndlessVolume : public DiskKit::AmigaVolumeOperations {
public:
    int64_t listings = 0;
    // The path is ignored, so descending into "again" yields the same three entries at every
    // level. The counter shows how far a walk went before it gave up.
    std::vector<AmigaVolumeEntry> listEntries(const std::string&) override {
        ++listings;
        AmigaVolumeEntry dir{"again", true};
        AmigaVolumeEntry file{"f", false, 10};
        AmigaVolumeEntry soft{"link", false, 99};
        soft.link = DiskKit::AmigaLinkKind::soft;
        return {file, soft, dir};
    }
    std::vector<std::string> listRecursive(const std::string&) override { return {}; }
    void makeDirectory(const std::string&) override {}
    void copyFromHost(const std::filesystem::path&, const std::string&, bool) override {}
    void extractToHost(const std::string&, const std::filesystem::path&) override {}
    void deleteItem(const std::string&) override {}
    void rename(const std::string&, const std::string&) override {}
    void flush() override {}
    DiskKit::AmigaVolumeInfo volumeInfo() override { return {}; }
};

Candidate candidate(std::string name, uint32_t dosType, int64_t contentBytes, int64_t entries,
                    bool bootable = false) {
    Candidate c;
    c.partitionName = std::move(name);
    c.dosType = dosType;
    c.contentBytes = contentBytes;
    c.entryCount = entries;
    c.bootable = bootable;
    // 100 MiB, a fixed source size that is independent of the content size passed in.
    c.sizeBytes = 100 << 20;
    return c;
}

} // namespace

TEST(InspectPartitionImport, FixturesListTheirMeasuredPartitions) {
    // The plain disk image and the card with a FAT partition are held to the same expectations,
    // including the manifest of the plain image.
    for (const std::string fixture : {"amiga/hdf-rdb-2part.hdf", "fat/card-mbr-fat32-rdb.img"}) {
        const auto found = candidates(fixturePath(fixture));
        // Fatal on purpose: the references below would point outside the vector if fewer
        // partitions were found.
        ASSERT_EQ(found.size(), 2u) << fixture;
        const auto& dh0 = found[0];
        const auto& dh1 = found[1];
        EXPECT_EQ(dh0.id(), "DH0");
        EXPECT_EQ(dh0.sliceNumber, std::nullopt);
        EXPECT_EQ(dh0.dosTypeName(), "DOS\\3");
        EXPECT_TRUE(dh0.bootable);
        EXPECT_EQ(dh0.bootPriority, 5);
        EXPECT_EQ(dh0.volumeName, "System");
        // Four cylinders of 1008 blocks of 512 bytes, 2064384 bytes in all; DH1 has five
        // cylinders.
        EXPECT_EQ(dh0.sizeBytes, 4 * 1008 * 512);
        EXPECT_EQ(dh1.dosTypeName(), "DOS\\7");
        EXPECT_EQ(dh1.volumeName, "Work");
        EXPECT_EQ(dh1.sizeBytes, 5 * 1008 * 512);
        EXPECT_EQ(dh1.longNameCount, 2);
        EXPECT_TRUE(dh0.isImportable() && dh1.isImportable()) << dh0.unsupportedReason.value_or("");
        const std::string manifestName = "amiga/hdf-rdb-2part.hdf";
        EXPECT_EQ(std::make_pair(dh0.entryCount, dh0.contentBytes), manifestTotals(manifestName, "DH0"))
            << fixture;
        EXPECT_EQ(std::make_pair(dh1.entryCount, dh1.contentBytes), manifestTotals(manifestName, "DH1"))
            << fixture;
        EXPECT_FALSE(dh0.system) << "the fixture holds no AmigaOS system";
    }
    try {
        candidates(fixturePath("fat/card-mbr-fat32-only.img"));
        // Reached only if nothing was thrown. By default it records a failure without throwing, so
        // the handler below does not swallow it.
        ADD_FAILURE() << "a card without RDB gave candidates";
    } catch (const ImportError& e) {
        // The message carries the bare file name, not the path that was passed in.
        EXPECT_STREQ(e.what(), "card-mbr-fat32-only.img has no Amiga partition table (RDB).");
    }
    // A file that cannot be opened is reported as a disk error, distinct from the ImportError for
    // a readable card without a partition table.
    EXPECT_THROW(candidates(fixturePath("fat") / "missing.img"), DiskKit::AmigaDiskError);
}

TEST(InspectPartitionImportPeer, CardsWithTwoSlicesAndUnreadableTypes) {
    OrvaneTesting::TempDir dir;
    const auto card = InspectTesting::makeTwoSliceCard(dir.path());
    DiskKit::BlockDevice device(card.path, 512, true);
    const auto listed = candidates(device, card.path.string(), false);
    std::vector<std::string> ids;
    for (const auto& c : listed)
        ids.push_back(c.id() + "#" + std::to_string(c.sliceNumber.value_or(0)));
    const std::string second = std::to_string(card.secondLBA);
    // Both slices have a DH0, so the id puts the slice's start block before the name; on the
    // single-table images above the id is the name alone. Slice numbers start at 1.
    EXPECT_EQ(ids,
              (std::vector<std::string>{"2048:DH0#1", "2048:DH1#1", second + ":DH0#2", second + ":DH5#2"}));
    // In this listing the volume name and entry count stay at their empty values, yet the
    // partition below still counts as importable.
    EXPECT_EQ(listed[0].volumeName, "");
    EXPECT_EQ(listed[0].entryCount, 0);
    EXPECT_TRUE(listed[3].isImportable());

    const auto image = dir / "types.hdf";
    // Each part is given as name, type and size. The hexadecimal types spell three letters and a
    // number byte: 0x4B4F4B4F is K, O, K and 0x4F, which is 79, hence "KOK\79" below.
    InspectTesting::diskwright({"disk", "rdb-build", image.string(), "8388608", "--part", "S0:0x53465300:2",
                                "--part", "D4:0x444F5304:2", "--part", "X:0x4B4F4B4F:2", "--part",
                                "N:DOS3:2"});
    const auto typed = candidates(image);
    ASSERT_EQ(typed.size(), 4u);
    EXPECT_EQ(typed[0].unsupportedReason, "SmartFilesystem (SFS) partitions cannot be read yet");
    EXPECT_EQ(typed[1].unsupportedReason, "DOS\\4 partitions cannot be read");
    EXPECT_EQ(typed[2].unsupportedReason, "KOK\\79 partitions cannot be read");
    // Never formatted: listed, but "cannot be read" with the volume's own error.
    ASSERT_TRUE(typed[3].unsupportedReason);
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // and leaves the rest of the text to the volume.
    EXPECT_EQ(typed[3].unsupportedReason->rfind("cannot be read: ", 0), 0u) << *typed[3].unsupportedReason;
}

TEST(InspectPartitionImport, MeasuringCountsAndStopsAtItsCaps) {
    EndlessVolume volume;
    try {
        measure(volume);
        ADD_FAILURE() << "an endless tree was measured";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("256"), std::string::npos) << e.what();
    }
    // Each level offers one directory, so a walk lists the root once and then one directory per
    // level until the depth limit stops it.
    EXPECT_LE(volume.listings, maxTreeDepth + 1);
    // The low byte is printed in decimal, so 0x10 becomes 16. In the third case 00, 01 and 7F are
    // not printable, and each turns into a question mark.
    EXPECT_EQ(dosTypeName(0x444F5310), "DOS\\16");
    EXPECT_EQ(dosTypeName(0x50465303), "PFS\\3");
    EXPECT_EQ(dosTypeName(0x00017F03), "???\\3");
}

TEST(InspectPartitionImport, RowsAndConfigurationEdits) {
    // The content is 1 GiB in 10000 entries. The suggested size leaves room above the 1024 MiB of
    // content, and the blocks are larger than those of the small partition below.
    const auto ffs = row(candidate("DH0", 0x444F5301, int64_t(1) << 30, 10000), "/x/card.img");
    EXPECT_EQ(ffs.sizeMiB, 1308);
    EXPECT_EQ(ffs.blockSize, 2048);
    EXPECT_EQ(ffs.fileSystemID, "FFS (DOS1)");
    EXPECT_TRUE(ffs.autoSizeFromSource);
    EXPECT_EQ(ffs.imageSource->sourceSizeBytes, 100 << 20);
    const auto pfs = row(candidate("DH1", 0x50445303, 10 << 20, 1000), "/x/card.img");
    // 10 MiB of content still gives 256 MiB, the same size an empty partition gets further down.
    EXPECT_EQ(pfs.sizeMiB, 256);
    EXPECT_EQ(pfs.blockSize, 512);
    EXPECT_EQ(pfs.fileSystemID, "PFS3 (PDS3)");
    auto labelled = candidate("DH2", 0x444F5303, 0, 0);
    labelled.volumeName = "Work:";
    // The trailing colon is dropped from the label, while the image source keeps the name as it
    // was read. Without a volume name the label falls back to the partition name.
    EXPECT_EQ(row(labelled, "p").label, "Work");
    EXPECT_EQ(row(labelled, "p").imageSource->volumeName, "Work:");
    EXPECT_EQ(row(candidate("DH3", 0x444F5303, 0, 0), "p").label, "DH3");

    BuildConfiguration blank;
    blank.build.mode = BuildMode::buildBlank;
    const size_t before = blank.partitions.amigaPartitions.size();
    // Precondition for the checks below: the last partition takes the remaining space, and imports
    // have to go in front of it.
    ASSERT_TRUE(blank.partitions.amigaPartitions.back().usesRemainingSpace);
    auto unsupported = candidate("DH9", 0x53465300, 0, 0);
    unsupported.unsupportedReason = "no";
    // A candidate with an unsupported reason is skipped without an error, and the layout keeps its
    // size.
    importPartitions(blank, {unsupported}, "/x/card.img", positionName);
    EXPECT_EQ(blank.partitions.amigaPartitions.size(), before);
    importPartitions(blank, {candidate("A", 0x444F5303, 0, 0), candidate("B", 0x444F5303, 0, 0, true)},
                     "/x/card.img", positionName);
    const auto& layout = blank.partitions.amigaPartitions;
    // Two imports add just one partition on balance: the bootable B takes first place in a blank
    // build at the expense of an existing partition, while A goes in before the last one.
    ASSERT_EQ(layout.size(), before + 1);
    EXPECT_EQ(layout[0].imageSource->partitionName, "B");
    EXPECT_TRUE(layout[0].bootable);
    EXPECT_EQ(layout[layout.size() - 2].imageSource->partitionName, "A");
    EXPECT_TRUE(layout.back().usesRemainingSpace);
    for (size_t k = 0; k < layout.size(); ++k)
        EXPECT_EQ(layout[k].name, "P" + std::to_string(k));

    BuildConfiguration bootable;
    // Outside a blank build the same bootable candidate replaces nothing. The first partition
    // stays without an image source, and the import lands at index 1.
    importPartitions(bootable, {candidate("B", 0x444F5303, 0, 0, true)}, "/x/card.img", positionName);
    EXPECT_EQ(bootable.partitions.amigaPartitions.size(), before + 1);
    EXPECT_FALSE(bootable.partitions.amigaPartitions[0].imageSource);

    // Refers to the vector itself, so it follows the later edits, but an index may mean another
    // partition after a removal.
    auto& parts = bootable.partitions.amigaPartitions;
    parts.back().belongsToImagePath = "*";
    // Gives the last partition the same source as the import, so both must be grouped under the
    // one image path, in spite of the "*" set above.
    parts.back().imageSource = parts[1].imageSource;
    const auto systems = importedSystems(bootable);
    ASSERT_EQ(systems.size(), 1u);
    EXPECT_EQ(systems[0].first, "/x/card.img");
    EXPECT_EQ(systems[0].second.size(), 2u) << "the first partition has neither value";

    // Index 99 is out of range and the partition at index 0 has no image source; both are refused
    // with false.
    EXPECT_FALSE(setPartitionSizeToSource(bootable, 99));
    EXPECT_FALSE(setPartitionSizeToSource(bootable, 0));
    ASSERT_TRUE(setPartitionSizeToSource(bootable, 1));
    EXPECT_EQ(parts[1].sizeMiB, 256);
    // Setting the size explicitly switches off the automatic sizing that row turned on.
    EXPECT_FALSE(parts[1].autoSizeFromSource);

    removeImportedSystem(bootable, "/x/card.img", positionName);
    // Of before + 1 partitions, the two tied to the image go and before - 1 remain, numbered again
    // from P0.
    EXPECT_EQ(parts.size(), before - 1);
    EXPECT_EQ(parts[0].name, "P0");
}

TEST(InspectPartitionImport, AdjustmentsOfferedAndChosen) {
    BuildConfiguration configuration;
    AmigaPartition p = row(candidate("DH0", 0x444F5303, 0, 0, true), "/x/card.img");
    KickstartCompatibility::SystemFacts facts;
    facts.adjustments = std::vector{SystemAdjustment::pistormGraphics, SystemAdjustment::roadshowFull};
    p.imageSource->system = facts;
    // An explicit false turns an adjustment off. One without an entry, here pistormGraphics,
    // counts as chosen as long as it is available.
    p.adjustments = std::map<std::string, bool>{{"roadshowFull", false}};
    configuration.network.roadshowFullURL = std::filesystem::path("/x/roadshow.lha");
    // The stored choice does not affect what is offered: roadshowFull is listed although it is
    // switched off.
    EXPECT_EQ(configuration.availableAdjustments(p),
              (std::vector{SystemAdjustment::pistormGraphics, SystemAdjustment::roadshowFull}));
    EXPECT_EQ(configuration.chosenAdjustments(p), (std::set{SystemAdjustment::pistormGraphics}));
    configuration.hardware.targetPlatform = TargetPlatform::classic;
    // On the classic platform pistormGraphics drops out, and roadshowFull is still declined, so
    // nothing remains.
    EXPECT_TRUE(configuration.chosenAdjustments(p).empty());
    configuration.network.roadshowFullURL.reset();
    // With the stored choices gone, the empty result below comes from the platform and the missing
    // Roadshow archive, not from the earlier false.
    p.adjustments.reset();
    EXPECT_TRUE(configuration.availableAdjustments(p).empty());
}
