// The later pages of the guided build's sheet: licensed files, display, languages, software, own
// files, size and destination, and the review with Build.

#include <QCheckBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>

#include "Orvane/core/buildscreen/BuildScreenSettings.hpp"
#include "Orvane/core/inputs/AssetsBootstrapper.hpp"
#include "Orvane/core/run/CustomPackageStore.hpp"
#include "Orvane/core/settings/UserDefaults.hpp"
#include "Orvane/tests/views/wizard/WizardTesting.hpp"
#include "Orvane/views/buildscreen/ChoiceBox.hpp"
#include "Orvane/views/buildscreen/OutputFolderNote.hpp"
#include "Orvane/views/buildscreen/SectionComponents.hpp"
#include "Orvane/views/buildscreen/SectionRows.hpp"
#include "Orvane/views/buildscreen/SegmentedControl.hpp"
#include "buildkit/packages/PackageInstallCatalog.hpp"
#include "testing/MakeAdf.hpp"
#include "testing/ReadOnlyFolder.hpp"
#include "testing/TempFiles.hpp"
#include "testing/qt/Screenshot.hpp"

using namespace Orvane;
using namespace BuildKit;
using namespace WizardTesting;
using MainWindowTesting::shown;
using OrvaneTesting::saveScreenshot;
namespace fs = std::filesystem;

namespace {

// Everything the pages before the review need, for a Classic Amiga.
void readyClassic(BuildConfiguration& c, const fs::path& dir) {
    // Only the disk image is written here. The ROM and the output image are just paths, so a test
    // that needs either of them on disk has to create it.
    OrvaneTesting::makeAdf(dir / "adfs" / "Workbench3.2.adf", "Workbench3.2", {});
    c.hardware.targetPlatform = TargetPlatform::classic;
    c.hardware.classicMachine = ClassicMachine::a1200;
    c.media.installMediaVersionChoice = InstallMediaVersionChoice::v32;
    c.media.adfFolderOverrideURL = dir / "adfs";
    c.media.kickstartURL = dir / "kick.rom";
    c.output.builtImageURL = dir / "classic.img";
}

} // namespace

