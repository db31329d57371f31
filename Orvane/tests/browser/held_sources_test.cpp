#include <gtest/gtest.h>

#include <functional>

#include "Orvane/core/manage/ManageSessionOpening.hpp"
#include "Orvane/core/model/HeldHostFiles.hpp"
#include "Orvane/tests/browser/BrowserTestSupport.hpp"
#include "diskkit/archives/LHAWriter.hpp"
#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/ffs/FFSFileSystem.hpp"
#include "diskkit/ffs/FFSFormatter.hpp"
#include "diskkit/partitions/DiskBuilder.hpp"
#include "diskkit/partitions/RigidDiskBlock.hpp"
#include "testing/MakeAdf.hpp"
#include "testing/OutsideOverwrite.hpp"
#include "testing/PartitionSpec.hpp"
#include "testing/TestText.hpp"

using namespace Orvane;
using namespace BrowserTestSupport;
using namespace DiskKit;
using OrvaneTesting::TempDir;
namespace fs = std::filesystem;

namespace {

using D = BrowserSourceDescriptor;

void makeImage(const fs::path& image) {
    DiskBuilder::build(image, 16 * 63 * 512 * 12,
                       DiskLayout::pureRDB({OrvaneTesting::partitionSpec("DH0", 0x444F5303, 0)}));
    auto device = BlockDevice::open(image);
    for (const PartitionBlock& p : RigidDiskBlock::scan(*device, 0).partitionBlocks)
        FFSFormatter::format(*device, 0, FFSPartition::from(p),
                             {p.driveName, std::chrono::sys_days{std::chrono::year{2024} / 1 / 1}});
}

void makeArchive(const fs::path& file) {
    LHAWriter writer;
    writer.addFile("x", Bytes{1, 2, 3});
    OrvaneTesting::writeFile(file, writer.finish());
}

struct Kind {
    std::string file;
    std::function<void(const fs::path&)> make;
    std::function<D(const fs::path&)> descriptor;
};

const std::vector<Kind>& kinds() {
    static const std::vector<Kind> all{
        {"Workbench.adf",
         [](const fs::path& p) {
             OrvaneTesting::makeAdf(p, "WB", {{"a", {'a'}}});
         },
         [](const fs::path& p) { return D{D::Adf{p}}; }},
        {"card.hdf", makeImage, [](const fs::path& p) { return D{D::Image{p}}; }},
        {"Games.lha", makeArchive,
         [](const fs::path& p) {
             return D{D::LhaArchive{p, "host:" + p.string(), p.filename().string(), false}};
         }},
    };
    return all;
}

BrowserItemIdentity dragOfOne(const DiskBrowserPaneModel& pane, const std::string& name) {
    auto item = pane.dragItem(entryNamed(pane, name));
    EXPECT_TRUE(item.has_value());
    return item->identity;
}

} // namespace

