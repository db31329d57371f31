// The image-size card's rules and actions, and what the detail editor of a partition shows.

#include <gtest/gtest.h>

#include "Orvane/core/partitions/ImageSize.hpp"
#include "Orvane/core/partitions/PartitionBudget.hpp"
#include "Orvane/core/partitions/PartitionDetailRows.hpp"
#include "Orvane/tests/partitions/EditorHarness.hpp"

using namespace Orvane;
using namespace BuildKit;
using Orvane::PartitionTesting::EditorHarness;

// The preset picker, the Custom title and the extra rows each depend on the UI mode, and partly on
// the build mode. The same harness is moved through those states in turn, so the order of the
// steps matters.
TEST(PartitionEditorImageSize, PresetChoicesAndRowsPerMode) {
    // Seven choices exist in advanced mode. A bootable build in simple mode gets one fewer,
    // because Custom is left out unless it is already the chosen size.
    EXPECT_EQ(ImageSize::presetChoices(UIMode::simple, BuildMode::buildBootable, SizePreset::large64).size(),
              6u);
    EXPECT_EQ(ImageSize::presetChoices(UIMode::simple, BuildMode::buildBlank, SizePreset::large64).back(),
              SizePreset::custom);
    EXPECT_EQ(
        ImageSize::presetChoices(UIMode::advanced, BuildMode::buildBootable, SizePreset::large64).size(), 7u);
    // A size that is Custom already is shown in the simple picker too, never a blank picker.
    const auto simpleCustom =
        ImageSize::presetChoices(UIMode::simple, BuildMode::buildBootable, SizePreset::custom);
    EXPECT_EQ(simpleCustom.size(), 7u);
    EXPECT_EQ(simpleCustom.back(), SizePreset::custom);

    EditorHarness h;
    // 20 GB matches no preset, so typing it moves the picker to Custom, which the title checks
    // below rely on.
    ImageSize::setTotalField(h.editor, 20);
    ASSERT_EQ(h.preset, SizePreset::custom);
    // Simple mode shows no total of its own: Custom says the size; where the total is shown it does not.
    // The margin kept below the size has no field in simple mode, so the title says what it takes.
    ImageSize::setSizeReductionMB(h.vm, 1000);
    // The title spells out the subtraction, 20 GB less 1000 MB, and rounds the result to a tenth.
    // With a margin of 0 the subtraction is dropped and just the total stays.
    EXPECT_EQ(ImageSize::presetTitle(SizePreset::custom, h.vm, UIMode::simple).toStdString(),
              "Custom (20 GB less 1000 MB: 19.0 GB)");
    ImageSize::setSizeReductionMB(h.vm, 0);
    EXPECT_EQ(ImageSize::presetTitle(SizePreset::custom, h.vm, UIMode::simple).toStdString(),
              "Custom (20 GB)");
    EXPECT_EQ(ImageSize::presetTitle(SizePreset::custom, h.vm, UIMode::advanced).toStdString(), "Custom");
    // The title follows the preset passed in, not the one the view model holds, which is still
    // Custom here. This lets the picker label entries that are not selected.
    EXPECT_EQ(ImageSize::presetTitle(SizePreset::large64, h.vm, UIMode::simple),
              sizePresetLabel(SizePreset::large64));
    // Going back to the default preset first matters, since the row checks below are meant for an
    // image that is no longer Custom.
    ImageSize::resetPreset(h.editor);
    EXPECT_EQ(ImageSize::rows(h.vm, UIMode::simple), ImageSize::Rows{});
    // Rows is filled in declaration order and compared as a whole, so reordering its members would
    // silently change what this line expects.
    EXPECT_EQ(ImageSize::rows(h.vm, UIMode::advanced), (ImageSize::Rows{true, false, false}));
    h.vm.setBuildMode(BuildMode::buildBlank);
    // Changing the build mode alone brings up the fit row in simple mode, which had no rows a
    // moment ago.
    EXPECT_TRUE(ImageSize::rows(h.vm, UIMode::simple).fitRow);
}