// Walks four neighbouring pages in one sheet: a chip jumps to the licensed files, then Next leads
// to display, language and software. Each part starts on the page where the one before ended, so
// the parts can't be reordered or dropped without changing the step checks.
TEST(GuidedBuildView, LicensedFilesDisplayLanguageAndSoftware) {
    Harness h;
    const fs::path dir = h.user.dir.path();
    // The edit runs before the guided build button is clicked, so the sheet opens on a filled
    // configuration and the chip can go straight to a later step.
    GuidedBuildWizard* wizard = openWizard(h, [&](BuildConfiguration& c) { readyClassic(c, dir); });
    ASSERT_TRUE(wizard);
    clickChip(wizard, "extras");
    ASSERT_EQ(step(wizard), GuidedStep::extras);

    // A name with a space, a quote and a letter outside Latin-1 shows as it is.
    const fs::path archive = dir / "Pïcasso \"96\" ключ.lha";
    OrvaneTesting::writeText(archive, "lha");
    SectionTesting::chooseOf(in<FilePickerRow>(wizard, "packages.p96IcompArchiveURL"))->click();
    // Stops the test when no dialog opened, because front() on an empty list is undefined.
    ASSERT_EQ(h.dialogs->shown.size(), 1u);
    EXPECT_EQ(h.dialogs->shown.front().open->nameFilter, "*.lha *.lzh *.adf");
    h.dialogs->answer(archive);
    Harness::settle();
    // The view model keeps the full path while the row shows the file name alone, so the two are
    // checked against different texts.
    EXPECT_EQ(h.vm().sectionPackages().p96IcompArchiveURL, archive);
    EXPECT_EQ(in<FilePickerRow>(wizard, "packages.p96IcompArchiveURL")->valueBox()->text(),
              QString::fromUtf8("Pïcasso \"96\" ключ.lha"));
    // A folder answered for a file is not taken; Cancel changes nothing.
    SectionTesting::chooseOf(in<FilePickerRow>(wizard, "packages.ibrowseKeyFileURL"))->click();
    h.dialogs->answer(dir);
    SectionTesting::chooseOf(in<FilePickerRow>(wizard, "packages.ibrowseKeyFileURL"))->click();
    // An empty answer stands for Cancel.
    h.dialogs->answer(std::nullopt);
    Harness::settle();
    // One check judges both answers. The key was unset before them, so a value here would mean
    // that the folder was taken or that Cancel wrote something.
    EXPECT_FALSE(h.vm().sectionPackages().ibrowseKeyFileURL);
    SectionTesting::chooseOf(in<FilePickerRow>(wizard, "packages.ibrowseKeyFileURL"))->click();
    h.dialogs->answer(dir / "IBrowse.key");
    SectionTesting::typeInto(in<QLineEdit>(wizard, "packages.imp3RegCode"), "IMP3-1234");
    Harness::settle();
    EXPECT_EQ(h.vm().sectionPackages().imp3RegCode, "IMP3-1234");
    EXPECT_TRUE(shown(in<FilePickerRow>(wizard, "network.roadshowFullURL")));
    EXPECT_TRUE(saveScreenshot(*wizard, "wizard-licensed"));

    click(wizard, "wizard.next");
    ASSERT_EQ(step(wizard), GuidedStep::display);
    auto* depth = in<ChoiceBox>(wizard, "screen.wbColorDepth");
    EXPECT_EQ(depth->titles(), (QStringList{"2-bit", "4-bit", "8-bit"})) << "an A1200 without a card";
    ASSERT_TRUE(SectionTesting::pick(depth, "8-bit"));
    // The title "8-bit" has to arrive in the view model as the number 8.
    EXPECT_EQ(h.vm().wbColorDepth(), 8);
    auto* mode = in<ChoiceBox>(wizard, "screen.selectedScreenModeID");
    // Index 1 is picked next, so the list needs at least two modes.
    ASSERT_GT(mode->count(), 1);
    mode->setCurrentIndex(1);
    // A Qt combo box sends activated only when the user picks an entry, not when code sets the
    // index. The signal is therefore sent by hand, so that the page takes the change as a user's
    // choice.
    emit mode->activated(1);
    Harness::settle();
    EXPECT_TRUE(h.vm().sectionScreen().hasExplicitScreenModeSelection);
    EXPECT_TRUE(saveScreenshot(*wizard, "wizard-display"));

    click(wizard, "wizard.next");
    ASSERT_EQ(step(wizard), GuidedStep::language);
    auto* english = in<QPushButton>(wizard, "locale.EN");
    // English belongs to the selection without a click. Its button is marked but disabled, so it
    // can't be switched off, and a label inside the button goes with that state.
    EXPECT_FALSE(english->isEnabled());
    EXPECT_TRUE(english->property("marked").toBool());
    EXPECT_TRUE(english->findChild<QLabel*>("localeAlways"));
    // The starting selection may already hold German, and a click on a chosen language takes it
    // out. With EN and DE chosen, this click leaves EN and the next one gives EN and DE again.
    // With EN alone, only the next click happens. Both ways end with German chosen.
    if (h.vm().sectionSystem().selectedLocales.count("DE"))
        click(wizard, "locale.DE");
    click(wizard, "locale.DE");
    EXPECT_EQ(h.vm().sectionSystem().selectedLocales.count("DE"), 1u);
    EXPECT_TRUE(in<QPushButton>(wizard, "locale.DE")->property("marked").toBool());
    // A language that was not clicked shows that the mark follows the selection and is not simply
    // set on every button.
    EXPECT_FALSE(in<QPushButton>(wizard, "locale.UK")->property("marked").toBool());
    EXPECT_TRUE(saveScreenshot(*wizard, "wizard-language"));

    click(wizard, "wizard.next");
    ASSERT_EQ(step(wizard), GuidedStep::software);
    EXPECT_TRUE(in<QCheckBox>(wizard, "communityToolsSwitch"));
    EXPECT_TRUE(saveScreenshot(*wizard, "wizard-software"));
}

