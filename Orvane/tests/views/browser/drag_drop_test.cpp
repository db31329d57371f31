// Dragging entries between panes and out to other programs, and drops from the desktop, checked
// with the peers: a drawer asked for by another program equals what `diskwright` extracts, and
// files dropped into a FAT32 partition pass `fsck.fat`.

#include <QCryptographicHash>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <sstream>

#include "Orvane/tests/views/browser/FileManagerTesting.hpp"
#include "Orvane/views/browser/BrowserEntryTable.hpp"
#include "Orvane/views/browser/BrowserItemsMimeData.hpp"
#include "Orvane/views/browser/DiskBrowserPaneView.hpp"
#include "diskkit/archives/LHAWriter.hpp"
#include "testing/Fixtures.hpp"
#include "testing/HangLimit.hpp"
#include "testing/PeerTool.hpp"
#include "testing/qt/RealInput.hpp"
#include "testing/qt/Screenshot.hpp"
#include "testing/qt/XInput.hpp"
#include "testing/qt/XvfbSmoke.hpp"

using namespace Orvane;
using namespace FileManagerTesting;
using D = BrowserSourceDescriptor;

namespace {

std::string treeListing(const fs::path& root) {
    std::vector<std::string> lines;
    for (const auto& item : fs::recursive_directory_iterator(root))
        lines.push_back(fs::relative(item.path(), root).string() +
                        (item.is_directory() ? "/" : " " + OrvaneTesting::sha256HexOfFile(item.path())));
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const auto& line : lines)
        out += line + "\n";
    return out;
}

// An archive of names that no file of this computer can have: one over 255 bytes in UTF-8 and one
// with terminal escapes, in a drawer. `stored` is the long name, `kept` the host name it gets.
struct RefusedNames {
    std::string stored;
    std::string kept;
    fs::path archive;
};

RefusedNames refusedNamesArchive(const fs::path& folder) {
    RefusedNames names;
    for (int i = 0; i < 150; ++i)
        names.stored += "\xc3\xa9"; // é: one Latin-1 byte in the archive, two in UTF-8
    for (int i = 0; i < 125; ++i)
        names.kept += "\xc3\xa9";
    names.stored += ".txt";
    names.kept += ".txt";
    DiskKit::LHAWriter writer;
    writer.addFile(names.stored, DiskKit::Bytes{'l', 'o', 'n', 'g'});
    writer.addFile("Drawer/\x1b]0;owned\x07.txt", DiskKit::Bytes{'b', 'e', 'l', 'l'});
    names.archive = folder / "names.lha";
    OrvaneTesting::writeFile(names.archive, writer.finish());
    return names;
}

D archiveSource(const fs::path& archive) {
    return D{D::LhaArchive{archive, "host:" + archive.string(), archive.filename().string(), false}};
}

BrowserItemsMimeData dragOf(DiskBrowserPaneModel& pane, std::vector<std::string> names) {
    std::vector<BrowserItemTransfer> items;
    for (const auto& name : names)
        items.push_back(*pane.dragItem(BrowserTestSupport::entryNamed(pane, name)));
    return BrowserItemsMimeData(std::move(items));
}

TEST(FileManagerDragDrop, DropPayloadsReadTheItemsOrLocalFilesOnly) {
    OrvaneTesting::TempDir dir;
    OrvaneTesting::writeText(dir / "here.txt", "x");
    QMimeData uris;
    uris.setUrls({QUrl::fromLocalFile(QString::fromStdString((dir / "here.txt").string())),
                  QUrl("http://example.com/file.adf"), QUrl::fromLocalFile("/no/such/file")});
    const auto payloads = dropPayloads(uris);
    ASSERT_EQ(payloads.size(), 2u) << "the web address is left out";
    EXPECT_EQ(std::get<fs::path>(payloads[0]), dir / "here.txt");

    QMimeData broken;
    broken.setData(browserItemsMimeType, "{\"sourceKey\": 5}");
    broken.setUrls({QUrl::fromLocalFile(QString::fromStdString((dir / "here.txt").string()))});
    EXPECT_TRUE(dropPayloads(broken).empty()) << "bad items JSON is ignored, the URIs are not read";
}