// The preset survives as long as the stored total still equals its size. The slider rounds to
// whole gigabytes first: 64.4 becomes 64 and keeps "64 GB", while 64.5 becomes 65 and turns to
// Custom.
TEST(PartitionEditorImageSize, SliderAndFieldKeepOrLeaveThePreset) {
    EditorHarness h;
    h.choosePreset(SizePreset::large64);
    // The margin is changed before the slider moves, so the checks below also show that a margin
    // edit does not leave the preset and that a new total does not overwrite the margin.
    ImageSize::setSizeReductionMB(h.vm, 250);
    ImageSize::setTotalSlider(h.editor, 64.4);
    EXPECT_EQ(h.preset, SizePreset::large64);
    ImageSize::setTotalSlider(h.editor, 64.5);
    EXPECT_EQ(h.vm.sectionPartitions().totalImageGB, 65);
    EXPECT_EQ(h.preset, SizePreset::custom);
    EXPECT_EQ(h.vm.sectionPartitions().sizeReductionMB, 250) << "the margin typed stays";

    // Each row is the typed total, the stored total and the resulting preset. Totals are held
    // between 2 and 1000 GB, so 0 is stored as 2 and both 5000 and INT64_MAX as 1000. Typing 32
    // over the 32 GB preset changes nothing.
    const std::tuple<int64_t, int64_t, SizePreset> fields[] = {{32, 32, SizePreset::recommended32},
                                                               {0, 2, SizePreset::custom},
                                                               {5000, 1000, SizePreset::custom},
                                                               {INT64_MAX, 1000, SizePreset::custom}};
    for (const auto& [typed, stored, preset] : fields) {
        // Choosing the preset again for each row keeps the Custom left by one row from deciding
        // the result of the next.
        h.choosePreset(SizePreset::recommended32);
        ImageSize::setTotalField(h.editor, typed);
        EXPECT_EQ(h.vm.sectionPartitions().totalImageGB, stored) << typed;
        EXPECT_EQ(h.preset, preset) << typed;
    }

    // This preset brings a margin of its own, so setting 0 is a real change, and the preset still
    // stays selected.
    h.choosePreset(SizePreset::minimal8);
    ImageSize::setSizeReductionMB(h.vm, 0);
    EXPECT_EQ(h.vm.sectionPartitions().sizeReductionMB, 0);
    EXPECT_EQ(h.preset, SizePreset::minimal8);
    ImageSize::resetPreset(h.editor);
    EXPECT_EQ(h.preset, SizePreset::recommended32);
    EXPECT_EQ(h.vm.sectionPartitions().totalImageGB, 32);
}

// The image is fitted under the margin of "8 GB", which the switch to Custom keeps.
TEST(PartitionEditorImageSize, FitImageFromEightGigabytesLeavesNoOverflow) {
    EditorHarness h;
    h.vm.setBuildMode(BuildMode::buildBlank);
    h.choosePreset(SizePreset::minimal8);
    // The two partitions need 10000 MiB, more than an 8 GB image holds, so the fit has to enlarge
    // the image rather than find it large enough.
    h.layout({h.fixed(6000, AmigaFileSystem::ffs), h.fixed(4000, AmigaFileSystem::ffs)});
    EXPECT_TRUE(ImageSize::fitImageToPartitions(h.editor));
    EXPECT_EQ(h.preset, SizePreset::custom);
    // These 300 MB come from the 8 GB preset. The fit must count them on top of the partitions, or
    // the enlarged image would still be too small by the margin.
    EXPECT_EQ(h.vm.sectionPartitions().sizeReductionMB, 300);
    const auto layout = h.vm.resolvedPartitionLayout();
    // The comparison is in bytes, as whole MiB could hide an overflow of less than one MiB.
    EXPECT_GE(layout.usableRdbBytes, layout.fixedTotalBytes);
    // The return value says whether anything changed, so a second call on a fitted image must
    // return false.
    EXPECT_FALSE(ImageSize::fitImageToPartitions(h.editor)) << "already fitted: nothing changes";
}

