/*
 * Checks what a dragged entry of a pane gives to another program: copies in the drag exports
 * folder for an entry inside a disk image, the original path for an entry of a host folder.
 */
#include <gtest/gtest.h>

#include "Orvane/core/browser/BrowserDragDrop.hpp"
#include "Orvane/core/browser/BrowserTemporaryFolders.hpp"
#include "Orvane/tests/browser/BrowserTestSupport.hpp"
#include "testing/MakeAdf.hpp"

using namespace Orvane;
using namespace BrowserTestSupport;
using DiskKit::Bytes;
using OrvaneTesting::TempDir;
namespace fs = std::filesystem;

// One pane is used for both sources, first the floppy image and then the host folder.
TEST(BrowserCoreDrag, DraggedEntriesBecomeFilesForOtherPrograms) {
    TempDir dir;
    Window w;
    OrvaneTesting::makeAdf(dir / "a.adf", "A", {{"S/Startup-Sequence", {'s'}}, {"S/Drawer/inner", {'i'}}});
    auto adf = w.open(BrowserSourceDescriptor{BrowserSourceDescriptor::Adf{dir / "a.adf"}});
    auto& pane = w.model->leftPane();
    ASSERT_FALSE(showIn(pane, adf));
    // dragItem is given an entry of the pane's present listing, so the pane has to be inside S
    // first.
    enter(pane, "S");
    const auto file = pane.dragItem(entryNamed(pane, "Startup-Sequence"));
    ASSERT_TRUE(file && file->offersFile() && !file->offersFolder());
    EXPECT_EQ(BrowserItemIdentity::fromJSON(file->serialized()), file->identity);
    // Two drags of one file: two copies in two folders of the drag exports.
    const fs::path first = file->exportToFile().file;
    const fs::path second = file->exportToFile().file;
    EXPECT_NE(first.parent_path(), second.parent_path());
    // A copy lies two levels down, exports folder, then a folder of its own, then the file. That
    // lets both copies keep the plain name Startup-Sequence.
    EXPECT_EQ(first.parent_path().parent_path(), dragExportsFolder());
    EXPECT_EQ(first.filename(), "Startup-Sequence");
    EXPECT_EQ(OrvaneTesting::readFile(second), Bytes{'s'});
    const auto drawer = pane.dragItem(entryNamed(pane, "Drawer"));
    ASSERT_TRUE(drawer && drawer->offersFolder());
    EXPECT_EQ(OrvaneTesting::readFile(drawer->exportToFile().file / "inner"), Bytes{'i'});
    // Read back from its JSON, a drag has no session to make files from.
    BrowserItemTransfer fromJSON{BrowserItemIdentity::fromJSON(file->serialized()), nullptr, std::nullopt};
    // The null session is what makes this export fail; the identity itself came through the JSON
    // intact, as compared above.
    EXPECT_EQ(browserErrorOf([&] { fromJSON.exportToFile(); }), BrowserError::Kind::notMounted);

    // An entry of a host folder is handed out as itself.
    fs::create_directories(dir / "host");
    OrvaneTesting::writeText(dir / "host" / "mine.txt", "m");
    auto host = w.open(BrowserSourceDescriptor{BrowserSourceDescriptor::HostFolder{dir / "host"}});
    ASSERT_FALSE(showIn(pane, host));
    const auto before = std::distance(fs::directory_iterator(dragExportsFolder()), fs::directory_iterator());
    EXPECT_EQ(pane.dragItem(entryNamed(pane, "mine.txt"))->exportToFile().file, dir / "host" / "mine.txt");
    // The number of folders in the exports is the same before and after, so no copy was made on
    // the way.
    EXPECT_EQ(std::distance(fs::directory_iterator(dragExportsFolder()), fs::directory_iterator()), before);
}
