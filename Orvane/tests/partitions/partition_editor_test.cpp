// The partition editor's operations over a real main view model.

#include "Orvane/core/partitions/PartitionEditor.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "Orvane/core/settings/SizePresets.hpp"
#include "Orvane/core/viewmodel/MainViewModel.hpp"
#include "Orvane/tests/partitions/EditorHarness.hpp"
#include "buildkit/model/RawEnum.hpp"

using namespace Orvane;
using namespace BuildKit;
using Orvane::PartitionTesting::EditorHarness;

TEST(PartitionEditor, RemainingSpaceMovesAndLeavesAFixedSizeBehind) {
    EditorHarness h;
    const auto ids = h.layout({h.fixed(100), h.remaining(), h.fixed(4096)});
    // Asked for first so that the switch below has an automatic size to cancel: one partition
    // cannot both take the remaining space and be sized from its source.
    h.editor.setAutoSize(ids[0], true);
    h.editor.setUsesRemainingSpace(ids[0], true);
    EXPECT_TRUE(h.at(ids[0]).usesRemainingSpace);
    EXPECT_FALSE(h.at(ids[0]).autoSizeFromSource);
    EXPECT_FALSE(h.at(ids[1]).usesRemainingSpace);
    EXPECT_FALSE(h.at(ids[2]).usesRemainingSpace);
    EXPECT_EQ(h.preset, SizePreset::custom);

    // The 100 MiB stayed stored while the partition took the remaining space, so switching back
    // has to raise it to the 256 MiB floor.
    h.editor.setUsesRemainingSpace(ids[0], false);
    EXPECT_EQ(h.at(ids[0]).sizeMiB, 256) << "a stored 100 MiB becomes the smallest fixed size";
    // Already above the floor, 4096 has to survive the round trip, which shows that taking the
    // remaining space does not overwrite the stored size.
    h.editor.setUsesRemainingSpace(ids[2], true);
    h.editor.setUsesRemainingSpace(ids[2], false);
    EXPECT_EQ(h.at(ids[2]).sizeMiB, 4096);
}

TEST(PartitionEditor, FieldSettersStoreWhatTheEditorPromises) {
    EditorHarness h;
    const auto ids = h.layout({h.fixed(2048, AmigaFileSystem::ffs), h.remaining()});
    const Uuid& id = ids[0];

    h.editor.setSizeMiB(id, 100);
    EXPECT_EQ(h.at(id).sizeMiB, 256);
    // A typed size may exceed what the card can hold and is stored as given, unlike a slider
    // value, which stops at maximumSizeMiB.
    const int64_t beyond = h.editor.maximumSizeMiB(id) + 5000;
    h.editor.setSizeMiB(id, beyond);
    EXPECT_EQ(h.at(id).sizeMiB, beyond) << "the binding sets no upper limit";

    const std::pair<AmigaFileSystem, int64_t> blockSizes[] = {{AmigaFileSystem::sfs, 512},
                                                              {AmigaFileSystem::ffsIntl, 2048},
                                                              {AmigaFileSystem::sfs2, 512},
                                                              {AmigaFileSystem::ffs, 2048},
                                                              {AmigaFileSystem::pfs3, 512}};
    for (const auto& [fs, block] : blockSizes) {
        // 3000 is none of the expected block sizes, so a pass proves that setFileSystem writes the
        // size itself rather than keeping one that happened to fit.
        h.vm.editConfiguration(
            [&](BuildConfiguration& c) { c.partitions.amigaPartitions[0].blockSize = 3000; });
        h.editor.setFileSystem(id, fs);
        EXPECT_EQ(h.at(id).fileSystemID, rawString(fs));
        EXPECT_EQ(h.at(id).blockSize, block) << rawString(fs);
    }

    // The priority is clamped to the range of a signed byte: 300 becomes 127, -500 becomes -128
    // and 5 passes unchanged.
    for (const auto& [given, stored] : {std::pair<int64_t, int64_t>{300, 127}, {-500, -128}, {5, 5}}) {
        h.editor.setBootPriority(id, given);
        EXPECT_EQ(h.at(id).bootPriority, stored);
    }

    // The stored flag is the inverse of the setter's argument, and mounting is recorded by
    // removing the flag, not by storing false, so code reading noMount must accept an absent value
    // as mounted.
    h.editor.setMountAtBoot(id, false);
    EXPECT_EQ(h.at(id).noMount, std::optional<bool>(true));
    h.editor.setMountAtBoot(id, true);
    EXPECT_EQ(h.at(id).noMount, std::nullopt);
    EXPECT_TRUE(h.editor.mountsAtBoot(id));

    h.editor.setMenuTitle(id, " ");
    EXPECT_EQ(h.at(id).menuTitle, std::optional<std::string>(" "));
    h.editor.setMenuTitle(id, "");
    EXPECT_EQ(h.at(id).menuTitle, std::nullopt);
    h.editor.setBelongsTo(id, "/images/other.hdf");
    EXPECT_EQ(h.editor.belongsTo(id), "/images/other.hdf");
    h.editor.setBelongsTo(id, "");
    EXPECT_EQ(h.at(id).belongsToImagePath, std::nullopt);

    // An unknown raw value such as 2.0 clears the choice just as an empty one does. It follows
    // RGB2RTG here, so a setter that ignored unknown text would leave the old line in place and
    // fail.
    for (const auto& [raw, line] : {std::pair<std::string, std::optional<Emu68Line>>{"1.1", Emu68Line::v11},
                                    {"RGB2RTG", Emu68Line::rgb2rtg},
                                    {"2.0", std::nullopt},
                                    {"", std::nullopt}}) {
        h.editor.setEmu68Line(id, raw);
        EXPECT_EQ(h.at(id).emu68, line) << raw;
    }

    h.editor.setAdjustment(id, SystemAdjustment::roadshowFull, false);
    ASSERT_TRUE(h.at(id).adjustments);
    EXPECT_EQ(h.at(id).adjustments->at("roadshowFull"), false);
    EXPECT_FALSE(h.editor.isAdjustmentChosen(id, SystemAdjustment::roadshowFull));
    // This holds although setSizeMiB ran above: a typed size turns the preset to Custom in
    // commitPartitionSize, which this test leaves out.
    EXPECT_EQ(h.preset, SizePreset::recommended32) << "none of these setters changes the preset";
}

