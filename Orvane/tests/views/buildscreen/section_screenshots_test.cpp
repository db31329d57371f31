// The build screen with its sections as the user sees them, for people to look at, with the
// checks that say each picture shows what it is named after.

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include "Orvane/core/run/CustomPackageStore.hpp"
#include "Orvane/tests/views/buildscreen/SectionTesting.hpp"
#include "Orvane/views/buildscreen/DisclosureGroup.hpp"
#include "Orvane/views/buildscreen/SectionComponents.hpp"
#include "Orvane/views/main/ContentView.hpp"
#include "testing/TempFiles.hpp"
#include "testing/qt/Screenshot.hpp"

using namespace Orvane;
using namespace BuildKit;
using namespace SectionTesting;
using MainWindowTesting::shown;
using OrvaneTesting::saveScreenshot;
namespace fs = std::filesystem;

namespace {

// Expands each closed group whose object name starts with the prefix; an empty prefix fits all of
// them, since every string starts with the empty one. findChildren searches the whole tree below
// the window, so groups inside other groups are reached too. The list is taken before the first
// group opens, so a group created by an expansion would not be in it.
void openGroups(const Harness& h, const QString& prefix) {
    for (auto* group : h.window->findChildren<DisclosureGroup*>())
        if (group->objectName().startsWith(prefix) && !group->isExpanded())
            group->setExpanded(true);
    // Callers check visibility and take pictures right after this returns, so the settling is done
    // here, once for all the groups opened.
    settle();
}

} // namespace

TEST(BuildSections, SimplePiStormScreen) {
    Harness h;
    showWith(h, UIMode::simple, [](BuildConfiguration& c) {
        c.hardware.targetPlatform = TargetPlatform::pistorm;
        c.network.wifiConfig = {"Home", ""};
    });
    // The whole list is compared, so an added, renamed or reordered group fails here, not just one
    // that has gone.
    EXPECT_EQ(h.content().groupTitles(),
              (QStringList{"Input", "Configuration", "Software", "Image & Build"}));
    EXPECT_EQ(widget<SegmentedControl>(h, "targetPlatform")->titles(),
              (QStringList{"PiStorm / Emu68", "Classic Amiga", "Emulators"}));
    EXPECT_TRUE(shown(widget<QWidget>(h, "mediaInputSection")));
    EXPECT_EQ(widget<FilePickerRow>(h, "kickstartRow")->title(), "Select Amiga ROM");
    EXPECT_FALSE(shown(widget<FilePickerRow>(h, "kickstartRow")->clearButton())) << "a PiStorm needs its ROM";
    EXPECT_TRUE(shown(widget<QWidget>(h, "outputImageRow")));
    // Two kinds of absence are checked in these tests. A widget that is built but hidden is
    // fetched and must not be shown; one that must not be built at all, such as pistormBoardCard
    // below, is looked up with find() and must be null.
    EXPECT_FALSE(shown(widget<QWidget>(h, "localeGroup"))) << "no locales in simple mode";
    EXPECT_TRUE(shown(widget<QWidget>(h, "screenModePicker")));
    EXPECT_EQ(widget<ChoiceBox>(h, "networkStackPicker")->titles(),
              (QStringList{"None", "Roadshow (Demo)", "Roadshow (Full)"}));
    EXPECT_TRUE(shown(widget<QWidget>(h, "communityToolsSwitch")));
    EXPECT_TRUE(shown(widget<QWidget>(h, "wifiSSID")));
    EXPECT_FALSE(shown(widget<QWidget>(h, "advancedSoftwarePanel")));
    EXPECT_EQ(h.find<QWidget>("pistormBoardCard"), nullptr) << "the simple screen has no board card";
    EXPECT_TRUE(saveScreenshot(*h.window, "main-simple-pistorm"));
}

