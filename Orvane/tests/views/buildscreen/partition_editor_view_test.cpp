// The image-size card and its partition editor in the real main window, drawn offscreen, with the
// pictures people look at.

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>
#include <QToolButton>

#include <gtest/gtest.h>

#include <filesystem>

#include "Orvane/core/buildscreen/MainWindowModel.hpp"
#include "Orvane/core/cardread/PartitionImportModel.hpp"
#include "Orvane/core/partitions/PartitionBar.hpp"
#include "Orvane/tests/views/buildscreen/SectionTesting.hpp"
#include "Orvane/views/buildscreen/DisclosureGroup.hpp"
#include "Orvane/views/buildscreen/ImageSizeSection.hpp"
#include "Orvane/views/buildscreen/PartitionBarView.hpp"
#include "Orvane/views/buildscreen/SectionComponents.hpp"
#include "Orvane/views/buildscreen/SectionView.hpp"
#include "Orvane/views/buildscreen/WholeNumberField.hpp"
#include "Orvane/views/main/MainWindow.hpp"
#include "buildkit/inspect/PartitionImageImport.hpp"
#include "testing/Fixtures.hpp"
#include "testing/TempFiles.hpp"
#include "testing/qt/Screenshot.hpp"
#include "testing/qt/XInput.hpp"
#include "testing/qt/XvfbSmoke.hpp"

using namespace Orvane;
using namespace BuildKit;
using namespace SectionTesting;
using MainWindowTesting::shown;
using OrvaneTesting::saveScreenshot;
namespace fs = std::filesystem;

namespace {

// Opens every closed group in the window and returns the image-size card. The list of groups is
// taken once, before the first is opened. A missing card is recorded as a non-fatal failure and
// returned as null, so callers assert on the pointer before using it.
ImageSizeSection* openImageSizeSection(Harness& h) {
    for (auto* group : h.window->findChildren<DisclosureGroup*>())
        if (!group->isExpanded())
            group->setExpanded(true);
    // The layout has to catch up with the opened groups before visibility, sizes or click
    // positions mean anything.
    settle();
    auto* section = h.find<ImageSizeSection>("imageSizeSection");
    EXPECT_NE(section, nullptr);
    return section;
}

// Finds a named widget at any depth below the parent. A null parent gives null instead of a crash,
// so calls can be nested to reach a child whose name occurs in several rows. The missing name is
// recorded here, before the caller goes on with the null pointer.
template <class T> T* childOf(QWidget* parent, const char* name) {
    T* found = parent ? parent->findChild<T*>(name) : nullptr;
    EXPECT_NE(found, nullptr) << "no " << name;
    return found;
}

// Returns null without recording a failure, because the absence of a segment is itself a result
// that tests check, for example "segment.over" after a fit. Segments are looked up when needed and
// not kept across edits.
PartitionSegmentView* segmentNamed(QWidget* section, const std::string& name) {
    return section->findChild<PartitionSegmentView*>(QString::fromStdString(name));
}

// The fatal assertion needs a function that returns void. It leaves only this helper, so the
// calling test runs on after a missing segment and fails at its next expectations.
void clickSegment(QWidget* segment) {
    ASSERT_NE(segment, nullptr);
    // A point close to the corner still lies inside a segment that is only a few pixels wide.
    QTest::mouseClick(segment, Qt::LeftButton, {}, QPoint(4, 4));
    settle();
}

// Shortens AmigaPartition::make for these tests: the size is in MiB, the argument before the last
// is 0 throughout, and a partition has a fixed size unless `remaining` is given.
AmigaPartition editorPartition(const std::string& name, const std::string& label, int64_t mib,
                               AmigaFileSystem fs, bool bootable, bool remaining = false) {
    return AmigaPartition::make(name, label, mib, fs, bootable, 0, remaining);
}

// The advanced window on a blank Classic image of `partitions`.
void showBlankClassic(Harness& h, const std::vector<AmigaPartition>& partitions) {
    // The setting is stored before the window is put up. The build mode is switched afterwards,
    // when the view model has a window to update, and the last settle lets the card take on the
    // new mode.
    h.user.defaults->setBool("emu68.showBlankImageMode", true);
    showWith(h, UIMode::advanced, [&](BuildConfiguration& c) {
        c.hardware.targetPlatform = TargetPlatform::classic;
        c.partitions.amigaPartitions = partitions;
    });
    h.vm().setBuildMode(BuildMode::buildBlank);
    settle();
}

} // namespace

TEST(PartitionEditorView, AdvancedClassicShowsTheFirstPartition) {
    Harness h;
    // DH1 takes the remaining space, so its stored 1024 MiB is not the size it gets. The editor
    // shows "Remaining" for it further down.
    showBlankClassic(h, {editorPartition("DH0", "Workbench", 2048, AmigaFileSystem::ffs, true),
                         editorPartition("DH1", "Work", 1024, AmigaFileSystem::pfs3, false, true)});
    auto* section = openImageSizeSection(h);
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(childOf<ChoiceBox>(section, "sizePreset")->currentText(), "32 GB (Recommended)");
    EXPECT_EQ(childOf<QLineEdit>(section, "totalField")->text(), "32");
    // The expected text goes through the field's own number format, so the comparison holds
    // whatever digit grouping the locale uses.
    EXPECT_EQ(childOf<QLineEdit>(section, "sizeReductionMB")->text(), wholeNumberFormat().format(1000));
    const auto segments = childOf<PartitionBarView>(section, "partitionBar")->segmentViews();
    ASSERT_EQ(segments.size(), 2u) << "no boot or EXCHANGE segment off PiStorm";
    // The partitions were replaced after the card appeared: the user picks the first.
    clickSegment(segmentNamed(section, "segment.DH0"));
    EXPECT_TRUE(segmentNamed(section, "segment.DH0")->segment().highlighted);
    EXPECT_EQ(childOf<QLabel>(section, "partitionTitle")->text(), "DH0 — Workbench");
    EXPECT_TRUE(shown(childOf<QWidget>(section, "sizeRow")));
    EXPECT_TRUE(shown(childOf<QWidget>(section, "formatRow")));
    EXPECT_TRUE(shown(childOf<QWidget>(section, "bootRow")));
    // Only the state of the check box is tested: the row is visible, but the choice is locked for
    // this partition.
    EXPECT_FALSE(childOf<QCheckBox>(section, "bootable")->isEnabled())
        << "the first partition stays bootable";
    // Taking the rest of the image is offered on the last partition, DH1, as the end of this test
    // shows, and not on DH0 before it.
    EXPECT_FALSE(shown(childOf<QWidget>(section, "useRemaining")));
    EXPECT_TRUE(shown(childOf<QWidget>(section, "layoutValid")));
    // The build makes FFS and FFS Intl alike and fixes the block size: a picker only for what it
    // honours, and the value it uses with the reason.
    EXPECT_EQ(childOf<ChoiceBox>(section, "fileSystem")->titles(),
              (QStringList{"FFS Intl (DOS3)", "PFS3 (PDS3)"}));
    // The partition is stored as plain FFS. The picker has no such entry and shows the filesystem
    // that is really built.
    EXPECT_EQ(childOf<ChoiceBox>(section, "fileSystem")->currentText(), "FFS Intl (DOS3)");
    EXPECT_EQ(childOf<QLabel>(section, "blockSize")->text(), "2048 B");
    EXPECT_EQ(childOf<QLabel>(section, "formatNote")->text(),
              "The build formats FFS as DOS\\3 (FFS Intl) with 2048-byte blocks.");
    EXPECT_TRUE(saveScreenshot(*section, "partedit-advanced-classic"));

    // Moving the total switches to Custom; the margin stays.
    childOf<QSlider>(section, "totalSlider")->setValue(40);
    settle();
    EXPECT_EQ(h.window->model().sizePreset(), SizePreset::custom);
    // The slider's value is the total in whole GB, so 40 arrives in the configuration unchanged.
    EXPECT_EQ(h.vm().sectionPartitions().totalImageGB, 40);
    // The second partition is selected by a click on its segment.
    clickSegment(segmentNamed(section, "segment.DH1"));
    EXPECT_EQ(childOf<QLabel>(section, "partitionTitle")->text(), "DH1 — Work");
    EXPECT_EQ(childOf<QLabel>(section, "sizeSlot")->text(), "Remaining");
    EXPECT_EQ(childOf<QLabel>(section, "blockSize")->text(), "512 B") << "PFS3's, not the stored 1024";
    EXPECT_TRUE(shown(childOf<QWidget>(section, "useRemaining")));
}

