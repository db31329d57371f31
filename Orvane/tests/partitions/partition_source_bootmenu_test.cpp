// The content-source rows and the boot-menu options of a partition.

#include <gtest/gtest.h>

#include "Orvane/core/partitions/PartitionBootMenuOptions.hpp"
#include "Orvane/core/partitions/PartitionContentSource.hpp"
#include "Orvane/tests/partitions/EditorHarness.hpp"
#include "buildkit/model/BlankPartitionSources.hpp"

using namespace Orvane;
using namespace BuildKit;
using Orvane::PartitionTesting::EditorHarness;

namespace {

PartitionImageSource madeImageSource(const std::string& image, int64_t contentBytes, int64_t entries) {
    return PartitionImageSource::make(image, "DH0", "Workbench", 0x444F5303, contentBytes, entries);
}

// The size and content are set against each other: 1000 MiB exceeds the 1,000,000,000 bytes of
// content (about 953.7 MiB) but falls short of the minimum for an FFS volume, which is what makes
// the summary orange.
AmigaPartition importedPartition(const std::string& image, bool bootable) {
    auto p = AmigaPartition::make("DH1", "Workbench", 1000, AmigaFileSystem::ffs, bootable, 0, false);
    p.imageSource = madeImageSource(image, 1'000'000'000, 1000);
    return p;
}

} // namespace

TEST(PartitionEditorSource, SummariesAndTheirColours) {
    using PartitionContentSource::contentSummary;
    auto p = importedPartition("/images/Coffin.hdf", false);
    const int64_t minimum = BlankPartitionSources::minimumMiB(*p.imageSource, AmigaFileSystem::ffs);
    ASSERT_GT(minimum, 1000);
    auto s = contentSummary(p);
    // The content size is cut after one decimal, not rounded: 1,000,000,000 / 1,048,576 is 953.67
    // and shows as 953.6.
    EXPECT_EQ(s.text.toStdString(),
              "1000 entries (953.6 MiB) are copied with their protection bits, comments and "
              "dates. Needs at least " +
                  std::to_string(minimum) + " MiB.");
    // Orange marks a fixed size below the minimum. Taking the remaining space or sizing from the
    // source lifts the warning, because the stored 1000 MiB then no longer decides the size.
    EXPECT_TRUE(s.orange);
    p.usesRemainingSpace = true;
    EXPECT_FALSE(contentSummary(p).orange);
    p.usesRemainingSpace = false;
    p.autoSizeFromSource = true;
    EXPECT_FALSE(contentSummary(p).orange);
    EXPECT_EQ(PartitionContentSource::sourceText(p).toStdString(), "Workbench (DH0 in Coffin.hdf)");

    // An unknown size and a size of 0 both give no text. The comma expression stores the size
    // first and then passes the same partition on.
    for (const auto& size : {std::optional<int64_t>{}, std::optional<int64_t>{0}})
        EXPECT_FALSE(PartitionContentSource::sourceImageSizeText((p.imageSource->sourceSizeBytes = size, p)));
    p.imageSource->sourceSizeBytes = 1'610'612'736;
    EXPECT_EQ(PartitionContentSource::sourceImageSizeText(p)->toStdString(), "In the image: 1.5 GiB");
    // INT64_MAX is one byte short of 8 EiB, so cutting the decimals gives 7.99 where rounding
    // would give 8.
    p.imageSource->sourceSizeBytes = INT64_MAX;
    EXPECT_EQ(PartitionContentSource::sourceImageSizeText(p)->toStdString(), "In the image: 7.99 EiB");

    auto folder = AmigaPartition::make("DH2", "Work", 1000, AmigaFileSystem::pfs3, false, 0, false);
    folder.sourceDirectoryPath = "  /home/me/Games/  \n";
    EXPECT_EQ(contentSummary(folder).text.toStdString(),
              "Contents from Games will be copied into the root of DH2.");
    folder.autoSizeFromSource = true;
    EXPECT_EQ(contentSummary(folder).text.toStdString(),
              "Estimated size is recalculated from Games before build.");
    EXPECT_TRUE(PartitionContentSource::autoSizeEnabled(folder));
    // A path of blanks counts as no directory, but the automatic-size flag stays set, and it is
    // this combination that asks for a directory in orange.
    folder.sourceDirectoryPath = "   ";
    EXPECT_FALSE(PartitionContentSource::autoSizeEnabled(folder));
    s = contentSummary(folder);
    EXPECT_EQ(s.text.toStdString(), "Choose a source directory to size this partition automatically.");
    EXPECT_TRUE(s.orange);
    folder.autoSizeFromSource = false;
    EXPECT_FALSE(contentSummary(folder).orange);
    EXPECT_EQ(PartitionContentSource::folderPanelTitle(folder).toStdString(),
              "Select source directory for DH2");
}

TEST(PartitionEditorSource, FolderImageAndSizeEditsThroughTheEditor) {
    EditorHarness h;
    h.vm.setBuildMode(BuildMode::buildBlank);
    auto p = importedPartition("/images/Coffin.hdf", true);
    p.imageSource->sourceSizeBytes = 1'610'612'736;
    const auto ids = h.layout({p, h.remaining()});

    // 1,610,612,736 bytes are exactly 1536 MiB. The larger of that and the minimum for the
    // contents wins, so a small source image cannot lead to a partition too small for its files.
    h.editor.sizeToSourceImage(ids[0]);
    const int64_t minimum = BlankPartitionSources::minimumMiB(*p.imageSource, AmigaFileSystem::ffs);
    EXPECT_EQ(h.at(ids[0]).sizeMiB, std::max<int64_t>(1536, minimum));
    EXPECT_EQ(h.preset, SizePreset::custom);

    // Back to a named preset, because the step above left Custom and an unwanted switch would go
    // unseen.
    h.choosePreset(SizePreset::recommended32);
    h.editor.sizeToSourceImage(ids[1]);
    EXPECT_EQ(h.preset, SizePreset::recommended32) << "no image source: no change, preset kept";

    // The path is trimmed before it is stored, and the image source goes because a partition takes
    // its contents from one place.
    h.editor.setSourceDirectory(ids[0], "  /home/me/Work ");
    EXPECT_FALSE(h.at(ids[0]).imageSource) << "a folder replaces the image source";
    EXPECT_EQ(h.editor.sourceDirectory(ids[0]), std::optional<std::string>("/home/me/Work"));
    h.editor.setAutoSize(ids[0], true);
    h.editor.clearSourceFolder(ids[0]);
    EXPECT_FALSE(h.at(ids[0]).sourceDirectoryPath);
    EXPECT_FALSE(h.at(ids[0]).autoSizeFromSource);

    h.edit([&](BuildConfiguration& c) {
        c.partitions.amigaPartitions[1].imageSource = madeImageSource("/images/b.hdf", 10, 1);
        c.partitions.amigaPartitions[1].autoSizeFromSource = true;
    });
    h.editor.clearImageSource(ids[1]);
    EXPECT_FALSE(h.at(ids[1]).imageSource);
    EXPECT_FALSE(h.at(ids[1]).autoSizeFromSource);
}

TEST(PartitionEditorBootMenu, RowsFollowTheSystemAndTarget) {
    BuildConfiguration c;
    c.options.bootManagerEnabled = true;
    c.hardware.targetPlatform = TargetPlatform::pistorm;
    auto own = AmigaPartition::make("DH0", "Workbench", 2048, AmigaFileSystem::ffs, true, 0, false);
    auto coffin = importedPartition("/images/Coffin.hdf", true);
    coffin.imageSource->system = KickstartCompatibility::SystemFacts{};
    coffin.imageSource->system->emu68 = Emu68Line::v10;
    auto data = AmigaPartition::make("DH2", "Data", 1024, AmigaFileSystem::pfs3, false, 0, false);
    // The configuration receives copies, so later changes to coffin and data reach rows through
    // its second argument and not through this list.
    c.partitions.amigaPartitions = {own, coffin, data};

    auto r = PartitionBootMenuOptions::rows(c, coffin);
    EXPECT_TRUE(r.systemGroup);
    EXPECT_TRUE(r.kickstartAndEmu68);
    EXPECT_TRUE(r.v10Caption);
    EXPECT_FALSE(r.kickstartCaption);
    EXPECT_FALSE(r.rgb2rtgCaption);
    // An explicit choice on the partition outranks what its system records: picking RGB2RTG
    // replaces the 1.0 caption although the system facts still say v10.
    coffin.kickstartPath = "/roms/kick31.rom";
    coffin.emu68 = Emu68Line::rgb2rtg;
    r = PartitionBootMenuOptions::rows(c, coffin);
    EXPECT_TRUE(r.kickstartCaption);
    EXPECT_TRUE(r.rgb2rtgCaption);
    EXPECT_FALSE(r.v10Caption);

    r = PartitionBootMenuOptions::rows(c, data);
    EXPECT_FALSE(r.systemGroup) << "neither bootable nor imported";
    EXPECT_FALSE(r.kickstartAndEmu68);
    data.inBootMenu = true;
    c.hardware.targetPlatform = TargetPlatform::classic;
    r = PartitionBootMenuOptions::rows(c, data);
    EXPECT_TRUE(r.systemGroup);
    EXPECT_FALSE(r.kickstartAndEmu68) << "Kickstart and Emu68 are PiStorm choices";
}

TEST(PartitionEditorBootMenu, PickerChoicesAndPlaceholder) {
    BuildConfiguration c;
    c.options.bootManagerEnabled = true;
    auto coffin = importedPartition("/images/Coffin.hdf", true);
    auto coffinData = importedPartition("/images/Coffin.hdf", false);
    coffinData.name = "DH2";
    c.partitions.amigaPartitions = {
        AmigaPartition::make("DH0", "Workbench", 2048, AmigaFileSystem::ffs, true, 0, false), coffin,
        coffinData};

    auto labels = [](const std::vector<PartitionBootMenuOptions::Choice>& choices) {
        std::vector<std::string> out;
        for (const auto& choice : choices)
            out.push_back(choice.label.toStdString() + "=" + choice.tag);
        return out;
    };
    // The empty tag stands for the automatic choice, and its label names the outcome: Coffin for a
    // partition from that image, every system for one with no image. When the outcome is a system,
    // sharing needs a tag of its own, the asterisk.
    const auto withOwn = labels(PartitionBootMenuOptions::belongsToChoices(c, coffinData));
    ASSERT_GE(withOwn.size(), 2u);
    EXPECT_EQ(withOwn[0], "Coffin=");
    EXPECT_EQ(withOwn[1], "Every system (shared)=*");
    const auto plain = AmigaPartition::make("DH3", "Data", 1024, AmigaFileSystem::pfs3, false, 0, false);
    EXPECT_EQ(labels(PartitionBootMenuOptions::belongsToChoices(c, plain)).front(), "Every system (shared)=");

    coffin.imageSource->system = KickstartCompatibility::SystemFacts{};
    coffin.imageSource->system->emu68 = Emu68Line::v10;
    EXPECT_EQ(labels(PartitionBootMenuOptions::emu68Choices(c, coffin)),
              (std::vector<std::string>{"Automatic (made for 1.0)=", "Emu68 1.0=1.0", "Emu68 1.1=1.1"}));
    // The line a partition already uses stays on offer even with no RGB2RTG archive configured.
    coffin.emu68 = Emu68Line::rgb2rtg;
    EXPECT_EQ(PartitionBootMenuOptions::emu68Choices(c, coffin).back().tag, "RGB2RTG");
    // With the choice reset, the fourth entry can come from the configured archive alone.
    coffin.emu68.reset();
    c.emu68.rgb2rtgArchiveURL = std::filesystem::path("/archives/rgb2rtg.lha");
    EXPECT_EQ(PartitionBootMenuOptions::emu68Choices(c, coffin).size(), 4u);

    // The placeholder comes from the image's file name and ignores the title set here.
    coffin.menuTitle = "Mine";
    EXPECT_EQ(PartitionBootMenuOptions::menuTitlePlaceholder(coffin).toStdString(), "Coffin");
    // The bar, the underscore and the quotes each become a space, runs of spaces are kept, and the
    // result is cut to 28 characters, ending inside the word boot.
    coffin.imageSource->imagePath = "/images/A|very_long \"title\" for a boot menu entry.hdf";
    EXPECT_EQ(PartitionBootMenuOptions::menuTitlePlaceholder(coffin).toStdString(),
              "A very long  title  for a bo");
}
