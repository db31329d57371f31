// The install-media card over real scans of stand-in AmigaOS 3.2 disk folders, and AmigaOS 3.9
// with its Boing Bags.

#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

#include "Orvane/tests/support/InstallMediaStandIns.hpp"
#include "Orvane/tests/views/buildscreen/SectionTesting.hpp"
#include "Orvane/views/buildscreen/DisclosureGroup.hpp"
#include "Orvane/views/buildscreen/SectionComponents.hpp"
#include "diskkit/archives/LHAWriter.hpp"
#include "testing/qt/Screenshot.hpp"

using namespace Orvane;
using namespace BuildKit;
using namespace SectionTesting;
using MainWindowTesting::shown;
using OrvaneTesting::saveScreenshot;
namespace fs = std::filesystem;

namespace {

// The AmigaOS 3.2 disks by the names the release gives them, with the English locale disk; the
// German one is left out.
void make32Folder(const fs::path& folder) {
    // Eleven disks are written, each file named after its volume. With the English and German
    // locales selected the card expects twelve, so a scan of this folder reports 11 found and 1
    // missing.
    for (const char* disk : {"Storage3.2", "Backdrops3.2", "Extras3.2", "Workbench3.2", "Fonts", "Install3.2",
                             "Classes3.2", "GlowIcons3.2", "Locale", "DiskDoctor", "Locale-EN"})
        OrvaneTesting::makeStandInADF(folder / (std::string(disk) + ".adf"), disk);
}

bool scanned(const Harness& h) {
    // An idle scanner with an empty list does not count as done, so the wait cannot end before a
    // first scan has delivered something. The result is false after 30 seconds without that, and
    // callers assert on it before they read any label.
    return OrvaneTesting::spinUntil(
        [&] { return !h.vm().media().isEnumeratingADFs() && !h.vm().media().adfInfoList().empty(); },
        std::chrono::seconds(30));
}

} // namespace

TEST(BuildSections, MediaScansOf32Folders) {
    Harness h;
    OrvaneTesting::TempDir disks;
    // "set" holds the disk images itself, while "outer" holds nothing but the folder "sub" with
    // the same disks. A scan of "outer" can therefore only point further down.
    make32Folder(disks / "set");
    // A folder that holds its disks one level down.
    make32Folder(disks / "outer" / "sub");
    // German is selected although no Locale-DE disk is made; this is the one missing disk of every
    // count until the locale is switched off at the end.
    showWith(h, UIMode::advanced, [](BuildConfiguration& c) {
        c.hardware.targetPlatform = TargetPlatform::pistorm;
        c.media.installMediaVersionChoice = InstallMediaVersionChoice::v32;
        c.system.selectedLocales = {"EN", "DE"};
    });
    // The label is fetched once and read again after every scan below, so the test also relies on
    // the card updating its widgets in place when the folder or the locales change.
    auto* sanity = widget<QLabel>(h, "sanityText");
    EXPECT_EQ(sanity->text(), "ADF sanity check will run after selecting ADF folder or ISO.");

    // Chosen through the folder panel.
    auto* folderRow = widget<FilePickerRow>(h, "adfFolderRow");
    EXPECT_EQ(folderRow->title(), "ADF source (or use 3.2 CD ISO below)");
    folderRow->chooseButton()->click();
    // This has to be fatal, because the next lines take the front of the list of shown panels.
    ASSERT_EQ(h.dialogs->shown.size(), 1u);
    EXPECT_TRUE(h.dialogs->shown.front().open->choosesFolder);
    EXPECT_EQ(h.dialogs->shown.front().open->title, "Select ADF source folder");
    h.dialogs->answer(disks / "set");
    ASSERT_TRUE(scanned(h));
    // The end of the scan is a state of the model. The events it leaves behind must still be
    // handled before the labels show the new counts.
    settle();
    EXPECT_EQ(sanity->text(), "ADF sanity check (ADF folder): 11 found, 1 missing");
    EXPECT_EQ(widget<QLabel>(h, "missingLocales")->text(), "Missing locale disks: Locale-DE");
    EXPECT_EQ(widget<QLabel>(h, "contentsCounts")->text(), "11 found, 1 missing");
    auto* contents = widget<DisclosureGroup>(h, "adfContents");
    ASSERT_TRUE(shown(contents));
    EXPECT_FALSE(contents->isExpanded()) << "the table starts closed";
    // A click on the title opens and closes it as the triangle does.
    QLabel* title = nullptr;
    // The title is recognised by its text. The pointer stays null if no label matches, which the
    // assertion catches before the click.
    for (auto* label : contents->findChildren<QLabel*>())
        if (label->text() == "ADF Contents")
            title = label;
    ASSERT_TRUE(title);
    QTest::mouseClick(title, Qt::LeftButton);
    settle();
    EXPECT_TRUE(contents->isExpanded());
    EXPECT_TRUE(shown(contents->content()));
    QTest::mouseClick(title, Qt::LeftButton);
    settle();
    EXPECT_FALSE(contents->isExpanded());
    EXPECT_FALSE(shown(contents->content()));
    // The third change goes through the triangle itself, so both ways of opening act on the same
    // expanded state.
    contents->toggleButton()->click();
    settle();
    EXPECT_TRUE(contents->isExpanded());
    // Twelve rows for eleven files: the missing Locale-DE disk is listed as well, with a name and
    // a checksum label of its own.
    EXPECT_EQ(contents->findChildren<QLabel*>("adfName").size(), 12);
    EXPECT_EQ(contents->findChildren<QLabel*>("adfChecksum").size(), 12);

    // Set as a profile would: the scan points at the subfolder, and one click takes it.
    h.vm().editConfiguration([&](BuildConfiguration& c) { c.media.adfFolderOverrideURL = disks / "outer"; });
    // The folder was written straight into the configuration, past the panel, so the scan is asked
    // for explicitly.
    h.vm().rescanInstallMedia();
    ASSERT_TRUE(scanned(h));
    // Set by hand once the scan has ended, so that nothing the scan reports can replace it. The
    // caption then has a detected version, 3.1.4, that differs from the chosen 3.2.
    h.vm().setDetectedAmigaOSVersion(AmigaOSVersion::v314);
    settle();
    auto* useSub = widget<QPushButton>(h, "useSuggestedFolder");
    ASSERT_TRUE(shown(useSub));
    EXPECT_EQ(useSub->text(), "Use “sub” instead");
    EXPECT_TRUE(widget<QLabel>(h, "scanWarningLines")->text().contains("subfolder “sub” contains"));
    EXPECT_EQ(widget<QLabel>(h, "detectionCaption")->text(),
              "Selected: AmigaOS 3.2 (media detected as AmigaOS 3.1.4)");
    EXPECT_TRUE(saveScreenshot(*widget<QWidget>(h, "mediaInputSection"), "media-32"));
    useSub->click();
    // Read without waiting: the click itself stores the suggested folder, and only the scan that
    // follows takes time.
    EXPECT_EQ(h.vm().sectionMedia().adfFolderOverrideURL, disks / "outer" / "sub");
    ASSERT_TRUE(scanned(h));
    settle();
    EXPECT_EQ(sanity->text(), "ADF sanity check (ADF folder): 11 found, 1 missing");
    EXPECT_FALSE(shown(useSub));
    EXPECT_FALSE(widget<QLabel>(h, "scanWarningLines")->text().contains("subfolder"))
        << "only the warnings of the new scan (the stand-ins have no catalogued checksums)";

    // Choosing the German locale off leaves nothing missing.
    widget<QAbstractButton>(h, "locale-DE")->click();
    ASSERT_TRUE(scanned(h));
    settle();
    EXPECT_EQ(sanity->text(), "ADF sanity check (ADF folder): 11 found, 0 missing");
    EXPECT_FALSE(shown(widget<QLabel>(h, "missingLocales")));
}

