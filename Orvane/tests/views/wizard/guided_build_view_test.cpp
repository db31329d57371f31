// The guided build's sheet as a user meets it: opened from the main window, walked with Next,
// Back, the chips and the keyboard, its pages drawn from the shared view model, and closed again
// with every choice still in the main window.

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QScrollArea>

#include "Orvane/core/settings/UserDefaults.hpp"
#include "Orvane/core/wizard/GuidedPages.hpp"
#include "Orvane/tests/support/InstallMediaStandIns.hpp"
#include "Orvane/tests/views/wizard/WizardTesting.hpp"
#include "Orvane/views/buildscreen/ChoiceBox.hpp"
#include "Orvane/views/buildscreen/SectionRows.hpp"
#include "Orvane/views/buildscreen/SegmentedControl.hpp"
#include "Orvane/views/buildscreen/WiFiRows.hpp"
#include "Orvane/views/wizard/WizardBlocks.hpp"
#include "testing/TempFiles.hpp"
#include "testing/qt/Screenshot.hpp"

using namespace Orvane;
using namespace BuildKit;
using namespace WizardTesting;
using MainWindowTesting::shown;
using OrvaneTesting::saveScreenshot;
namespace fs = std::filesystem;

// Drives the real sheet through its widgets: a Harness supplies the main window, the view model,
// the stored settings and file dialogs that the test answers itself, while openWizard applies a
// configuration edit and returns the sheet. The tests then click and type, and read back both the
// widgets and h.vm(), since a choice has to reach the two alike. After a direct click or key
// press, Harness::settle() runs before anything the sheet redraws is read. The media test also
// waits with spinUntil, because findings about chosen files arrive later than the choice itself.
TEST(GuidedBuildView, OpensOverTheMainWindowAndWalksTheSteps) {
    Harness h;
    // The window is asked for at 900 by 600, below the 1000 by 780 expected further down, so that
    // the growth on opening shows.
    GuidedBuildWizard* wizard = openWizard(
        h, [](BuildConfiguration& c) { c.hardware.targetPlatform = TargetPlatform::pistorm; }, 900, 600);
    ASSERT_TRUE(wizard);
    EXPECT_TRUE(wizard->isVisible());
    EXPECT_EQ(wizard->windowModality(), Qt::WindowModal);
    EXPECT_EQ(h.window->frameGeometry().size(), QSize(1000, 780)) << "room for the sheet";
    EXPECT_EQ(wizard->size(), QSize(940, 700));
    // The key is spelled out, so changing its stored text breaks this check.
    EXPECT_TRUE(h.user.defaults->boolForKey("emu68.guidedBuildHintSeen"));

    // A PiStorm keeps the hardware page, which makes eleven chips; the caption must count the same
    // list.
    EXPECT_EQ(chipIDs(wizard).size(), 11u);
    EXPECT_EQ(in<QLabel>(wizard, "wizard.stepCaption")->text(), "Step 1 of 11");
    EXPECT_FALSE(shown(in<QPushButton>(wizard, "wizard.back"))) << "nothing to go back to";
    EXPECT_TRUE(in<QPushButton>(wizard, "wizard.next")->isEnabled());
    EXPECT_FALSE(shown(in<QWidget>(wizard, "wizard.prompt")));
    EXPECT_FALSE(shown(in<QPushButton>(wizard, "wizard.build")));
    EXPECT_TRUE(saveScreenshot(*wizard, "wizard-welcome"));

    // Return is Next.
    QTest::keyClick(wizard, Qt::Key_Return);
    Harness::settle();
    EXPECT_EQ(step(wizard), GuidedStep::platform);
    EXPECT_TRUE(in<OptionCard>(wizard, "platform.pistorm")->isSelected());

    // The emulator drops the hardware page at once.
    click(wizard, "platform.mister");
    // The card's name says mister, but it selects the emulator target as a whole; MiSTer itself is
    // picked below as a profile.
    EXPECT_EQ(h.vm().targetPlatform(), TargetPlatform::emulator);
    // Only "hardware" has gone and the order of the rest is kept. The platform page stays second,
    // so the caption turns from 2 of 11 into 2 of 10.
    EXPECT_EQ(chipIDs(wizard),
              (std::vector<std::string>{"welcome", "platform", "media", "extras", "display", "language",
                                        "software", "transfer", "destination", "review"}));
    EXPECT_EQ(in<QLabel>(wizard, "wizard.stepCaption")->text(), "Step 2 of 10");
    // Segments are clicked by position: 0 gives mister and 2 gives amiberry, as the last check of
    // this test shows. Reordering the control breaks these clicks.
    auto* profile = in<SegmentedControl>(wizard, "hardware.emulatorProfile");
    ASSERT_TRUE(profile);
    profile->segment(0)->click();
    Harness::settle();
    EXPECT_EQ(h.vm().sectionHardware().emulatorProfile, EmulatorProfile::mister);
    EXPECT_FALSE(shown(in<SegmentedControl>(wizard, "hardware.emulatorCPU"))) << "MiSTer has no CPU choice";
    // One checkbox serves all the profiles tried here; its text follows the profile.
    EXPECT_EQ(in<QCheckBox>(wizard, "hardware.emulatorEnableRTG")->text(), "Enable MiSTer RTG");
    EXPECT_TRUE(saveScreenshot(*wizard, "wizard-platform-emulator"));
    profile->segment(2)->click();
    Harness::settle();
    EXPECT_TRUE(shown(in<SegmentedControl>(wizard, "hardware.emulatorCPU")));
    EXPECT_EQ(in<QCheckBox>(wizard, "hardware.emulatorEnableRTG")->text(), "Enable RTG (uaegfx / Picasso96)");

    // Next leads straight to the media; Back and the chips lead back.
    click(wizard, "wizard.next");
    EXPECT_EQ(step(wizard), GuidedStep::media);
    click(wizard, "wizard.back");
    EXPECT_EQ(step(wizard), GuidedStep::platform);
    clickChip(wizard, "welcome");
    EXPECT_EQ(step(wizard), GuidedStep::welcome);
    clickChip(wizard, "media");
    EXPECT_EQ(step(wizard), GuidedStep::media) << "the stored place stays reachable";

    // Escape is Cancel: the sheet goes, the choices stay.
    QTest::keyClick(wizard, Qt::Key_Escape);
    Harness::settle();
    // The main window has let go of the sheet, so from here on only the view model is read, not
    // the wizard pointer.
    EXPECT_FALSE(h.content().guidedBuildWizard());
    EXPECT_EQ(h.vm().targetPlatform(), TargetPlatform::emulator);
    // The second profile picked, not the first, is the one that has to outlive the sheet.
    EXPECT_EQ(h.vm().sectionHardware().emulatorProfile, EmulatorProfile::amiberry);
}