TEST(PartitionEditorImageSize, AreaAndFirstSelection) {
    EditorHarness h;
    const auto ids = h.layout({h.fixed(1024), h.remaining()});
    // This is a copy. Changing its platform and clearing its partitions below leaves the view
    // model alone, which is why the last two checks still find both partitions there.
    auto c = h.vm.configuration();
    c.hardware.targetPlatform = TargetPlatform::pistorm;
    // On PiStorm the boot panel is what shows without a selection, and an id that matches no
    // partition falls back to it as well.
    EXPECT_EQ(ImageSize::partitionArea(c, std::nullopt), ImageSize::Area(ImageSize::BootPanel{}));
    EXPECT_EQ(ImageSize::partitionArea(c, Uuid::random()), ImageSize::Area(ImageSize::BootPanel{}));
    EXPECT_EQ(ImageSize::partitionArea(c, ids[1]), ImageSize::Area(ids[1]));
    c.hardware.targetPlatform = TargetPlatform::classic;
    // Off PiStorm there is no boot panel to fall back to, so the first partition is shown, and
    // with no partitions at all there is no area.
    EXPECT_EQ(ImageSize::partitionArea(c, std::nullopt), ImageSize::Area(ids[0]));
    c.partitions.amigaPartitions.clear();
    EXPECT_EQ(ImageSize::partitionArea(c, std::nullopt), ImageSize::Area(ImageSize::NoArea{}));

    // A missing selection is filled with the first partition, while an existing one is returned
    // unchanged.
    EXPECT_EQ(ImageSize::selectFirstPartitionIfNone(h.vm, std::nullopt), ids[0]);
    EXPECT_EQ(ImageSize::selectFirstPartitionIfNone(h.vm, ids[1]), ids[1]);
}

TEST(PartitionEditorImageSize, RemainingWarningBelow256MiB) {
    EditorHarness h;
    h.choosePreset(SizePreset::custom);
    const auto ids = h.layout({h.fixed(1024), h.remaining()});
    EXPECT_FALSE(ImageSize::rows(h.vm, UIMode::advanced).remainingWarning);
    // The first partition is sized to leave exactly 255 MiB for the remaining-space partition, one
    // below the limit of 256.
    h.editor.setSizeMiB(ids[0], h.vm.resolvedPartitionLayout().usableRdbMiB - 255);
    EXPECT_TRUE(ImageSize::rows(h.vm, UIMode::advanced).remainingWarning);
    EXPECT_FALSE(ImageSize::rows(h.vm, UIMode::simple).remainingWarning);
    // The warning is about the partition that takes the remaining space. Once no partition does,
    // there is nothing to warn about, however little room is left.
    h.editor.setUsesRemainingSpace(ids[1], false);
    EXPECT_FALSE(ImageSize::rows(h.vm, UIMode::advanced).remainingWarning);
}

