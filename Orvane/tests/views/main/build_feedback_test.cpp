// What the main window says under the output path and under Build Image, and whether it still
// holds once the user moved on: a Save As refused for its folder and then cancelled, the findings
// of a pre-flight after the build mode changed.

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include "Orvane/tests/views/buildscreen/SectionTesting.hpp"
#include "Orvane/views/buildscreen/DisclosureGroup.hpp"
#include "Orvane/views/buildscreen/OutputFolderNote.hpp"
#include "Orvane/views/buildscreen/SegmentedControl.hpp"
#include "Orvane/views/main/TopBar.hpp"
#include "testing/ReadOnlyFolder.hpp"
#include "testing/TempFiles.hpp"
#include "testing/qt/Screenshot.hpp"

using namespace Orvane;
using namespace VivovUveziRev;
using namespace SectionTesting;
using MainWindowTesting::shown;
using OrvaneTesting::saveScreenshot;
namespace fs = std::filesystem;

namespace {

// A blank Classic image, ready to build but for what each test takes away.
void blankClassic(Harness& h, const fs::path& output) {
    h.user.defaults->setBool("emu68.showBlankImageMode", true);
    showWith(h, UIMode::advanced, [&](BuildConfiguration& c) {
        c.hardware.targetPlatform = TargetPlatform::classic;
        c.output.builtImageURL = output;
    });
    h.vm().setBuildMode(BuildMode::buildBlank);
    settle();
    for (auto* group : h.window->findChildren<DisclosureGroup*>())
        group->setExpanded(true);
    settle();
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
    blankClassic(h, dir / "no such folder" / "blank.img");
    h.find<QPushButton>("build")->click();
    settle();
    auto* error = h.find<QLabel>("buildError");
    ASSERT_TRUE(shown(error));
    EXPECT_EQ(error->text(), "1 error found. See the build summary for details.");
    h.vm().setShowBuildSummary(false);
    settle();
    ASSERT_TRUE(shown(error));

    SegmentedControl* mode = h.content().topBar()->screenMode();
    ASSERT_TRUE(choose(mode, "Build bootable image"));
    EXPECT_EQ(h.vm().buildMode(), BuildMode::buildBootable);
    EXPECT_FALSE(shown(error)) << error->text().toStdString();
    EXPECT_TRUE(h.vm().buildIssues().empty());
    EXPECT_TRUE(saveScreenshot(*h.window, "build-feedback-mode-switched"));
}