// Names an archive holds that no file of this computer can have. Another program gets them under
// the names every extraction gives, and the pane is told which.
TEST(FileManagerDragDrop, NamesTheHostRefusesAreRenamedForOtherProgramsAndReported) {
    FileManager fm;
    auto& left = fm.model().leftPane();
    const RefusedNames names = refusedNamesArchive(fm.dir.path());
    ASSERT_EQ(fm.open(left, archiveSource(names.archive)), std::nullopt);

    BrowserItemsMimeData file = dragOf(left, {names.stored});
    EXPECT_EQ(file.exportNotice(), std::nullopt) << "nothing is said before files are asked for";
    const QList<QUrl> fileURLs = file.urls();
    ASSERT_EQ(fileURLs.size(), 1);
    const fs::path exported = fileURLs.front().toLocalFile().toStdString();
    EXPECT_EQ(exported.filename().string(), names.kept);
    EXPECT_EQ(OrvaneTesting::readFile(exported), (DiskKit::Bytes{'l', 'o', 'n', 'g'}));
    ASSERT_TRUE(file.exportNotice());
    EXPECT_NE(file.exportNotice()->find(names.stored + ": extracted as '" + names.kept + "'"),
              std::string::npos)
        << *file.exportNotice();

    BrowserItemsMimeData drawer = dragOf(left, {"Drawer"});
    const QList<QUrl> drawerURLs = drawer.urls();
    ASSERT_EQ(drawerURLs.size(), 1);
    const fs::path folder = drawerURLs.front().toLocalFile().toStdString();
    EXPECT_EQ(OrvaneTesting::readFile(folder / "_]0;owned_.txt"), (DiskKit::Bytes{'b', 'e', 'l', 'l'}));
    ASSERT_TRUE(drawer.exportNotice());
    EXPECT_EQ(drawer.exportNotice()->find('\x1b'), std::string::npos) << "shown escaped, never raw";
    EXPECT_NE(drawer.exportNotice()->find("Drawer/\\x1b]0;owned\\x07.txt: extracted as '_]0;owned_.txt'"),
              std::string::npos)
        << *drawer.exportNotice();
}

TEST(FileManagerDragDropPeer, DrawersMoveWithinAPartitionCopyToTheHostAndExportForOthers) {
    FileManager fm;
    auto& left = fm.model().leftPane();
    auto& right = fm.model().rightPane();
    const fs::path card = OrvaneTesting::scratchCopy("amiga/hdf-rdb-2part.hdf", fm.dir / "card.hdf");
    fs::create_directories(fm.dir / "host");
    ASSERT_EQ(fm.open(left, D{D::Image{card}}), std::nullopt);
    ASSERT_EQ(fm.open(right, D{D::HostFolder{fm.dir / "host"}}), std::nullopt);

    // What another program gets for the drawer "Docs": the same tree diskwright extracts.
    BrowserItemsMimeData docs = dragOf(left, {"Docs"});
    EXPECT_TRUE(docs.hasFormat("text/uri-list"));
    EXPECT_EQ(QString::fromUtf8(docs.data(browserItemsMimeType)).toStdString(), docs.identity().toJSON());
    const QList<QUrl> urls = docs.urls();
    ASSERT_EQ(urls.size(), 1);
    const fs::path exported = urls.front().toLocalFile().toStdString();
    // diskwright refuses an image another program holds open: it reads a copy.
    const fs::path extracted = fm.dir / "extracted";
    fs::copy_file(card, fm.dir / "copy.hdf");
    const auto run =
        OrvaneTesting::runTool({ORVANE_DISKWRIGHT, "disk", "fs", "extract", (fm.dir / "copy.hdf").string(),
                                "DH0", "Docs", extracted.string()},
                               "diskwright");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(treeListing(exported), treeListing(extracted));

    // Onto the host pane: a copy.
    fm.window->rightView()->dropOntoPane({docs.identity()}, std::nullopt);
    ASSERT_TRUE(fm.transferEnded());
    EXPECT_EQ(fm.model().lastError(), std::nullopt);
    EXPECT_EQ(treeListing(fm.dir / "host" / "Docs"), treeListing(extracted));
    ASSERT_TRUE(BrowserTestSupport::Window::settle(left));
    EXPECT_NO_THROW(BrowserTestSupport::entryNamed(left, "Docs"));

    // Within DH0 onto the drawer "Bin": a move.
    BrowserItemsMimeData moved = dragOf(left, {"Docs"});
    fm.window->leftView()->dropOntoPane(dropPayloads(moved), BrowserTestSupport::entryNamed(left, "Bin"));
    ASSERT_TRUE(fm.transferEnded());
    ASSERT_TRUE(BrowserTestSupport::Window::settle(left));
    EXPECT_EQ(fm.model().lastError(), std::nullopt);
    EXPECT_THROW(BrowserTestSupport::entryNamed(left, "Docs"), std::runtime_error);
    fm.model().closeAllSources();
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return fm.activity.browserOpenKeys().empty(); },
                                         std::chrono::seconds(60)));
    const fs::path afterMove = fm.dir / "after-move";
    const auto again = OrvaneTesting::runTool(
        {ORVANE_DISKWRIGHT, "disk", "fs", "extract", card.string(), "DH0", "Bin/Docs", afterMove.string()},
        "diskwright");
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(treeListing(afterMove), treeListing(extracted));
}