// Choices that depend on each other: a machine that rules out a graphics card, and a platform
// change that swaps the rows of the hardware page while the sheet stays open.
TEST(GuidedBuildView, ClassicAndPiStormHardware) {
    Harness h;
    GuidedBuildWizard* wizard = openWizard(h, [](BuildConfiguration& c) {
        c.hardware.targetPlatform = TargetPlatform::classic;
        c.hardware.classicMachine = ClassicMachine::a1200;
    });
    ASSERT_TRUE(wizard);
    // The jump from the first page works because neither page before the hardware holds the user
    // back.
    clickChip(wizard, "hardware");
    ASSERT_EQ(step(wizard), GuidedStep::hardware);
    // This pointer is used again after the machine changes, so the same box must refresh its
    // titles in place.
    auto* rtg = in<ChoiceBox>(wizard, "hardware.classicRTGCard");
    ASSERT_TRUE(SectionTesting::pick(rtg, QString::fromStdString(displayName(ClassicRTGCard::pVision))));
    EXPECT_EQ(h.vm().sectionHardware().classicRTGCard, ClassicRTGCard::pVision);
    EXPECT_TRUE(saveScreenshot(*wizard, "wizard-hardware-classic"));
    // The A500 cannot take it: the card goes and the menu no longer offers it.
    ASSERT_TRUE(SectionTesting::pick(in<ChoiceBox>(wizard, "hardware.classicMachine"), "Amiga 500"));
    // Three things have to agree after the machine changes: the model's value, the titles on offer
    // and the text shown. A stale one would let the page show a card the build does not use.
    EXPECT_EQ(h.vm().sectionHardware().classicRTGCard, ClassicRTGCard::none);
    EXPECT_FALSE(rtg->titles().contains(QString::fromStdString(displayName(ClassicRTGCard::pVision))));
    EXPECT_EQ(rtg->currentText(), QString::fromStdString(displayName(ClassicRTGCard::none)));

    // On a PiStorm: FrameThrower and the Wi-Fi rows, the password row once a network is named.
    clickChip(wizard, "platform");
    click(wizard, "platform.pistorm");
    clickChip(wizard, "hardware");
    auto* frameThrower = in<QCheckBox>(wizard, "screen.unicamSettings.enabled");
    ASSERT_TRUE(frameThrower && shown(frameThrower));
    frameThrower->click();
    Harness::settle();
    EXPECT_TRUE(h.vm().unicamSettings().enabled);
    // Looked up by type alone, which relies on the sheet holding a single WiFiRows.
    auto* wifi = wizard->findChild<WiFiRows*>();
    ASSERT_TRUE(wifi);
    EXPECT_FALSE(shown(wifi->passwordField()));
    SectionTesting::typeInto(wifi->nameField(), "Home Network");
    Harness::settle();
    EXPECT_EQ(h.vm().wifiConfig().ssid, "Home Network");
    EXPECT_TRUE(shown(wifi->passwordField()));
    EXPECT_EQ(wifi->fromThisComputerButton()->text(), "From this computer");
    EXPECT_TRUE(saveScreenshot(*wizard, "wizard-hardware-pistorm"));
}

