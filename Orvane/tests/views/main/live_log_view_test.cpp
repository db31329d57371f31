// The live log view on a real display log, the log card and its warnings sheet, and the progress
// strip's looks.

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "Orvane/core/run/BuildLog.hpp"
#include "Orvane/core/settings/UserDefaults.hpp"
#include "Orvane/tests/views/main/MainWindowHarness.hpp"
#include "Orvane/views/main/LogSection.hpp"
#include "Orvane/views/main/SelectableLogView.hpp"
#include "Orvane/views/main/StatusBanner.hpp"
#include "testing/qt/Screenshot.hpp"

using namespace Orvane;
using MainWindowTesting::Harness;
using MainWindowTesting::shown;
using OrvaneTesting::saveScreenshot;

namespace {

// Numbers run from "from" to from + count - 1, so lines(0, 400) followed by lines(400, 50) reads
// as one unbroken log.
std::vector<std::string> lines(int from, int count) {
    std::vector<std::string> out;
    for (int i = from; i < from + count; ++i)
        out.push_back("line " + std::to_string(i));
    return out;
}

} // namespace

TEST(LiveLogView, AppendsOnlyNewPiecesAndReplacesOnReset) {
    Orvane::BuildLog display;
    display.append({"a"});
    display.append({"b", "c"});
    display.append({"d"});
    // The view is built after three appends, so it has to catch up with what the log already
    // holds. Its count goes by append calls and not by lines: "b" and "c" came in one call, which
    // makes 3 pieces for 4 lines.
    SelectableLogView view(display);
    view.resize(400, 300);
    view.show();
    EXPECT_EQ(view.text(), "a\nb\nc\nd") << "the first update shows what the log holds, no leading line feed";
    EXPECT_EQ(view.shownChunks(), 3);
    EXPECT_EQ(view.shownGeneration(), 0);

    display.append({"e"});
    display.append({"f"});
    EXPECT_EQ(view.text(), "a\nb\nc\nd\ne\nf");
    EXPECT_EQ(view.shownChunks(), 5);

    // Replacing starts a new generation and the piece count begins again at 1. The generation
    // tells the view that its old text is void, which the piece count alone could not show.
    display.replaceAll("fresh start");
    EXPECT_EQ(view.text(), "fresh start");
    EXPECT_EQ(view.shownChunks(), 1);
    EXPECT_EQ(view.shownGeneration(), 1);

    display.replaceAll("");
    EXPECT_EQ(view.text(), "");
    display.append({"first"});
    EXPECT_EQ(view.text(), "first") << "no line feed before the first piece of an empty log";
}

TEST(LiveLogView, FollowsTheEndOrStaysWhereTheUserScrolled) {
    Orvane::BuildLog display;
    SelectableLogView view(display);
    view.resize(400, 200);
    view.show();
    view.setFollowLog(false);
    // Far more lines than 200 pixels can hold, so the scroll bar has a range to move in. With
    // following off, the view still goes along because it stood at the end before the lines came.
    display.append(lines(0, 400));
    QScrollBar* bar = view.textView()->verticalScrollBar();
    EXPECT_TRUE(view.isAtEnd()) << "a new view stood at the end";

    // Far up (more than 60 points): new lines do not move it.
    bar->setValue(bar->maximum() / 2);
    // A QPlainTextEdit scroll bar counts lines, not pixels, so half the maximum is well over a
    // hundred lines from the end. The value itself must stay the same while the maximum grows
    // beneath it.
    const int kept = bar->value();
    display.append(lines(400, 50));
    EXPECT_EQ(bar->value(), kept);

    // A line or two from the end: it still follows.
    bar->setValue(bar->maximum() - 1);
    display.append(lines(450, 50));
    EXPECT_TRUE(view.isAtEnd());

    // Following: every update ends at the bottom.
    bar->setValue(0);
    // Switching following on jumps to the end at once, without waiting for a new line.
    view.setFollowLog(true);
    EXPECT_TRUE(view.isAtEnd());
    bar->setValue(0);
    // One line is enough to bring the view back from the very top: while following is on, the
    // user's scroll position does not count.
    display.append(lines(500, 1));
    EXPECT_TRUE(view.isAtEnd());
}