TEST(FileManagerDragDropPeer, DesktopFilesDroppedIntoTheFat32SlotPassFsck) {
    FileManager fm;
    auto& left = fm.model().leftPane();
    const fs::path card = OrvaneTesting::scratchCopy("fat/card-mbr-fat32-rdb.img", fm.dir / "card.img");
    ASSERT_EQ(fm.open(left, D{D::Image{card}}), std::nullopt);
    fm.showPartition(left, "FAT #0");
    const fs::path tree = fm.dir / "tree";
    fs::create_directories(tree / "Deep" / "Deeper");
    OrvaneTesting::writeFile(tree / "Deep" / "Deeper" / "data.bin",
                             OrvaneTesting::pseudoRandomBytes(9000, 3));
    OrvaneTesting::writeText(tree / "A long file name for FAT.txt", "long\n");
    QMimeData uris;
    uris.setUrls(
        {QUrl::fromLocalFile(QString::fromStdString((tree / "Deep").string())),
         QUrl::fromLocalFile(QString::fromStdString((tree / "A long file name for FAT.txt").string())),
         QUrl("https://example.com/x")});
    fm.window->leftView()->dropOntoPane(dropPayloads(uris), std::nullopt);
    ASSERT_TRUE(fm.transferEnded());
    ASSERT_TRUE(BrowserTestSupport::Window::settle(left));
    EXPECT_EQ(fm.model().lastError(), std::nullopt);
    EXPECT_NO_THROW(BrowserTestSupport::entryNamed(left, "A long file name for FAT.txt"));
    fm.model().closeAllSources();
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return fm.activity.browserOpenKeys().empty(); },
                                         std::chrono::seconds(60)));
    const auto fsck =
        OrvaneTesting::runShell("dd if='" + card.string() + "' of='" + (fm.dir / "fat.img").string() +
                                    "' bs=512 skip=2048 count=69632 status=none && fsck.fat -n '" +
                                    (fm.dir / "fat.img").string() + "'",
                                {{"dd", "coreutils"}, {"fsck.fat", "dosfstools"}});
    EXPECT_EQ(fsck.exitCode, 0) << fsck.out << fsck.err;
}

} // namespace

namespace {

// Another program on the same X server that takes drops, its window right of the file manager's;
// what it read from a drop is in `lines`, one per file.
class OtherProgram {
public:
    static constexpr QPoint middle{1400, 250};

    OtherProgram() {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(ORVANE_DROP_TARGET, {"1250", "100", "300", "300"});
    }
    ~OtherProgram() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(-1); // clock-ok: no limit, a killed program ends
        }
    }
    bool ready() {
        return OrvaneTesting::spinUntil([&] { return readSoFar().find("ready\n") != std::string::npos; });
    }
    // The program has ended after taking a drop: what it got.
    std::optional<std::vector<std::string>> dropped() {
        if (!OrvaneTesting::spinUntil([&] { return readSoFar().find("end\n") != std::string::npos; }))
            return std::nullopt;
        std::vector<std::string> lines;
        std::istringstream all(out_);
        for (std::string line; std::getline(all, line);)
            if (line.rfind("file\t", 0) == 0 || line.rfind("unreadable\t", 0) == 0)
                lines.push_back(line);
        return lines;
    }

private:
    const std::string& readSoFar() {
        out_ += process_.readAllStandardOutput().toStdString();
        return out_;
    }
    QProcess process_;
    std::string out_;
};

// Counts the moves with a button down that reach a widget.
class ButtonMoves : public QObject {
public:
    explicit ButtonMoves(QWidget* widget) : widget_(widget) { widget_->installEventFilter(this); }
    ~ButtonMoves() override { widget_->removeEventFilter(this); }
    int seen = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseMove && static_cast<QMouseEvent*>(event)->buttons() != Qt::NoButton)
            ++seen;
        return false;
    }

private:
    QWidget* widget_;
};

// A file's size and SHA-256 as the other program prints them.
std::string sizeAndDigest(const std::string& content) {
    const QByteArray bytes = QByteArray::fromStdString(content);
    return std::to_string(bytes.size()) + "\t" +
           QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
}

// The size and SHA-256 the other program read for the file whose path ends with `pathEnd`.
std::optional<std::string> receivedFile(const std::vector<std::string>& lines, const std::string& pathEnd) {
    for (const std::string& line : lines) {
        std::vector<std::string> fields;
        std::istringstream split(line);
        for (std::string field; std::getline(split, field, '\t');)
            fields.push_back(field);
        if (fields.size() == 4 && fields[0] == "file" && fields[1].ends_with("/" + pathEnd))
            return fields[2] + "\t" + fields[3];
    }
    return std::nullopt;
}

} // namespace

