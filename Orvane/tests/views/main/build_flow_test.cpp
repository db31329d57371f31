// Builds from the window: a profile loaded through the panel, the summary, the progress strip, the
// end of the build; a cancelled build and the image it left behind.

#include <cstdlib>

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include "Orvane/core/buildscreen/BuildScreenSettings.hpp"
#include "Orvane/core/settings/UserDefaults.hpp"
#include "Orvane/tests/support/WaitingEngine.hpp"
#include "Orvane/tests/views/main/MainWindowHarness.hpp"
#include "Orvane/views/buildscreen/DisclosureGroup.hpp"
#include "Orvane/views/buildscreen/OutputFolderNote.hpp"
#include "Orvane/views/buildscreen/SectionRows.hpp"
#include "Orvane/views/buildscreen/SegmentedControl.hpp"
#include "Orvane/views/main/BuildProgressOverlay.hpp"
#include "Orvane/views/main/BuildSummaryView.hpp"
#include "Orvane/views/main/QtFileDialogs.hpp"
#include "Orvane/views/main/StatusBanner.hpp"
#include "Orvane/views/main/TopBar.hpp"
#include "testing/MakeAdf.hpp"
#include "testing/PeerTool.hpp"
#include "testing/ReadOnlyFolder.hpp"
#include "testing/TempFiles.hpp"
#include "testing/qt/Screenshot.hpp"
#include "testing/qt/XvfbSmoke.hpp"

using namespace Orvane;
using namespace BuildKit;
using MainWindowTesting::Harness;
using MainWindowTesting::shown;
using OrvaneTesting::saveScreenshot;
namespace fs = std::filesystem;

namespace {

const fs::path blankProfile = fs::path(ORVANE_PROFILES_DIR) / "blank-emulator.json";

// Loads the shipped blank profile through the Load Profile panel, with the output in the user's
// folder.
void loadBlankProfile(Harness& h) {
    h.find<QPushButton>("loadProfile")->click();
    ASSERT_EQ(h.dialogs->shown.size(), 1u);
    ASSERT_TRUE(h.dialogs->shown.front().open);
    EXPECT_EQ(h.dialogs->shown.front().open->nameFilter, "JSON (*.json)");
    h.dialogs->answer(blankProfile);
    ASSERT_TRUE(h.logged("Profile loaded: Blank emulator HDF"));
    BuildConfiguration c = h.vm().configuration();
    c.output.builtImageURL = h.user.dir / "blank.hdf";
    h.vm().setConfiguration(c);
    Harness::settle();
}

// Builds through Build, the summary and its Build; answers the image's path.
fs::path buildThroughTheSummary(Harness& h, std::vector<double>& fractions) {
    auto* build = h.find<QPushButton>("build");
    EXPECT_TRUE(build->isEnabled()) << h.vm().missingInputsMessage(h.vm().missingInputs());
    build->click();
    EXPECT_TRUE(OrvaneTesting::spinUntil([&] { return h.content().buildSummary() != nullptr; }));
    BuildSummaryView* summary = h.content().buildSummary();
    if (!summary)
        return {};
    Harness::settle();
    EXPECT_TRUE(summary->buildButton()->isEnabled());
    EXPECT_TRUE(summary->shownLines().contains("Build Mode: Build blank image"))
        << summary->shownLines().join("\n").toStdString();
    const auto progressConnection =
        QObject::connect(h.vm().buildController().progress(), &BuildProgress::changed, [&h, &fractions] {
            fractions.push_back(h.vm().buildController().progress()->fraction());
        });
    summary->buildButton()->click();
    EXPECT_TRUE(OrvaneTesting::spinUntil([&] { return shown(h.content().progressOverlay()); },
                                         std::chrono::seconds(5)))
        << "the strip shows while the build runs";
    EXPECT_TRUE(h.loggedPrefix("✅ Build complete: ", std::chrono::seconds(240)));
    QObject::disconnect(progressConnection);
    Harness::settle();
    return *h.vm().sectionOutput().builtImageURL;
}

// Build in the window: the summary it raises, settled; none when it does not come.
BuildSummaryView* askToBuild(Harness& h) {
    h.find<QPushButton>("build")->click();
    if (!OrvaneTesting::spinUntil([&] { return h.content().buildSummary() != nullptr; }))
        return nullptr;
    Harness::settle();
    return h.content().buildSummary();
}

// A blank build through the summary on `engine`, which holds it running until the test lets go:
// true once the engine has started.
bool startHeldBuild(Harness& h, const std::shared_ptr<AppCoreTestSupport::WaitingEngine>& engine) {
    h.show();
    h.vm().setBuildEngines({engine});
    loadBlankProfile(h);
    h.find<QPushButton>("build")->click();
    if (!OrvaneTesting::spinUntil([&] { return h.content().buildSummary() != nullptr; }))
        return false;
    h.content().buildSummary()->buildButton()->click();
    return OrvaneTesting::spinUntil([&] { return engine->started.load(); });
}

void expectNeverFalls(const std::vector<double>& fractions) {
    ASSERT_FALSE(fractions.empty());
    for (size_t i = 1; i < fractions.size(); ++i)
        EXPECT_GE(fractions[i], fractions[i - 1]) << "at " << i;
}

void expectAmigaDisk(const fs::path& image) {
    const auto table =
        OrvaneTesting::runTool({"parted", "-s", image.string(), "unit", "s", "print"}, "parted");
    EXPECT_NE(table.out.find("Partition Table: amiga"), std::string::npos) << table.out << table.err;
    EXPECT_NE(table.out.find("DH0"), std::string::npos) << table.out;
    EXPECT_NE(table.out.find("DH1"), std::string::npos) << table.out;
}

} // namespace

