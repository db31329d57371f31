// What the user sees once a floppy image opened from the desktop has been unpacked.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>

#include "Orvane/core/desktop/OpenedURLHandler.hpp"
#include "Orvane/core/desktop/Reveal.hpp"
#include "Orvane/tests/desktop/RecordingReveal.hpp"
#include "Orvane/views/main/ExtractReportNotice.hpp"
#include "Orvane/views/main/FolderNotShownNotice.hpp"
#include "testing/HandMadeAdf.hpp"
#include "testing/MakeAdf.hpp"
#include "testing/TempFiles.hpp"
#include "testing/qt/EventLoop.hpp"
#include "testing/qt/Screenshot.hpp"

namespace fs = std::filesystem;
using namespace Orvane;
using OrvaneTesting::TempDir;

namespace {

using DesktopTesting::RecordingReveal;

// Copies the characters one for one with no terminator, so the same call gives both the content
// put on the disk and what readFile must return for it.
DiskKit::Bytes text(const std::string& value) {
    return DiskKit::Bytes(value.begin(), value.end());
}

// Turns the event loop until a visible top-level box has the report's object name, as opening a
// file hands back no box. On a timeout it records a failure and returns null, so callers assert on
// the result before using it. Close the earlier report first: one still on the screen would
// satisfy the search at once.
QMessageBox* shownReport() {
    QMessageBox* box = nullptr;
    EXPECT_TRUE(OrvaneTesting::spinUntil([&] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->objectName() == "extractReport" && widget->isVisible())
                box = qobject_cast<QMessageBox*>(widget);
        return box != nullptr;
    })) << "no report came";
    return box;
}

} // namespace

TEST(ExtractReportView, DesktopUnpackShowsRenamesAndFailures) {
    TempDir dir;
    OrvaneTesting::makeAdf(dir / "odd.adf", "Odd",
                           {{"up", text("u")},
                            {"colon", text("c")},
                            {"tag", text("t")},
                            {"nl", text("n")},
                            {"keep", text("k")}});
    // The names are ones a folder cannot take as they stand: ".." means the parent folder and a
    // slash would split the path. In "<b>x/y" only the slash is replaced, so the tag reaches the
    // report intact.
    OrvaneTesting::renameAdfRootEntry(dir / "odd.adf", "up", "..");
    OrvaneTesting::renameAdfRootEntry(dir / "odd.adf", "colon", "Work/Notes");
    OrvaneTesting::renameAdfRootEntry(dir / "odd.adf", "tag", "<b>x/y");
    OrvaneTesting::renameAdfRootEntry(dir / "odd.adf", "nl", "two\nlines");
    OrvaneTesting::writeText(dir / "broken.adf", "not a floppy");
    RecordingReveal reveal;
    OpenedURLHandler handler(reveal, false);
    handler.setReportExtract(showExtractReport);

    handler.openIncomingFile(dir / "odd.adf");
    QMessageBox* renamed = shownReport();
    ASSERT_NE(renamed, nullptr);
    EXPECT_EQ(renamed->icon(), QMessageBox::Information);
    EXPECT_EQ(renamed->text().toStdString(),
              "Some entries were extracted under other names, as this computer cannot hold their own");
    // The line feed has two forms here: the report writes it as a backslash and an n, which keeps
    // the entry on one line, while the extracted name has an underscore in its place.
    const std::string listed = renamed->informativeText().toStdString();
    for (const char* line :
         {"odd.adf: renamed ..: extracted as '_..'", "odd.adf: renamed Work/Notes: extracted as 'Work_Notes'",
          "odd.adf: renamed <b>x/y: extracted as '<b>x_y'",
          "odd.adf: renamed two\\nlines: extracted as 'two_lines'"})
        EXPECT_NE(listed.find(line), std::string::npos) << line << " not in\n" << listed;
    // A name from the disk is shown as it is, never taken for markup.
    auto* informative = renamed->findChild<QLabel*>("qt_msgbox_informativelabel");
    // The label is found by the object name Qt itself gives it inside a QMessageBox, so a missing
    // label must end the test before its format is read.
    ASSERT_NE(informative, nullptr);
    EXPECT_EQ(informative->textFormat(), Qt::PlainText);
    // One reveal only, of the folder named after the image without its extension. The file "_.."
    // inside it shows that the entry named ".." was not written to the parent.
    EXPECT_EQ(reveal.revealed, std::vector<fs::path>{dir / "odd"});
    EXPECT_EQ(OrvaneTesting::readFile(dir / "odd" / "_.."), text("u"));
    EXPECT_TRUE(OrvaneTesting::saveScreenshot(*renamed, "extract-report-renamed"));
    // Accepting hides the box, which keeps the next shownReport() from finding this one again.
    renamed->accept();

    handler.openIncomingFile(dir / "broken.adf");
    QMessageBox* failed = shownReport();
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->icon(), QMessageBox::Warning);
    EXPECT_EQ(failed->text().toStdString(), "Couldn’t extract the archive");
    EXPECT_TRUE(failed->informativeText().startsWith("broken.adf: "))
        << failed->informativeText().toStdString();
    EXPECT_TRUE(OrvaneTesting::saveScreenshot(*failed, "extract-report-failed"));
    failed->accept();
    // A failed unpack must not leave an empty folder behind.
    EXPECT_FALSE(fs::exists(dir / "broken"));

    // A long list: the box stays small, the whole of it in the details.
    std::vector<OrvaneTesting::AdfFile> files;
    // The "<=" makes one file more than the limit. The closing "…and 2 more" line takes a place of
    // its own: with a limit of 10, 11 entries would give 9 listed lines and that one, 10 in all.
    for (size_t i = 0; i <= AmigaExtractService::alertTextMaxLines; ++i)
        files.push_back({"f" + std::to_string(i), text("x")});
    OrvaneTesting::makeAdf(dir / "many.adf", "Many", files);
    for (const auto& file : files)
        OrvaneTesting::renameAdfRootEntry(dir / "many.adf", file.path, file.path + "/");
    handler.openIncomingFile(dir / "many.adf");
    QMessageBox* many = shownReport();
    ASSERT_NE(many, nullptr);
    EXPECT_TRUE(many->informativeText().endsWith("…and 2 more (see the details)"))
        << many->informativeText().toStdString();
    // The details must hold every entry, those already listed in the short text included.
    for (const auto& file : files)
        EXPECT_TRUE(many->detailedText().contains(QString::fromStdString(
            "many.adf: renamed " + file.path + "/: extracted as '" + file.path + "_'")))
            << file.path;
    EXPECT_TRUE(OrvaneTesting::saveScreenshot(*many, "extract-report-long"));
    many->accept();
}

