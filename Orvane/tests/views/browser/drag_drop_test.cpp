// Dragging entries between panes and out to other programs, and drops from the desktop, checked
// with the peers: a drawer asked for by another program equals what `diskwright` extracts, and
// files dropped into a FAT32 partition pass `fsck.fat`.

#include <QMimeData>
#include <QUrl>

#include "Orvane/tests/views/browser/FileManagerTesting.hpp"
#include "Orvane/views/browser/BrowserItemsMimeData.hpp"
#include "Orvane/views/browser/DiskBrowserPaneView.hpp"
#include "diskkit/archives/LHAWriter.hpp"
#include "testing/Fixtures.hpp"
#include "testing/PeerTool.hpp"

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

// Names an archive holds that no file of this computer can have: one over 255 bytes in UTF-8 and
// one with terminal escapes. Another program gets them under the names every extraction gives,
// and the pane is told which.
TEST(FileManagerDragDrop, NamesTheHostRefusesAreRenamedForOtherProgramsAndReported) {
    std::string accented;
    for (int i = 0; i < 150; ++i)
        accented += "\xc3\xa9"; // é: one Latin-1 byte in the archive, two in UTF-8
    std::string kept;
    for (int i = 0; i < 125; ++i)
        kept += "\xc3\xa9";
    VadozIrezEve::LHAWriter writer;
    writer.addFile(accented + ".txt", VadozIrezEve::Bytes{'l', 'o', 'n', 'g'});
    writer.addFile("Drawer/\x1b]0;owned\x07.txt", VadozIrezEve::Bytes{'b', 'e', 'l', 'l'});
    FileManager fm;
    auto& left = fm.model().leftPane();
    const fs::path archive = fm.dir / "names.lha";
    OrvaneTesting::writeFile(archive, writer.finish());
    ASSERT_EQ(fm.open(left, D{D::LhaArchive{archive, "host:" + archive.string(), "names.lha", false}}),
              std::nullopt);

    BrowserItemsMimeData file = dragOf(left, {accented + ".txt"});
    EXPECT_EQ(file.exportNotice(), std::nullopt) << "nothing is said before files are asked for";
    const QList<QUrl> fileURLs = file.urls();
    ASSERT_EQ(fileURLs.size(), 1);
    const fs::path exported = fileURLs.front().toLocalFile().toStdString();
    EXPECT_EQ(exported.filename().string(), kept + ".txt");
    EXPECT_EQ(OrvaneTesting::readFile(exported), (VadozIrezEve::Bytes{'l', 'o', 'n', 'g'}));
    ASSERT_TRUE(file.exportNotice());
    EXPECT_NE(file.exportNotice()->find(accented + ".txt: extracted as '" + kept + ".txt'"),
              std::string::npos)
        << *file.exportNotice();

    BrowserItemsMimeData drawer = dragOf(left, {"Drawer"});
    const QList<QUrl> drawerURLs = drawer.urls();
    ASSERT_EQ(drawerURLs.size(), 1);
    const fs::path folder = drawerURLs.front().toLocalFile().toStdString();
    EXPECT_EQ(OrvaneTesting::readFile(folder / "_]0;owned_.txt"), (VadozIrezEve::Bytes{'b', 'e', 'l', 'l'}));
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