TEST(BuildFlow, BlankProfileFromTheWindowToAFinishedImage) {
    Harness h;
    h.user.defaults->setString("uiMode", "advanced");
    h.user.defaults->setBool("emu68.showBlankImageMode", true);
    h.show();
    loadBlankProfile(h);
    EXPECT_EQ(h.vm().buildMode(), BuildMode::buildBlank);
    EXPECT_FALSE(shown(h.find<QLabel>("buildStatus"))) << "no build has ended yet";
    std::vector<double> fractions;
    const fs::path image = buildThroughTheSummary(h, fractions);
    expectNeverFalls(fractions);
    ASSERT_TRUE(shown(h.content().progressOverlay())) << "the strip stays when the build ends";
    EXPECT_EQ(h.content().progressOverlay()->banner()->labelText(), "Done");
    EXPECT_EQ(h.content().progressOverlay()->banner()->actionButton()->text(), "Dismiss");
    EXPECT_TRUE(saveScreenshot(*h.content().progressOverlay(), "build-done-strip"));
    EXPECT_EQ(h.find<QLabel>("buildStatus")->text(), "Done");
    expectAmigaDisk(image);
    const auto& lines = h.vm().log().lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "Blank-image mode turned on in Settings to build this profile."),
              0);
}

TEST(BuildFlow, BlankProfileTurnsTheHiddenBlankModeOn) {
    Harness h;
    h.user.defaults->setString("uiMode", "advanced");
    h.show();
    loadBlankProfile(h);
    EXPECT_TRUE(h.logged("Blank-image mode turned on in Settings to build this profile."));
    EXPECT_EQ(h.vm().buildMode(), BuildMode::buildBlank);
    EXPECT_TRUE(h.user.defaults->boolForKey("emu68.showBlankImageMode"));
    Harness::settle();
    EXPECT_EQ(h.content().topBar()->screenMode()->selected(), 1) << "the blank segment is offered and chosen";
    std::vector<double> fractions;
    expectAmigaDisk(buildThroughTheSummary(h, fractions));
}