// The note over a custom output name takes the row's width: one line beside its button, not a
// narrow wrapped column.
TEST(BuildSections, TheCustomNameNoteStandsOnOneLine) {
    Harness h;
    showWith(h, UIMode::simple, [&](BuildConfiguration& c) {
        c.hardware.targetPlatform = TargetPlatform::pistorm;
        c.output.builtImageURL = h.user.dir / "My Amiga.img";
    });
    // The path alone does not say that the user chose the name; this flag does. Settling
    // afterwards lets the layout reach its final size before the note is measured.
    h.vm().setOutputNameIsAuto(false);
    settle();
    auto* note = widget<QLabel>(h, "customNameNote");
    // The pointer is used below, so a null or hidden note ends the test here.
    ASSERT_TRUE(note && shown(note));
    // horizontalAdvance is the width of the text set on one line, so a label at least that wide
    // has no need to wrap. The height check confirms it: with a line spacing of 16 pixels the
    // label must stay below 32, which leaves room for one line and some margin but not for two
    // lines.
    EXPECT_GE(note->width(), note->fontMetrics().horizontalAdvance(note->text()));
    EXPECT_LT(note->height(), 2 * note->fontMetrics().lineSpacing()) << "one line";
    EXPECT_TRUE(saveScreenshot(*widget<QWidget>(h, "outputNameField"), "custom-name-note"));
}

TEST(BuildSections, AdvancedClassicScreen) {
    Harness h;
    showWith(h, UIMode::advanced, [](BuildConfiguration& c) {
        c.hardware.targetPlatform = TargetPlatform::classic;
        c.hardware.classicAccelerator = ClassicAccelerator::mc68030;
        c.hardware.classicUSBCard = ClassicUSBCard::subway;
        c.transfer.whdGamesFolderURL = fs::path("/home/amiga/WHDLoad");
    });
    // The lambda above writes the hardware straight into the configuration, past the pickers, so
    // the step that follows a picker's change is made by hand before the display card is checked.
    h.window->model().context().normalizeScreenSelection(); // as the hardware pickers leave it
    settle();
    // The name is streamed into the failure text, because the line number is the same for all five
    // widgets.
    for (const char* name :
         {"hardwareCard", "usbBlock", "transferFolderSection", "displayCard", "networkCard"})
        EXPECT_TRUE(shown(widget<QWidget>(h, name))) << name;
    EXPECT_FALSE(shown(widget<QWidget>(h, "frameThrowerCard"))) << "capture is for the PiStorm";
    EXPECT_FALSE(shown(widget<QWidget>(h, "wifiRows")));
    EXPECT_TRUE(shown(widget<QWidget>(h, "gamesDetails")));
    // The row must not exist at all for this accelerator; an unchecked or disabled box would still
    // fail.
    EXPECT_EQ(h.find<QCheckBox>("package-scummvm"), nullptr) << "no ScummVM on a 68030";
    EXPECT_EQ(h.find<QCheckBox>("game-bass"), nullptr);
    EXPECT_NE(h.find<QWidget>("group-Games"), nullptr) << "iGame keeps the group";
    EXPECT_TRUE(saveScreenshot(*h.content().configurationContent(), "main-advanced-classic"));
}

TEST(BuildSections, EmulatorAndBlankScreens) {
    Harness h;
    showWith(h, UIMode::advanced, [](BuildConfiguration& c) {
        c.hardware.targetPlatform = TargetPlatform::emulator;
        c.hardware.emulatorProfile = EmulatorProfile::uae;
        // With a path set, the check on kickstartRows shows that the row goes by the platform and
        // not by whether a ROM was chosen.
        c.media.kickstartURL = fs::path("/roms/kick.rom");
    });
    EXPECT_TRUE(shown(widget<QWidget>(h, "emulatorProfile")));
    EXPECT_TRUE(shown(widget<QWidget>(h, "emulatorCPU")));
    EXPECT_TRUE(shown(widget<QWidget>(h, "emulatorRTG")));
    EXPECT_TRUE(shown(widget<QWidget>(h, "emulatorNetworkingNote")));
    EXPECT_FALSE(shown(widget<QWidget>(h, "kickstartRows")))
        << "no ROM row for emulators, even with a ROM set";
    EXPECT_TRUE(saveScreenshot(*h.window, "main-emulator-uae"));

    // The same window goes on from the emulator screen, so this also covers the change of mode
    // while the screen is open. The setting is written before the mode that it concerns is chosen.
    h.user.defaults->setBool("emu68.showBlankImageMode", true);
    h.vm().setBuildMode(BuildMode::buildBlank);
    settle();
    EXPECT_EQ(h.content().groupTitles(), (QStringList{"Input", "Configuration", "Image & Build"}));
    EXPECT_TRUE(shown(widget<QLabel>(h, "blankImageNote")));
    EXPECT_TRUE(shown(widget<QWidget>(h, "blankMediaLayout")));
    EXPECT_TRUE(shown(widget<QLabel>(h, "blankLocaleNote")));
    // The software section has to leave the widget tree, not just be hidden, which matches the
    // group titles above without "Software".
    EXPECT_EQ(h.find<QWidget>("softwareSelectionSection"), nullptr);
    EXPECT_TRUE(saveScreenshot(*h.window, "main-blank"));
}