// Takes one page from incomplete to complete: 3.9 with nothing chosen, then 3.2 with a disk folder
// and a ROM, and at the end a wrong answer that must leave the good choice alone.
TEST(GuidedBuildView, MediaPageFor39AndForADFs) {
    Harness h;
    GuidedBuildWizard* wizard = openWizard(h, [](BuildConfiguration& c) {
        c.hardware.targetPlatform = TargetPlatform::pistorm;
        c.media.installMediaVersionChoice = InstallMediaVersionChoice::v39;
        // All five files are cleared, so the page starts incomplete whatever the configuration
        // held before.
        c.media.kickstartURL.reset();
        c.media.installMediaURL.reset();
        c.media.adfFolderOverrideURL.reset();
        c.media.boingBag1URL.reset();
        c.media.boingBag2URL.reset();
    });
    ASSERT_TRUE(wizard);
    clickChip(wizard, "media");
    ASSERT_EQ(step(wizard), GuidedStep::media);
    EXPECT_FALSE(in<QPushButton>(wizard, "wizard.next")->isEnabled());
    EXPECT_TRUE(shown(in<QWidget>(wizard, "wizard.prompt")));
    // Everything missing is joined into one sentence: the ROM, the CD and the two updates.
    EXPECT_EQ(in<QLabel>(wizard, "wizard.promptText")->text(),
              "Choose a Kickstart ROM and the AmigaOS 3.9 CD ISO and both Boing Bag updates to continue.");
    // Version 3.9 shows the Boing Bag badges and hides the ADF folder row, which comes into use
    // with 3.2 below.
    EXPECT_TRUE(shown(in<FileStatusBadge>(wizard, "media.boingBag1Status")));
    EXPECT_EQ(in<FileStatusBadge>(wizard, "media.boingBag2Status")->text(), "Missing");
    EXPECT_FALSE(shown(in<FilePickerRow>(wizard, "media.adfFolderOverrideURL")));
    EXPECT_EQ(in<FilePickerRow>(wizard, "media.installMediaURL")->title(), "AmigaOS 3.9 CD ISO (required)");
    EXPECT_TRUE(saveScreenshot(*wizard, "wizard-media-39"));
    // The chips after it do not lead on.
    EXPECT_FALSE(in<QPushButton>(wizard, "chip.extras")->property("reachable").toBool());
    // The click is sent all the same; the chip has to refuse it and leave the step as it was.
    clickChip(wizard, "extras");
    EXPECT_EQ(step(wizard), GuidedStep::media);

    // An ADF folder of stand-in install disks (German chosen, its disk missing) and a Kickstart.
    OrvaneTesting::TempDir media;
    const fs::path disks = media / "AmigaOS 3.2 disks";
    // Eleven files, each named after its disk. With German chosen a twelfth is expected, which
    // gives the "11 found, 1 missing" below.
    for (const char* disk : {"Workbench3.2", "Install3.2", "Storage3.2", "Extras3.2", "Fonts", "Locale",
                             "Classes3.2", "GlowIcons3.2", "Backdrops3.2", "DiskDoctor", "Locale-EN"})
        OrvaneTesting::makeStandInADF(disks / (std::string(disk) + ".adf"), disk);
    // German is chosen before the folder, so its disk already counts when the folder is looked
    // through.
    h.vm().setLocaleSelected("DE", true);
    ASSERT_TRUE(
        SectionTesting::pick(in<ChoiceBox>(wizard, "media.installMediaVersionChoice"), "AmigaOS 3.2"));
    EXPECT_EQ(in<FilePickerRow>(wizard, "media.installMediaURL")->title(), "…or an AmigaOS 3.2 CD ISO");
    SectionTesting::chooseOf(in<FilePickerRow>(wizard, "media.adfFolderOverrideURL"))->click();
    // The request is held in the list until the test answers it, so its kind and title can be read
    // first.
    ASSERT_EQ(h.dialogs->shown.size(), 1u);
    EXPECT_TRUE(h.dialogs->shown.front().open->choosesFolder);
    EXPECT_EQ(h.dialogs->shown.front().open->title, "Select ADF source folder");
    h.dialogs->answer(disks);
    auto* line = in<QLabel>(wizard, "media.installDiskText");
    // Waits for the word "found" and not just for the label to show, so a text put there earlier
    // is not taken for the result.
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return shown(line) && line->text().contains("found"); },
                                         std::chrono::seconds(30)));
    EXPECT_EQ(line->text(), "Install disks (ADF folder): 11 found, 1 missing");
    EXPECT_FALSE(line->property("warning").toBool()) << "only the German locale disk is missing";

    const fs::path rom = media / "kick.rom";
    // 524'288 bytes are 512 KiB. The fill is plain arithmetic on the index, so the file is the
    // same on each run.
    std::string bytes(524'288, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 2654435761u) >> 13);
    // The header and bytes 12 to 15 are set after the fill, which would otherwise overwrite them.
    const unsigned char header[] = {0x11, 0x14, 0x4E, 0xF9};
    std::copy(std::begin(header), std::end(header), bytes.begin());
    bytes[12] = 0, bytes[13] = 47, bytes[14] = 0, bytes[15] = 96;
    OrvaneTesting::writeText(rom, bytes);
    SectionTesting::chooseOf(in<FilePickerRow>(wizard, "media.kickstartURL"))->click();
    // One again and not two: an answered dialog leaves the list.
    ASSERT_EQ(h.dialogs->shown.size(), 1u);
    h.dialogs->answer(rom);
    auto* romStatus = in<ROMValidationRow>(wizard, "media.romStatus");
    // The status row appears once the ROM has been looked at; the settle after it lets the footer
    // catch up before Next is read.
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return shown(romStatus); }, std::chrono::seconds(30)));
    Harness::settle();
    // A folder and a ROM are enough for Next, even with the German disk still missing.
    EXPECT_TRUE(in<QPushButton>(wizard, "wizard.next")->isEnabled());
    EXPECT_FALSE(shown(in<QWidget>(wizard, "wizard.prompt")));
    EXPECT_TRUE(saveScreenshot(*wizard, "wizard-media-adf"));

    // A file answered where a folder was asked for is not taken.
    SectionTesting::chooseOf(in<FilePickerRow>(wizard, "media.adfFolderOverrideURL"))->click();
    h.dialogs->answer(rom);
    Harness::settle();
    // The ROM is an existing file, so it is refused for being no folder, and the earlier folder
    // stays in the model.
    EXPECT_EQ(h.vm().sectionMedia().adfFolderOverrideURL, disks);
}