TEST(BuildFlow, SummaryWithAndWithoutErrors) {
    Harness h;
    h.user.defaults->setString("uiMode", "advanced");
    h.user.defaults->setBool("emu68.showBlankImageMode", true);
    h.show();
    loadBlankProfile(h);
    // An output folder that does not exist is an error finding: the summary lists it and keeps
    // Build disabled; Cancel closes it and starts nothing.
    BuildConfiguration c = h.vm().configuration();
    c.output.builtImageURL = h.user.dir / "no such folder" / "blank.hdf";
    h.vm().setConfiguration(c);
    BuildSummaryView* summary = askToBuild(h);
    ASSERT_TRUE(summary);
    EXPECT_FALSE(summary->buildButton()->isEnabled());
    EXPECT_TRUE(shown(summary->errorCaption()));
    EXPECT_TRUE(summary->shownLines().contains("Pre-flight Checks"));
    EXPECT_TRUE(summary->findChild<QLabel*>("xmark.circle.fill")) << "an error finding";
    // The findings come first and the sheet is as tall as its lines (the screen holds them all): the
    // error is in sight as the sheet opens.
    EXPECT_EQ(summary->shownLines().front().toStdString(), "Pre-flight Checks");
    auto* scroll = summary->findChild<QScrollArea*>("summaryScroll");
    EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0) << "every line in sight, " << summary->height();
    const auto* finding = summary->findChild<QWidget*>("finding");
    ASSERT_TRUE(finding);
    const QRect findingAt(finding->mapTo(scroll->viewport(), QPoint(0, 0)), finding->size());
    EXPECT_TRUE(scroll->viewport()->rect().contains(findingAt));
    EXPECT_LE(summary->frameGeometry().height(), summary->screen()->availableGeometry().height());
    EXPECT_TRUE(saveScreenshot(*summary, "summary-errors"));
    summary->cancelButton()->click();
    Harness::settle();
    EXPECT_FALSE(h.vm().showBuildSummary());
    EXPECT_FALSE(h.content().buildSummary());
    EXPECT_FALSE(h.vm().isBuilding());
    // No build ran: the row says why it did not start, and no status calls it failed.
    EXPECT_TRUE(shown(h.find<QLabel>("buildError")));
    EXPECT_TRUE(h.find<QLabel>("buildError")->text().endsWith(" found. See the build summary for details."))
        << h.find<QLabel>("buildError")->text().toStdString();
    EXPECT_FALSE(shown(h.find<QLabel>("buildStatus"))) << h.find<QLabel>("buildStatus")->text().toStdString();

    c.output.builtImageURL = h.user.dir / "blank.hdf";
    h.vm().setConfiguration(c);
    Harness::settle();
    summary = askToBuild(h);
    ASSERT_TRUE(summary);
    EXPECT_TRUE(summary->buildButton()->isEnabled());
    EXPECT_FALSE(shown(summary->errorCaption()));
    EXPECT_TRUE(summary->shownLines().contains("Total Size: 3 GB"))
        << summary->shownLines().join("\n").toStdString();
    EXPECT_TRUE(saveScreenshot(*summary, "summary-ok"));
    // Escape cancels too.
    QTest::keyClick(summary, Qt::Key_Escape);
    Harness::settle();
    EXPECT_FALSE(h.vm().showBuildSummary());
}

// A source folder whose names its partition cannot hold: the summary names the folder, the
// partition and the names, keeps Build disabled, and tells which names it will rename.
TEST(BuildFlow, TheSummarySaysWhichNamesASourceFolderHasThatItsPartitionCannotHold) {
    Harness h;
    h.user.defaults->setString("uiMode", "advanced");
    h.user.defaults->setBool("emu68.showBlankImageMode", true);
    h.show();
    loadBlankProfile(h);
    const fs::path source = h.user.dir / "Holiday photos";
    OrvaneTesting::writeText(source / "ReadMe", "one");
    OrvaneTesting::writeText(source / "README", "two");
    OrvaneTesting::writeText(source / "2024: the coast.jpg", "three");
    OrvaneTesting::writeText(source / "Caf\xC3\xA9 \xE2\x98\x95.jpg", "four");
    BuildConfiguration c = h.vm().configuration();
    c.partitions.amigaPartitions[0].sourceDirectoryPath = source.string();
    h.vm().setConfiguration(c);
    Harness::settle();
    BuildSummaryView* summary = askToBuild(h);
    ASSERT_TRUE(summary);
    EXPECT_FALSE(summary->buildButton()->isEnabled());
    const QString lines = summary->shownLines().join("\n");
    for (const char* title :
         {"Names DH0 cannot hold — ", "Names that are one name on DH0 — ", "Names renamed for DH0 — "})
        EXPECT_TRUE(lines.contains(QString::fromUtf8(title))) << title << "\n" << lines.toStdString();
    EXPECT_TRUE(lines.contains("2024: the coast.jpg")) << lines.toStdString();
    EXPECT_TRUE(summary->findChild<QLabel*>("xmark.circle.fill")) << "an error finding";
    EXPECT_LE(summary->frameGeometry().height(), summary->screen()->availableGeometry().height());
    EXPECT_TRUE(saveScreenshot(*summary, "summary-source-folder-names"));
}