TEST(BuildSections, DisplayAndNetworkOfAPiStorm) {
    Harness h;
    showWith(h, UIMode::advanced, [](BuildConfiguration& c) {
        c.hardware.targetPlatform = TargetPlatform::pistorm;
        c.hardware.pistormBoard = PiStormBoard::pistorm16;
        // Capture is on from the start, so that the unicamMode control can be operated further
        // down.
        c.screen.unicamSettings.enabled = true;
    });
    // Clicking runs the box's own signals, so the checks on the view model prove the connection
    // between the two. One click sets two values: the custom mode itself and the mark that the
    // user made an explicit choice.
    widget<QCheckBox>(h, "customScreenMode")->click();
    settle();
    EXPECT_TRUE(h.vm().sectionScreen().useCustomScreenMode);
    EXPECT_TRUE(h.vm().sectionScreen().hasExplicitScreenModeSelection);
    EXPECT_FALSE(shown(widget<QWidget>(h, "presetRow")));
    widget<QCheckBox>(h, "pistormUSBEnable")->click();
    settle();
    EXPECT_EQ(widget<QLabel>(h, "pistormUSBStartText")->text(),
              "Start USB after boot with Trident → Online.");
    widget<QCheckBox>(h, "pistormUSBAtBoot")->click();
    settle();
    EXPECT_TRUE(h.vm().sectionHardware().pistormUSBAtBoot);
    // rfind with start position 0 can match at the very beginning and nowhere else, so the result
    // is 0 when the text starts with these words and npos otherwise. The rest of the sentence may
    // change freely.
    EXPECT_EQ(
        widget<QLabel>(h, "pistormUSBStartText")->text().toStdString().rfind("USB devices are ready", 0), 0u);
    // The choice itself is asserted, since the mode read next would say nothing if the segment had
    // not been chosen.
    ASSERT_TRUE(choose(widget<SegmentedControl>(h, "unicamMode"), "Integer"));
    EXPECT_EQ(h.vm().unicamSettings().mode, UnicamMode::integer);
    ASSERT_TRUE(pick(widget<ChoiceBox>(h, "networkStackPicker"), "Roadshow (Full)"));
    // No archive was configured, so the value box shows its hint that one may be given.
    EXPECT_EQ(widget<FilePickerRow>(h, "roadshowRow")->valueBox()->text(), "(optional .lha)");
    EXPECT_TRUE(saveScreenshot(*widget<QWidget>(h, "displayAndNetworkSection"), "display-network-pistorm"));

    // Turning the custom mode off keeps the mark; "None" takes the note and the archive row away.
    widget<QCheckBox>(h, "customScreenMode")->click();
    settle();
    EXPECT_TRUE(h.vm().sectionScreen().hasExplicitScreenModeSelection);
    ASSERT_TRUE(pick(widget<ChoiceBox>(h, "networkStackPicker"), "None"));
    EXPECT_FALSE(shown(widget<QWidget>(h, "roadshowRow")));
    EXPECT_FALSE(shown(widget<QLabel>(h, "networkStackNote")));
}