// Goes through the transfer and destination steps in one sheet and reads the results back from the
// view model, the user defaults and the main window's own model, since the choices made here land
// in all three.
TEST(GuidedBuildView, OwnFilesAndDestination) {
    Harness h;
    const fs::path dir = h.user.dir.path();
    GuidedBuildWizard* wizard = openWizard(h, [&](BuildConfiguration& c) { readyClassic(c, dir); });
    ASSERT_TRUE(wizard);
    clickChip(wizard, "transfer");
    ASSERT_EQ(step(wizard), GuidedStep::transfer);
    // Each of the two panels says what it is for above its rows.
    for (const auto& [panel, title] : {std::pair{"whdGamesPanel", "WHDLoad games collection"},
                                       std::pair{"transferFolderPanel", "Transfer drawer"}}) {
        auto* box = in<QWidget>(wizard, panel);
        ASSERT_TRUE(box && box->layout());
        // The heading has to be the first item of the panel's layout. If anything but a label
        // stands there, the cast gives null and the check below ends the test for that panel.
        auto* heading = qobject_cast<QLabel*>(box->layout()->itemAt(0)->widget());
        ASSERT_TRUE(heading) << panel;
        EXPECT_EQ(heading->text().toStdString(), title);
        EXPECT_TRUE(shown(heading));
    }
    // The row exists from the start but stays hidden until a games folder is chosen. The lookup
    // finds hidden widgets too, so only shown() tells the two states apart.
    EXPECT_FALSE(shown(in<FilePickerRow>(wizard, "packages.whdloadKickstartsURL")));
    const fs::path games = dir / "WHDLoad Games";
    fs::create_directories(games);
    fs::create_directories(dir / "Kickstarts");
    SectionTesting::chooseOf(in<FilePickerRow>(wizard, "transfer.whdGamesFolderURL"))->click();
    ASSERT_EQ(h.dialogs->shown.size(), 1u);
    EXPECT_TRUE(h.dialogs->shown.front().open->choosesFolder);
    h.dialogs->answer(games);
    Harness::settle();
    auto* kickstarts = in<FilePickerRow>(wizard, "packages.whdloadKickstartsURL");
    ASSERT_TRUE(shown(kickstarts));
    SectionTesting::chooseOf(kickstarts)->click();
    h.dialogs->answer(dir / "Kickstarts");
    Harness::settle();
    EXPECT_EQ(kickstarts->valueBox()->text(), "Kickstarts") << "the folder's name only";
    // The two rows differ on purpose in this check: the games folder is shown with its full path,
    // the Kickstarts folder by its last part.
    EXPECT_EQ(in<FilePickerRow>(wizard, "transfer.whdGamesFolderURL")->valueBox()->text(),
              QString::fromStdString(games.string()));
    // in() counts a missing widget as a failure, so the box is looked up only when there are
    // partitions to choose from.
    if (!h.vm().sectionPartitions().amigaPartitions.empty()) {
        auto* target = in<ChoiceBox>(wizard, "transfer.whdGamesTargetPartitionName");
        EXPECT_EQ(target->itemText(0), "Automatic (first data partition)");
    }
    EXPECT_TRUE(saveScreenshot(*wizard, "wizard-own-files"));

    // A card as the destination without a card chosen: the page says so and Next stays off.
    click(wizard, "wizard.next");
    ASSERT_EQ(step(wizard), GuidedStep::destination);
    auto* destination = in<SegmentedControl>(wizard, "emu68.buildDestination");
    // in() records a missing widget but still returns null, so this check has to stop the test
    // before the pointer is used.
    ASSERT_TRUE(destination);
    // Segment 1 is the card and segment 0 the image file.
    destination->segment(1)->click();
    Harness::settle();
    EXPECT_EQ(BuildScreenSettings::buildDestination(*h.user.defaults), "card");
    // The configuration still holds an image path, but that does not count while the destination
    // is a card.
    EXPECT_FALSE(in<QPushButton>(wizard, "wizard.next")->isEnabled());
    EXPECT_EQ(in<QLabel>(wizard, "wizard.promptText")->text(),
              "Pick the SD/CF card to write to, or switch to Image file.");
    auto* sizes = in<ChoiceBox>(wizard, "partitions.sizePreset");
    EXPECT_EQ(sizes->currentText(), "32 GB (Recommended)");
    EXPECT_TRUE(saveScreenshot(*wizard, "wizard-destination-card"));
    ASSERT_TRUE(SectionTesting::pick(sizes, "64 GB"));
    // One pick has to reach two places: 64 as the size in the partition settings, and the matching
    // preset in the main window's model.
    EXPECT_EQ(h.vm().sectionPartitions().totalImageGB, 64);
    EXPECT_EQ(h.content().model().sizePreset(), SizePreset::large64) << "the main window's preset";
    destination->segment(0)->click();
    Harness::settle();
    // No new input is needed after switching back. The image path from the start survived the
    // detour to the card, so Next comes on again.
    EXPECT_TRUE(in<QPushButton>(wizard, "wizard.next")->isEnabled());
}