// A click meant for Cancel that comes just after the build ended lands on the strip's Dismiss,
// which stays where Cancel was: nothing has moved up under the pointer (the log's Follow box used
// to), and Dismiss only takes the strip away.
TEST(BuildFlow, ALateClickOnCancelOnlyDismissesTheEndedBuild) {
    Harness h;
    h.user.defaults->setString("uiMode", "advanced");
    h.user.defaults->setBool("emu68.showBlankImageMode", true);
    auto engine = std::make_shared<AppCoreTestSupport::WaitingEngine>(); // writes nothing: no image left
    ASSERT_TRUE(startHeldBuild(h, engine));
    Harness::settle();
    StatusBanner* banner = h.content().progressOverlay()->banner();
    ASSERT_TRUE(shown(banner));
    QPushButton* action = banner->actionButton();
    ASSERT_EQ(action->text(), "Cancel");
    const QPoint cancelAt = action->mapTo(h.window.get(), action->rect().center());
    auto* follow = h.find<QCheckBox>("followLog");
    ASSERT_TRUE(follow && shown(follow));
    const bool following = follow->isChecked();

    // The build ends on its own before the click arrives.
    h.vm().buildController().requestCancel();
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return !h.vm().buildController().isBuilding(); }));
    Harness::settle();
    ASSERT_FALSE(h.content().unfinishedImageAlert()) << "nothing was left to ask about";
    EXPECT_TRUE(saveScreenshot(*h.window, "build-ended-strip"));

    QWidget* under = h.window->childAt(cancelAt);
    ASSERT_NE(under, nullptr);
    EXPECT_EQ(under, action) << "under the pointer: " << under->metaObject()->className() << " "
                             << under->objectName().toStdString();
    EXPECT_EQ(action->text(), "Dismiss");
    EXPECT_EQ(banner->labelText(), "Cancelled");
    QTest::mouseClick(under, Qt::LeftButton, {}, under->mapFrom(h.window.get(), cancelAt));
    Harness::settle();
    EXPECT_EQ(follow->isChecked(), following) << "the late click did not reach the log's Follow box";
    EXPECT_EQ(BuildScreenSettings::followLog(*h.user.defaults), following);
    EXPECT_FALSE(h.vm().buildController().isBuilding());
    EXPECT_FALSE(shown(h.content().progressOverlay())) << "dismissed";
}

TEST(BuildFlow, CancelledBuildAndTheImageItLeft) {
    for (const bool keep : {true, false}) {
        Harness h;
        h.user.defaults->setString("uiMode", "advanced");
        h.user.defaults->setBool("emu68.showBlankImageMode", true);
        auto engine = std::make_shared<AppCoreTestSupport::WaitingEngine>();
        engine->bytes = std::string(1'200'000, 'B');
        ASSERT_TRUE(startHeldBuild(h, engine));
        const fs::path image = *h.vm().sectionOutput().builtImageURL; // named when the build was asked for
        // Kept or not, an unfinished image never takes the output's own name.
        const fs::path unfinished =
            image.parent_path() / (image.stem().string() + "-unfinished" + image.extension().string());
        Harness::settle();
        StatusBanner* banner = h.content().progressOverlay()->banner();
        ASSERT_TRUE(shown(banner));
        EXPECT_EQ(banner->actionButton()->text(), "Cancel");
        EXPECT_FALSE(h.find<QPushButton>("build")->isEnabled()) << "busy";
        banner->actionButton()->click();
        // At once, before the build's thread has seen the request.
        EXPECT_EQ(banner->labelText(), "Cancelling…");
        EXPECT_EQ(banner->actionButton()->text(), "Cancelling…");
        EXPECT_FALSE(banner->actionButton()->isEnabled());
        ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return h.content().unfinishedImageAlert() != nullptr; }));
        QMessageBox* alert = h.content().unfinishedImageAlert();
        EXPECT_EQ(alert->text().toStdString(), "Keep the unfinished image?");
        EXPECT_EQ(
            alert->informativeText().toStdString().rfind(
                unfinished.filename().string() + " is 1.2 MB and was left behind when you cancelled.", 0),
            0u)
            << alert->informativeText().toStdString();
        if (keep) {
            // The text stands beside the icon, not a column's width away from it.
            const auto* icon = alert->findChild<QLabel*>("qt_msgboxex_icon_label");
            const auto* text = alert->findChild<QLabel*>("qt_msgbox_label");
            ASSERT_TRUE(icon && text);
            EXPECT_LT(text->geometry().left() - icon->geometry().right(), 40);
            EXPECT_GE(text->width(), 380) << "wide enough for the path";
            EXPECT_TRUE(saveScreenshot(*alert, "unfinished-alert"));
        }
        alert->findChild<QPushButton*>(keep ? "keepUnfinished" : "deleteUnfinished")->click();
        Harness::settle();
        EXPECT_FALSE(h.vm().buildController().unfinishedImage());
        EXPECT_FALSE(h.content().unfinishedImageAlert()) << "the question does not come back";
        EXPECT_EQ(fs::exists(unfinished), keep);
        EXPECT_FALSE(fs::exists(image));
    }
}