TEST(BuildSections, Media39WithBoingBags) {
    Harness h;
    OrvaneTesting::TempDir files;
    DiskKit::LHAWriter lha;
    // The archive has a single member of 64 equal bytes, which is enough for the row to report the
    // file as present. The file name ends in capitals, so the row has to accept ".LHA" although
    // its panel filters on "*.lha".
    lha.addFile("BoingBag/Update", DiskKit::Bytes(64, 3));
    OrvaneTesting::writeFile(files / "BoingBag39-1.LHA", lha.finish());
    showWith(h, UIMode::simple, [](BuildConfiguration& c) {
        c.media.installMediaVersionChoice = InstallMediaVersionChoice::v39;
    });
    EXPECT_EQ(widget<QLabel>(h, "sanityText")->text(), "ADF scan skipped for AmigaOS 3.9 (ISO-only media).");
    EXPECT_EQ(widget<QLabel>(h, "mediaNote")->text(), "OS 3.9 uses the CD ISO plus Boing Bag updates.")
        << "even in simple mode";
    EXPECT_EQ(widget<FilePickerRow>(h, "adfFolderRow")->title(), "ADF source (not used for OS 3.9)");
    EXPECT_EQ(widget<FilePickerRow>(h, "isoRow")->title(), "Select AmigaOS 3.9 CD ISO (required)");
    EXPECT_FALSE(shown(widget<FilePickerRow>(h, "isoRow")->clearButton())) << "no Clear without an ISO";
    EXPECT_FALSE(shown(widget<QWidget>(h, "adfContents")));
    auto* bag1 = widget<FilePickerRow>(h, "boingBag1Row");
    ASSERT_TRUE(shown(bag1));
    // The ISO row owns a Clear button that stays hidden while there is nothing to clear. A Boing
    // Bag row has none at all, so its accessor returns null and must not be dereferenced.
    EXPECT_EQ(bag1->clearButton(), nullptr);
    EXPECT_EQ(widget<FileStatusBadge>(h, "boingBag1Badge")->text(), "Missing");
    bag1->chooseButton()->click();
    ASSERT_EQ(h.dialogs->shown.size(), 1u);
    EXPECT_EQ(h.dialogs->shown.front().open->nameFilter, "*.lha");
    h.dialogs->answer(files / "BoingBag39-1.LHA");
    // The badge is looked up again on each pass, so the wait holds no pointer to a widget that may
    // be replaced when the choice arrives.
    ASSERT_TRUE(OrvaneTesting::spinUntil(
        [&] { return widget<FileStatusBadge>(h, "boingBag1Badge")->text() == "Present"; }));
    // Choosing the first update must leave the second one's state alone.
    EXPECT_EQ(widget<FileStatusBadge>(h, "boingBag2Badge")->text(), "Missing");
    EXPECT_TRUE(h.logged("Selected Boing Bag 1 update: " + (files / "BoingBag39-1.LHA").string()));
    EXPECT_TRUE(saveScreenshot(*widget<QWidget>(h, "mediaInputSection"), "media-39"));
}