// One pane browses a folder of this computer while the other has an image, an ADF or an archive of
// that folder open. Deleting, renaming, moving or replacing that file from the folder's pane would
// leave the other pane writing into a file nobody sees any more: each is refused, saying where the
// file is open, and the file stays as it was.
TEST(BrowserHeldSources, AFileOpenAsASourceIsNeitherDeletedMovedNorReplaced) {
    const std::vector<std::string> actions{"delete", "rename", "move", "overwrite"};
    for (const Kind& kind : kinds()) {
        for (const std::string& action : actions) {
            SCOPED_TRACE(kind.file + " " + action);
            TempDir dir;
            fs::create_directories(dir / "root" / "to");
            fs::create_directories(dir / "other");
            const fs::path file = dir / "root" / kind.file;
            kind.make(file);
            OrvaneTesting::writeText(dir / "other" / kind.file, "a stranger");
            const Bytes before = OrvaneTesting::readFile(file);
            Window w;
            auto opened = w.open(kind.descriptor(file));
            auto folder = w.open(D{D::HostFolder{dir / "root"}});
            auto other = w.open(D{D::HostFolder{dir / "other"}});
            auto& left = w.model->leftPane();
            auto& right = w.model->rightPane();
            ASSERT_FALSE(showIn(right, opened));
            ASSERT_FALSE(showIn(left, folder));
            std::optional<std::string> error;
            if (action == "delete") {
                left.setSelection({kind.file});
                left.deleteSelection();
                ASSERT_TRUE(Window::settle(left));
                error = left.errorMessage();
            } else if (action == "rename") {
                left.rename(entryNamed(left, kind.file), "Renamed");
                ASSERT_TRUE(Window::settle(left));
                error = left.errorMessage();
            } else {
                TransferEndpoint to = w.model->sidebarDropEndpoint(*folder, folder->partitions().at(0).id);
                BrowserItemIdentity drag;
                if (action == "move") {
                    to.directory = "to";
                    drag = dragOfOne(left, kind.file);
                } else {
                    DiskBrowserPaneModel& browser = w.model->browserPane();
                    ASSERT_FALSE(showIn(browser, other));
                    drag = dragOfOne(browser, kind.file);
                }
                w.model->handleDrop({drag}, to, {&left});
                ASSERT_TRUE(w.transferEnded());
                error = w.model->lastError();
            }
            ASSERT_TRUE(error.has_value());
            EXPECT_EQ(*error, "“" + kind.file +
                                  "” is open in the Amiga File Manager, which still uses it. Close it "
                                  "there first; nothing was changed.");
            EXPECT_EQ(OrvaneTesting::readFile(file), before);
            EXPECT_FALSE(fs::exists(dir / "root" / "Renamed"));
            EXPECT_FALSE(fs::exists(dir / "root" / "to" / kind.file));
            // Closed, it is an ordinary file again.
            w.model->closeSource(opened);
            ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return w.keyCount(opened->id()) == 0; }));
            // A transfer's end reloads the panes; the pane takes the delete once that is done.
            ASSERT_TRUE(Window::settle(left));
            left.setErrorMessage(std::nullopt);
            left.setSelection({kind.file});
            left.deleteSelection();
            ASSERT_TRUE(Window::settle(left));
            EXPECT_FALSE(left.errorMessage().has_value()) << *left.errorMessage();
            EXPECT_FALSE(fs::exists(file));
        }
    }
}

// A folder that holds an open source goes neither: the file in it would go with it.
TEST(BrowserHeldSources, AFolderHoldingAnOpenSourceIsNotDeleted) {
    TempDir dir;
    fs::create_directories(dir / "root" / "Disks");
    OrvaneTesting::makeAdf(dir / "root" / "Disks" / "wb.adf", "WB", {{"a", {'a'}}});
    Window w;
    auto adf = w.open(D{D::Adf{dir / "root" / "Disks" / "wb.adf"}});
    auto folder = w.open(D{D::HostFolder{dir / "root"}});
    auto& left = w.model->leftPane();
    ASSERT_FALSE(showIn(left, folder));
    left.setSelection({"Disks"});
    left.deleteSelection();
    ASSERT_TRUE(Window::settle(left));
    ASSERT_TRUE(left.errorMessage().has_value());
    EXPECT_NE(left.errorMessage()->find("“wb.adf” is open in the Amiga File Manager"), std::string::npos);
    EXPECT_TRUE(fs::exists(dir / "root" / "Disks" / "wb.adf"));
}