TEST(LiveLogView, ReadOnlySelectableAndHostileLines) {
    Orvane::BuildLog display;
    SelectableLogView view(display);
    view.show();
    EXPECT_TRUE(view.textView()->isReadOnly());
    EXPECT_TRUE(view.textView()->textInteractionFlags() & Qt::TextSelectableByMouse);
    QTest::keyClicks(view.textView(), "typed");
    EXPECT_EQ(view.text(), "");
    // A very long line and bytes that are not UTF-8 arrive without a hang.
    display.append({std::string(100'000, 'x'), std::string("bad \xff\xfe bytes")});
    // The long line, 1 line feed, then 12 characters: 4 for "bad ", 2 replacement characters for
    // the two invalid bytes, and 6 for " bytes".
    EXPECT_EQ(view.text().size(), 100'000 + 1 + 12);
}

TEST(LiveLogView, LogCardWarningsAndCopying) {
    Harness h;
    h.show();
    LogSection* section = h.content().logSection();
    auto* warnings = section->warningsButton();
    EXPECT_FALSE(shown(warnings)) << "no warning yet";
    section->copyAll();
    ASSERT_EQ(h.copied.size(), 1u);
    EXPECT_EQ(h.copied.back(), "") << "an empty log copies an empty text";

    h.vm().log().reset();
    h.vm().appendLog("WARN: one thing");
    // Appended lines reach the card through the event loop, so the button is waited for and not
    // read straight away.
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return shown(warnings); }));
    EXPECT_EQ(warnings->text(), "1 Warning");
    // Together with the warning above this makes 2500, which is 500 over what the sheet keeps. The
    // button still has to count them all.
    for (int i = 0; i < 2499; ++i)
        h.vm().appendLog("WARN: file " + std::to_string(i) + " was not copied");
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return warnings->text() == "2500 Warnings"; }));
    warnings->click();
    ASSERT_TRUE(section->warningsSheet());
    BuildWarningsSheet* sheet = section->warningsSheet();
    Harness::settle();
    EXPECT_EQ(sheet->note()->text(), "The first 2000 of 2500; the log file has them all.");
    EXPECT_TRUE(saveScreenshot(*sheet, "warnings-sheet"));
    sheet->copyAllButton()->click();
    const std::string copied = h.copied.back();
    // The lines are joined with no line feed after the last, so 2000 lines hold 1999 of them.
    EXPECT_EQ(std::count(copied.begin(), copied.end(), '\n'), 1999) << "the 2000 kept lines";
    QTest::keyClick(sheet, Qt::Key_Return);
    Harness::settle();
    EXPECT_FALSE(section->warningsSheet()) << "Return closes the sheet";

    // Copy All of the log: every kept line.
    section->copyAll();
    // rfind with position 0 can match only at the start, so this checks that the oldest lines are
    // still in the log.
    EXPECT_EQ(h.copied.back().rfind("WARN: one thing\nWARN: file 0 was not copied", 0), 0u);

    // The follow switch is the "followLog" setting.
    section->followSwitch()->click();
    // One click must turn it off, so the switch starts on. The stored setting and the view are
    // both checked, as they have to change together.
    EXPECT_FALSE(h.user.defaults->boolForKey("followLog"));
    EXPECT_FALSE(section->logView()->followLog());

    // Previous Logs shows the log folder in the file manager.
    section->previousLogsButton()->click();
    ASSERT_EQ(h.reveal->shown.size(), 1u);
}

TEST(LiveLogView, ProgressStripStates) {
    QWidget strips;
    auto* column = new QVBoxLayout(&strips);
    auto* building = new StatusBanner(&strips);
    StatusBannerContent content;
    content.systemImage = "hammer.fill";
    content.label = "Building 3/40 — Creating partitions";
    // 12.5 percent, a half on purpose: the strip must round it up to 13%.
    content.fraction = 0.125;
    content.actionTitle = "Cancel";
    content.action = [] {};
    building->present(content);
    auto* writing = new StatusBanner(&strips);
    StatusBannerContent card;
    card.systemImage = "sdcard.fill";
    card.label = "Step 2 of 2: Writing to card…";
    // No fraction is given here. The strip shows this as a bar whose maximum is 0, which Qt draws
    // as busy without a position.
    card.indeterminate = true;
    card.actionTitle = "Cancel";
    card.action = [] {};
    card.actionDisabled = true;
    writing->present(card);
    auto* cancelling = new StatusBanner(&strips);
    StatusBannerContent stopping = content;
    stopping.label = "Cancelling…";
    stopping.fraction = 0.6;
    stopping.actionTitle = "Cancelling…";
    stopping.actionDisabled = true;
    cancelling->present(stopping);
    auto* plain = new StatusBanner(&strips);
    StatusBannerContent noButton = content;
    // The title "Cancel" stays from the copied content, so it is the absent action alone that
    // hides the button.
    noButton.action = nullptr;
    // NaN is neither below 0 nor above 1 in a comparison, so a plain range check does not catch
    // it.
    noButton.fraction = std::nan("");
    plain->present(noButton);
    for (auto* banner : {building, writing, cancelling, plain})
        column->addWidget(banner);
    strips.resize(700, 260);
    strips.show();
    EXPECT_EQ(building->percentText(), "13%");
    EXPECT_EQ(writing->percentText(), "") << "no percentage without a fraction";
    EXPECT_EQ(writing->bar()->maximum(), 0) << "a running bar";
    EXPECT_FALSE(writing->actionButton()->isEnabled());
    EXPECT_FALSE(cancelling->actionButton()->isEnabled());
    EXPECT_FALSE(shown(plain->actionButton())) << "a title without an action shows no button";
    EXPECT_EQ(plain->percentText(), "") << "not a number: no percentage";
    EXPECT_TRUE(saveScreenshot(strips, "overlay-states"));
}

// The log's marks are drawn with what the log's font has, so none shows as an empty box; the log
// itself keeps them as written.
TEST(LiveLogView, MarksAreDrawnWithSymbolsTheFontHas) {
    Orvane::BuildLog display;
    display.append({"✅ Written to card sdb successfully.", "❌ Build failed", "⚠️ Cancel requested."});
    SelectableLogView view(display);
    view.resize(400, 300);
    view.show();
    const QFontMetrics metrics(view.textView()->font());
    const QString shown = view.text();
    // Plain ASCII is passed over, and so are surrogates, as half a pair is no code point the font
    // could be asked about. A variation selector, like the one after the warning sign, is checked
    // as a character of its own.
    for (const QChar c : shown)
        if (c.unicode() >= 0x80 && !c.isSurrogate())
            EXPECT_TRUE(metrics.inFontUcs4(c.unicode())) << "U+" << std::hex << int(c.unicode()) << " is not in "
                                                         << view.textView()->font().family().toStdString();
    EXPECT_TRUE(shown.endsWith(" Cancel requested.")) << shown.toStdString();
    // Three lines need two line feeds, so exchanging a mark neither splits nor joins lines.
    EXPECT_EQ(shown.count('\n'), 2);
    // Read from the log and not from the view: the exchange is made for display only.
    EXPECT_EQ(display.chunks().front().rfind("✅", 0), 0u);
    EXPECT_TRUE(saveScreenshot(view, "log-marks"));
}