TEST(PartitionEditorDetail, RowsPerModeAndPosition) {
    EditorHarness h;
    auto system = h.fixed(2048);
    system.bootable = true;
    const auto ids = h.layout({system, h.remaining()});
    // The lambda reads the view model afresh on each call, so the build mode and option changes
    // made further down show up in the rows without rebuilding anything.
    auto rowsOf = [&](size_t index, UIMode mode) {
        return PartitionDetail::rows(h.vm.configuration(), h.vm.usesBootManager(), mode, index, 4096);
    };
    // A bootable build without boot menu: header, Size, Format, nothing of the content block.
    auto r = rowsOf(0, UIMode::advanced);
    EXPECT_FALSE(r.addMenu);
    EXPECT_FALSE(r.removeButton) << "the first partition of a bootable build stays";
    EXPECT_TRUE(r.addButton);
    EXPECT_FALSE(r.useRemaining);
    EXPECT_FALSE(r.bootableEnabled);
    EXPECT_FALSE(r.contentBlock);
    EXPECT_FALSE(r.bootRow);
    // The second partition takes the remaining space, so its size slot shows that instead of a
    // size to edit.
    EXPECT_EQ(rowsOf(1, UIMode::advanced).sizeSlot, PartitionDetail::SizeSlot::remaining);
    EXPECT_TRUE(rowsOf(1, UIMode::advanced).removeButton);
    // In a bootable build, simple mode offers neither adding nor removing, even for a partition
    // that advanced mode lets go.
    EXPECT_FALSE(rowsOf(1, UIMode::simple).removeButton);
    EXPECT_FALSE(rowsOf(1, UIMode::simple).addButton);

    // With the boot menu, every partition but the built system's has the content block.
    h.edit([](BuildConfiguration& c) { c.options.bootManagerEnabled = true; });
    EXPECT_FALSE(rowsOf(0, UIMode::advanced).contentBlock);
    r = rowsOf(1, UIMode::advanced);
    EXPECT_TRUE(r.addMenu);
    EXPECT_TRUE(r.contentBlock);
    EXPECT_TRUE(r.bootMenuRows);
    EXPECT_TRUE(r.bootRow);
    EXPECT_FALSE(r.sourceFolderRow) << "folders are for blank-image builds";
    EXPECT_FALSE(rowsOf(1, UIMode::simple).bootRow);

    h.vm.setBuildMode(BuildMode::buildBlank);
    // A blank image has no built system to protect, so even the first partition can be removed,
    // and in simple mode too.
    EXPECT_TRUE(rowsOf(0, UIMode::simple).removeButton);
    EXPECT_TRUE(rowsOf(0, UIMode::simple).sourceFolderRow);

    h.vm.setBuildMode(BuildMode::flashExisting);
    // The boot manager option was switched on above and nothing in this test switches it off, yet
    // flashing an existing image hides the content block and the add menu.
    EXPECT_FALSE(rowsOf(1, UIMode::advanced).addMenu);
    EXPECT_FALSE(rowsOf(1, UIMode::advanced).contentBlock);
}

TEST(PartitionEditorDetail, EightPartitionsHideAddAndRemovingBringsItBack) {
    EditorHarness h;
    h.choosePreset(SizePreset::max256);
    h.layout({h.fixed(2048)});
    std::optional<Uuid> last;
    // One partition is laid out and seven are added, which reaches the limit of eight. The large
    // preset gives them room.
    for (int i = 0; i < 7; ++i)
        last = h.editor.addPartition();
    // A fatal check is needed here, because the id from the last add is dereferenced right after
    // it and would be missing if that add had been refused.
    ASSERT_EQ(h.vm.sectionPartitions().amigaPartitions.size(), 8u);
    EXPECT_EQ(h.vm.sectionPartitions().amigaPartitions.back().id, *last);
    EXPECT_EQ(h.preset, SizePreset::custom);
    EXPECT_FALSE(PartitionDetail::rows(h.vm.configuration(), false, UIMode::advanced, 7, 4096).addButton);
    // Removal returns the partition to select next, here the first one. With seven left, index 6
    // is the last partition and its add button is back.
    const auto next = h.editor.removePartition(*last);
    EXPECT_EQ(next, h.vm.sectionPartitions().amigaPartitions.front().id);
    EXPECT_TRUE(PartitionDetail::rows(h.vm.configuration(), false, UIMode::advanced, 6, 4096).addButton);
}

// Removing a partition renames the rest by position; the Transfer folder and the WHDLoad games
// used to stay with the old names and so land on another partition.
TEST(PartitionEditorDetail, RemovalKeepsTheTransferAndGamesPartitions) {
    EditorHarness h;
    const auto ids = h.layout({h.fixed(2048), h.fixed(1024), h.fixed(1024), h.remaining()});
    // Names are copied before the removal, since they follow position and change with it. The ids
    // stay the same and are what the partitions are looked up by afterwards.
    const std::string third = h.at(ids[2]).name;
    const std::string second = h.at(ids[1]).name;
    h.edit([&](BuildConfiguration& c) {
        c.transfer.transferTargetPartitionName = third;
        c.transfer.whdGamesTargetPartitionName = second;
    });
    h.editor.removePartition(ids[1]);
    const std::string renamed = h.at(ids[2]).name;
    // This proves that the rename took place. Without it the next check could pass even if the
    // transfer target had simply been left alone.
    EXPECT_NE(renamed, third);
    EXPECT_EQ(h.vm.sectionTransfer().transferTargetPartitionName, renamed);
    EXPECT_EQ(h.vm.sectionTransfer().whdGamesTargetPartitionName, "") << "its partition is gone";
}

