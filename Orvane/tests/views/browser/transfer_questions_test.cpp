// The questions a copy asks in the file manager window: before it replaces an item or merges a
// drawer, and before the window closes under it.

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include <atomic>
#include <thread>

#include "Orvane/core/browser/SourceSession.hpp"
#include "Orvane/tests/views/browser/FileManagerTesting.hpp"
#include "testing/MakeAdf.hpp"
#include "testing/qt/Screenshot.hpp"

using namespace Orvane;
using namespace FileManagerTesting;
using D = BrowserSourceDescriptor;
using OrvaneTesting::saveScreenshot;

namespace {

QPushButton* button(QWidget* in, const char* name) {
    auto* found = in->findChild<QPushButton*>(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
}

std::string fileIn(const DiskBrowserPaneModel& pane, const std::string& path) {
    const auto bytes = pane.currentSession()->sync(
        [&](SourceSession& s) { return s.backend(pane.currentPartition()->id)->readFile(path); });
    return std::string(bytes.begin(), bytes.end());
}

// Answers the replace question on screen with the button of that name, after a screenshot.
void answer(const char* buttonName, const char* shot = nullptr, const QString& expectedText = {}) {
    auto* question = waitForWindow<QMessageBox>("replaceQuestion");
    ASSERT_NE(question, nullptr);
    if (!expectedText.isEmpty())
        EXPECT_EQ(question->text(), expectedText);
    if (shot)
        EXPECT_TRUE(saveScreenshot(*question->window(), shot));
    button(question, buttonName)->click();
    OrvaneTesting::spinUntil([] { return shownWindow<QMessageBox>("replaceQuestion") == nullptr; });
}

// Clicks Copy → once both panes are idle again (a pane reloads after each copy).
void copyRight(FileManager& fm) {
    ASSERT_TRUE(BrowserTestSupport::Window::settle(fm.model().leftPane()));
    ASSERT_TRUE(BrowserTestSupport::Window::settle(fm.model().rightPane()));
    QPushButton* copy = button(fm.window.get(), "copyRight");
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return copy->isEnabled(); }));
    copy->click();
}

void dismissNotice(FileManager& fm, const std::string& expected) {
    auto* notice = waitForWindow<QMessageBox>("transferNotice");
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->informativeText().toStdString(), expected);
    notice->close();
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return !fm.model().lastNotice().has_value(); }));
}

} // namespace

// A host file onto an image's file of the same name (another case): Skip keeps the image's and
// the report says so, Replace puts the new one there.
TEST(FileManagerQuestions, AReplaceOnAnImageAsksFirst) {
    FileManager fm;
    fm.window->show();
    fs::create_directories(fm.dir / "drop");
    OrvaneTesting::writeText(fm.dir / "drop" / "note.txt", "new note");
    const fs::path adf = fm.dir / "disk.adf";
    OrvaneTesting::makeAdf(adf, "Disk", {{"NOTE.txt", {'o', 'l', 'd'}}});
    auto& left = fm.model().leftPane();
    auto& right = fm.model().rightPane();
    ASSERT_EQ(fm.open(left, D{D::HostFolder{fm.dir / "drop"}}), std::nullopt);
    ASSERT_EQ(fm.open(right, D{D::Adf{adf}}), std::nullopt);

    fm.select(left, {"note.txt"});
    copyRight(fm);
    answer("replaceSkip", "fm-replace-question", "An item named “NOTE.txt” already exists here.");
    ASSERT_TRUE(fm.transferEnded());
    dismissNotice(fm,
                  "Files copied: 0.\n\nLeft out (1): “note.txt” (skipped; the one already there is kept)");
    EXPECT_EQ(fileIn(right, "NOTE.txt"), "old");

    fm.select(left, {"note.txt"});
    copyRight(fm);
    answer("replaceOne");
    ASSERT_TRUE(fm.transferEnded());
    EXPECT_FALSE(fm.model().lastNotice().has_value());
    EXPECT_EQ(fileIn(right, "NOTE.txt"), "new note");
}