// A sheet over the main window holds the keyboard, and the window's keys still work there: Ctrl+W
// closes the sheet as Cancel does and leaves the window open; Ctrl+Q quits.
TEST(BuildFlow, CtrlWClosesTheSheetAndCtrlQQuitsFromIt) {
    Harness h;
    h.user.defaults->setString("uiMode", "advanced");
    h.user.defaults->setBool("emu68.showBlankImageMode", true);
    h.show();
    loadBlankProfile(h);
    BuildSummaryView* summary = askToBuild(h);
    ASSERT_TRUE(summary);
    QTest::keyClick(summary->cancelButton(), Qt::Key_W, Qt::ControlModifier);
    Harness::settle();
    EXPECT_FALSE(h.vm().showBuildSummary());
    EXPECT_TRUE(h.window->isVisible());

    summary = askToBuild(h);
    ASSERT_TRUE(summary);
    QTest::keyClick(summary->cancelButton(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_TRUE(OrvaneTesting::spinUntil([&] { return !h.window->isVisible(); }));
}

// Quit (Ctrl+Q) while a build runs asks first. Keep Building leaves the build and the window as
// they were; Stop Build and Quit cancels the build, and the window closes once it has ended, with
// the image it left kept rather than asked about. Ctrl+W closes the window through the same close.
TEST(BuildFlow, QuittingDuringABuildAsksAndStopsItFirst) {
    Harness h;
    h.user.defaults->setString("uiMode", "advanced");
    h.user.defaults->setBool("emu68.showBlankImageMode", true);
    auto engine = std::make_shared<AppCoreTestSupport::WaitingEngine>();
    engine->bytes = std::string(300'000, 'B');
    ASSERT_TRUE(startHeldBuild(h, engine));
    const fs::path image = *h.vm().sectionOutput().builtImageURL;
    const fs::path unfinished =
        image.parent_path() / (image.stem().string() + "-unfinished" + image.extension().string());
    QAction* quit = h.window->menuAction("Quit");
    ASSERT_TRUE(quit);
    EXPECT_EQ(quit->shortcut(), QKeySequence("Ctrl+Q"));
    const auto question = [&] { return h.window->findChild<QMessageBox*>("stopBuildAndQuit"); };
    const auto asked = [&] {
        return OrvaneTesting::spinUntil([&] { return question() && question()->isVisible(); });
    };

    quit->trigger();
    ASSERT_TRUE(asked());
    EXPECT_EQ(question()->text().toStdString(), "Stop the build and quit?");
    EXPECT_TRUE(saveScreenshot(*question(), "quit-during-build"));
    question()->findChild<QPushButton*>("keepBuilding")->click();
    Harness::settle();
    EXPECT_TRUE(h.window->isVisible());
    EXPECT_TRUE(h.vm().buildController().isBuilding());
    EXPECT_FALSE(h.vm().buildController().isCancellingBuild());

    h.window->close();
    ASSERT_TRUE(asked());
    question()->findChild<QPushButton*>("stopAndQuit")->click();
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return !h.window->isVisible(); }));
    EXPECT_FALSE(h.vm().buildController().isBuilding());
    EXPECT_EQ(h.vm().buildController().lastEnding(), BuildController::Ending::cancelled);
    EXPECT_FALSE(h.vm().buildController().unfinishedImage());
    EXPECT_TRUE(fs::exists(unfinished));
    EXPECT_FALSE(fs::exists(image));
}

// The question goes when the build it asks about ends without it; the window stays.
TEST(BuildFlow, StopQuestionLeavesWhenTheBuildEnds) {
    Harness h;
    h.show();
    h.user.defaults->setBool("emu68.showBlankImageMode", true);
    auto engine = std::make_shared<AppCoreTestSupport::WaitingEngine>();
    ASSERT_TRUE(startHeldBuild(h, engine));
    const auto question = [&] { return h.window->findChild<QMessageBox*>("stopBuildAndQuit"); };
    h.window->close();
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return question() && question()->isVisible(); }));
    h.vm().buildController().requestCancel();
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return !h.vm().buildController().isBuilding(); }));
    EXPECT_TRUE(OrvaneTesting::spinUntil([&] { return question() == nullptr; }));
    Harness::settle();
    EXPECT_TRUE(h.window->isVisible());
}