// A blank emulator image of FFS partitions small enough for DOS\3 needs no media because the
// Kickstart ROM mounts them, and the card says that, not that the partitions are PFS3.
TEST(BuildSections, BlankMediaNoteNamesTheFilesystemsThatAreThere) {
    Harness h;
    // Stored before the window is put up, so the setting is already there when the card is first
    // built.
    h.user.defaults->setBool("emu68.showBlankImageMode", true);
    showWith(h, UIMode::advanced, [](BuildConfiguration& c) {
        c.hardware.targetPlatform = TargetPlatform::emulator;
        c.partitions.amigaPartitions = {
            AmigaPartition::make("DH0", "Workbench", 1024, AmigaFileSystem::ffs, true, 0, false),
            AmigaPartition::make("DH1", "Work", 1024, AmigaFileSystem::ffs, false, 0, false)};
    });
    h.vm().setBuildMode(BuildMode::buildBlank);
    // The content of a closed group does not count as shown, so every group is opened before
    // visibility is tested.
    for (auto* group : h.window->findChildren<DisclosureGroup*>())
        group->setExpanded(true);
    settle();
    auto* section = h.find<QWidget>("mediaInputSection");
    ASSERT_NE(section, nullptr);
    auto* note = section->findChild<QLabel*>("blankNoMediaNote");
    ASSERT_NE(note, nullptr);
    // The model's decision is checked before the label, so a failure tells a wrong decision from a
    // wrong display.
    ASSERT_FALSE(h.vm().needsOSMediaForFileSystems()) << "the build reads no media for these";
    EXPECT_TRUE(shown(note));
    EXPECT_EQ(
        note->text(),
        "No AmigaOS media is required: the Kickstart ROM's FastFileSystem mounts these FFS partitions.");
    EXPECT_TRUE(saveScreenshot(*section, "media-blank-ffs-emulator"));

    // A large FFS partition is built as DOS\7, whose FastFileSystem comes from the media.
    h.vm().editConfiguration([](BuildConfiguration& c) { c.partitions.amigaPartitions[1].sizeMiB = 4096; });
    settle();
    EXPECT_TRUE(h.vm().needsOSMediaForFileSystems());
    EXPECT_FALSE(shown(section->findChild<QLabel*>("blankNoMediaNote")));
}

// A section rebuilt while its panel was open (the mode or platform changed meanwhile) is not handed
// the choice: the panel's answer finds the section gone and changes nothing.
TEST(BuildSections, APanelAnsweredAfterItsSectionWasRebuilt) {
    Harness h;
    OrvaneTesting::TempDir disks;
    // The folder holds real disk images, so an answer that did get through would have a usable
    // folder to store.
    make32Folder(disks / "set");
    showWith(h, UIMode::advanced,
             [](BuildConfiguration& c) { c.hardware.targetPlatform = TargetPlatform::pistorm; });
    // The panel is opened and left unanswered while the build mode changes underneath it.
    widget<FilePickerRow>(h, "adfFolderRow")->chooseButton()->click();
    ASSERT_EQ(h.dialogs->shown.size(), 1u);
    h.vm().setBuildMode(BuildMode::flashExisting);
    // The old row disappears through the event loop, not within setBuildMode. The result of the
    // wait is not used, as the assertion after it gives the verdict.
    OrvaneTesting::spinUntil([&] { return !h.window->findChild<FilePickerRow*>("adfFolderRow"); });
    ASSERT_EQ(h.window->findChild<FilePickerRow*>("adfFolderRow"), nullptr) << "the section was rebuilt";
    h.dialogs->answer(disks / "set");
    settle();
    // No folder was set at the start, so an empty value shows that the late answer wrote nothing.
    EXPECT_EQ(h.vm().sectionMedia().adfFolderOverrideURL, std::nullopt);
}