// Another program deletes, moves or replaces an ADF the file manager has open: its next change is
// refused instead of going into a file that is no longer the one at that name, and the refusal says
// which of them happened. A file moved away still has a name, and is not called deleted.
TEST(BrowserHeldSources, AnAdfDeletedMovedOrReplacedBehindTheWindowTakesNoMoreChanges) {
    struct Case {
        std::string what;
        std::function<void(const fs::path& adf, const fs::path& dir)> act;
        std::string refusal;
    };
    const auto newDisk = [](const fs::path& at) { OrvaneTesting::makeAdf(at, "WB", {{"b", {'b'}}}); };
    const std::vector<Case> cases{
        {"deleted", [](const fs::path& adf, const fs::path&) { fs::remove(adf); },
         "wb.adf was deleted by another program since it was opened here; nothing was written."},
        {"moved away", [](const fs::path& adf, const fs::path& dir) { fs::rename(adf, dir / "kept.adf"); },
         "wb.adf was moved or renamed by another program since it was opened here; nothing was written. "
         "Open it where it is now to change it."},
        {"deleted, another put there",
         [&](const fs::path& adf, const fs::path&) {
             fs::remove(adf);
             newDisk(adf);
         },
         "wb.adf was replaced by another file since it was opened here; nothing was written. Reopen it to "
         "see it as it is now."},
        {"another moved over it",
         [&](const fs::path& adf, const fs::path& dir) {
             newDisk(dir / "new.adf");
             fs::rename(dir / "new.adf", adf);
         },
         "wb.adf was replaced by another file since it was opened here; nothing was written. Reopen it to "
         "see it as it is now."},
        {"moved away, another put there",
         [&](const fs::path& adf, const fs::path& dir) {
             fs::rename(adf, dir / "kept.adf");
             newDisk(adf);
         },
         "wb.adf was moved or renamed by another program since it was opened here, and another file now "
         "has its name; nothing was written. Reopen it to see the file that is there now."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path adf = dir / "wb.adf";
        OrvaneTesting::makeAdf(adf, "WB", {{"a", {'a'}}});
        const Bytes before = OrvaneTesting::readFile(adf);
        auto session = std::make_shared<SourceSession>(D{D::Adf{adf}}, nullptr, false);
        session->sync([](SourceSession& s) { s.open(); });
        c.act(adf, dir.path());
        const std::optional<Bytes> placed =
            fs::exists(adf) ? std::optional(OrvaneTesting::readFile(adf)) : std::nullopt;
        try {
            session->sync([](SourceSession& s) { s.backend("WB")->makeDirectory("NewOne"); });
            ADD_FAILURE() << "written";
        } catch (const BrowserError& error) {
            EXPECT_EQ(error.kind(), BrowserError::Kind::imageReplaced);
            EXPECT_EQ(std::string(error.what()), c.refusal);
        }
        EXPECT_NO_THROW(session->sync([](SourceSession& s) { s.close(); }));
        session.reset();
        // Neither the file that went nor the one put in its place took anything.
        if (fs::exists(dir / "kept.adf"))
            EXPECT_EQ(OrvaneTesting::readFile(dir / "kept.adf"), before);
        if (placed)
            EXPECT_EQ(OrvaneTesting::readFile(adf), *placed);
    }
}

// Another program copies a disk over the open one in place (`cp` keeps the inode, and an ADF keeps
// its size): the window's next change would mix its picture of the old disk into the new one.
// Its own changes before that are taken, each after the other, and leave no refusal behind.
TEST(BrowserHeldSources, AnAdfCopiedOverInPlaceTakesNoMoreChanges) {
    TempDir dir;
    const fs::path adf = dir / "wb.adf";
    OrvaneTesting::makeAdf(adf, "WB", {{"a", {'a'}}});
    OrvaneTesting::makeAdf(dir / "other.adf", "Other", {{"b", {'b'}}, {"c", {'c'}}});
    const auto inode = HostFileIdentity::ofPath(adf);
    auto session = std::make_shared<SourceSession>(D{D::Adf{adf}}, nullptr, false);
    session->sync([](SourceSession& s) { s.open(); });
    for (const std::string name : {"First", "Second"})
        session->sync([&](SourceSession& s) {
            auto backend = s.backend("WB");
            backend->makeDirectory(name);
            backend->flush();
        });
    session->sync([](SourceSession& s) { s.flushAll(); });

    OrvaneTesting::overwriteInPlaceLater(dir / "other.adf", adf);
    ASSERT_EQ(HostFileIdentity::ofPath(adf), inode) << "copied over in place";
    const std::vector<std::function<void(SourceSession&)>> changes{
        [](SourceSession& s) { s.backend("WB")->makeDirectory("NewOne"); },
        [](SourceSession& s) { s.flushAll(); },
    };
    for (const auto& change : changes) {
        try {
            session->sync(change);
            ADD_FAILURE() << "written";
        } catch (const BrowserError& error) {
            EXPECT_EQ(error.kind(), BrowserError::Kind::imageReplaced);
            EXPECT_EQ(std::string(error.what()),
                      "wb.adf was changed by another program since it was opened here; nothing was written. "
                      "Reopen it to see it as it is now.");
        }
    }
    EXPECT_NO_THROW(session->sync([](SourceSession& s) { s.close(); }));
    session.reset();
    EXPECT_EQ(OrvaneTesting::readFile(adf), OrvaneTesting::readFile(dir / "other.adf"));
}

// The software manager's image is held too, and named as the place where it is open.
TEST(BrowserHeldSources, AnImageOpenInManageIsHeldUntilItsSessionGoes) {
    TempDir dir;
    const fs::path image = dir / "pi.hdf";
    makeImage(image);
    auto session = ManageSessionOpening::openImage(image, "DH0", {{"DH0", std::nullopt}}, "1", {});
    try {
        HeldHostFiles::requireNotHeld(image);
        ADD_FAILURE() << "not held";
    } catch (const BrowserError& error) {
        EXPECT_NE(std::string(error.what()).find("is open in Manage Amiga Software"), std::string::npos);
    }
    session.reset();
    EXPECT_NO_THROW(HeldHostFiles::requireNotHeld(image));
}

// While a build runs, the place of its output is held for it, found by any name: the file manager
// neither deletes the earlier image there (reached through a link to its folder, or as another
// hard link of it) nor the folder the build writes in, and puts no file where the build is to put
// its first image, where the build would replace what the user put there.
TEST(BrowserHeldSources, TheOutputOfARunningBuildIsHeldUnderEveryName) {
    TempDir dir;
    fs::create_directories(dir / "real");
    fs::create_directories(dir / "other");
    const fs::path earlier = dir / "real" / "card.hdf";
    OrvaneTesting::writeText(earlier, "earlier image");
    fs::create_hard_link(earlier, dir / "real" / "second.hdf");
    fs::create_directory_symlink(dir / "real", dir / "alias");
    OrvaneTesting::writeText(dir / "other" / "new.hdf", "a copy");
    // Two builds, as the build controller records them: one replacing an image, one making its first.
    BuildActivityState replacing, making;
    replacing.setBuildingImagePath(BuildActivityState::standardizedPath(earlier));
    making.setBuildingImagePath(BuildActivityState::standardizedPath(dir / "real" / "new.hdf"));

    Window w;
    auto alias = w.open(D{D::HostFolder{dir / "alias"}});
    auto top = w.open(D{D::HostFolder{dir.path()}});
    auto other = w.open(D{D::HostFolder{dir / "other"}});
    auto& left = w.model->leftPane();
    const std::string refused = "is being written by a build, which will put its image there. Try again when "
                                "the build has ended; nothing was changed.";
    const auto deleteIn = [&](const OpenSourcePtr& folder, const std::string& name) {
        EXPECT_FALSE(showIn(left, folder));
        left.setErrorMessage(std::nullopt);
        left.setSelection({name});
        left.deleteSelection();
        EXPECT_TRUE(Window::settle(left));
        return left.errorMessage().value_or("");
    };
    EXPECT_EQ(deleteIn(alias, "card.hdf"), "“card.hdf” " + refused);
    EXPECT_EQ(deleteIn(alias, "second.hdf"), "“card.hdf” " + refused);
    EXPECT_NE(deleteIn(top, "real").find(refused), std::string::npos);
    EXPECT_EQ(OrvaneTesting::fileText(earlier), "earlier image");
    EXPECT_TRUE(fs::exists(dir / "real" / "second.hdf"));

    ASSERT_FALSE(showIn(left, alias));
    DiskBrowserPaneModel& browser = w.model->browserPane();
    ASSERT_FALSE(showIn(browser, other));
    w.model->handleDrop({dragOfOne(browser, "new.hdf")},
                        w.model->sidebarDropEndpoint(*alias, alias->partitions().at(0).id), {&left});
    ASSERT_TRUE(w.transferEnded());
    EXPECT_EQ(w.model->lastError(), "“new.hdf” " + refused);
    EXPECT_FALSE(fs::exists(dir / "real" / "new.hdf"));

    // Once the build has ended, it is an ordinary file again.
    replacing.setBuildingImagePath(std::nullopt);
    EXPECT_EQ(deleteIn(alias, "second.hdf"), "");
    EXPECT_FALSE(fs::exists(dir / "real" / "second.hdf"));
}