// The summary's labels are never cut: the label column takes the longest one. A package the
// machine cannot run is named with the reason it will be left out.
TEST(BuildFlow, SummaryLabelsAreWhole) {
    Harness h;
    h.show();
    h.vm().setBuildMode(BuildMode::buildBootable);
    h.vm().setTargetPlatform(TargetPlatform::classic);
    auto c = h.vm().configuration();
    c.hardware.classicMachine = ClassicMachine::a1200;
    c.hardware.classicAccelerator = ClassicAccelerator::none;
    c.packages.selectedPackageIDs = {"riva"};
    h.vm().setConfiguration(c);
    h.vm().setShowBuildSummary(true);
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return h.content().buildSummary() != nullptr; }));
    BuildSummaryView* summary = h.content().buildSummary();
    // Every change of the model rebuilds the lines, which the layout shows on its next turn.
    const auto shown = [summary](const QString& text) {
        for (const QLabel* label : summary->findChildren<QLabel*>())
            if (label->text() == text && label->isVisible())
                return true;
        return false;
    };
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return shown("Install ISO (fallback, optional)"); }));
    Harness::settle();
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return shown("Install ISO (fallback, optional)"); }));
    int labels = 0;
    for (const QLabel* label : summary->findChildren<QLabel*>()) {
        if (label->text() != "Install ISO (fallback, optional)" && label->text() != "Filesystem source media")
            continue;
        EXPECT_TRUE(label->isVisible()) << label->text().toStdString();
        ++labels;
        EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()))
            << label->text().toStdString();
    }
    EXPECT_GE(labels, 1);
    EXPECT_TRUE(shown("RiVA will be left out: it needs a 68040, 68060 or 68080, which the A1200 without an "
                      "accelerator does not have"));
    EXPECT_TRUE(shown("  - mpega.library (needed by RiVA)"));
    EXPECT_TRUE(saveScreenshot(*summary, "summary-bootable"));
    // The software at the foot of the list, scrolled into view.
    for (QLabel* label : summary->findChildren<QLabel*>())
        if (label->text().startsWith("RiVA will be left out"))
            for (QScrollArea* area : summary->findChildren<QScrollArea*>())
                area->ensureWidgetVisible(label);
    Harness::settle();
    EXPECT_TRUE(saveScreenshot(*summary, "summary-left-out-package"));
}

// A good image at the output, then a bootable build whose Workbench disk cannot be read: it fails
// after writing partitions. Whatever the answer to the question, the good image stays byte for
// byte; "Keep" keeps the unfinished one under its own name, "Delete" removes only that one.
TEST(BuildFlow, AFailedBuildKeepsTheEarlierImageWhateverTheAnswer) {
    for (const bool keep : {true, false}) {
        Harness h;
        h.user.defaults->setString("uiMode", "advanced");
        h.user.defaults->setBool("emu68.showBlankImageMode", true);
        h.show();
        loadBlankProfile(h);
        std::vector<double> fractions;
        const fs::path image = buildThroughTheSummary(h, fractions);
        ASSERT_TRUE(fs::exists(image));
        const std::string before = OrvaneTesting::sparseFileDigest(image);

        // A Workbench disk whose root reads passes for install media; its damaged Startup-Sequence
        // fails the build when it unpacks it.
        const fs::path adfs = h.user.dir / "adfs";
        fs::create_directories(adfs);
        OrvaneTesting::makeAdf(adfs / "Workbench3.2.adf", "Workbench3.2",
                               {{"S/Startup-Sequence", {'e', 'c', 'h', 'o'}}});
        OrvaneTesting::damageAdfEntry(adfs / "Workbench3.2.adf", "S/Startup-Sequence");
        BuildConfiguration c = h.vm().configuration();
        c.build.mode = BuildMode::buildBootable;
        c.media.adfFolderOverrideURL = adfs;
        c.output.builtImageURL = image;
        h.vm().setConfiguration(c);
        Harness::settle();
        BuildSummaryView* summary = askToBuild(h);
        ASSERT_TRUE(summary);
        ASSERT_TRUE(summary->buildButton()->isEnabled()) << summary->shownLines().join("\n").toStdString();
        summary->buildButton()->click();
        ASSERT_TRUE(summary->replaceQuestion()) << "the good image is there";
        summary->replaceQuestion()->findChild<QPushButton*>("replaceOutput")->click();
        ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return h.content().unfinishedImageAlert() != nullptr; },
                                             std::chrono::seconds(240)));
        EXPECT_TRUE(h.loggedPrefix("❌ Build failed after "));
        const std::string name = image.stem().string();
        const fs::path unfinished = image.parent_path() / (name + "-unfinished.hdf");
        QMessageBox* alert = h.content().unfinishedImageAlert();
        const std::string message = alert->informativeText().toStdString();
        EXPECT_EQ(message.rfind(name + "-unfinished.hdf is ", 0), 0u) << message;
        EXPECT_NE(message.find(" and was left behind when the build failed. " + name +
                               ".hdf, the image that was there before, was not changed."),
                  std::string::npos)
            << message;
        EXPECT_TRUE(h.loggedPrefix("NOTE: " + name + "-unfinished.hdf ("));
        EXPECT_EQ(OrvaneTesting::sparseFileDigest(image), before) << "not even while the question is open";
        if (keep)
            EXPECT_TRUE(saveScreenshot(*alert, "unfinished-alert-beside-earlier"));
        alert->findChild<QPushButton*>(keep ? "keepUnfinished" : "deleteUnfinished")->click();
        Harness::settle();
        EXPECT_EQ(OrvaneTesting::sparseFileDigest(image), before);
        EXPECT_EQ(fs::exists(unfinished), keep);
        for (const auto& entry : fs::directory_iterator(image.parent_path()))
            EXPECT_EQ(entry.path().filename().string().find(".building-"), std::string::npos) << entry.path();
    }
}