namespace {

// A computer without a file manager: each folder to show is told as one that cannot be.
class NoFileManager : public Reveal {
public:
    void revealFile(const fs::path& file) override { sayFolderCannotBeShown(file); }
    void revealFolder(const fs::path& folder) override { sayFolderCannotBeShown(folder); }
};

// Takes any visible message box whatever its name and does not wait, so it can tell whether two
// notices are open at the same moment.
std::vector<QMessageBox*> shownNotices() {
    std::vector<QMessageBox*> shown;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            shown.push_back(box);
    return shown;
}

} // namespace

// The unpack's report and the word that its folder cannot be shown come of one event: they come
// one after the other, never one over the other.
TEST(ExtractReportView, TheReportAndTheFolderNotShownComeOneAtATime) {
    TempDir dir;
    OrvaneTesting::makeAdf(dir / "odd.adf", "Odd", {{"up", text("u")}});
    // The rename gives the report something to tell, so that both notices are due.
    OrvaneTesting::renameAdfRootEntry(dir / "odd.adf", "up", "..");
    NoFileManager reveal;
    OpenedURLHandler handler(reveal, false);
    handler.setReportExtract(showExtractReport);
    handler.openIncomingFile(dir / "odd.adf");

    // Both are asked for in the one event that ends the unpack.
    ASSERT_TRUE(OrvaneTesting::spinUntil([] { return !shownNotices().empty(); })) << "nothing came";
    auto shown = shownNotices();
    ASSERT_EQ(shown.size(), 1u) << "two notices open over one another";
    // The order is fixed: the folder notice opens first and the report waits until it is closed.
    EXPECT_EQ(shown.front()->objectName(), "folderNotShown");
    shown.front()->accept();
    QMessageBox* report = shownReport();
    ASSERT_NE(report, nullptr) << "the report never came after the first notice";
    // The report alone is open now, so the first notice really went away and did not just fall
    // behind.
    EXPECT_EQ(shownNotices().size(), 1u);
    report->accept();
    EXPECT_TRUE(OrvaneTesting::spinUntil([] { return shownNotices().empty(); }));
}