// Only what no image could hold is cut when the size is submitted; a size above what the image now
// leaves is kept for the layout check to report and Fit Image to Partitions to meet.
TEST(PartitionEditorDetail, CommitHoldsTheSizeWithinItsLimits) {
    EditorHarness h;
    const auto ids = h.layout({h.fixed(2048), h.remaining()});
    // Two limits are read before any edit: what the present image leaves for this partition, and
    // the larger size that no image could exceed. The assertion below makes sure that budget +
    // 1000 lies between them.
    const int64_t budget = h.editor.maximumSizeMiB(ids[0]);
    const int64_t absolute = h.editor.absoluteMaximumSizeMiB(ids[0]);
    ASSERT_GT(absolute, budget + 1000);
    // 100 is raised to the minimum of 256, budget + 1000 and the absolute limit are kept as typed,
    // and 2^62 is cut to the absolute limit.
    const std::pair<int64_t, int64_t> typedAndStored[] = {
        {100, 256}, {budget + 1000, budget + 1000}, {absolute, absolute}, {int64_t(1) << 62, absolute}};
    for (const auto& [typed, stored] : typedAndStored) {
        h.editor.setSizeMiB(ids[0], typed);
        h.editor.commitPartitionSize(ids[0]);
        EXPECT_EQ(h.at(ids[0]).sizeMiB, stored) << typed;
    }
    EXPECT_EQ(h.preset, SizePreset::custom);
    // The loop left the partition at the absolute limit, so a size just above the budget is set
    // again before the fit is tried.
    h.editor.setSizeMiB(ids[0], budget + 1000);
    h.editor.commitPartitionSize(ids[0]);
    EXPECT_FALSE(h.vm.resolvedPartitionLayout().fitsImage());
    EXPECT_TRUE(ImageSize::fitImageToPartitions(h.editor));
    EXPECT_TRUE(h.vm.resolvedPartitionLayout().fitsImage()) << "Fit makes room for it";
    // The fit enlarges the image and leaves the partition at the size that was submitted.
    EXPECT_EQ(h.at(ids[0]).sizeMiB, budget + 1000);
}

TEST(PartitionEditorDetail, LargeFFSWarning) {
    BuildConfiguration c;
    c.hardware.targetPlatform = TargetPlatform::classic;
    // 16 GB holds the first partition of 2048 MiB beside the largest case of 9000 MiB, so no row
    // is decided by a layout that does not fit.
    c.partitions.totalImageGB = 16;
    c.partitions.sizeReductionMB = 0;
    auto p = AmigaPartition::make("DH1", "Work", 4096, AmigaFileSystem::ffs, true, 0, false);
    struct Case {
        const char* fs;
        int64_t mib;
        bool bootable;
        bool remaining;
        bool warns;
    };
    // The build's own rule: a non-bootable FFS partition of 2 GiB or more gets long names.
    const Case cases[] = {
        {"FFS (DOS1)", 4096, true, false, false},   {"FFS Intl (DOS3)", 2049, false, false, true},
        {"FFS (DOS1)", 2048, false, false, true},   {"FFS (DOS1)", 2047, false, false, false},
        {"PFS3 (PDS3)", 9000, false, false, false}, {"nonsense", 3000, false, false, true},
        {"FFS (DOS1)", 256, false, true, true}};
    // This partition takes index 0, so the one under test is at index 1 throughout. An unknown
    // filesystem name counts as FFS. In the last row the stored 256 MiB are ignored, as the
    // remaining space is far above 2 GiB.
    auto other = AmigaPartition::make("DH0", "System", 2048, AmigaFileSystem::ffs, true, 0, false);
    for (const auto& tc : cases) {
        p.fileSystemID = tc.fs;
        p.sizeMiB = tc.mib;
        p.bootable = tc.bootable;
        p.usesRemainingSpace = tc.remaining;
        c.partitions.amigaPartitions = {other, p};
        EXPECT_EQ(PartitionDetail::showsLargeFFSWarning(c, 1), tc.warns) << tc.fs << " " << tc.mib;
    }
    p.fileSystemID = "FFS Intl (DOS3)";
    EXPECT_TRUE(PartitionDetail::largeFFSWarningText(p).startsWith("FFS-I above 2 GiB is unreliable"));
    // A size whose bytes do not fit 64 bits is no layout the build plans; nothing is claimed for it.
    c.partitions.totalImageGB = INT64_MAX / 4;
    c.partitions.amigaPartitions = {other, p};
    // The second partition takes the remaining space, so its size would have to be worked out from
    // a total too large to express in bytes.
    c.partitions.amigaPartitions[1].usesRemainingSpace = true;
    EXPECT_FALSE(PartitionDetail::showsLargeFFSWarning(c, 1));
    EXPECT_FALSE(PartitionDetail::showsLargeFFSWarning(c, 2)) << "no such partition";
}