TEST(PartitionEditorView, PiStormBootPanel) {
    Harness h;
    showWith(h, UIMode::advanced, [](BuildConfiguration& c) {
        c.hardware.targetPlatform = TargetPlatform::pistorm;
        c.options.exchangePartitionEnabled = true;
        c.options.exchangePartitionMiB = 4096;
    });
    auto* section = openImageSizeSection(h);
    ASSERT_NE(section, nullptr);
    // The boot and EXCHANGE segments exist here because the platform is PiStorm and the exchange
    // partition is enabled.
    ASSERT_NE(segmentNamed(section, "segment.exchange"), nullptr);
    clickSegment(segmentNamed(section, "segment.boot"));
    // The boot partition is not one of the Amiga partitions and has no ID to select. Its segment
    // is highlighted while the selected ID stays empty.
    EXPECT_EQ(h.window->model().selectedPartitionID(), std::nullopt);
    EXPECT_TRUE(segmentNamed(section, "segment.boot")->segment().highlighted);
    ASSERT_TRUE(shown(childOf<QWidget>(section, "bootPartitionPanel")));
    // The option is stored in MiB and shown in GiB: 4096 / 1024 = 4.
    EXPECT_EQ(childOf<QSpinBox>(section, "exchangePartitionSize")->text(), "4 GiB");
    EXPECT_TRUE(shown(childOf<QWidget>(section, "budget.fat")));
    EXPECT_TRUE(saveScreenshot(*section, "partedit-pistorm-panel"));

    childOf<QSpinBox>(section, "exchangePartitionSize")->stepUp();
    settle();
    // One step adds 1024 to the stored value: 4096 + 1024 = 5120.
    EXPECT_EQ(h.vm().sectionOptions().exchangePartitionMiB, 5120);
    // The stepper steps the stored MiB by 1024 and shows whole GB; an odd size stays odd.
    h.vm().editConfiguration([](BuildConfiguration& c) { c.options.exchangePartitionMiB = 1500; });
    settle();
    // 1500 / 1024 is about 1.46, and the box shows the whole part only.
    EXPECT_EQ(childOf<QSpinBox>(section, "exchangePartitionSize")->text(), "1 GiB");
    EXPECT_EQ(h.vm().sectionOptions().exchangePartitionMiB, 1500) << "showing writes nothing";
    childOf<QSpinBox>(section, "exchangePartitionSize")->stepUp();
    settle();
    // The step starts from the stored 1500 and not from the displayed 1 GiB: 1500 + 1024 = 2524.
    // That is about 2.46 GiB, so the box shows 2. Stepping from the display would have given 2048.
    EXPECT_EQ(h.vm().sectionOptions().exchangePartitionMiB, 2524);
    EXPECT_EQ(childOf<QSpinBox>(section, "exchangePartitionSize")->text(), "2 GiB");
    // The cast comes before the shift because a plain int cannot be shifted by 62. The value is
    // far beyond what the box can show, so the display stops at 64 GiB while the configuration
    // keeps the number.
    h.vm().editConfiguration(
        [](BuildConfiguration& c) { c.options.exchangePartitionMiB = int64_t(1) << 62; });
    settle();
    EXPECT_EQ(childOf<QSpinBox>(section, "exchangePartitionSize")->text(), "64 GiB");
    EXPECT_EQ(h.vm().sectionOptions().exchangePartitionMiB, int64_t(1) << 62) << "held for display only";
    // The option was switched on at the start, so this click switches it off, and its segment has
    // to leave the bar.
    childOf<QCheckBox>(section, "exchangePartitionEnabled")->click();
    settle();
    EXPECT_FALSE(h.vm().sectionOptions().exchangePartitionEnabled);
    EXPECT_EQ(segmentNamed(section, "segment.exchange"), nullptr);
}

TEST(PartitionEditorView, OverBudgetOffersTheFit) {
    Harness h;
    showWith(h, UIMode::advanced,
             [](BuildConfiguration& c) { c.hardware.targetPlatform = TargetPlatform::classic; });
    // The preset is chosen before the partitions are written, so nothing it does to the layout can
    // replace the sizes under test.
    h.window->model().chooseSizePreset(SizePreset::minimal8);
    h.vm().editConfiguration([](BuildConfiguration& c) {
        // 6000 + 4000 = 10000 MiB, which does not fit into 8 GB even if a GB is counted as 1024
        // MiB (8192).
        c.partitions.amigaPartitions = {editorPartition("DH0", "Workbench", 6000, AmigaFileSystem::ffs, true),
                                        editorPartition("DH1", "Work", 4000, AmigaFileSystem::ffs, false)};
    });
    settle();
    auto* section = openImageSizeSection(h);
    ASSERT_NE(section, nullptr);
    // The warning about large FFS partitions belongs to the selected partition. DH1 is the one
    // that gets it, being large and not bootable.
    clickSegment(segmentNamed(section, "segment.DH1"));
    ASSERT_NE(segmentNamed(section, "segment.over"), nullptr);
    EXPECT_TRUE(shown(childOf<QPushButton>(section, "fitToBudget")));
    EXPECT_TRUE(shown(childOf<QWidget>(section, "layoutIssue")));
    EXPECT_TRUE(shown(childOf<QWidget>(section, "largeFFSWarning")));
    // The cells of the budget use the same inner names, "statTitle" and "statValue", so the cell
    // is found first and its title within it.
    EXPECT_EQ(childOf<QLabel>(childOf<QWidget>(section, "budget.remainder"), "statTitle")->text(), "Over by");
    EXPECT_TRUE(saveScreenshot(*section, "partedit-over-budget"));

    childOf<QPushButton>(section, "fitToBudget")->click();
    settle();
    EXPECT_EQ(segmentNamed(section, "segment.over"), nullptr) << "fitted under the margin in force";
    // Fitting is an edit of the user's, so the preset no longer describes the layout and becomes
    // Custom.
    EXPECT_EQ(h.window->model().sizePreset(), SizePreset::custom);
    EXPECT_FALSE(shown(childOf<QPushButton>(section, "fitToBudget")));
}