TEST(PartitionEditor, UnknownFilesystemReadsAsFFSUntilOneIsSet) {
    EditorHarness h;
    auto odd = h.fixed(1024);
    odd.fileSystemID = "nonsense";
    const auto ids = h.layout({odd, h.remaining()});
    EXPECT_EQ(h.editor.fileSystem(ids[0]), AmigaFileSystem::ffs);
    EXPECT_EQ(h.at(ids[0]).fileSystemID, "nonsense");
}

TEST(PartitionEditor, ARemovedPartitionChangesNothingAndKeepsThePreset) {
    EditorHarness h;
    const auto ids = h.layout({h.fixed(1024), h.remaining()});
    const Uuid gone = Uuid::random();
    const auto before = h.vm.configuration();
    h.editor.setSizeSlider(gone, 5000);
    h.editor.setUsesRemainingSpace(gone, true);
    h.editor.setAutoSize(gone, true);
    h.editor.setBootPriority(gone, 3);
    h.editor.setFileSystem(gone, AmigaFileSystem::sfs);
    EXPECT_EQ(h.vm.configuration(), before);
    EXPECT_EQ(h.preset, SizePreset::recommended32);
    // Counting the writes also catches an editor that writes the same preset again, which
    // comparing the value above would miss.
    EXPECT_EQ(h.presetWrites, 0);
    // Readers given an unknown id fall back to the 256 MiB floor and to mounting instead of
    // failing, so a caller gets usable values but no sign that the partition is gone.
    EXPECT_EQ(h.editor.sizeSlider(gone), 256.0);
    EXPECT_EQ(h.editor.maximumSizeMiB(gone), 256);
    EXPECT_TRUE(h.editor.mountsAtBoot(gone));
}

TEST(PartitionEditor, SliderKeepsTheReserveAndNeverGoesBelowTheSmallestSize) {
    EditorHarness h;
    const auto ids = h.layout({h.fixed(1024), h.remaining()});
    const int64_t usable = h.vm.resolvedPartitionLayout().usableRdbMiB;
    EXPECT_EQ(h.editor.maximumSizeMiB(ids[0]), usable - 256);
    h.editor.setSizeSlider(ids[0], 1e18);
    EXPECT_EQ(h.at(ids[0]).sizeMiB, h.editor.maximumSizeMiB(ids[0]));
    EXPECT_EQ(h.preset, SizePreset::custom);
    h.editor.setSizeSlider(ids[0], 10.5);
    EXPECT_EQ(h.at(ids[0]).sizeMiB, 256);
    // Rounding halves to even would give 1000 here, so this value tells the two rules apart.
    h.editor.setSizeSlider(ids[0], 1000.5);
    EXPECT_EQ(h.at(ids[0]).sizeMiB, 1001) << "halves round away from zero";
}