TEST(BuildSections, AdvancedSoftwareList) {
    Harness h;
    // Stored before the screen is shown, so that its list already holds the Custom group checked
    // below.
    saveCustomPackages(*h.user.defaults,
                       {CustomPackageDefinition::make("My Tool", "https://example.org/mytool.lha")});
    showWith(h, UIMode::advanced, [](BuildConfiguration& c) {
        c.hardware.targetPlatform = TargetPlatform::pistorm;
        // The IDs serve the later checks: amigaamp has a dock box, scummvm brings the game bass
        // with it, and ibrowse has a key file row.
        c.packages.selectedPackageIDs = {"wbdock", "amigaamp", "scummvm", "ibrowse", "bass"};
        // amigaamp is selected as a package yet left out of the dock, so its dock box must be
        // shown and unchecked.
        c.packages.dockExcludedPackageIDs = {"amigaamp"};
        c.packages.ibrowseKeyFileURL = fs::path("/keys/IBrowse.key");
    });
    // The rows checked below lie in groups that may be closed at first; "group-" fits group-Games
    // and group-Custom alike.
    openGroups(h, "group-");
    EXPECT_TRUE(widget<QLabel>(h, "selectedCount")->text().endsWith(" selected"));
    EXPECT_NE(h.find<QWidget>("group-Custom"), nullptr);
    EXPECT_TRUE(shown(widget<QWidget>(h, "dock-amigaamp")));
    EXPECT_FALSE(widget<QCheckBox>(h, "dock-amigaamp")->isChecked());
    EXPECT_TRUE(shown(widget<QWidget>(h, "game-bass")));
    EXPECT_EQ(h.find<QCheckBox>("package-bass"), nullptr) << "games are listed under ScummVM only";
    auto* ibrowse = widget<QWidget>(h, "ibrowseKeyRow");
    EXPECT_TRUE(shown(ibrowse));
    // The box shows the file name alone: /keys/IBrowse.key becomes IBrowse.key.
    EXPECT_EQ(ibrowse->findChild<FilePickerRow*>()->valueBox()->text(), "IBrowse.key");
    EXPECT_TRUE(saveScreenshot(*widget<QWidget>(h, "softwareSelectionSection"), "software-advanced"));

    // ScummVM off takes its games; a dock item comes back unchecked with its package.
    widget<QCheckBox>(h, "package-scummvm")->click();
    settle();
    // The game must leave the selection itself; a hidden row whose ID stayed selected would still
    // go into the build's configuration.
    EXPECT_EQ(h.vm().sectionPackages().selectedPackageIDs.count("bass"), 0u);
    EXPECT_FALSE(shown(widget<QWidget>(h, "game-bass")));
    // The first click takes the package off and the second puts it back. The dock exclusion has to
    // outlast both, or the item would return checked.
    widget<QCheckBox>(h, "package-amigaamp")->click();
    widget<QCheckBox>(h, "package-amigaamp")->click();
    settle();
    EXPECT_FALSE(widget<QCheckBox>(h, "dock-amigaamp")->isChecked());
    widget<QCheckBox>(h, "package-ibrowse")->click();
    settle();
    EXPECT_FALSE(shown(widget<QWidget>(h, "ibrowseKeyRow")));
    EXPECT_EQ(h.vm().sectionPackages().ibrowseKeyFileURL, fs::path("/keys/IBrowse.key"))
        << "kept while hidden";
}