// An output whose folder takes no new file is said on the Destination step, under the path; a
// Save As there into such a folder comes back with the reason.
TEST(GuidedBuildView, DestinationSaysWhenTheOutputFolderTakesNoImage) {
    Harness h;
    const fs::path dir = h.user.dir.path();
    OrvaneTesting::ReadOnlyFolder locked(dir / "locked");
    // The rest holds only where the folder really refuses new files. Permission bits do not stop
    // root, for example.
    ORVANE_REQUIRE_READ_ONLY_FOLDER(locked);
    GuidedBuildWizard* wizard = openWizard(h, [&](BuildConfiguration& c) {
        // This has to come first, as it sets an output path of its own that the next line
        // replaces.
        readyClassic(c, dir);
        c.output.builtImageURL = locked.path() / "classic.img";
    });
    ASSERT_TRUE(wizard);
    clickChip(wizard, "destination");
    ASSERT_EQ(step(wizard), GuidedStep::destination);
    auto* note = in<OutputFolderNote>(wizard, "outputFolderNote");
    ASSERT_TRUE(shown(note));
    // The expected text ends at the opening bracket, so the words inside the brackets are left
    // unchecked and the second check resumes at the closing one. The same beginning is expected
    // again in the file dialog's warning, which ties both messages to one wording.
    const QString reason =
        "No image can be written in " + QString::fromStdString(locked.path().string()) + " (";
    EXPECT_TRUE(note->text().startsWith(reason)) << note->text().toStdString();
    EXPECT_TRUE(note->text().contains("). Choose another folder for ")) << note->text().toStdString();
    EXPECT_TRUE(saveScreenshot(*wizard, "wizard-destination-read-only"));

    SectionTesting::chooseOf(in<FilePickerRow>(wizard, "output.builtImageURL"))->click();
    h.dialogs->answer(locked.path() / "other.img");
    // The answered dialog has left the list and a new one has taken its place, so the count is one
    // again and front() is the dialog with the warning.
    ASSERT_EQ(h.dialogs->shown.size(), 1u);
    EXPECT_TRUE(QString::fromStdString(h.dialogs->shown.front().save->warning).startsWith(reason));
    h.dialogs->answer(dir / "other.img");
    Harness::settle();
    EXPECT_EQ(h.vm().sectionOutput().builtImageURL, dir / "other.img");
    // The new output lies in the parent folder, which takes files, so the note has to go without
    // leaving the step.
    EXPECT_FALSE(shown(note));
}

// The review lists an error and a warning: no Build until the error is gone.
TEST(GuidedBuildView, ReviewListsFindingsAndHoldsBuildBack) {
    Harness h;
    const fs::path dir = h.user.dir.path();
    GuidedBuildWizard* wizard = openWizard(h, [&](BuildConfiguration& c) {
        readyClassic(c, dir);
        c.media.adfFolderOverrideURL = dir / "no such folder";
        c.transfer.whdGamesFolderURL = dir / "games";
        c.packages.p96IcompArchiveURL = dir / "P96.lha";
    });
    ASSERT_TRUE(wizard);
    // By the time the review opens, the games folder exists but is empty. The disk folder and the
    // Picasso96 archive are never created in this test.
    fs::create_directories(dir / "games");
    clickChip(wizard, "review");
    ASSERT_EQ(step(wizard), GuidedStep::review);
    // Build takes the place of Next on the last step. Both buttons can be found there, so the
    // difference lies in which one is shown.
    EXPECT_TRUE(shown(in<QPushButton>(wizard, "wizard.build")));
    EXPECT_FALSE(shown(in<QPushButton>(wizard, "wizard.next")));
    EXPECT_EQ(in<QLabel>(wizard, "review.value.Machine")->text(), "Amiga 1200");
    // The value labels are named after the row's title, spaces included, so a renamed row needs
    // its lookup changed here. Picasso96 is listed because its path is set, although no such file
    // was written.
    EXPECT_EQ(in<QLabel>(wizard, "review.value.Licensed files")->text(), "Picasso96");
    // Several findings share one object name, so all of them are fetched here, where in() would
    // return a single one.
    const auto errors = wizard->findChildren<QWidget*>("review.error");
    const auto warnings = wizard->findChildren<QWidget*>("review.warning");
    EXPECT_FALSE(errors.isEmpty());
    EXPECT_FALSE(warnings.isEmpty());
    // The two checks above do not end the test, so front() needs this guard. The positions
    // compared below are relative to the parent widget, which makes sense only while errors and
    // warnings sit in the same one.
    if (!errors.isEmpty() && !warnings.isEmpty())
        EXPECT_LT(errors.front()->y(), warnings.front()->y()) << "errors first";
    EXPECT_FALSE(in<QPushButton>(wizard, "wizard.build")->isEnabled());
    EXPECT_EQ(in<QLabel>(wizard, "wizard.promptText")->text(), "Resolve the issues above before building.");
    EXPECT_FALSE(shown(in<QWidget>(wizard, "review.missingInputs"))) << "the errors say it instead";
    EXPECT_TRUE(saveScreenshot(*wizard, "wizard-review"));
    // Return does not build over the error.
    QTest::keyClick(wizard, Qt::Key_Return);
    Harness::settle();
    // A build from the review closes the sheet first, so a sheet that is still open shows that
    // Return had no effect.
    EXPECT_TRUE(h.content().guidedBuildWizard());
}