// An image's drawer onto a host folder holding one of that name: the window asks to merge, then
// about the file of the same name inside; Skip keeps the user's file, Replace replaces it.
TEST(FileManagerQuestions, AMergeIntoAHostFolderAsksAboutEachFileItReplaces) {
    for (const bool replace : {false, true}) {
        SCOPED_TRACE(replace ? "replace" : "skip");
        FileManager fm;
        fm.window->show();
        const fs::path adf = fm.dir / "from.adf";
        OrvaneTesting::makeAdf(adf, "From", {{"sub/inner.txt", {'n', 'e', 'w'}}, {"sub/more.txt", {'m'}}});
        fs::create_directories(fm.dir / "host" / "sub");
        OrvaneTesting::writeText(fm.dir / "host" / "sub" / "inner.txt", "mine");
        auto& left = fm.model().leftPane();
        auto& right = fm.model().rightPane();
        ASSERT_EQ(fm.open(left, D{D::Adf{adf}}), std::nullopt);
        ASSERT_EQ(fm.open(right, D{D::HostFolder{fm.dir / "host"}}), std::nullopt);
        fm.select(left, {"sub"});
        copyRight(fm);
        auto* merge = waitForWindow<QMessageBox>("replaceQuestion");
        ASSERT_NE(merge, nullptr);
        EXPECT_EQ(merge->text(), "A drawer named “sub” already exists here.");
        EXPECT_TRUE(merge->informativeText().startsWith("Merging puts what the copied drawer holds"));
        EXPECT_EQ(button(merge, "replaceOne")->text(), "Merge");
        if (!replace)
            EXPECT_TRUE(saveScreenshot(*merge->window(), "fm-merge-question"));
        answer("replaceOne");
        answer(replace ? "replaceOne" : "replaceSkip", nullptr,
               "An item named “inner.txt” already exists here.");
        ASSERT_TRUE(fm.transferEnded());
        EXPECT_EQ(OrvaneTesting::readFile(fm.dir / "host" / "sub" / "inner.txt"),
                  replace ? (DiskKit::Bytes{'n', 'e', 'w'}) : (DiskKit::Bytes{'m', 'i', 'n', 'e'}));
        EXPECT_EQ(OrvaneTesting::readFile(fm.dir / "host" / "sub" / "more.txt"), (DiskKit::Bytes{'m'}));
    }
}

// Closing the window (its close button, Esc, Ctrl+W) while a copy runs asks first: Keep Copying
// leaves both open, Stop Copy and Close stops the copy and closes.
TEST(FileManagerQuestions, ClosingDuringACopyAsksFirst) {
    FileManager fm;
    fm.window->show();
    std::atomic<bool> stopped = false;
    fm.model().runTransfer({}, [&](std::stop_token stop, const TransferEngine::Tellers&) {
        while (!stop.stop_requested()) {
            fm.model().publishProgress({3, 10, 4000, 10000, "Docs/manual.txt"});
            // clock-ok: paces the stand-in copy's progress until it is stopped
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        stopped = true;
    });
    fm.window->close();
    auto* question = waitForWindow<QMessageBox>("stopCopyAndClose");
    ASSERT_NE(question, nullptr);
    EXPECT_TRUE(fm.window->isVisible());
    EXPECT_TRUE(saveScreenshot(*question, "fm-stop-copy-and-close"));
    button(question, "keepCopying")->click();
    ASSERT_TRUE(
        OrvaneTesting::spinUntil([] { return shownWindow<QMessageBox>("stopCopyAndClose") == nullptr; }));
    EXPECT_TRUE(fm.window->isVisible());
    EXPECT_TRUE(fm.model().hasActiveTransfer());
    EXPECT_FALSE(stopped);

    fm.window->close();
    question = waitForWindow<QMessageBox>("stopCopyAndClose");
    ASSERT_NE(question, nullptr);
    button(question, "stopAndClose")->click();
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return !fm.window->isVisible(); }));
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return stopped.load(); }));
}
