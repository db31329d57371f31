// What the main window says under the output path, under Build Image and in the build summary, and
// whether it still holds once the user moved on: a Save As refused for its folder and then
// cancelled, the findings of a pre-flight after the build mode changed, a package the build adds.

#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

#include "Orvane/tests/views/buildscreen/SectionTesting.hpp"
#include "Orvane/views/buildscreen/DisclosureGroup.hpp"
#include "Orvane/views/buildscreen/OutputFolderNote.hpp"
#include "Orvane/views/buildscreen/SegmentedControl.hpp"
#include "Orvane/views/main/BuildSummaryView.hpp"
#include "Orvane/views/main/TopBar.hpp"
#include "testing/ReadOnlyFolder.hpp"
#include "testing/TempFiles.hpp"
#include "testing/qt/Screenshot.hpp"

using namespace Orvane;
using namespace BuildKit;
using namespace SectionTesting;
using MainWindowTesting::shown;
using OrvaneTesting::saveScreenshot;
namespace fs = std::filesystem;

namespace {

// A blank Classic image whose output the user chose with Save As.
void blankClassic(Harness& h, const fs::path& output) {
    h.user.defaults->setBool("emu68.showBlankImageMode", true);
    showWith(h, UIMode::advanced,
             [&](BuildConfiguration& c) { c.hardware.targetPlatform = TargetPlatform::classic; });
    h.vm().setBuildMode(BuildMode::buildBlank);
    settle();
    for (auto* group : h.window->findChildren<DisclosureGroup*>())
        group->setExpanded(true);
    settle();
    chooseOf(h.find<FilePickerRow>("outputImageRow"))->click();
    h.dialogs->answer(output);
    settle();
    ASSERT_EQ(h.vm().sectionOutput().builtImageURL, output);
}

} // namespace

// A folder that takes no new file is refused in the panel, which comes back saying so; cancelled
// there, the output is the valid one it was, and neither the note under it nor the line under
// Build Image speaks of the refused folder any more, nor after a build is asked for.
TEST(BuildFeedbackView, ARefusedSaveAsLeavesNoErrorOnceCancelled) {
    Harness h;
    const fs::path dir = h.user.dir.path();
    OrvaneTesting::ReadOnlyFolder locked(dir / "locked");
    ORVANE_REQUIRE_READ_ONLY_FOLDER(locked);
    blankClassic(h, dir / "blank.img");
    ASSERT_FALSE(HasFatalFailure());
    auto* note = h.find<OutputFolderNote>("outputFolderNote");
    auto* error = h.find<QLabel>("buildError");
    ASSERT_TRUE(note && error);
    EXPECT_FALSE(shown(note));

    chooseOf(h.find<FilePickerRow>("outputImageRow"))->click();
    h.dialogs->answer(locked.path() / "other.img");
    settle();
    ASSERT_EQ(h.dialogs->shown.size(), 1u) << "the panel comes back for another folder";
    EXPECT_FALSE(h.dialogs->shown.front().save->warning.empty());
    h.dialogs->answer(std::nullopt);
    settle();
    EXPECT_EQ(h.vm().sectionOutput().builtImageURL, dir / "blank.img");
    EXPECT_FALSE(shown(note)) << note->text().toStdString();
    EXPECT_FALSE(shown(error)) << error->text().toStdString();
    EXPECT_TRUE(saveScreenshot(*h.window, "build-feedback-save-as-cancelled"));

    h.find<QPushButton>("build")->click();
    settle();
    EXPECT_FALSE(shown(note)) << note->text().toStdString();
    EXPECT_FALSE(error->text().contains(QString::fromStdString(locked.path().string())))
        << error->text().toStdString();
    h.vm().setShowBuildSummary(false);
    settle();
}

