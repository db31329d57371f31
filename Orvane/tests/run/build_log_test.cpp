/*
 * Checks the build log in two layers: BuildLog, which holds the display text in chunks with a
 * capped list of warnings, and BuildLogModel, which takes lines from several threads and passes
 * them on to a list, a file, a handler and that display. Appended lines wait in a queue until the
 * event loop or a save takes them, and a reset drops those still waiting and starts a new file.
 * The tests therefore drain or save before they look at a result.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "Orvane/core/desktop/Reveal.hpp"
#include "Orvane/core/run/BuildLog.hpp"
#include "Orvane/core/run/BuildLogModel.hpp"
#include "testing/TestText.hpp"
#include "testing/TempFiles.hpp"
#include "testing/qt/EventLoop.hpp"

using namespace Orvane;
using OrvaneTesting::spinUntil;
using OrvaneTesting::TempDir;
namespace fs = std::filesystem;
using OrvaneTesting::fileText;
using OrvaneTesting::textLines;

namespace {

// Sorted because directory_iterator gives no fixed order and the tests address the files by index.
std::vector<fs::path> logFiles(const fs::path& dir) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir))
        out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

// Appends lines and waits until the main thread has taken all of them.
void appendAndDrain(BuildLogModel& model, const std::vector<std::string>& lines) {
    for (const auto& line : lines)
        model.append(line);
    // Created after the appends without missing a signal: append only queues, and the event loop
    // does not turn before spinUntil.
    QSignalSpy drained(&model, &BuildLogModel::drained);
    ASSERT_TRUE(spinUntil([&] { return drained.count() > 0; }));
}

// With this clock two resets fall into the same second and so compete for one file name.
QDateTime fixedTime() {
    return QDateTime(QDate(2026, 12, 16), QTime(11, 36, 33));
}

} // namespace

TEST(BuildLogDisplay, PiecesGenerationsAndRevisions) {
    BuildLog log;
    QSignalSpy revisions(&log, &BuildLog::revisionChanged);
    // An empty batch is not a change: neither the revision nor its signal moves.
    log.append({});
    EXPECT_EQ(log.revision(), 0);
    EXPECT_EQ(revisions.count(), 0);

    log.append({"a", "b"});
    log.append({"c"});
    // Each append call makes one chunk, with its lines joined by line feeds.
    EXPECT_EQ(log.chunks(), (std::vector<std::string>{"a\nb", "c"}));
    EXPECT_EQ(log.generation(), 0);
    EXPECT_EQ(log.revision(), 2);

    // A replacement raises the generation as well as the revision, while an append raises only the
    // revision. Empty text leaves no chunk at all, not one empty chunk.
    log.replaceAll("");
    EXPECT_TRUE(log.chunks().empty());
    EXPECT_EQ(log.generation(), 1);
    EXPECT_EQ(log.revision(), 3);
    log.replaceAll("x\ny");
    EXPECT_EQ(log.chunks(), std::vector<std::string>{"x\ny"});
    // Two appends and two replacements; the empty append sent nothing.
    EXPECT_EQ(revisions.count(), 4);
}

TEST(BuildLogDisplay, WarningsAreCappedButCountedInFull) {
    auto batch = [](int n, const std::string& prefix) {
        std::vector<std::string> out;
        for (int i = 0; i < n; ++i)
            out.push_back(prefix + std::to_string(i));
        return out;
    };
    BuildLog log;
    log.addWarnings(batch(1900, "a"));
    // The cap falls inside this batch: 1900 + 300 = 2200 are counted but 2000 kept, so b0 to b99
    // go in and b100 onwards do not.
    log.addWarnings(batch(300, "b"));
    EXPECT_EQ(log.warningCount(), 2200);
    ASSERT_EQ(log.warnings().size(), 2000u);
    EXPECT_EQ(log.warnings()[1900], "b0");
    EXPECT_EQ(log.warnings().back(), "b99");
    // With the list full, more warnings raise only the count, to 2200 + 300 = 2500. The earliest
    // ones are kept, not the latest.
    log.addWarnings(batch(300, "c"));
    EXPECT_EQ(log.warningCount(), 2500);
    EXPECT_EQ(log.warnings().back(), "b99");

    // Starts after the additions, so it counts the signals of the two clears alone.
    QSignalSpy counts(&log, &BuildLog::warningCountChanged);
    log.clearWarnings();
    log.clearWarnings();
    EXPECT_TRUE(log.warnings().empty());
    EXPECT_EQ(counts.count(), 1) << "clearing an empty count notifies nobody";
}

TEST(BuildLogModel, ThreadsKeepTheirOrderInLinesFileAndHandler) {
    TempDir dir;
    BuildLogModel model(dir / "Logs");
    std::vector<std::string> handled;
    model.onLine = [&](const std::string& line) { handled.push_back(line); };
    model.reset();

    constexpr int threads = 4, perThread = 50'000;
    std::vector<std::jthread> writers;
    for (int t = 0; t < threads; ++t)
        writers.emplace_back([&model, t, appender = model.appender()] {
            // Half through the model, half through an appender: both feed the same queue.
            const BuildLogModel::Appender direct = [&model](const std::string& l) { model.append(l); };
            for (int i = 0; i < perThread; ++i)
                (i % 2 ? appender : direct)("t" + std::to_string(t) + " " + std::to_string(i));
        });
    // Destroying the jthreads joins them. Every line is therefore queued before save takes the
    // queue, and no event loop has to turn in this test.
    writers.clear();
    model.save();

    // Every line arrives exactly once, each thread's lines in the order it wrote them.
    auto checkOrder = [&](const std::vector<std::string>& lines, bool complete, const char* where) {
        // A thread without an entry reads as 0, which is the number of its first line.
        std::map<int, int> next;
        size_t seen = 0;
        for (const auto& line : lines) {
            // The marker belongs to no thread and has no number to parse.
            if (line == BuildLogModel::trimMarker)
                continue;
            // A line reads "t2 17": the thread is the digit at index 1 and the number starts at
            // index 3. This holds only while thread numbers have one digit.
            const int t = line[1] - '0';
            const int i = std::stoi(line.substr(3));
            // A complete record has no gaps, so each number must be exactly the next one. The
            // trimmed list has a gap, so there a number may jump ahead but not repeat or go back.
            if (complete)
                ASSERT_EQ(i, next[t]) << where << ": " << line;
            else
                ASSERT_GE(i, next[t]) << where << ": " << line;
            next[t] = i + 1;
            ++seen;
        }
        if (complete)
            EXPECT_EQ(seen, size_t(threads * perThread)) << where;
    };
    checkOrder(handled, true, "handler");
    ASSERT_TRUE(model.fileURL());
    const auto inFile = textLines(fileText(*model.fileURL()));
    checkOrder(inFile, true, "file");
    // The first 500 lines, the marker and the newest 3500 make 4001, although 200,000 lines went
    // in.
    EXPECT_EQ(model.lines().size(), 4001u);
    checkOrder(model.lines(), false, "lines");
    EXPECT_EQ(std::vector<std::string>(inFile.begin(), inFile.begin() + 500),
              std::vector<std::string>(model.lines().begin(), model.lines().begin() + 500));
    EXPECT_EQ(std::vector<std::string>(inFile.end() - 3500, inFile.end()),
              std::vector<std::string>(model.lines().end() - 3500, model.lines().end()));
}

TEST(BuildLogModel, TheLineAfterFiveThousandTrimsTheListButNeverTheFile) {
    TempDir dir;
    BuildLogModel model(dir / "Logs");
    model.reset();
    std::vector<std::string> first;
    // Every thousandth line carries WARN, which gives the count of 5. Exactly 5000 lines are still
    // left untrimmed.
    for (int i = 1; i <= 5000; ++i)
        first.push_back("line " + std::to_string(i) + (i % 1000 == 0 ? " WARN" : ""));
    appendAndDrain(model, first);
    EXPECT_EQ(model.lines().size(), 5000u);
    const auto generation = model.display()->generation();
    EXPECT_EQ(model.display()->warningCount(), 5);

    appendAndDrain(model, {"line 5001"});
    ASSERT_EQ(model.lines().size(), 4001u);
    EXPECT_EQ(model.lines()[499], "line 500");
    EXPECT_EQ(model.lines()[500], BuildLogModel::trimMarker);
    EXPECT_EQ(model.lines()[501], "line 1502");
    EXPECT_EQ(model.lines().back(), "line 5001");
    // Text already shown has to disappear, so the trim replaces the display as one new chunk under
    // a new generation.
    EXPECT_EQ(model.display()->generation(), generation + 1);
    ASSERT_EQ(model.display()->chunks().size(), 1u);
    EXPECT_EQ(model.display()->chunks()[0].substr(0, 14), "line 1\nline 2\n");

    model.save();
    const auto inFile = textLines(fileText(*model.fileURL()));
    ASSERT_EQ(inFile.size(), 5001u);
    EXPECT_EQ(inFile.back(), "line 5001");
    EXPECT_EQ(fileText(*model.fileURL()).back(), '\n');
}

TEST(BuildLogModel, TwoBuildsInOneSecondKeepTwoFiles) {
    TempDir dir;
    BuildLogModel model(dir / "Logs");
    model.setClock(fixedTime);
    model.reset();
    appendAndDrain(model, {"first build"});
    model.save();
    model.reset();
    appendAndDrain(model, {"second build"});
    model.save();

    const auto files = logFiles(dir / "Logs");
    ASSERT_EQ(files.size(), 2u);
    // The second build's file comes first in the list, because '-' sorts before '.'.
    EXPECT_EQ(files[0].filename(), "orvane-2026-12-16_113633-2.log");
    EXPECT_EQ(files[1].filename(), "orvane-2026-12-16_113633.log");
    EXPECT_EQ(fileText(files[1]), "first build\n");
    EXPECT_EQ(fileText(files[0]), "second build\n");
}

TEST(BuildLogModel, ResetDropsUndrainedLinesAndStartsANewFile) {
    TempDir dir;
    BuildLogModel model(dir / "Logs");
    model.reset();
    appendAndDrain(model, {"kept in the first file", "WARN one"});
    // Copied, since the reset gives the model another file.
    const auto firstFile = *model.fileURL();
    // The event loop does not turn before the reset, so this line is still waiting then and must
    // reach neither file.
    model.append("never drained");
    model.reset();
    EXPECT_TRUE(model.lines().empty());
    EXPECT_TRUE(model.display()->chunks().empty());
    EXPECT_EQ(model.display()->warningCount(), 0);
    appendAndDrain(model, {"second"});
    model.save();
    // The test never saved the first file itself; its drained lines must be there all the same.
    EXPECT_EQ(fileText(firstFile), "kept in the first file\nWARN one\n");
    EXPECT_EQ(fileText(*model.fileURL()), "second\n");
}

TEST(BuildLogModel, InvalidUtf8IsReplacedEverywhere) {
    TempDir dir;
    BuildLogModel model(dir / "Logs");
    std::string seen;
    model.onLine = [&](const std::string& line) { seen = line; };
    model.reset();
    // The bytes ff and fe cannot occur in UTF-8, so each becomes its own U+FFFD, ef bf bd. The
    // valid three-byte character at the end stays as it is.
    appendAndDrain(model, {std::string("name \xff\xfe end \xe2\x9c\x85")});
    const std::string expected = "name \xef\xbf\xbd\xef\xbf\xbd end \xe2\x9c\x85";
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(model.lines().back(), expected);
    model.save();
    EXPECT_EQ(fileText(*model.fileURL()), expected + "\n");
}

// A name from a volume or archive may hold terminal commands; the log, its file and its handler
// show them escaped, so `cat` of the log cannot retitle or recolour a terminal.
TEST(BuildLogModel, ControlCharactersAreShownEscapedEverywhere) {
    TempDir dir;
    BuildLogModel model(dir / "Logs");
    std::string seen;
    model.onLine = [&](const std::string& line) { seen = line; };
    model.reset();
    appendAndDrain(model, {std::string("Copied \x1b]0;owned\x07\x1b[31mred\tok")});
    // Escape and bell turn into visible text, while the tab passes unchanged.
    const std::string expected = "Copied \\x1b]0;owned\\x07\\x1b[31mred\tok";
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(model.lines().back(), expected);
    model.save();
    EXPECT_EQ(fileText(*model.fileURL()), expected + "\n");
}

TEST(BuildLogModel, SaveWithoutADirectoryOrFileAndAppendAfterTheModelIsGone) {
    // No folder: the log works in memory, nothing is written.
    {
        BuildLogModel model(std::nullopt);
        appendAndDrain(model, {"only in memory"});
        model.save();
        EXPECT_FALSE(model.fileURL());
        EXPECT_EQ(model.lines(), std::vector<std::string>{"only in memory"});
    }
    // A folder that cannot be made: every drain tries again, save writes nothing and fails nothing.
    TempDir dir;
    // A plain file stands where a folder is needed, so "Logs" cannot be created below it.
    OrvaneTesting::writeText(dir / "blocker", "x");
    BuildLogModel model(dir / "blocker" / "Logs");
    appendAndDrain(model, {"a"});
    model.save();
    EXPECT_EQ(model.lines().size(), 1u);

    // Declared outside the block so that it outlives its model. The call at the end must then drop
    // the line and not reach for the model.
    BuildLogModel::Appender appender;
    {
        BuildLogModel shortLived(dir / "Logs");
        appender = shortLived.appender();
    }
    appender("dropped without harm");
}

TEST(BuildLogModel, ExportCopiesTheFileAndNeverDestroysIt) {
    TempDir dir;
    BuildLogModel model(dir / "Logs");
    model.reset();
    appendAndDrain(model, {"one", "two"});
    const fs::path current = *model.fileURL();

    // Onto the current log itself: nothing is lost.
    model.exportLog(current);
    model.save();
    EXPECT_EQ(fileText(current), "one\ntwo\nLog exported to: " + current.string() + "\n");

    // Onto an existing file elsewhere: replaced by the log.
    OrvaneTesting::writeText(dir / "old.log", "stale");
    model.exportLog(dir / "old.log");
    // Only the first 8 bytes are compared, because the log by now also holds the message of the
    // first export.
    EXPECT_EQ(fileText(dir / "old.log").substr(0, 8), "one\ntwo\n");

    // Into a folder that does not exist: reported as a line.
    model.exportLog(dir / "missing" / "x.log");
    model.save();
    EXPECT_EQ(model.lines().back().rfind("Failed to export log: ", 0), 0u) << model.lines().back();

    // No file at all: the in-memory lines, trim marker included, without a final line feed.
    BuildLogModel memoryOnly(std::nullopt);
    std::vector<std::string> many;
    // 0 to 5000 are 5001 lines, one past the limit, so the list is trimmed and contains the
    // marker.
    for (int i = 0; i < 5001; ++i)
        many.push_back(std::to_string(i));
    appendAndDrain(memoryOnly, many);
    memoryOnly.exportLog(dir / "memory.log");
    const std::string text = fileText(dir / "memory.log");
    EXPECT_NE(text.find("\n" + BuildLogModel::trimMarker + "\n"), std::string::npos);
    // The last five characters are a line feed and "5000", so no line feed ends the text.
    EXPECT_EQ(text.substr(text.size() - 5), "\n5000");
}

TEST(BuildLogModel, RevealShowsTheFileOrTheFolder) {
    struct Recorder : Reveal {
        std::vector<std::string> calls;
        void revealFile(const fs::path& f) override { calls.push_back("file " + f.filename().string()); }
        void revealFolder(const fs::path& f) override { calls.push_back("folder " + f.filename().string()); }
    } reveal;
    TempDir dir;
    BuildLogModel model(dir / "Logs");
    // Before the first reset there is no log file yet, so the folder is shown.
    model.revealLogs(reveal);
    model.reset();
    model.revealLogs(reveal);
    BuildLogModel none(std::nullopt);
    // With neither a file nor a folder nothing is called, and the count stays at 2.
    none.revealLogs(reveal);
    ASSERT_EQ(reveal.calls.size(), 2u);
    EXPECT_EQ(reveal.calls[0], "folder Logs");
    EXPECT_EQ(reveal.calls[1], "file " + model.fileURL()->filename().string());
}