TEST(GuidedBuildView, StripWrapsIntoCentredRows) {
    Harness h;
    GuidedBuildWizard* wizard = openWizard(h);
    ASSERT_TRUE(wizard);
    QWidget* strip = wizard->stepStrip();
    // The sheet is 32 pixels wider than its strip, so 432 leaves the strip 400. If the margins
    // change, the check below fails before the rows are measured.
    wizard->resize(400 + 32, 700);
    Harness::settle();
    ASSERT_EQ(strip->width(), 400);
    std::map<int, std::pair<int, int>> rows; // top -> leftmost, rightmost
    for (QPushButton* chip : strip->findChildren<QPushButton*>()) {
        // The first chip of a row inserts the pair, and later chips with the same top find it
        // again. The start values 100000 and -1 lose to any real position, so chips covering 50 to
        // 149 and 155 to 349 leave 50 and 349.
        auto& [left, right] = rows.try_emplace(chip->y(), 100000, -1).first->second;
        left = std::min(left, chip->x());
        right = std::max(right, chip->geometry().right());
    }
    // With a single row nothing would have wrapped, and the centring check would say little.
    EXPECT_GT(rows.size(), 1u);
    // The right edge counts the last pixel itself, hence the width less one. In a strip of 400, a
    // row from 50 to 349 has gaps of 50 and 399 - 349 = 50. A row of 299 pixels leaves 101 to
    // share, so gaps of 50 and 51 are allowed.
    for (const auto& [top, edges] : rows)
        EXPECT_LE(std::abs(edges.first - (strip->width() - 1 - edges.second)), 1) << "row at " << top;
    // The strip has to grow with its rows: two rows need at least 36 pixels.
    EXPECT_GE(strip->height(), int(rows.size()) * 18);
    EXPECT_TRUE(saveScreenshot(*strip, "wizard-strip-wrapped"));
}

// Without errors but with an input gone, the review says inputs are missing instead.
TEST(GuidedBuildView, ReviewSaysWhenInputsAreMissing) {
    Harness h;
    const fs::path dir = h.user.dir.path();
    GuidedBuildWizard* wizard = openWizard(h, [&](BuildConfiguration& c) {
        readyClassic(c, dir);
        // These lines come after the Classic settings because they replace some of them. The disk
        // folder and the AmigaOS version stay as they were.
        c.hardware.targetPlatform = TargetPlatform::emulator;
        c.hardware.emulatorProfile = EmulatorProfile::uae;
        c.media.kickstartURL = std::nullopt; // a UAE image takes none
        c.output.builtImageURL = dir / "first.hdf";
    });
    ASSERT_TRUE(wizard);
    clickChip(wizard, "review");
    ASSERT_EQ(step(wizard), GuidedStep::review);
    std::string findings;
    for (const auto& issue : wizard->guided().listedIssues())
        findings += issue.title + ": " + issue.detail + "\n";
    // The missing-inputs message appears only when no error is listed, so an error here would make
    // the checks below meaningless. The collected findings then name it.
    ASSERT_FALSE(wizard->guided().hasListedError()) << findings;
    EXPECT_FALSE(shown(in<QWidget>(wizard, "review.missingInputs")));
    EXPECT_TRUE(in<QPushButton>(wizard, "wizard.build")->isEnabled()) << findings;
    // The output is taken away in the view model while the review is on screen. The page has to
    // follow by itself: the message appears, Build goes off and the output value becomes a dash.
    h.vm().setBuiltImageURL(std::nullopt);
    Harness::settle();
    EXPECT_TRUE(shown(in<QWidget>(wizard, "review.missingInputs")));
    EXPECT_FALSE(in<QPushButton>(wizard, "wizard.build")->isEnabled());
    EXPECT_EQ(in<QLabel>(wizard, "review.value.Output")->text(), "—");
}