TEST(PartitionEditorView, ContentSources) {
    Harness h;
    h.user.defaults->setBool("emu68.showBlankImageMode", true);
    // A real import candidate from a copy of an RDB image made by another tool.
    const fs::path copy = h.user.home() / "hdf-rdb-2part.hdf";
    fs::copy_file(OrvaneTesting::fixturePath("amiga/hdf-rdb-2part.hdf"), copy);
    const auto candidates = PartitionImageImport::candidates(copy);
    // Fatal, since the first candidate is taken by index right after.
    ASSERT_EQ(candidates.size(), 2u);
    AmigaPartition imported = PartitionImageImport::row(candidates[0], copy.string());
    AmigaPartition large = editorPartition("DH1", "Games", 1000, AmigaFileSystem::pfs3, false);
    // The partition is 1000 MiB, while the image partition behind it gets 1536 MiB on the next
    // line. This difference makes the button for taking over the image's size useful.
    large.imageSource =
        PartitionImageSource::make("/images/Games.hdf", "DH1", "Games", 0x50465303, 1'200'000'000, 4000);
    large.imageSource->sourceSizeBytes = int64_t(1536) * 1024 * 1024;
    AmigaPartition folder = editorPartition("DH2", "Work", 512, AmigaFileSystem::pfs3, false);
    folder.sourceDirectoryPath = (h.user.home() / "Work").string();
    // With a source folder and automatic sizing, the size slot reads "Auto" in place of a number.
    folder.autoSizeFromSource = true;
    showWith(h, UIMode::advanced, [&](BuildConfiguration& c) {
        c.hardware.targetPlatform = TargetPlatform::pistorm;
        c.partitions.amigaPartitions = {imported, large, folder};
    });
    h.vm().setBuildMode(BuildMode::buildBlank);
    settle();
    auto* section = openImageSizeSection(h);
    ASSERT_NE(section, nullptr);
    clickSegment(segmentNamed(section, "segment.DH0"));
    // The text combines the volume name, the drive name inside the image and the file name of the
    // copy.
    EXPECT_EQ(childOf<QLabel>(section, "imageSourceText")->toolTip(), "System (DH0 in hdf-rdb-2part.hdf)");
    EXPECT_FALSE(shown(childOf<QWidget>(section, "sourceFolder"))) << "an image source hides the folder row";

    clickSegment(segmentNamed(section, "segment.DH1"));
    EXPECT_TRUE(shown(childOf<QWidget>(section, "clearImageSource")));
    // 1,200,000,000 bytes are about 1.1176 GiB. The text says 1.11 because the value is cut after
    // two decimals; rounding would give 1.12.
    EXPECT_TRUE(childOf<QLabel>(section, "contentSummary")->text().startsWith("4000 entries (1.11 GiB)"));
    // A count of one checks the singular wording. The 4000 entries are put back afterwards, so the
    // saved picture shows the ordinary case.
    h.vm().editConfiguration(
        [](BuildConfiguration& c) { c.partitions.amigaPartitions[1].imageSource->entryCount = 1; });
    settle();
    EXPECT_TRUE(childOf<QLabel>(section, "contentSummary")->text().startsWith("1 entry (1.11 GiB)"))
        << childOf<QLabel>(section, "contentSummary")->text().toStdString();
    h.vm().editConfiguration(
        [](BuildConfiguration& c) { c.partitions.amigaPartitions[1].imageSource->entryCount = 4000; });
    settle();
    // 1536 / 1024 = 1.5. This is the size of the source partition, not the space its files take,
    // which the summary gives as 1.11 GiB.
    EXPECT_EQ(childOf<QLabel>(section, "sourceImageSize")->text(), "In the image: 1.5 GiB");
    EXPECT_TRUE(shown(childOf<QPushButton>(section, "sameSizeAsImage")));
    EXPECT_TRUE(saveScreenshot(*section, "partedit-sources"));

    // "From Card…" opens the card picker to replace this partition's content.
    auto& cardImports = h.window->model().partitionImports();
    ASSERT_TRUE(childOf<QPushButton>(section, "chooseCardSource")->isEnabled());
    childOf<QPushButton>(section, "chooseCardSource")->click();
    settle();
    ASSERT_TRUE(cardImports.cardImportPicker());
    // The row was copied into the configuration with its ID, so the local `large` still identifies
    // the partition. The ID tells the picker to replace this partition's content and not to add a
    // new one.
    EXPECT_EQ(cardImports.cardImportPicker()->replacing, std::optional<Uuid>(large.id));
    // The picker is open for as long as the model holds a value. Clearing it closes the picker
    // before the editor is used again.
    cardImports.setCardImportPicker(std::nullopt);
    settle();

    childOf<QPushButton>(section, "sameSizeAsImage")->click();
    settle();
    // Only a lower bound is checked: the new size must hold the 1536 MiB of the source and may be
    // larger.
    EXPECT_GE(h.vm().sectionPartitions().amigaPartitions[1].sizeMiB, 1536);
    EXPECT_EQ(h.window->model().sizePreset(), SizePreset::custom);
    childOf<QToolButton>(section, "clearImageSource")->click();
    settle();
    // Only the source goes away; the partition keeps its place in the list, so index 1 still means
    // DH1.
    EXPECT_FALSE(h.vm().sectionPartitions().amigaPartitions[1].imageSource);
    EXPECT_TRUE(shown(childOf<QWidget>(section, "sourceFolder"))) << "the folder row comes back";

    clickSegment(segmentNamed(section, "segment.DH2"));
    EXPECT_EQ(childOf<QLabel>(section, "sizeSlot")->text(), "Auto");
    // Other rows have a button named "clear" too, so the search starts from the folder row.
    childOf<QPushButton>(childOf<QWidget>(section, "sourceFolder"), "clear")->click();
    settle();
    EXPECT_FALSE(h.vm().sectionPartitions().amigaPartitions[2].sourceDirectoryPath);
    // Automatic sizing measures the source folder, so it has to go off together with the folder.
    EXPECT_FALSE(h.vm().sectionPartitions().amigaPartitions[2].autoSizeFromSource);
}

TEST(PartitionEditorView, BootMenuOptions) {
    Harness h;
    AmigaPartition coffin = editorPartition("SDH1", "Workbench", 2048, AmigaFileSystem::ffs, true);
    // No menu title is set for this system. The placeholder "Coffin R58" checked below is the
    // image's file name without its extension.
    coffin.imageSource = PartitionImageSource::make("/images/Coffin R58.hdf", "DH0", "Workbench", 0x444F5303,
                                                    500'000'000, 2000);
    // What is known about the imported system: the two adjustments become check boxes, and the
    // Emu68 line becomes the text in brackets after "Automatic".
    KickstartCompatibility::SystemFacts facts;
    facts.adjustments =
        std::vector<SystemAdjustment>{SystemAdjustment::pistormGraphics, SystemAdjustment::roadshowFull};
    facts.emu68 = Emu68Line::v10;
    coffin.imageSource->system = facts;
    // A Kickstart of the system's own gives the row something to clear and brings up its caption.
    // Neither this file nor the Roadshow archive below is created by the test.
    coffin.kickstartPath = "/home/me/ROMs/kick31.rom";
    AmigaPartition data = editorPartition("SDH2", "Data", 1024, AmigaFileSystem::pfs3, false);
    showWith(h, UIMode::advanced, [&](BuildConfiguration& c) {
        c.hardware.targetPlatform = TargetPlatform::pistorm;
        // The boot menu is enabled, and three kinds of partition are set up for it: the built
        // system, the imported one and a plain data partition.
        c.options.bootManagerEnabled = true;
        c.network.roadshowFullURL = fs::path("/home/me/Roadshow.lha");
        c.partitions.amigaPartitions = {
            editorPartition("SDH0", "Workbench", 2048, AmigaFileSystem::ffs, true), coffin, data};
    });
    auto* section = openImageSizeSection(h);
    ASSERT_NE(section, nullptr);
    clickSegment(segmentNamed(section, "segment.SDH1"));
    EXPECT_EQ(childOf<QLineEdit>(section, "menuTitle")->placeholderText(), "Coffin R58");
    EXPECT_TRUE(shown(childOf<QWidget>(section, "systemKickstart")));
    EXPECT_TRUE(shown(childOf<QPushButton>(childOf<QWidget>(section, "systemKickstart"), "clear")));
    EXPECT_TRUE(shown(childOf<QWidget>(section, "kickstartCaption")));
    EXPECT_EQ(childOf<ChoiceBox>(section, "emu68Line")->currentText(), "Automatic (made for 1.0)");
    EXPECT_TRUE(shown(childOf<QWidget>(section, "emu68V10Caption")));
    EXPECT_TRUE(shown(childOf<QCheckBox>(section, "adjustment.pistormGraphics")));
    EXPECT_TRUE(shown(childOf<QCheckBox>(section, "adjustment.roadshowFull")));
    // Until now no choice is stored and the box follows the system's own adjustments, which
    // include this one. The click turns it off.
    childOf<QCheckBox>(section, "adjustment.roadshowFull")->click();
    settle();
    // The user's choice is stored under the adjustment's name as an explicit false. That differs
    // from a missing entry, for which at() would throw.
    EXPECT_EQ(h.vm().sectionPartitions().amigaPartitions[1].adjustments->at("roadshowFull"), false);

    // "From Card or Disk…" of the add menu opens the card picker to add partitions.
    auto& cardImports = h.window->model().partitionImports();
    // The entry is an action and not a widget. It is triggered directly, without the menu being
    // opened.
    auto* fromCard = section->findChild<QAction*>("addFromCard");
    ASSERT_NE(fromCard, nullptr);
    fromCard->trigger();
    settle();
    ASSERT_TRUE(cardImports.cardImportPicker());
    // An empty `replacing` means that partitions are added, in contrast to the picker opened from
    // a partition's content row.
    EXPECT_FALSE(cardImports.cardImportPicker()->replacing);
    cardImports.setCardImportPicker(std::nullopt);
    settle();

    // The data partition can join the imported system.
    clickSegment(segmentNamed(section, "segment.SDH2"));
    ASSERT_TRUE(shown(childOf<QWidget>(section, "belongsToRow")));
    // The list holds the shared choice and the imported system. The built system on SDH0 is not
    // offered as an owner.
    EXPECT_EQ(childOf<ChoiceBox>(section, "belongsTo")->titles(),
              (QStringList{"Every system (shared)", "Coffin R58"}));
    // The rows that describe a system are hidden for a partition that only holds data.
    EXPECT_FALSE(shown(childOf<QWidget>(section, "systemGroup")));
    // Shown with the system's rows for the picture: the system partition again.
    clickSegment(segmentNamed(section, "segment.SDH1"));
    EXPECT_TRUE(saveScreenshot(*section, "partedit-boot-menu"));
}

TEST(PartitionEditorView, SimpleBootableShowsThePresetOnly) {
    Harness h;
    showWith(h, UIMode::simple,
             [](BuildConfiguration& c) { c.hardware.targetPlatform = TargetPlatform::pistorm; });
    auto* section = openImageSizeSection(h);
    ASSERT_NE(section, nullptr);
    // The details still exist in simple mode, as the lookup succeeds, and are only hidden.
    EXPECT_FALSE(shown(childOf<QWidget>(section, "imageSizeDetails")));
    EXPECT_EQ(childOf<ChoiceBox>(section, "sizePreset")->titles().size(), 6) << "no Custom here";
    EXPECT_TRUE(saveScreenshot(*section, "partedit-simple"));

    // A size that is Custom already (from a loaded profile) says what the margin takes.
    h.vm().editConfiguration([](BuildConfiguration& c) { c.partitions.totalImageGB = 5; });
    h.window->model().setSizePreset(SizePreset::custom);
    settle();
    // 5 GB less the default margin of 1000 MB is 4.0 GB. The details are hidden in this mode, so
    // the entry itself has to carry the sum.
    EXPECT_EQ(childOf<ChoiceBox>(section, "sizePreset")->currentText(), "Custom (5 GB less 1000 MB: 4.0 GB)");
    EXPECT_TRUE(saveScreenshot(*section, "partedit-simple-custom"));
}

TEST(PartitionEditorView, EightPartitionsHideAdd) {
    Harness h;
    showWith(h, UIMode::advanced,
             [](BuildConfiguration& c) { c.hardware.targetPlatform = TargetPlatform::classic; });
    auto* section = openImageSizeSection(h);
    ASSERT_NE(section, nullptr);
    while (h.vm().sectionPartitions().amigaPartitions.size() < 8) {
        // The button is fetched on every pass and must be visible each time. The assertion ends
        // the test at once if Add disappears before the eighth partition.
        auto* add = childOf<QToolButton>(section, "addPartition");
        ASSERT_TRUE(shown(add));
        add->click();
        settle();
    }
    EXPECT_FALSE(shown(childOf<QToolButton>(section, "addPartition")));
    // A new partition is selected as soon as it is added, which is why the Remove click below
    // takes away the last one.
    EXPECT_EQ(h.window->model().selectedPartitionID(), h.vm().sectionPartitions().amigaPartitions.back().id);
    childOf<QToolButton>(section, "removePartition")->click();
    settle();
    // Going from eight to seven brings the Add button back, so the limit is checked anew after
    // each change and not only when adding.
    EXPECT_EQ(h.vm().sectionPartitions().amigaPartitions.size(), 7u);
    EXPECT_TRUE(shown(childOf<QToolButton>(section, "addPartition")));
}

// A moment's small Total holds the boot partition below its size for as long as it lasts: the
// panel shows what the layout uses with a note, and the size kept in Settings never changes.
TEST(PartitionEditorView, ASmallTotalNeverShrinksTheKeptBootPartition) {
    Harness h;
    // A size of the user's own, so the settings file holds it.
    h.user.defaults->setInteger("emu68.pistormFatMiB", 1536);
    showWith(h, UIMode::advanced,
             [](BuildConfiguration& c) { c.hardware.targetPlatform = TargetPlatform::pistorm; });
    auto* section = openImageSizeSection(h);
    ASSERT_NE(section, nullptr);
    // The configuration has taken its boot size from the settings. If it had not, the rest of the
    // test would measure the default.
    ASSERT_EQ(h.vm().sectionPartitions().fatPartitionMiB, 1536);
    clickSegment(segmentNamed(section, "segment.boot"));
    // The label and the note are kept for the whole test. The note is hidden and shown again in
    // place, so the pointers stay valid while the total changes.
    auto* size = childOf<QLabel>(section, "bootPartitionSize");
    auto* note = childOf<QWidget>(section, "bootPartitionClampNote");
    EXPECT_EQ(size->text(), "1536 MiB");
    EXPECT_FALSE(shown(note));

    typeInto(childOf<QLineEdit>(section, "totalField"), "2");
    // Typing alone does not commit the total; the Return key does.
    QTest::keyClick(childOf<QLineEdit>(section, "totalField"), Qt::Key_Return);
    settle();
    ASSERT_EQ(h.vm().sectionPartitions().totalImageGB, 2);
    // The size that fits is read from the layout and not written down here. The test only requires
    // it to be below 1536 and then checks that label and note agree with it.
    const int64_t held = h.vm().resolvedPartitionLayout().effectiveFatMiB;
    EXPECT_LT(held, 1536);
    EXPECT_EQ(size->text(), QString::number(held) + " MiB") << "what the layout uses";
    ASSERT_TRUE(shown(note));
    // The note was looked up as a plain widget, and the cast is needed to reach its text. It is
    // not checked at run time, so the name must belong to a SymbolNote.
    EXPECT_EQ(static_cast<SymbolNote*>(note)->text(),
              "This image leaves room for " + QString::number(held) +
                  " MiB. The 1536 MiB set in Settings → PiStorm come back when the image is larger.");
    // Three values are kept apart here: the layout's effective size is reduced, while the
    // configuration and the settings still hold 1536.
    EXPECT_EQ(h.vm().sectionPartitions().fatPartitionMiB, 1536);
    EXPECT_EQ(h.user.defaults->integerForKey("emu68.pistormFatMiB"), 1536) << "the settings file keeps it";
    EXPECT_TRUE(saveScreenshot(*section, "partedit-boot-held-by-small-total"));

    // Going back to the preset restores the total of 32 GB. Nothing has to be written for the boot
    // partition, because only the calculated size had changed.
    childOf<QPushButton>(section, "resetPreset")->click();
    settle();
    EXPECT_EQ(h.vm().sectionPartitions().totalImageGB, 32);
    EXPECT_EQ(size->text(), "1536 MiB");
    EXPECT_FALSE(shown(note));
    EXPECT_EQ(h.vm().resolvedPartitionLayout().effectiveFatMiB, 1536);
    EXPECT_EQ(h.user.defaults->integerForKey("emu68.pistormFatMiB"), 1536);
}

// "Fit Image to Partitions" picks a size the build's own checks accept, also with the boot menu
// and the exchange partition taking their share.
TEST(PartitionEditorView, FitChoosesASizeValidationAccepts) {
    Harness h;
    h.user.defaults->setBool("emu68.showBlankImageMode", true);
    showWith(h, UIMode::advanced, [](BuildConfiguration& c) {
        // The boot partition, EXCHANGE with its 1024 MiB and the boot menu all take space before
        // the Amiga partitions, so the sum of the partition sizes alone would give too small an
        // image.
        c.hardware.targetPlatform = TargetPlatform::pistorm;
        c.options.exchangePartitionEnabled = true;
        c.options.exchangePartitionMiB = 1024;
        c.options.bootManagerEnabled = true;
    });
    h.vm().setBuildMode(BuildMode::buildBlank);
    // The partitions are written after the switch to a blank build, so the switch cannot change
    // them. SDH1 has no size of its own and takes what is left.
    h.vm().editConfiguration([](BuildConfiguration& c) {
        c.partitions.amigaPartitions = {
            editorPartition("SDH0", "Workbench", 256, AmigaFileSystem::pfs3, true),
            editorPartition("SDH1", "Work", 0, AmigaFileSystem::pfs3, false, true)};
        // Both partitions are put on the menu explicitly.
        for (auto& p : c.partitions.amigaPartitions)
            p.inBootMenu = true;
    });
    settle();
    // A precondition: without a menu plan the menu would take no share, and the test would pass
    // without covering that case.
    ASSERT_TRUE(h.vm().configuration().bootMenuPlan());
    auto* section = openImageSizeSection(h);
    ASSERT_NE(section, nullptr);
    ASSERT_TRUE(shown(childOf<QWidget>(section, "fitRow")));
    childOf<QPushButton>(section, "fitImageButton")->click();
    settle();
    const auto layout = h.vm().resolvedPartitionLayout();
    // The message is only evaluated when the expectation fails. That is exactly when a blocking
    // issue exists, so the dereference in it has something to point at.
    EXPECT_FALSE(layout.hasBlockingIssues())
        << h.vm().sectionPartitions().totalImageGB << " GB: " << layout.firstBlockingIssue()->detail;
    // The smallest such size: one GB less leaves less than 2 GB after the menu, EXCHANGE and the
    // margin come off.
    BuildConfiguration smaller = h.vm().configuration();
    // Keeps the trial at 2 GB or more, so that it fails for lack of space and not because the
    // total itself has become meaningless.
    ASSERT_GT(smaller.partitions.totalImageGB, 2);
    smaller.partitions.totalImageGB -= 1;
    EXPECT_TRUE(smaller.resolvePartitionLayout().hasBlockingIssues())
        << smaller.partitions.totalImageGB << " GB";
    EXPECT_TRUE(shown(childOf<QWidget>(section, "layoutValid")));
}

// Removing the partition that took the remaining space leaves space the others do not use, which
// the build adds to the last partition: the budget says so, and "Use remaining" makes the editor
// show the size the last partition gets.
TEST(PartitionEditorView, SpaceNoPartitionUsesIsSaidAndOffered) {
    Harness h;
    // DH2 has a stored size of 0 and takes the remainder. As long as it exists, no space is left
    // over and the hint stays hidden.
    showBlankClassic(h, {editorPartition("DH0", "Workbench", 2048, AmigaFileSystem::ffs, true),
                         editorPartition("DH1", "Work", 2048, AmigaFileSystem::ffs, false),
                         editorPartition("DH2", "Data", 0, AmigaFileSystem::pfs3, false, true)});
    auto* section = openImageSizeSection(h);
    ASSERT_NE(section, nullptr);
    EXPECT_FALSE(shown(childOf<QWidget>(section, "unusedSpace")));
    clickSegment(segmentNamed(section, "segment.DH2"));
    // Removes the selected partition, which is why DH2 was clicked first. DH1 becomes the last one
    // but keeps its fixed 2048 MiB.
    childOf<QToolButton>(section, "removePartition")->click();
    settle();
    ASSERT_EQ(h.vm().sectionPartitions().amigaPartitions.size(), 2u);
    // Noted before the button is used, because the value is needed for the note, and once more at
    // the end when the space is no longer free.
    const int64_t unused = h.vm().resolvedPartitionLayout().unallocatedMiB;
    // The default of 32 GB less 1000 MB is roughly 29,500 MiB. The two partitions use 4096, so
    // about 25,400 should be left, well above this bound.
    ASSERT_GT(unused, 20000);
    ASSERT_TRUE(shown(childOf<QWidget>(section, "unusedSpace")));
    EXPECT_EQ(static_cast<SymbolNote*>(childOf<QWidget>(section, "unusedSpaceNote"))->text(),
              "DH1 is the last partition, so the build extends it to the end of the image: " +
                  PartitionBar::partitionSizeText(unused) + " more than the size set here.");
    // The same cell reads "Over by" when the partitions exceed the image; here its title names the
    // partition that receives the space.
    EXPECT_EQ(childOf<QLabel>(childOf<QWidget>(section, "budget.remainder"), "statTitle")->text(),
              "Added to DH1");
    // Unused space is a hint and not an error, so the layout still counts as valid.
    EXPECT_TRUE(shown(childOf<QWidget>(section, "layoutValid")));
    EXPECT_TRUE(saveScreenshot(*section, "partedit-unused-space"));

    childOf<QPushButton>(section, "useUnusedSpace")->click();
    settle();
    // The button changes the kind of size, not the number: the last partition now takes the
    // remainder.
    EXPECT_TRUE(h.vm().sectionPartitions().amigaPartitions.back().usesRemainingSpace);
    EXPECT_FALSE(shown(childOf<QWidget>(section, "unusedSpace")));
    const auto used = h.vm().resolvedPartitionLayout();
    ASSERT_EQ(used.partitions.size(), 2u);
    // The partition ends up with its old 2048 MiB plus everything that was free. An exact match
    // shows that no MiB is lost between the two layouts.
    EXPECT_EQ(used.partitions.back().resolvedSizeMiB, 2048 + unused) << "Work took all of it";
}

// A size typed beyond the limits is held within them, and text that is no number is refused: both
// are said next to the field instead of the field quietly showing something else.
TEST(PartitionEditorView, TypedSizesThatAreNotTakenAsTypedAreExplained) {
    Harness h;
    showWith(h, UIMode::advanced, [](BuildConfiguration& c) {
        c.hardware.targetPlatform = TargetPlatform::classic;
        c.partitions.amigaPartitions = {
            editorPartition("DH0", "Workbench", 2048, AmigaFileSystem::ffs, true),
            editorPartition("DH1", "Work", 1024, AmigaFileSystem::ffs, false, true)};
    });
    auto* section = openImageSizeSection(h);
    ASSERT_NE(section, nullptr);
    auto* total = childOf<QLineEdit>(section, "totalField");
    auto* totalNote = childOf<QLabel>(section, "totalFieldNote");
    // The note is there from the start but hidden, since nothing has been typed yet.
    EXPECT_FALSE(shown(totalNote));
    typeInto(total, "5000");
    QTest::keyClick(total, Qt::Key_Return);
    settle();
    // 5000 is cut to the limit of 1000 GB. The field then shows the number in use, and the note
    // repeats the typed one.
    EXPECT_EQ(h.vm().sectionPartitions().totalImageGB, 1000);
    EXPECT_EQ(total->text(), wholeNumberFormat().format(1000));
    ASSERT_TRUE(shown(totalNote));
    // The typed number appears as it was entered, without grouping, while the number in use goes
    // through the field's format.
    EXPECT_EQ(totalNote->text(),
              "5000 GB is above the limit; " + wholeNumberFormat().format(1000) + " GB is used.");

    // DH0 is used because it has a size of its own to type; DH1 takes the remainder.
    clickSegment(segmentNamed(section, "segment.DH0"));
    auto* size = childOf<QLineEdit>(section, "sizeField");
    auto* sizeNote = childOf<QLabel>(section, "sizeFieldNote");
    typeInto(size, "abc");
    QTest::keyClick(size, Qt::Key_Return);
    settle();
    // Text that is no number leaves the stored size alone, whereas a number that is too large is
    // replaced by the nearest allowed one.
    EXPECT_EQ(h.vm().sectionPartitions().amigaPartitions[0].sizeMiB, 2048);
    ASSERT_TRUE(shown(sizeNote));
    EXPECT_EQ(sizeNote->text(),
              "“abc” is not a whole number; " + wholeNumberFormat().format(2048) + " MiB is kept.");
    typeInto(size, "99999999");
    QTest::keyClick(size, Qt::Key_Return);
    settle();
    // The upper limit is not repeated here. The stored result is read back and must be smaller
    // than the typed number and equal to the one in the note.
    const int64_t held = h.vm().sectionPartitions().amigaPartitions[0].sizeMiB;
    EXPECT_LT(held, 99'999'999);
    EXPECT_EQ(sizeNote->text(),
              "99999999 MiB is above the limit; " + wholeNumberFormat().format(held) + " MiB is used.");
    EXPECT_TRUE(saveScreenshot(*section, "partedit-typed-size-held"));
    // A size the user types that is taken as it is clears the note.
    typeInto(size, "1024");
    QTest::keyClick(size, Qt::Key_Return);
    settle();
    EXPECT_FALSE(shown(sizeNote));
}

// The notes the editor keeps about a partition that carries an imported system: the name it gets
// on the card, that long file names make it long-name FFS, and a Kickstart that lacks what the
// system needs.
TEST(PartitionEditorView, NotesOfImportedSystems) {
    Harness h;
    // A stand-in Kickstart 3.2 ROM: the header and the version are all the check reads.
    DiskKit::Bytes rom = OrvaneTesting::pseudoRandomBytes(524288, 47);
    const uint8_t header[] = {0x11, 0x14, 0x4E, 0xF9};
    std::copy(std::begin(header), std::end(header), rom.begin());
    // Bytes 12 and 13 form a big-endian word: 0 * 256 + 47 = 47. The zero has to be written too,
    // because a random high byte would give another version.
    rom[12] = 0;
    rom[13] = 47;
    const fs::path romFile = h.user.home() / "kick32.rom";
    OrvaneTesting::writeFile(romFile, rom);

    // The built system beside a card whose partitions were DH0 and DH1 there too.
    const auto imported = [](const std::string& name, const std::string& inside, bool bootable) {
        AmigaPartition p = editorPartition(name, "Imported", 1024, AmigaFileSystem::ffs, bootable);
        p.imageSource = PartitionImageSource::make("/cards/legacy.hdf", inside, "Vol", 0x444F5301, 1, 1);
        return p;
    };
    // DH2 was DH0 on its old card, where it started the system. In the new layout the name DH0
    // belongs to the built system, so the two collide.
    AmigaPartition system = imported("DH2", "DH0", true);
    KickstartCompatibility::SystemFacts facts;
    // Version 40 is the one the warning below calls AmigaOS 3.1.
    facts.osVersion = 40;
    facts.missingDiskLibraries = {"workbench.library"};
    system.imageSource->system = facts;
    AmigaPartition games = imported("DH3", "DH1", false);
    // A count above zero is enough to bring up the note about long names; the system partition
    // keeps its default and gets none.
    games.imageSource->longNameCount = 12;
    showWith(h, UIMode::advanced, [&](BuildConfiguration& c) {
        c.hardware.targetPlatform = TargetPlatform::pistorm;
        c.options.bootManagerEnabled = true;
        c.media.kickstartURL = romFile;
        c.partitions.amigaPartitions = {editorPartition("DH0", "Workbench", 2048, AmigaFileSystem::ffs, true),
                                        editorPartition("DH1", "Work", 1024, AmigaFileSystem::ffs, false),
                                        system, games};
    });
    auto* section = openImageSizeSection(h);
    ASSERT_NE(section, nullptr);
    // Gives the text of a note only while it is visible, and an empty string otherwise. One
    // comparison thus covers both the wording and the absence of a note, and old text in a hidden
    // note cannot pass for a current one.
    const auto note = [&](const char* name) {
        auto* found = childOf<SymbolNote>(section, name);
        return found && shown(found) ? found->text() : QString();
    };

    clickSegment(segmentNamed(section, "segment.DH2"));
    // The imported partition is written under a neutral name and gets its old name back only while
    // its own system runs. "legacy" is the image's file name without its extension.
    EXPECT_EQ(note("partitionImportNote"), "On the card MBA0, not mounted; DH0 while legacy runs.");
    EXPECT_EQ(note("longNamesNote"), "");
    // Two facts meet here: the system lacks workbench.library on disk, and the chosen ROM
    // identifies itself as 3.2. The system has no Kickstart of its own, so the ROM chosen for the
    // build is the one compared.
    EXPECT_EQ(note("kickstartWarning"),
              "This system (AmigaOS 3.1) has no workbench.library — Kickstart 3.2 no longer carries them in "
              "ROM. It will stop at a requester as soon as it starts Workbench.");
    EXPECT_TRUE(saveScreenshot(*section, "partedit-notes"));

    clickSegment(segmentNamed(section, "segment.DH3"));
    // The neutral names are counted through: the system partition got MBA0, so this one gets MBA1.
    EXPECT_EQ(note("partitionImportNote"), "On the card MBA1, not mounted; DH1 while legacy runs.");
    EXPECT_EQ(note("longNamesNote"),
              "Has names longer than 30 characters: formatted as FFS with long names (DOS\\7).");
    EXPECT_EQ(note("kickstartWarning"), "") << "not bootable and not on the menu: no warning";

    // DH1 belongs to the built system and is not imported, yet it is renamed as well. The imported
    // games partition needs the name DH1 while its own system runs, so this one moves to the free
    // DH3.
    clickSegment(segmentNamed(section, "segment.DH1"));
    EXPECT_EQ(note("partitionImportNote"),
              "On the card DH3: DH1 is taken by a system's own drive while it runs.");
    EXPECT_EQ(note("longNamesNote"), "");
}

// The partition bar's labels keep a contrast of 4.5:1 on every partition colour, selected or
// not, on a light and on a dark window; white alone reads at about 2:1 on the light colours.
TEST(PartitionEditorView, BarLabelsKeepTheirContrast) {
    // Two light window colours and a dark one, because a translucent fill lets the window show
    // through and its visible colour depends on both.
    for (const QColor under : {QColor(239, 239, 239), QColor(255, 255, 255), QColor(30, 30, 30)}) {
        for (const QColor& colour : partitionPalette()) {
            for (const double alpha : {0.65, 1.0}) {
                QColor fill = colour;
                // The label is not measured against the palette colour itself but against what is
                // seen once the fill lies on the window.
                fill.setAlphaF(float(alpha));
                const QColor seen = seenColour(fill, under);
                // The window colour is passed to the label's choice too: the same fill may need
                // dark text on a light window and light text on a dark one.
                EXPECT_GE(contrastRatio(labelColourOn(fill, under), seen), 4.5)
                    << colour.name().toStdString() << " at " << alpha << " over "
                    << under.name().toStdString();
            }
        }
    }
    // The counter-check: white text on the first palette colour stays below 2.5:1, so a fixed
    // white label would fail the loop above.
    QColor orange = partitionPalette()[0];
    orange.setAlphaF(0.65f);
    EXPECT_LT(contrastRatio(Qt::white, seenColour(orange, Qt::white)), 2.5);
    // Black on white has the highest ratio there is: (1 + 0.05) / (0 + 0.05) = 21. This checks the
    // measuring function itself, on which the results above rest.
    EXPECT_DOUBLE_EQ(contrastRatio(Qt::black, Qt::white), 21.0);
}

// A size typed above what the image now leaves is kept as typed: the layout check reports it and
// Fit Image to Partitions then grows the image to it. Only a size no image could hold is cut.
TEST(PartitionEditorView, ATypedSizeAboveTheBudgetIsKeptForFitToMeet) {
    Harness h;
    showBlankClassic(h, {editorPartition("DH0", "Workbench", 512, AmigaFileSystem::ffs, true),
                         editorPartition("DH1", "Work", 512, AmigaFileSystem::ffs, false)});
    // The image is made small after the window is up, and the inputs are normalised by hand, so
    // that the test starts from values the model accepts.
    h.vm().editConfiguration([](BuildConfiguration& c) { c.partitions.totalImageGB = 2; });
    h.vm().normalizePartitionInputs();
    settle();
    auto* section = openImageSizeSection(h);
    ASSERT_NE(section, nullptr);
    clickSegment(segmentNamed(section, "segment.DH1"));
    auto* size = childOf<QLineEdit>(section, "sizeField");
    typeInto(size, "5000");
    QTest::keyClick(size, Qt::Key_Return);
    settle();
    // 5000 MiB is more than the whole 2 GB image and is still stored as typed.
    EXPECT_EQ(h.vm().sectionPartitions().amigaPartitions[1].sizeMiB, 5000);
    EXPECT_FALSE(shown(childOf<QLabel>(section, "sizeFieldNote"))) << "taken as typed";
    EXPECT_EQ(childOf<QLabel>(childOf<QWidget>(section, "budget.remainder"), "statTitle")->text(), "Over by");

    childOf<QPushButton>(section, "fitImageButton")->click();
    settle();
    // The fit changes the image and leaves the typed size alone.
    EXPECT_EQ(h.vm().sectionPartitions().amigaPartitions[1].sizeMiB, 5000);
    // DH0 and DH1 need 512 + 5000 = 5512 MiB, about 5.8 thousand million bytes, so a total of 5 GB
    // could not hold them.
    EXPECT_GT(h.vm().sectionPartitions().totalImageGB, 5);
    EXPECT_TRUE(shown(childOf<QWidget>(section, "layoutValid")));
}

// A large FFS partition taking the rest of a blank image: the format note names the DOS\7 the
// build writes, in agreement with the warning under it.
TEST(PartitionEditorView, ALargeFFSPartitionSaysItIsBuiltWithLongNames) {
    Harness h;
    // DH1 is stored with 1024 MiB, a size that would still be built as DOS\3. It takes the rest of
    // a 32 GB image, however, and the size it really gets decides the format.
    showBlankClassic(h, {editorPartition("DH0", "Workbench", 1024, AmigaFileSystem::ffs, true),
                         editorPartition("DH1", "Work", 1024, AmigaFileSystem::ffsIntl, false, true)});
    auto* section = openImageSizeSection(h);
    ASSERT_NE(section, nullptr);
    clickSegment(segmentNamed(section, "segment.DH1"));
    EXPECT_EQ(childOf<QLabel>(section, "formatNote")->text(),
              "The build formats FFS as DOS\\7 (FFS with long file names) with 2048-byte blocks.");
    // Asserted before the cast below uses the same widget.
    ASSERT_TRUE(shown(childOf<QWidget>(section, "largeFFSWarning")));
    EXPECT_TRUE(static_cast<SymbolNote*>(childOf<QWidget>(section, "largeFFSWarning"))
                    ->text()
                    .contains("formatted as FFS with long file names (DOS7) instead"));
    EXPECT_TRUE(saveScreenshot(*section, "partedit-dos7"));
    // The bar names the same filesystems.
    EXPECT_TRUE(segmentNamed(section, "segment.DH1")->segment().line2.startsWith("FFS-Long "))
        << segmentNamed(section, "segment.DH1")->segment().line2.toStdString();
    // The blank at the end is part of the check: it makes sure the short name ends there and is
    // not the start of a longer one.
    EXPECT_TRUE(segmentNamed(section, "segment.DH0")->segment().line2.startsWith("FFS-I "));

    clickSegment(segmentNamed(section, "segment.DH0"));
    EXPECT_EQ(childOf<QLabel>(section, "formatNote")->text(),
              "The build formats FFS as DOS\\3 (FFS Intl) with 2048-byte blocks.")
        << "bootable: the build keeps DOS\\3";
    // DH1 is still too large for DOS\3, but the warning follows the selection and is gone once DH0
    // is selected.
    EXPECT_FALSE(shown(childOf<QWidget>(section, "largeFFSWarning")));
}

// A bar too narrow for its labels shows them in fewer words, or not at all, and never cuts a word;
// the whole label is the segment's tooltip.
TEST(PartitionEditorView, NarrowSegmentsShowWholeWordsOnly) {
    Harness h;
    std::vector<AmigaPartition> partitions{
        editorPartition("DH0", "Workbench", 2048, AmigaFileSystem::ffs, true)};
    // Seven more partitions make eight, the most the editor allows. Together they need 2048 + 7 *
    // 2300 = 18148 MiB, which fits the default image, so no segment for an excess disturbs the
    // bar.
    for (int i = 1; i < 8; ++i)
        partitions.push_back(editorPartition("DH" + std::to_string(i), "Work" + std::to_string(i), 2300,
                                             AmigaFileSystem::pfs3, false));
    showBlankClassic(h, partitions);
    // A narrow window leaves each of the eight segments too little width for its full text.
    h.window->resize(900, 800);
    settle();
    auto* section = openImageSizeSection(h);
    ASSERT_NE(section, nullptr);
    int shortened = 0;
    for (PartitionSegmentView* view : childOf<PartitionBarView>(section, "partitionBar")->segmentViews()) {
        const auto& segment = view->segment();
        // The lines as they are drawn, which may differ from the full ones kept in the segment.
        const auto [line1, line2] = view->shownLines();
        // Just three results are allowed for a line: nothing, the full text or the prepared short
        // text. A cut word or an ellipsis would match none of them.
        EXPECT_TRUE(line1.isEmpty() || line1 == segment.line1 || line1 == segment.shortLine1)
            << line1.toStdString();
        EXPECT_TRUE(line2.isEmpty() || line2 == segment.line2 || line2 == segment.shortLine2)
            << line2.toStdString();
        // Each line is measured in the font the view uses for that line, and 8 pixels of the
        // segment's width must stay free.
        EXPECT_LE(QFontMetricsF(view->lineFont(1)).horizontalAdvance(line1), view->width() - 8)
            << line1.toStdString();
        EXPECT_LE(QFontMetricsF(view->lineFont(2)).horizontalAdvance(line2), view->width() - 8)
            << line2.toStdString();
        // The tooltip has to carry the full second line even when the bar leaves it out.
        EXPECT_TRUE(view->toolTip().contains(segment.line2)) << view->toolTip().toStdString();
        // The condition adds 0 or 1, so a segment counts once even if both of its lines were
        // shortened.
        shortened += line1 != segment.line1 || line2 != segment.line2;
    }
    // Without this the loop could pass on a bar wide enough for all the full labels and would say
    // nothing about narrow ones.
    EXPECT_GT(shortened, 0) << "the bar is narrow enough to need the short labels";
    EXPECT_TRUE(saveScreenshot(*childOf<PartitionBarView>(section, "partitionBar"), "partedit-narrow-bar"));
}

namespace {

// Scrolls the panes holding `widget` until it is in sight, as the user does before a click.
void bringIntoSight(QWidget* widget) {
    // The walk goes on to the top of the window and does not stop at the first scroll area, since
    // an inner pane can itself be scrolled out of an outer one.
    for (QWidget* w = widget->parentWidget(); w; w = w->parentWidget())
        if (auto* pane = qobject_cast<QScrollArea*>(w))
            pane->ensureWidgetVisible(widget, 0, 40);
    // Scrolling moves the widget, and a real pointer click needs its final place on the screen.
    settle();
}

// The point of `slider`'s groove a third of the way from its handle to its upper end.
QPoint grooveRightOfTheHandle(QSlider* slider) {
    // At least 1, so a slider whose minimum equals its maximum does not cause a division by zero.
    const double span = std::max(1, slider->maximum() - slider->minimum());
    const int handle = int(double(slider->value() - slider->minimum()) / span * slider->width());
    // For a slider 300 pixels wide with its handle at 120, the point is 120 + max(30, 180 / 3) =
    // 180. With the handle at 285 the sum would be 315, beyond the end, and the first limit brings
    // it back to 296. The 30 pixels keep the click off the handle itself.
    return {std::min(slider->width() - 4, handle + std::max(30, (slider->width() - handle) / 3)),
            slider->height() / 2};
}

} // namespace

// "4 GB" (no shrink margin), then one click in the DH0 size slider's groove and a size typed into
// its field, with the real pointer and keyboard: the size becomes Custom, and the total, the margin
// and the space the partitions share stay what they were.
TEST(PartitionEditorOnX, SizeEditsKeepTotalAndMargin) {
    using namespace OrvaneTesting::XInput;
    // Skipping leaves the test at once, so on the offscreen platform none of the pointer code
    // below runs.
    if (!onXServer())
        GTEST_SKIP()
            << "real pointer clicks come through an X server: XvfbSmoke.PartitionSizeEdits runs this";
    Harness h;
    showWith(
        h, UIMode::advanced,
        [](BuildConfiguration& c) {
            c.hardware.targetPlatform = TargetPlatform::classic;
            c.partitions.amigaPartitions = {
                editorPartition("DH0", "Workbench", 2048, AmigaFileSystem::ffs, true),
                editorPartition("DH1", "Work", 1024, AmigaFileSystem::pfs3, false, true)};
        },
        1280, 1000);
    auto* section = openImageSizeSection(h);
    ASSERT_NE(section, nullptr);
    // "4 GB" is picked because it has no margin; an edit that brought the usual 1000 MB back would
    // show at once.
    ASSERT_TRUE(pick(childOf<ChoiceBox>(section, "sizePreset"), "4 GB"));
    ASSERT_EQ(h.vm().sectionPartitions().sizeReductionMB, 0);
    activate(section);
    // A fatal failure inside a helper ends only the helper. This check after each group of input
    // calls ends the test too, so it does not go on with a click that never happened.
    ASSERT_FALSE(HasFatalFailure());
    auto* segment = segmentNamed(section, "segment.DH0");
    ASSERT_NE(segment, nullptr);
    bringIntoSight(segment);
    click(segment, QPoint(6, 6));
    ASSERT_FALSE(HasFatalFailure());
    settle();
    ASSERT_EQ(childOf<QLabel>(section, "partitionTitle")->text(), "DH0 — Workbench");
    // Taken before any edit, as a number from the layout and as the text on the card. Both are
    // compared again after the changes.
    const int64_t usable = h.vm().resolvedPartitionLayout().usableRdbMiB;
    const QString usableText =
        childOf<QLabel>(childOf<QWidget>(section, "budget.usable"), "statValue")->text();

    auto* slider = childOf<QSlider>(section, "sizeSlider");
    ASSERT_NE(slider, nullptr);
    bringIntoSight(slider);
    // A click in the groove moves the slider by one page towards the pointer, so the exact
    // distance from the handle does not matter.
    click(slider, grooveRightOfTheHandle(slider));
    ASSERT_FALSE(HasFatalFailure());
    settle();
    const auto& partitions = h.vm().sectionPartitions();
    // The page is 256 MiB: 2048 + 256 = 2304.
    EXPECT_EQ(partitions.amigaPartitions[0].sizeMiB, 2304) << "one page of the slider";
    EXPECT_EQ(h.window->model().sizePreset(), SizePreset::custom);
    EXPECT_EQ(childOf<ChoiceBox>(section, "sizePreset")->currentText(), "Custom");
    // Total and margin must survive the change to Custom. If either moved, the usable space
    // compared below would move with it.
    EXPECT_EQ(partitions.totalImageGB, 4);
    EXPECT_EQ(partitions.sizeReductionMB, 0);
    EXPECT_EQ(childOf<QLineEdit>(section, "sizeReductionMB")->text(), wholeNumberFormat().format(0));
    EXPECT_EQ(h.vm().resolvedPartitionLayout().usableRdbMiB, usable);
    EXPECT_EQ(childOf<QLabel>(childOf<QWidget>(section, "budget.usable"), "statValue")->text(), usableText);
    EXPECT_TRUE(saveScreenshot(*section, "partedit-slider-click"));

    auto* field = childOf<QLineEdit>(section, "sizeField");
    bringIntoSight(field);
    click(field, field->rect().center());
    ASSERT_FALSE(HasFatalFailure());
    // Selects the old number first, so that the typed digits replace it and are not added to it.
    key("ctrl+a");
    type("2560");
    key("Return");
    ASSERT_FALSE(HasFatalFailure());
    settle();
    EXPECT_EQ(h.vm().sectionPartitions().amigaPartitions[0].sizeMiB, 2560);
    EXPECT_EQ(h.vm().sectionPartitions().totalImageGB, 4);
    EXPECT_EQ(h.vm().sectionPartitions().sizeReductionMB, 0);
    // Giving DH0 more takes the space from DH1, which has the remainder. The space the two share
    // stays as it was before the first edit.
    EXPECT_EQ(h.vm().resolvedPartitionLayout().usableRdbMiB, usable);
}

TEST(XvfbSmoke, PartitionSizeEdits) {
    // The opposite condition to the test above. Under an X server that test runs by itself, so
    // this one must not start another server from within that run.
    if (OrvaneTesting::XInput::onXServer())
        GTEST_SKIP() << "this run is the one on the X server";
    // The test is named by a string, which has to be changed together with the suite and test name
    // above.
    OrvaneTesting::expectPassesOnOwnXvfb("PartitionEditorOnX.SizeEditsKeepTotalAndMargin", 300);
}