// "1 error found…" of a blank image's pre-flight is about that build; switched to a bootable
// build in the top bar, it goes, and so do the findings behind it.
TEST(BuildFeedbackView, APreflightErrorGoesWithTheModeItWasFor) {
    Harness h;
    const fs::path dir = h.user.dir.path();
    fs::create_directories(dir / "gone");
    blankClassic(h, dir / "gone" / "blank.img");
    ASSERT_FALSE(HasFatalFailure());
    fs::remove(dir / "gone");
    h.find<QPushButton>("build")->click();
    settle();
    ASSERT_TRUE(shown(h.find<QLabel>("buildError")));
    EXPECT_TRUE(h.find<QLabel>("buildError")->text().endsWith(" found. See the build summary for details."))
        << h.find<QLabel>("buildError")->text().toStdString();
    ASSERT_FALSE(h.vm().buildIssues().empty());
    h.vm().setShowBuildSummary(false);
    settle();
    ASSERT_TRUE(shown(h.find<QLabel>("buildError")));

    SegmentedControl* mode = h.content().topBar()->screenMode();
    ASSERT_TRUE(choose(mode, "Build bootable image"));
    EXPECT_EQ(h.vm().buildMode(), BuildMode::buildBootable);
    // The window lays its sections out again for the mode: the line is looked up afresh.
    auto* error = h.find<QLabel>("buildError");
    ASSERT_NE(error, nullptr);
    EXPECT_FALSE(shown(error)) << error->text().toStdString();
    EXPECT_TRUE(h.vm().buildIssues().empty());
    EXPECT_TRUE(saveScreenshot(*h.window, "build-feedback-mode-switched"));
}

// A PiStorm build in an RTG screen mode installs the shareware Picasso96 though its box is not
// ticked: the summary lists it by name and says why, rather than an id that reads as a mistake.
// Its size reads "31.0 GB", never "31 GB" where a margin is taken off.
TEST(BuildFeedbackView, TheSummarySaysWhyItListsAPackageNotTicked) {
    Harness h;
    showWith(h, UIMode::advanced, [](BuildConfiguration& c) {
        c.hardware.targetPlatform = TargetPlatform::pistorm;
        c.packages.selectedPackageIDs = {"sysinfo"};
    });
    ASSERT_TRUE(h.vm().packageResolver().willAutoIncludeAminetPicasso96Shareware());
    h.vm().setShowBuildSummary(true);
    settle();
    BuildSummaryView* summary = h.content().buildSummary();
    ASSERT_NE(summary, nullptr);
    const QStringList lines = summary->shownLines();
    EXPECT_TRUE(lines.contains("  - SysInfo")) << lines.join("\n").toStdString();
    EXPECT_TRUE(lines.contains("  - Picasso96 (Shareware) — the RTG screen mode needs it; choose your own "
                               "Picasso96 to replace it"))
        << lines.join("\n").toStdString();
    EXPECT_FALSE(lines.contains("  - picasso96"));
    // 32 GB less the preset's 1000 MB, with the one decimal the summary always gives.
    EXPECT_TRUE(lines.contains("Total Size: 31.0 GB")) << lines.join("\n").toStdString();
    EXPECT_TRUE(saveScreenshot(*summary, "build-summary-packages"));
    summary->cancelButton()->click();
    settle();
}

// The summary is as tall as its lines, up to the screen, in both modes: in Simple mode, a new
// user's default, it once opened 182 px tall, the lines in a scroll area of 50 px.
TEST(BuildFeedbackView, TheSummaryFitsItsLinesInBothModes) {
    for (const UIMode mode : {UIMode::simple, UIMode::advanced}) {
        SCOPED_TRACE(mode == UIMode::simple ? "simple" : "advanced");
        Harness h;
        showWith(h, mode,
                 [](BuildConfiguration& c) { c.hardware.targetPlatform = TargetPlatform::emulator; });
        h.vm().setShowBuildSummary(true);
        settle();
        BuildSummaryView* summary = h.content().buildSummary();
        ASSERT_NE(summary, nullptr);
        auto* scroll = summary->findChild<QScrollArea*>("summaryScroll");
        ASSERT_NE(scroll, nullptr);
        // What the view model says changes while the sheet is open (a check that ends, a scan):
        // the sheet draws its lines again and fits them again.
        h.vm().editConfiguration([](BuildConfiguration& c) { c.options.rovikPort += 1; });
        settle();
        const int screen = summary->screen()->availableGeometry().height();
        // All lines are seen without scrolling, or the sheet is as tall as the screen lets it be.
        const bool allSeen = scroll->verticalScrollBar()->maximum() == 0;
        EXPECT_TRUE(allSeen || summary->height() >= screen - 80)
            << summary->width() << "x" << summary->height() << " on a screen " << screen << " tall, "
            << "scrolling " << scroll->verticalScrollBar()->maximum() << " px";
        EXPECT_GE(scroll->height(), std::min(scroll->widget()->height(), screen / 2));
        EXPECT_TRUE(saveScreenshot(*summary, mode == UIMode::simple ? "build-summary-simple"
                                                                    : "build-summary-advanced"));
        summary->cancelButton()->click();
        settle();
    }
}