TEST(BuildSections, OtherSystemsList) {
    Harness h;
    std::vector<std::pair<fs::path, std::optional<Uuid>>> imports;
    std::vector<std::optional<Uuid>> cardPicks;
    // The mode goes into the settings before show(), as this test opens the window without
    // showWith.
    BuildScreenSettings::setUIMode(*h.user.defaults, UIMode::advanced);
    h.show();
    // The section may be absent or just hidden; either passes, and find() comes first so that
    // shown() is not given a null pointer.
    EXPECT_FALSE(h.find<QWidget>("otherSystemsSection") && shown(h.find<QWidget>("otherSystemsSection")))
        << "without a boot menu the section is not there";
    h.vm().editConfiguration([](BuildConfiguration& c) {
        c.options.bootManagerEnabled = true;
        // Builds a partition that comes from an image file. Partitions with the same image path
        // make up one system in the list, while one without an image source belongs to the system
        // being built.
        auto imported = [](const std::string& name, int64_t sizeMiB, const std::string& image,
                           bool bootable) {
            AmigaPartition p =
                AmigaPartition::make(name, name, sizeMiB, AmigaFileSystem::ffs, bootable, 0, false);
            p.imageSource = PartitionImageSource::make(image, name, name, 0x444F5303, 1, 1);
            return p;
        };
        // SDH1 and SDH2 share Coffin.hdf, so they form one row: 2048 + 2048 MiB = 4 GiB. Distro
        // has SDH3 alone, 1024 MiB = 1 GiB. Coffin counts as bootable through SDH1 although SDH2
        // is not, whereas Distro has no bootable partition and its row says so.
        c.partitions.amigaPartitions = {
            AmigaPartition::make("SDH0", "Workbench", 2048, AmigaFileSystem::ffs, true, 0, false),
            imported("SDH1", 2048, "/images/Coffin.hdf", true),
            imported("SDH2", 2048, "/images/Coffin.hdf", false),
            imported("SDH3", 1024, "/images/Distro.hdf", false)};
    });
    settle();
    EXPECT_TRUE(widget<QPushButton>(h, "addSystemFromImage")->isEnabled())
        << "the window's imports are wired";
    EXPECT_TRUE(widget<QPushButton>(h, "addSystemFromCard")->isEnabled());
    EXPECT_FALSE(shown(widget<QWidget>(h, "kickstartWarnings")));
    // These callbacks note their arguments and return at once, so no image or card is read. They
    // hold the two vectors by reference.
    PartitionImports seam;
    seam.importFromImage = [&](const fs::path& image, const std::optional<Uuid>& replacing) {
        imports.emplace_back(image, replacing);
    };
    seam.importFromCard = [&](const std::optional<Uuid>& replacing) { cardPicks.push_back(replacing); };
    // The entries are written in reverse on purpose: std::map sorts by key, so SDH1 comes out
    // before SDH3, the order expected of the notes.
    seam.kickstartWarnings = [] {
        return std::map<std::string, std::string>{{"SDH3", "Distro needs Kickstart 3.1 modules."},
                                                  {"SDH1", "Coffin needs a 3.2 ROM."}};
    };
    h.window->model().context().setPartitionImports(seam);
    settle();
    auto* section = widget<QWidget>(h, "otherSystemsSection");
    // One search for both names keeps the rows in a single list, so their order can be checked.
    // The anchors ^ and $ are needed because the pattern would otherwise also match longer object
    // names that contain one of these.
    const auto rows =
        section->findChildren<QWidget*>(QRegularExpression("^(builtSystemRow|otherSystemRow)$"));
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0]->objectName(), "builtSystemRow");
    EXPECT_EQ(rows[0]->findChild<QLabel*>("systemSubtitle")->text(), "built now, first in the boot menu");
    EXPECT_EQ(rows[1]->findChild<QLabel*>("systemTitle")->text(), "Coffin");
    EXPECT_EQ(rows[1]->findChild<QLabel*>("systemSubtitle")->text(), "2 partitions, 4 GiB");
    EXPECT_EQ(rows[2]->findChild<QLabel*>("systemTitle")->text(), "Distro");
    EXPECT_EQ(rows[2]->findChild<QLabel*>("systemSubtitle")->text(),
              "1 partition, 1 GiB, not in the boot menu");
    const auto warnings = section->findChildren<SymbolNote*>("kickstartWarning");
    ASSERT_EQ(warnings.size(), 2);
    EXPECT_EQ(warnings[0]->text(), "Coffin needs a 3.2 ROM.") << "SDH1 before SDH3";
    EXPECT_TRUE(widget<QPushButton>(h, "addSystemFromImage")->isEnabled());
    EXPECT_TRUE(shown(widget<QPushButton>(h, "fitImageToPartitions")));
    EXPECT_TRUE(saveScreenshot(*section, "other-systems"));

    widget<QPushButton>(h, "addSystemFromImage")->click();
    // The click just records the request; the import callback runs once answer() hands over a
    // path, which is why imports is looked at after that.
    ASSERT_EQ(h.dialogs->shown.size(), 1u);
    EXPECT_EQ(h.dialogs->shown.front().open->title, "Choose a disk image");
    EXPECT_EQ(h.dialogs->shown.front().open->nameFilter, "*.hdf *.img *.hda");
    h.dialogs->answer(fs::path("/images/New.hdf"));
    ASSERT_EQ(imports.size(), 1u);
    EXPECT_EQ(imports[0].first, fs::path("/images/New.hdf"));
    // An empty optional means that no partition is to be replaced.
    EXPECT_FALSE(imports[0].second);
    widget<QPushButton>(h, "addSystemFromCard")->click();
    ASSERT_EQ(cardPicks.size(), 1u);
    EXPECT_FALSE(cardPicks[0]) << "a system is added, nothing replaced";

    // Fitting the image sets the custom preset; taking both systems off brings the note back.
    h.vm().editConfiguration([](BuildConfiguration& c) { c.partitions.totalImageGB = 200; });
    settle();
    widget<QPushButton>(h, "fitImageToPartitions")->click();
    settle();
    EXPECT_LT(h.vm().sectionPartitions().totalImageGB, 200);
    EXPECT_EQ(h.window->model().sizePreset(), SizePreset::custom);
    // The first remaining row is looked up afresh each time, after the previous removal has
    // settled. The first pass takes Coffin with SDH1 and SDH2, the second takes Distro with SDH3,
    // which leaves SDH0 alone in the layout.
    for (int i = 0; i < 2; ++i) {
        auto* remove =
            section->findChild<QWidget*>("otherSystemRow")->findChild<QAbstractButton*>("takeSystemOff");
        remove->click();
        settle();
    }
    EXPECT_TRUE(shown(widget<QLabel>(h, "otherSystemsEmptyNote")));
    EXPECT_FALSE(shown(widget<QWidget>(h, "systemRows")));
    EXPECT_EQ(h.vm().sectionPartitions().amigaPartitions.size(), 1u);
}