// The software step's switch installs what the shipped install rules can install: it selects only
// catalogue packages those rules cover, its note names them and says where rules for the others
// go, and the user's own package stays as the user set it. The guided build works on the main
// window's settings, so Cancel keeps the choice, and the main window's log says so.
TEST(GuidedBuildView, CommunityPackagesAreWhatTheRulesCanInstall) {
    Harness h;
    const fs::path dir = h.user.dir.path();
    const auto assets = OrvaneCore::AssetsBootstrapper::assetsDirectory();
    // The edit below dereferences this value, so the test has to end here when there is no folder.
    ASSERT_TRUE(assets) << "the build tree ships the assets folder";
    // Stored before the window is shown, so the user's own package is already known when the
    // switch is clicked.
    saveCustomPackages(*h.user.defaults, {{"user-mytool", "My Tool", "https://example.invalid/mytool.zip"}});
    GuidedBuildWizard* wizard = openWizard(h, [&](BuildConfiguration& c) {
        readyClassic(c, dir);
        c.media.assetsRootURL = *assets;
        // Starts from an empty selection, so whatever is selected later came from the switch.
        c.packages.selectedPackageIDs.clear();
    });
    ASSERT_TRUE(wizard);
    clickChip(wizard, "software");
    ASSERT_EQ(step(wizard), GuidedStep::software);
    auto* toggle = in<QCheckBox>(wizard, "communityToolsSwitch");
    ASSERT_TRUE(toggle);
    EXPECT_FALSE(toggle->isChecked());
    // On its box: the switch is as wide as the panel, its text much less.
    QTest::mouseClick(toggle, Qt::LeftButton, {}, QPoint(8, toggle->height() / 2));
    Harness::settle();
    EXPECT_TRUE(toggle->isChecked());

    // A copy of the selection, needed again after Cancel to show that nothing was taken back.
    const auto chosen = h.vm().sectionPackages().selectedPackageIDs;
    const auto withoutRows = h.vm().packagesWithoutInstallRows();
    // With an empty set, the loop below would pass without testing anything. The check that
    // something was chosen guards it from the other side.
    ASSERT_FALSE(withoutRows.empty()) << "the shipped rules leave some packages out";
    EXPECT_FALSE(chosen.empty());
    for (const auto& id : chosen)
        EXPECT_EQ(withoutRows.count(id), 0u) << id << " has no install rows";
    EXPECT_EQ(chosen.count("user-mytool"), 0u) << "the user's own package stays unticked";
    const QString note = in<QLabel>(wizard, "communityToolsNote")->text();
    // An id that the catalogue does not know gives no package and is passed over, so only
    // catalogue names are looked for in the note.
    for (const auto& id : chosen)
        if (const auto package = PackageInstallCatalog::package(id))
            EXPECT_TRUE(note.contains(QString::fromStdString(package->name))) << package->name;
    EXPECT_TRUE(note.contains("need install rules of your own")) << note.toStdString();
    EXPECT_TRUE(note.contains(QString::fromStdString(MainViewModel::inputFilesFolder().string())));
    EXPECT_TRUE(saveScreenshot(*wizard, "wizard-software-switch-on"));

    clickChip(wizard, "review");
    ASSERT_EQ(step(wizard), GuidedStep::review);
    // The search covers all labels in the sheet, hidden ones included, not just the rows of the
    // review.
    for (QLabel* label : wizard->findChildren<QLabel*>())
        EXPECT_FALSE(label->text().contains("ListofPackagestoInstall")) << label->text().toStdString();
    EXPECT_TRUE(saveScreenshot(*wizard, "wizard-review-community-packages"));

    EXPECT_FALSE(in<QPushButton>(wizard, "wizard.cancel")->toolTip().isEmpty());
    click(wizard, "wizard.cancel");
    // Cancel closes the sheet, so from here on the main window is asked and the old pointer is no
    // longer used.
    EXPECT_EQ(h.content().guidedBuildWizard(), nullptr);
    EXPECT_EQ(h.vm().sectionPackages().selectedPackageIDs, chosen) << "Cancel keeps what was chosen";
    EXPECT_TRUE(h.logged("Guided build closed without building: what you chose in it stays in the main "
                         "window, and the next build uses it."));
}