// The drag out of the file manager into another program, with the pointer and button of the X
// server: the other program reads each file under the name this computer can hold, with the
// archive's bytes, and the pane says which were renamed.
TEST(FileManagerDragOut, AnotherProgramGetsTheFilesUnderNamesThisComputerHolds) {
    if (!OrvaneTesting::XInput::onXServer())
        GTEST_SKIP() << "a drop into another program needs an X server (XvfbSmoke.FileManagerDragsOut)";
    FileManager fm;
    auto& left = fm.model().leftPane();
    const RefusedNames names = refusedNamesArchive(fm.dir.path());
    ASSERT_EQ(fm.open(left, archiveSource(names.archive)), std::nullopt);
    fm.window->move(0, 0);
    fm.window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(fm.window.get(), OrvaneTesting::hangLimitMsecs()));
    fm.window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(fm.window.get(), OrvaneTesting::hangLimitMsecs()))
        << "the window never became active";

    struct Drag {
        std::string entry;
        std::string received; // the path's end in the other program
        std::string content;
        std::string told;
    };
    const Drag drags[] = {
        {names.stored, names.kept, "long", names.stored + ": extracted as '" + names.kept + "'"},
        {"Drawer", "Drawer/_]0;owned_.txt", "bell",
         "Drawer/\\x1b]0;owned\\x07.txt: extracted as '_]0;owned_.txt'"},
    };
    for (const Drag& drag : drags) {
        SCOPED_TRACE(drag.received);
        OtherProgram other;
        ASSERT_TRUE(other.ready()) << "the other program never showed its window";
        BrowserEntryTable* table = fm.window->leftView()->table();
        int row = -1;
        for (int r = 0; r < table->model()->rowCount(); ++r)
            if (table->model()->index(r, 0).data().toString().toStdString() == drag.entry)
                row = r;
        ASSERT_GE(row, 0) << "no row " << drag.entry;
        const QPoint at = table->visualRect(table->model()->index(row, 0)).center();
        // The view starts its drag on the second move with the button down, and two moves still
        // waiting are taken as one: the second goes only once the first was seen. The drag then
        // runs its own event loop, in which the rest happens. The pointer keeps moving inside the
        // other program's window, as a hand does (a drag tells a move to the other program only
        // once it has answered the one before), and the button goes up when the other program has
        // said yes: a button let go before that ends the drag with no drop.
        ButtonMoves moves(table->viewport());
        OrvaneTesting::realPressAndNudge(table->viewport(), at);
        ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return moves.seen > 0; })) << "the press never arrived";
        // The drags before stay children of the view until the X side lets them go, and a new
        // one may take the place of one let go: each is marked once it was watched.
        QPointer<QDrag> running;
        bool released = false;
        int nudges = 0;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (released)
                return;
            if (!running) {
                for (QDrag* candidate : table->findChildren<QDrag*>())
                    if (!candidate->property("watchedByTest").toBool())
                        running = candidate;
                if (!running)
                    return;
                running->setProperty("watchedByTest", true);
                QObject::connect(running, &QDrag::actionChanged, running, [&](Qt::DropAction action) {
                    if (action != Qt::IgnoreAction && !released) {
                        released = true;
                        OrvaneTesting::realRelease();
                    }
                });
            }
            OrvaneTesting::realMoveTo(OtherProgram::middle + QPoint(4 + 4 * (++nudges % 2), 6));
        });
        watch.start(10); // clock-ok: how often the pointer moves, never how long to wait
        OrvaneTesting::realMoveTo(OtherProgram::middle);
        const auto lines = other.dropped();
        ASSERT_TRUE(lines) << "the other program got no drop";
        EXPECT_EQ(receivedFile(*lines, drag.received), sizeAndDigest(drag.content));
        for (const std::string& line : *lines)
            EXPECT_NE(line.rfind("file\t", 0), std::string::npos) << line;
        // The pane says what was renamed, in its alert.
        auto* alert = waitForWindow<QMessageBox>("paneError");
        ASSERT_TRUE(alert) << "the pane said nothing";
        const std::string said = (alert->text() + " " + alert->informativeText()).toStdString();
        EXPECT_NE(said.find(drag.told), std::string::npos) << said;
        EXPECT_TRUE(
            OrvaneTesting::saveScreenshot(*alert, "file-manager-drag-out-" + std::to_string(&drag - drags)));
        alert->close();
        ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return !left.errorMessage(); }));
    }
}

TEST(XvfbSmoke, FileManagerDragsOut) {
    if (OrvaneTesting::XInput::onXServer())
        GTEST_SKIP() << "this run is the one on the X server";
    OrvaneTesting::expectPassesOnOwnXvfb(
        "FileManagerDragOut.AnotherProgramGetsTheFilesUnderNamesThisComputerHolds", 300);
}