// A MiSTer profile without a screen section, loaded through Load Profile, shows the mode its
// build uses in the Display preset, and a mode of its RTG once that is turned on.
TEST(BuildSections, TheDisplayPresetOfALoadedMiSTerShowsItsMode) {
    Harness h;
    // Starting as a PiStorm makes the later MiSTer state the work of the loaded profile.
    showWith(h, UIMode::advanced,
             [](BuildConfiguration& c) { c.hardware.targetPlatform = TargetPlatform::pistorm; });
    const fs::path file = h.user.home() / "MiSTer.json";
    // The configuration holds hardware and nothing else, so the display mode has to be derived
    // from the platform and not read from the profile.
    OrvaneTesting::writeText(file,
                             R"({"formatVersion": 2, "name": "MiSTer", "configuration": )"
                             R"({"hardware": {"targetPlatform": "mister", "emulatorProfile": "mister"}}})");
    widget<QPushButton>(h, "loadProfile")->click();
    ASSERT_EQ(h.dialogs->shown.size(), 1u);
    h.dialogs->answer(file);
    settle();
    ASSERT_EQ(h.vm().sectionHardware().emulatorProfile, EmulatorProfile::mister);
    // The empty prefix opens all the groups, whichever of them holds the display card.
    openGroups(h, "");
    auto* display = widget<QWidget>(h, "displayCard");
    ASSERT_TRUE(shown(display));
    auto* preset = display->findChild<ChoiceBox*>("screenModePicker");
    ASSERT_TRUE(preset && shown(preset));
    EXPECT_EQ(preset->currentText(), "PAL High Res Interlaced (640x512@50i)");
    EXPECT_TRUE(saveScreenshot(*display, "display-mister"));
    // The picker found above is kept across this click, so the same widget has to change its text
    // when the available modes change.
    widget<QCheckBox>(h, "emulatorRTG")->click();
    settle();
    ASSERT_TRUE(h.vm().emulatorEnableRTG());
    EXPECT_EQ(preset->currentText().toStdString().rfind("1280x720", 0), 0u)
        << preset->currentText().toStdString();
}