// An output in a folder that takes no new file: refused when it is chosen, with the user's own
// path and the reason, and named among the findings when a profile brought it in.
TEST(BuildFlow, AnOutputInAReadOnlyFolderIsRefusedEarly) {
    Harness h;
    h.user.defaults->setString("uiMode", "advanced");
    h.user.defaults->setBool("emu68.showBlankImageMode", true);
    OrvaneTesting::ReadOnlyFolder locked(h.user.dir / "locked");
    ORVANE_REQUIRE_READ_ONLY_FOLDER(locked);
    h.show();
    loadBlankProfile(h);
    const auto before = h.vm().sectionOutput().builtImageURL;

    for (auto* group : h.window->findChildren<DisclosureGroup*>())
        group->setExpanded(true);
    Harness::settle();
    auto* row = h.find<FilePickerRow>("outputImageRow");
    ASSERT_NE(row, nullptr);
    row->chooseButton()->click();
    const fs::path refused = locked.path() / "boot-512.hdf";
    h.dialogs->answer(refused);
    Harness::settle();
    EXPECT_EQ(h.vm().sectionOutput().builtImageURL, before) << "the choice is not taken";
    auto* error = h.find<QLabel>("buildError");
    ASSERT_TRUE(shown(error));
    EXPECT_EQ(
        error->text().toStdString().rfind("No image can be written in " + locked.path().string() + " (", 0),
        0u)
        << error->text().toStdString();
    EXPECT_NE(error->text().toStdString().find("). Choose another folder for boot-512.hdf."),
              std::string::npos);
    EXPECT_EQ(error->text().toStdString().find(".building-"), std::string::npos);
    // Said where the choice was made too: Save As comes back with the reason, and the note under
    // the output row says it.
    ASSERT_EQ(h.dialogs->shown.size(), 1u);
    ASSERT_TRUE(h.dialogs->shown.front().save);
    EXPECT_EQ(QString::fromStdString(h.dialogs->shown.front().save->warning), error->text());
    h.dialogs->answer(std::nullopt);
    auto* note = h.find<OutputFolderNote>("outputFolderNote");
    ASSERT_TRUE(shown(note));
    EXPECT_EQ(note->text(), error->text());
    EXPECT_EQ(h.vm().sectionOutput().builtImageURL, before);
    auto* pane = h.find<QScrollArea>("configurationPane");
    ASSERT_NE(pane, nullptr);
    pane->ensureWidgetVisible(error);
    Harness::settle();
    EXPECT_TRUE(saveScreenshot(*h.window, "read-only-output-refused"));

    BuildConfiguration c = h.vm().configuration();
    c.output.builtImageURL = refused;
    h.vm().setConfiguration(c);
    Harness::settle();
    BuildSummaryView* summary = askToBuild(h);
    ASSERT_TRUE(summary);
    EXPECT_FALSE(summary->buildButton()->isEnabled());
    const QString finding = "Output folder not writable — No image can be written in " +
                            QString::fromStdString(locked.path().string()) + " (";
    const QStringList lines = summary->shownLines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const QString& line) {
        return line.startsWith(finding);
    })) << lines.join("\n").toStdString();
    QScrollBar* bar = summary->findChild<QScrollArea*>("summaryScroll")->verticalScrollBar();
    bar->setValue(bar->maximum());
    EXPECT_TRUE(saveScreenshot(*summary, "read-only-output-finding"));
    summary->cancelButton()->click();
}