// An edit that makes the size Custom keeps the total and the shrink margin the user has: from
// "4 GB" (no margin) one slider step, typed size, remaining-space switch or budget fit leaves the
// image 4,000,000,000 bytes, as the window still says, rather than taking Custom's 1,000 MB.
TEST(PartitionEditor, EditsThatMakeTheSizeCustomKeepTotalAndMargin) {
    const std::pair<const char*, std::function<void(EditorHarness&, const std::vector<Uuid>&)>> edits[] = {
        {"slider", [](EditorHarness& h, const auto& ids) { h.editor.setSizeSlider(ids[0], 2304); }},
        {"typed size",
         [](EditorHarness& h, const auto& ids) {
             h.editor.setSizeMiB(ids[0], 2304);
             // Storing the size leaves the preset alone; committing it is the step that makes it
             // Custom.
             h.editor.commitPartitionSize(ids[0]);
         }},
        {"remaining space",
         [](EditorHarness& h, const auto& ids) { h.editor.setUsesRemainingSpace(ids[0], true); }},
        {"automatic size", [](EditorHarness& h, const auto& ids) { h.editor.setAutoSize(ids[1], true); }},
        {"added partition", [](EditorHarness& h, const auto&) { h.editor.addPartition(); }},
    };
    for (const auto& [name, edit] : edits) {
        // A new harness per edit keeps a preset already turned to Custom by one edit from hiding
        // that the next one failed to do so.
        EditorHarness h;
        h.choosePreset(SizePreset::tiny4);
        const auto ids = h.layout({h.fixed(2048, AmigaFileSystem::ffs), h.remaining()});
        ASSERT_EQ(h.vm.sectionPartitions().sizeReductionMB, 0);
        const int64_t usable = h.vm.resolvedPartitionLayout().usableRdbMiB;
        edit(h, ids);
        EXPECT_EQ(h.preset, SizePreset::custom) << name;
        EXPECT_EQ(h.vm.sectionPartitions().totalImageGB, 4) << name;
        EXPECT_EQ(h.vm.sectionPartitions().sizeReductionMB, 0) << name;
        EXPECT_EQ(h.vm.configuration().totalImageBytes(), 4'000'000'000) << name;
        EXPECT_EQ(h.vm.resolvedPartitionLayout().usableRdbMiB, usable) << name;
    }
    // Choosing Custom from the menu is what applies its own margin.
    EditorHarness h;
    h.choosePreset(SizePreset::tiny4);
    h.choosePreset(SizePreset::custom);
    EXPECT_EQ(h.vm.sectionPartitions().sizeReductionMB, 1000);
}

TEST(PartitionEditor, HostileSizesDoNotOverflow) {
    EditorHarness h;
    // The two large sizes add up to 2^63, one more than int64_t holds, so a plain sum would
    // overflow.
    const auto ids = h.layout({h.fixed(int64_t(1) << 62), h.fixed(int64_t(1) << 62), h.fixed(1024)});
    EXPECT_EQ(h.editor.maximumSizeMiB(ids[2]), 256);
    EXPECT_GE(h.editor.sizeSlider(ids[2]), 256.0);
    // Converting a double outside the range of int64_t is undefined in C++, so the bounds have to
    // be applied before the conversion.
    h.editor.setSizeSlider(ids[2], -1e300);
    EXPECT_EQ(h.at(ids[2]).sizeMiB, 256);
}

TEST(PartitionEditor, AutomaticEmu68Labels) {
    EXPECT_EQ(PartitionEditor::automaticEmu68Label(Emu68Line::v10),
              QStringLiteral("Automatic (made for 1.0)"));
    EXPECT_EQ(PartitionEditor::automaticEmu68Label(Emu68Line::v11),
              QStringLiteral("Automatic (made for 1.1)"));
    // RGB2RTG has no version wording of its own and shares the text used when no line is known.
    EXPECT_EQ(PartitionEditor::automaticEmu68Label(Emu68Line::rgb2rtg),
              QStringLiteral("Automatic (the card’s)"));
    EXPECT_EQ(PartitionEditor::automaticEmu68Label(std::nullopt), QStringLiteral("Automatic (the card’s)"));
}