// Only choices the build honours are offered: FFS or PFS3. What it decides itself (FFS and FFS Intl
// are both DOS\3; the block size follows the filesystem, whatever is stored) is shown, with why.
TEST(PartitionEditorDetail, TheFormatRowOffersOnlyWhatTheBuildHonours) {
    auto p = AmigaPartition::make("DH0", "Work", 1024, AmigaFileSystem::pfs3, false, 5, false);
    // The order matters: the entry column in the cases below is an index into this list, 0 for FFS
    // Intl and 1 for PFS3.
    EXPECT_EQ(PartitionDetail::fileSystemPickerEntries(),
              (std::vector<AmigaFileSystem>{AmigaFileSystem::ffsIntl, AmigaFileSystem::pfs3}));
    // In each row the stored block size differs from the one the build uses, so a result that
    // merely repeated the stored value would fail.
    const struct {
        const char* fileSystemID;
        int64_t stored;
        size_t entry;
        const char* blockSize;
        const char* note;
    } cases[] = {
        {"PFS3 (PDS3)", 1024, 1, "512 B", "The build formats PFS3 with 512-byte blocks."},
        {"FFS (DOS1)", 512, 0, "2048 B", "The build formats FFS as DOS\\3 (FFS Intl) with 2048-byte blocks."},
        {"FFS Intl (DOS3)", 4096, 0, "2048 B",
         "The build formats FFS as DOS\\3 (FFS Intl) with 2048-byte blocks."},
        {"nonsense", 1024, 0, "2048 B", "The build formats FFS as DOS\\3 (FFS Intl) with 2048-byte blocks."},
    };
    BuildConfiguration configuration;
    configuration.hardware.targetPlatform = TargetPlatform::classic;
    configuration.partitions.totalImageGB = 8;
    // The bootable system partition fills index 0, which leaves the partition under test
    // non-bootable at index 1. Its 1024 MiB stay below the 2 GiB where long file names begin.
    const auto system = AmigaPartition::make("DH0", "System", 512, AmigaFileSystem::ffs, true, 0, false);
    for (const auto& c : cases) {
        p.fileSystemID = c.fileSystemID;
        p.blockSize = c.stored;
        configuration.partitions.amigaPartitions = {system, p};
        EXPECT_EQ(PartitionDetail::fileSystemPickerIndex(p), c.entry) << c.fileSystemID;
        EXPECT_EQ(PartitionDetail::builtFormat(configuration, 1),
                  (PartitionDetail::BuiltFormat{QString(c.blockSize), QString(c.note)}))
            << c.fileSystemID;
    }
    // Large enough for long names, the note says so, as the warning below it does.
    configuration.partitions.amigaPartitions[1].fileSystemID = "FFS Intl (DOS3)";
    // At 4096 MiB the non-bootable FFS partition passes 2 GiB, so the note changes from DOS\3 to
    // DOS\7 while the block size stays the same.
    configuration.partitions.amigaPartitions[1].sizeMiB = 4096;
    EXPECT_EQ(PartitionDetail::builtFormat(configuration, 1).note.toStdString(),
              "The build formats FFS as DOS\\7 (FFS with long file names) with 2048-byte blocks.");
    EXPECT_EQ(PartitionDetail::priorityLabel(p).toStdString(), "Priority 5");
    EXPECT_EQ(PartitionDetail::headerTitle(p).toStdString(), "DH0 — Work");
}