// The same refusal in the program's own Save As panel: the panel the user confirmed in a read-only
// folder comes back in that folder with the reason over it, and the next folder is taken.
TEST(BuildFlow, SaveAsInAReadOnlyFolderSaysWhyOverThePanel) {
    Harness h;
    h.user.defaults->setString("uiMode", "advanced");
    OrvaneTesting::ReadOnlyFolder locked(h.user.dir / "locked");
    ORVANE_REQUIRE_READ_ONLY_FOLDER(locked);
    h.show();
    h.vm().setFileDialogs(std::make_shared<QtFileDialogs>(h.window.get()));
    for (auto* group : h.window->findChildren<DisclosureGroup*>())
        group->setExpanded(true);
    Harness::settle();
    const auto before = h.vm().sectionOutput().builtImageURL;
    const auto savePanel = [] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* panel = qobject_cast<QFileDialog*>(top); panel && panel->isVisible())
                return panel;
        return static_cast<QFileDialog*>(nullptr);
    };
    auto* row = h.find<FilePickerRow>("outputImageRow");
    ASSERT_NE(row, nullptr);
    row->chooseButton()->click();
    QFileDialog* panel = nullptr;
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return (panel = savePanel()) != nullptr; }));
    EXPECT_EQ(panel->objectName(), "savePanel");
    panel->selectFile(QString::fromStdString((locked.path() / "boot.img").string()));
    static_cast<QDialog*>(panel)->accept(); // as its Save button does
    Harness::settle();

    QMessageBox* warning = nullptr;
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] {
        panel = savePanel();
        warning = panel ? panel->findChild<QMessageBox*>("savePanelWarning") : nullptr;
        return warning && warning->isVisible();
    }));
    const QString reason =
        "No image can be written in " + QString::fromStdString(locked.path().string()) + " (";
    EXPECT_TRUE(warning->text().startsWith(reason)) << warning->text().toStdString();
    EXPECT_TRUE(warning->text().endsWith("). Choose another folder for boot.img."))
        << warning->text().toStdString();
    EXPECT_EQ(QDir(panel->directory()).absolutePath(), QString::fromStdString(locked.path().string()));
    EXPECT_EQ(h.vm().sectionOutput().builtImageURL, before);
    // The panel with the reason over it, as the user sees them together.
    QPixmap picture = panel->grab();
    {
        QPainter painter(&picture);
        painter.drawPixmap(warning->mapToGlobal(QPoint(0, 0)) - panel->mapToGlobal(QPoint(0, 0)),
                           warning->grab());
    }
    const fs::path file = OrvaneTesting::screenshotFolder() / "save-as-read-only-refused.png";
    fs::create_directories(file.parent_path());
    ASSERT_TRUE(picture.save(QString::fromStdString(file.string())));
    EXPECT_TRUE(OrvaneTesting::checkScreenshot(file, picture.size()));

    warning->accept();
    Harness::settle();
    panel->selectFile(QString::fromStdString((h.user.dir / "boot.img").string()));
    static_cast<QDialog*>(panel)->accept(); // as its Save button does
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return h.vm().sectionOutput().builtImageURL != before; }));
    EXPECT_EQ(h.vm().sectionOutput().builtImageURL, h.user.dir / "boot.img");
    Harness::settle();
    EXPECT_FALSE(shown(h.find<OutputFolderNote>("outputFolderNote")));
    EXPECT_FALSE(shown(h.find<QLabel>("buildError")));
    EXPECT_EQ(savePanel(), nullptr);
}

// The failed build that must keep the earlier image, run again on a real X server.
TEST(XvfbSmoke, AFailedBuildKeepsTheEarlierImage) {
    if (std::getenv("ORVANE_VIEWS_PLATFORM"))
        GTEST_SKIP() << "this run is the one on the X server";
    OrvaneTesting::expectPassesOnOwnXvfb("BuildFlow.AFailedBuildKeepsTheEarlierImageWhateverTheAnswer", 300);
}
