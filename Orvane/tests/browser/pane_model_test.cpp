/*
 * Drives one file browser pane through sorting, navigation, renaming, deleting, editing and
 * packing, and checks what the user would see as well as what ended up on the disk. Most tests
 * build a scratch folder, open a source from it in a Window, show that source in a pane, ask for
 * an action and wait for the pane to settle before looking. Actions answer later, through a
 * Completion holding an exception pointer or through an Outcome, so reading a result without
 * waiting is meant only where the test says nothing should have started. Failures surface either
 * in the pane's errorMessage or in that answer, depending on how the action was called.
 */
#include <gtest/gtest.h>

#include <QTimer>

#include "Orvane/core/browser/BrowserTemporaryFolders.hpp"
#include "Orvane/core/desktop/PrivateTemporaryFolder.hpp"
#include "Orvane/tests/browser/BrowserTestSupport.hpp"
#include "diskkit/archives/LHAArchive.hpp"
#include "diskkit/archives/LHAWriter.hpp"
#include "diskkit/ffs/FFSFileSystem.hpp"
#include "diskkit/formats/IconMetadata.hpp"
#include "testing/Fixtures.hpp"
#include "testing/HandMadeAdf.hpp"
#include "testing/IconBuilder.hpp"
#include "testing/MakeAdf.hpp"
#include "testing/NamesBeyondLatin1.hpp"
#include "testing/PeerTool.hpp"
#include "testing/ReadOnlyFile.hpp"
#include "testing/TestText.hpp"
#include "testing/TreeListing.hpp"

using namespace Orvane;
using namespace BrowserTestSupport;
using DiskKit::Bytes;
using OrvaneTesting::TempDir;
namespace fs = std::filesystem;

namespace {

using D = BrowserSourceDescriptor;

// Builds a listing row by hand, with the four optional fields left empty. The size is there mainly
// so that a test can mark one of two rows that otherwise compare equal.
BrowserEntry file(const std::string& name, int64_t size = 1) {
    return {name, false, size, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
}
BrowserEntry drawer(const std::string& name) {
    return {name, true, 0, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
}

} // namespace

// Names are compared character by character, not as numbers: "a10" comes before "a9" because '1'
// is below '9'. Ignoring case puts "s" before "Work", where a plain byte order would put the
// capital first.
TEST(PaneState, EntriesSortDrawersFirstThenByNameIgnoringCase) {
    std::vector<BrowserEntry> entries = {file("b"),      drawer("Work"), file("Apple"), drawer("s"),
                                         file("ReadMe"), file("readme"), file("a9"),    file("a10")};
    // Marks "readme", which stands after "ReadMe" in the input. The two are equal when case is
    // ignored, so only a stable sort is bound to leave the marked one last, at index 7.
    entries[5].size = 2;
    DiskBrowserPaneModel::sortEntries(entries);
    EXPECT_EQ(namesOf(entries),
              (std::vector<std::string>{"s", "Work", "a10", "a9", "Apple", "b", "ReadMe", "readme"}));
    EXPECT_EQ(entries[7].size, 2) << "equal names keep the listing's order";
}

// A pane with no source must answer every one of these questions with an empty value or false
// instead of failing, since no level exists to ask.
TEST(PaneState, ANewPaneShowsNothingAndOffersNothing) {
    DiskBrowserPaneModel pane;
    EXPECT_FALSE(pane.currentSession());
    EXPECT_FALSE(pane.currentDescriptor());
    EXPECT_FALSE(pane.isCurrentSourceReadOnly());
    EXPECT_TRUE(pane.currentPartitions().empty());
    EXPECT_TRUE(pane.selectedEntries().empty());
    EXPECT_FALSE(pane.transferEndpoint());
    EXPECT_FALSE(pane.dragItem(file("x")));
    EXPECT_FALSE(pane.canModify());
    bool notMounted = false;
    // The answer is looked at right after the call, with no event loop run in between, so a pane
    // without a source has to report notMounted before readFile returns. value() throws the stored
    // error; had bytes come back, or no answer at all, the flag would stay false.
    pane.readFile(file("x"), [&](Outcome<Bytes> o) {
        try {
            o.value();
        } catch (const BrowserError& e) {
            notMounted = e.kind() == BrowserError::Kind::notMounted;
        }
    });
    EXPECT_TRUE(notMounted);
}

// Walks two folders down and checks that paths are composed from the last level's path and the
// entry's name. With the level at "S/Tools", the drawer "Devs" gives "S/Tools/Devs", while a file
// gives "S/Tools", the folder it lies in.
TEST(PaneState, PlacesEndpointsAndDragItemsFollowTheLastLevel) {
    TempDir dir;
    Window w;
    fs::create_directories(dir / "root" / "S" / "Tools" / "Devs");
    OrvaneTesting::writeText(dir / "root" / "ReadMe", "r");
    OrvaneTesting::writeText(dir / "root" / "S" / "Tools" / "f", "f");
    auto root = w.open(D{D::HostFolder{dir / "root"}});
    auto& pane = w.model->leftPane();
    ASSERT_FALSE(showIn(pane, root));
    // The entry is made by hand and is not in the listing at this level, so the endpoint is worked
    // out from the name and the drawer flag alone. At the top the result is "Devs", with no
    // leading slash.
    EXPECT_EQ(pane.transferEndpoint(drawer("Devs"))->directory, "Devs");
    EXPECT_EQ(pane.dragItem(entryNamed(pane, "ReadMe"))->hostFileURL, dir / "root" / "ReadMe");
    pane.openEntry(entryNamed(pane, "S"));
    ASSERT_TRUE(Window::settle(pane));
    pane.openEntry(entryNamed(pane, "Tools"));
    ASSERT_TRUE(Window::settle(pane));
    EXPECT_EQ(pane.transferEndpoint(drawer("Devs"))->directory, "S/Tools/Devs");
    EXPECT_EQ(pane.transferEndpoint(file("f"))->directory, "S/Tools");
    // The host root stays the folder the source was opened on, however deep the pane has gone. The
    // way down from it is carried by the directory, so joining the two gives the real place.
    EXPECT_EQ(*pane.transferEndpoint()->hostRoot, dir / "root");
    const auto item = pane.dragItem(entryNamed(pane, "f"));
    EXPECT_EQ(item->hostFileURL, dir / "root" / "S" / "Tools" / "f");
    EXPECT_EQ(item->identity.basePath, "S/Tools");
    EXPECT_TRUE(pane.canModify());

    // Another object with the same descriptor is not the one shown.
    OpenSource twin(root->descriptor(), root->session(), root->partitions(), false);
    // The twin shares descriptor, session and partitions with the shown source, which leaves only
    // the identity of the object to tell them apart.
    EXPECT_FALSE(pane.isShowing(twin));
    EXPECT_TRUE(pane.isShowing(*root));

    // An image source offers no host file.
    OrvaneTesting::makeAdf(dir / "a.adf", "A", {{"x", {'x'}}});
    // The second argument asks for a read-only source, which is what makes canModify false further
    // down.
    auto adf = w.open(D{D::Adf{dir / "a.adf"}}, true);
    ASSERT_FALSE(showIn(pane, adf));
    EXPECT_FALSE(pane.dragItem(entryNamed(pane, "x"))->hostFileURL);
    EXPECT_FALSE(pane.canModify()) << "read-only";
}

// A selection is a set of names, so a reload can only carry it over by name: of "b" and "c", "c"
// has gone from the folder and "b" remains.
TEST(PaneState, ReloadsKeepSelectedNamesThatStayAndNothingElse) {
    TempDir dir;
    Window w;
    fs::create_directories(dir / "root");
    for (const char* name : {"a", "b", "c"})
        OrvaneTesting::writeText(dir / "root" / name, name);
    auto root = w.open(D{D::HostFolder{dir / "root"}});
    auto& pane = w.model->leftPane();
    ASSERT_FALSE(showIn(pane, root));
    pane.setSelection({"b", "c"});
    fs::remove(dir / "root" / "c");
    // Window::wait hands back the exception the completion was given, and null means success. That
    // is why success reads as ASSERT_FALSE here and an expected failure as EXPECT_TRUE elsewhere.
    ASSERT_FALSE(Window::wait([&](Completion done) { pane.reload(done); }));
    EXPECT_EQ(pane.selection(), (std::set<std::string>{"b"}));
    // A second busy operation while one runs is dropped.
    bool second = false;
    // clock-ok: holds the first open past the next call, which runs before any timer can fire
    pane.runBusy([](Completion done) { QTimer::singleShot(50, [done] { done(nullptr); }); });
    // Sent while the first operation still waits for its timer. It is neither queued nor run
    // later: after the pane has settled, the flag it would have set is still false. Callers that
    // need their work done must therefore not start it on a busy pane.
    pane.runBusy([&](Completion done) {
        second = true;
        done(nullptr);
    });
    EXPECT_TRUE(Window::settle(pane));
    EXPECT_FALSE(second);
    // A failing listing keeps what was listed and says why.
    fs::remove_all(dir / "root");
    // Passing done on to reload makes the listing's failure the failure of the busy operation, and
    // that is how it reaches errorMessage. The old rows "a" and "b" stay, although the folder
    // itself no longer exists.
    pane.runBusy([&](Completion done) { pane.reload(done); });
    EXPECT_TRUE(Window::settle(pane));
    EXPECT_TRUE(pane.errorMessage().has_value());
    EXPECT_EQ(namesOf(pane.entries()), (std::vector<std::string>{"a", "b"}));
}

// Covers three ways to choose a partition: none named with a browsable one present, none named
// with nothing browsable, and an unsupported one named outright.
TEST(PaneState, UnsupportedPartitionsAreSkippedAndLevelsWithoutOneListNothing) {
    TempDir dir;
    Window w;
    OrvaneTesting::makeAdf(dir / "a.adf", "A", {});
    auto adf = w.open(D{D::Adf{dir / "a.adf"}});
    // A source whose first partition cannot be browsed.
    auto mixed = std::make_shared<OpenSource>(
        adf->descriptor(), adf->session(),
        std::vector<BrowserPartition>{{"X", "X", BrowserPartition::Unsupported{0x53465300}, 1},
                                      {"A", "A", BrowserPartition::Adf{}, 901120}},
        false);
    // No partition is named, so the pane looks for the first it can browse. "X" stands first but
    // is unsupported, so "A" is taken.
    auto& pane = w.model->leftPane();
    pane.setRoot(mixed, std::nullopt);
    EXPECT_EQ(pane.levels().back().partitionID, "A");
    auto none = std::make_shared<OpenSource>(
        adf->descriptor(), adf->session(),
        std::vector<BrowserPartition>{{"X", "X", BrowserPartition::Unsupported{0x53465300}, 1}}, false);
    // Showing a source with nothing to browse is not an error. The level exists without a
    // partition, so there is still a session, but there are no rows, no volume status and no
    // endpoint to drop on.
    ASSERT_FALSE(showIn(pane, none));
    EXPECT_FALSE(pane.levels().back().partitionID);
    EXPECT_TRUE(pane.entries().empty());
    EXPECT_FALSE(pane.volumeStatus());
    EXPECT_TRUE(pane.currentSession());
    EXPECT_FALSE(pane.transferEndpoint());
    // A partition asked for by name is taken even if it is unsupported; the search for a browsable
    // one applies only when none is named. Whatever offers changes must therefore still ask
    // canModify.
    pane.setRoot(mixed, "X");
    EXPECT_FALSE(pane.canModify()) << "an unsupported partition";
}

// Follows an archive inside an ADF, which must be copied out to the host before it can be read.
// That copy has to live as long as some pane shows it, and no longer.
TEST(PaneNavigation, ArchivesOpenAsLevelsAndTemporaryOnesCloseWhenLeft) {
    TempDir dir;
    Window w;
    DiskKit::LHAWriter writer;
    writer.addFile("Inside/file", Bytes{1, 2});
    const Bytes archive = writer.finish();
    OrvaneTesting::makeAdf(dir / "a.adf", "DH0",
                           {{"Archives/Games.lha", archive}, {"Archives/notes.txt", {'n'}}});
    auto adf = w.open(D{D::Adf{dir / "a.adf"}});
    auto& left = w.model->leftPane();
    auto& right = w.model->rightPane();
    ASSERT_FALSE(showIn(left, adf));
    left.openEntry(entryNamed(left, "Archives"));
    ASSERT_TRUE(Window::settle(left));
    EXPECT_TRUE(left.selection().empty());
    // Opening a plain file must not even start an operation, so isBusy is read at once, without
    // settling first.
    left.openEntry(entryNamed(left, "notes.txt"));
    EXPECT_FALSE(left.isBusy()) << "other files: nothing";
    left.openEntry(entryNamed(left, "Games.lha"));
    ASSERT_TRUE(Window::settle(left));
    ASSERT_EQ(left.levels().size(), 2u);
    // Copied out of the level so that the source object outlives it. The reference to the
    // descriptor below points into this object and is still read after the source has been closed.
    const auto archiveSource = left.levels().back().source;
    const auto& lha = std::get<D::LhaArchive>(archiveSource->descriptor().source);
    // The key is made of the containing source's id, the partition and the path inside it, joined
    // by "|". It names the archive by where it came from, not by the place of its temporary copy.
    EXPECT_EQ(lha.identityKey, adf->id() + "|DH0|Archives/Games.lha");
    EXPECT_TRUE(lha.isTemporary);
    // The copy lies in a folder of its own below the extracts folder, hence two steps up: the
    // first gives that private folder, the second the shared one. Closing the source removes the
    // private folder too, as checked below.
    EXPECT_EQ(lha.hostURL.parent_path().parent_path(), archiveExtractsFolder());
    EXPECT_EQ(left.levels().back().archiveLabel, "Games.lha");
    EXPECT_EQ(namesOf(left.entries()), std::vector<std::string>{"Inside"});

    // Shown in the other pane too: going up keeps it open.
    right.setRoot(archiveSource, std::nullopt);
    left.goToParent();
    ASSERT_TRUE(Window::settle(left));
    EXPECT_EQ(left.levels().size(), 1u);
    EXPECT_TRUE(w.model->openSource(archiveSource->id()));
    // Shown nowhere any more: going up closes it and removes its copy.
    left.openEntry(entryNamed(left, "Games.lha"));
    ASSERT_TRUE(Window::settle(left));
    // Takes the archive off the right pane while the left still shows it, which makes the left the
    // last user. Going up there must then close the source.
    right.resetNavigation();
    left.goUp();
    EXPECT_FALSE(w.model->openSource(archiveSource->id()));
    // The source is off the model's list as soon as goUp returns, but its folder on disk may go a
    // little later, so the removal is waited for.
    EXPECT_TRUE(OrvaneTesting::spinUntil([&] { return !fs::exists(lha.hostURL.parent_path()); }));

    // The breadcrumb and the partition picker.
    left.goTo(0, 0);
    ASSERT_TRUE(Window::settle(left));
    EXPECT_TRUE(left.levels().back().path.empty());
    // Only one level exists, so index 2 points at nothing and the call leaves the levels alone.
    // Going up from the top likewise keeps the one level instead of emptying the list.
    left.goTo(2, 0);
    EXPECT_EQ(left.levels().size(), 1u);
    left.goUp();
    EXPECT_EQ(left.levels().size(), 1u);
}

// The file is named "Data.LZH" to show that this ending counts as an archive as well, and that
// capitals do not matter.
TEST(PaneNavigation, ArchivesInHostFoldersAreOpenedWhereTheyAre) {
    TempDir dir;
    Window w;
    DiskKit::LHAWriter writer;
    writer.addFile("x", Bytes{1});
    fs::create_directories(dir / "root");
    OrvaneTesting::writeFile(dir / "root" / "Data.LZH", writer.finish());
    auto root = w.open(D{D::HostFolder{dir / "root"}});
    auto& pane = w.model->leftPane();
    ASSERT_FALSE(showIn(pane, root));
    pane.openEntry(entryNamed(pane, "Data.LZH"));
    ASSERT_TRUE(Window::settle(pane));
    ASSERT_EQ(pane.levels().size(), 2u);
    const auto& lha = std::get<D::LhaArchive>(pane.levels().back().source->descriptor().source);
    // For a file of the computer the key is "host:" and its full path. No copy is made, so
    // isTemporary is false, and this is what spares the source when the pane goes up.
    EXPECT_EQ(lha.identityKey, "host:" + (dir / "root" / "Data.LZH").string());
    EXPECT_FALSE(lha.isTemporary);
    const auto archive = pane.levels().back().source;
    pane.goUp();
    EXPECT_TRUE(w.model->openSource(archive->id())) << "a file of the computer is not closed by going up";
}

// Goes through the ways a rename can end: nothing to do, a change of case only, an impossible
// name, a name already taken, and a source that cannot be changed.
TEST(PaneActions, RenamesTrimAndRefuseWhatIsNoName) {
    TempDir dir;
    Window w;
    OrvaneTesting::makeAdf(dir / "a.adf", "A", {{"ReadMe", {'r'}}, {"Other", {'o'}}});
    auto adf = w.open(D{D::Adf{dir / "a.adf"}});
    auto& pane = w.model->leftPane();
    ASSERT_FALSE(showIn(pane, adf));
    const BrowserEntry readMe = entryNamed(pane, "ReadMe");
    int busyChanges = 0;
    QObject scope; // ends the connection before the counter goes
    QObject::connect(&pane, &DiskBrowserPaneModel::busyChanged, &scope, [&] { ++busyChanges; });
    // After trimming, these are an empty name and twice the present one. They must return before
    // any operation starts; the count of busyChanged signals would show even one that began and
    // ended unseen.
    for (const char* nothing : {"  ", "ReadMe", "ReadMe \t "})
        pane.rename(readMe, nothing);
    EXPECT_EQ(busyChanges, 0);
    // "README" and "ReadMe" are the same name to the volume, so the entry must not be taken for a
    // clash with itself. The selection moves on to the new name.
    pane.rename(readMe, "README");
    ASSERT_TRUE(Window::settle(pane));
    EXPECT_EQ(pane.selection(), (std::set<std::string>{"README"}));
    // A name that would lead out of the drawer is refused with an error, and the entry keeps its
    // old name. Looking it up by that name afterwards is the proof.
    pane.rename(entryNamed(pane, "Other"), "../x");
    ASSERT_TRUE(Window::settle(pane));
    EXPECT_TRUE(pane.errorMessage().has_value());
    EXPECT_NO_THROW(entryNamed(pane, "Other"));

    pane.beginRename(entryNamed(pane, "Other"));
    EXPECT_EQ(pane.renameDraft(), "Other");
    pane.setRenameDraft("  Renamed ");
    // The pending rename is cleared as soon as it is committed, before the volume has answered.
    // The draft "  Renamed " is trimmed on this path just as in a direct rename.
    pane.commitRename();
    EXPECT_FALSE(pane.pendingRename());
    ASSERT_TRUE(Window::settle(pane));
    EXPECT_NO_THROW(entryNamed(pane, "Renamed"));

    // A name the drawer holds already is said as the user sees it.
    pane.setErrorMessage(std::nullopt);
    pane.rename(entryNamed(pane, "Renamed"), "README");
    ASSERT_TRUE(Window::settle(pane));
    EXPECT_EQ(pane.errorMessage(), "An item named “README” already exists here.");

    // Nothing starts on a read-only source.
    auto readOnly = w.open(D{D::Adf{dir / "a.adf"}});
    w.model->closeSource(readOnly);
    EXPECT_TRUE(OrvaneTesting::spinUntil([&] { return w.activity.browserOpenKeys().empty(); }));
    auto again = w.open(D{D::Adf{dir / "a.adf"}}, true);
    ASSERT_FALSE(showIn(pane, again));
    // The two actions refuse differently: beginRename simply opens no draft, while makeDrawer
    // leaves a message for the user.
    pane.beginRename(entryNamed(pane, "Renamed"));
    EXPECT_FALSE(pane.pendingRename());
    pane.makeDrawer("New");
    ASSERT_TRUE(Window::settle(pane));
    EXPECT_EQ(pane.errorMessage(), "This volume is opened read-only.");
}

TEST(PaneActions, DeletingStopsAtTheFirstFailureAndKeepsWhatWentBefore) {
    TempDir dir;
    Window w;
    // A path given to makeAdf uses "/" to separate drawers, as in "D/inner", so an entry with a
    // slash in its name cannot be made directly. It is created as "bxx" and renamed in the image
    // before the volume is opened.
    OrvaneTesting::makeAdf(dir / "a.adf", "A",
                           {{"a", {'a'}}, {"bxx", {'b'}}, {"c", {'c'}}, {"D/inner", {'i'}}});
    OrvaneTesting::renameAdfRootEntry(dir / "a.adf", "bxx", "b/x");
    auto adf = w.open(D{D::Adf{dir / "a.adf"}});
    auto& pane = w.model->leftPane();
    ASSERT_FALSE(showIn(pane, adf));
    // "a" is deleted, "b/x" fails, and "c" is never reached. What was already deleted is not
    // brought back.
    pane.setSelection({"a", "b/x", "c"});
    pane.deleteSelection();
    ASSERT_TRUE(Window::settle(pane));
    EXPECT_TRUE(pane.errorMessage().has_value());
    // Reads the volume through the session instead of the pane's rows, which could be out of date
    // after a failure. The plain sort puts the capital "D" before the small letters.
    auto names =
        namesOf(adf->session()->sync([](SourceSession& s) { return s.backend("A")->listEntries(""); }));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"D", "b/x", "c"}));
    pane.setErrorMessage(std::nullopt);
    ASSERT_FALSE(Window::wait([&](Completion done) { pane.reload(done); }));
    // "D" still holds "inner", so this also shows that a drawer is deleted together with its
    // contents, and that the earlier failure does not block later deletions.
    pane.setSelection({"D", "c"});
    pane.deleteSelection();
    ASSERT_TRUE(Window::settle(pane));
    EXPECT_FALSE(pane.errorMessage());
    EXPECT_EQ(namesOf(pane.entries()), std::vector<std::string>{"b/x"});
}

TEST(PaneEdits, InformationAndToolTypesAreWrittenThroughTheVolume) {
    TempDir dir;
    Window w;
    OrvaneTesting::makeAdf(dir / "a.adf", "A",
                           {{"Tool", {'t'}}, {"Tool.info", OrvaneTesting::standInIcon(false)}});
    fs::create_directories(dir / "host");
    OrvaneTesting::writeText(dir / "host" / "f", "f");
    auto adf = w.open(D{D::Adf{dir / "a.adf"}});
    auto& pane = w.model->leftPane();
    ASSERT_FALSE(showIn(pane, adf));
    int iconChanges = 0;
    QObject scope; // ends the connection before the counter goes
    QObject::connect(&pane, &DiskBrowserPaneModel::iconsChanged, &scope, [&] { ++iconChanges; });
    // By the time the completion runs, the pane's rows have been renewed, so the new protection
    // and comment can be read from them straight away.
    EXPECT_FALSE(
        Window::wait([&](Completion d) { pane.applyInfo(entryNamed(pane, "Tool"), 0x40, "hello", d); }));
    EXPECT_EQ(entryNamed(pane, "Tool").protection, 0x40u);
    EXPECT_EQ(entryNamed(pane, "Tool").comment, std::optional<std::string>("hello"));
    // An empty optional means "leave as it is"; with both empty, the call still has to succeed.
    EXPECT_FALSE(Window::wait(
        [&](Completion d) { pane.applyInfo(entryNamed(pane, "Tool"), std::nullopt, std::nullopt, d); }));

    EXPECT_FALSE(Window::wait([&](Completion d) {
        pane.saveToolTypes("Tool.info", {"DONOTWAIT", ""}, std::nullopt, 8192, d);
    }));
    // The count is taken after two calls of applyInfo and one of saveToolTypes, so only the saved
    // icon may have raised the signal.
    EXPECT_EQ(iconChanges, 1);
    const auto icon = DiskKit::IconMetadataParser::parse(
        adf->session()->sync([](SourceSession& s) { return s.backend("A")->readFile("Tool.info"); }));
    ASSERT_TRUE(icon.has_value());
    EXPECT_EQ(icon->toolTypes, std::vector<std::string>{"DONOTWAIT"});
    EXPECT_EQ(icon->stackSize, 8192);
    EXPECT_FALSE(icon->defaultTool.has_value());

    // A tool type an icon cannot store fails before the icon is touched.
    const Bytes before =
        adf->session()->sync([](SourceSession& s) { return s.backend("A")->readFile("Tool.info"); });
    // The omega has no place in Latin-1. The bytes of the icon are compared before and after,
    // because a failure that came halfway through writing would also return an error.
    EXPECT_TRUE(Window::wait(
        [&](Completion d) { pane.saveToolTypes("Tool.info", {"Ωmega"}, std::nullopt, std::nullopt, d); }));
    EXPECT_EQ(adf->session()->sync([](SourceSession& s) { return s.backend("A")->readFile("Tool.info"); }),
              before);
    EXPECT_TRUE(Window::wait(
        [&](Completion d) { pane.saveToolTypes("Missing.info", {}, std::nullopt, std::nullopt, d); }));
    EXPECT_TRUE(fs::is_empty(privateTemporaryRoot())) << "no icon-edit- folder stays";

    // Host folders keep no comments; a busy pane refuses.
    auto host = w.open(D{D::HostFolder{dir / "host"}});
    ASSERT_FALSE(showIn(pane, host));
    // The error is thrown again to read its kind. A host folder that cannot keep a comment and a
    // pane that is busy both answer with readOnly, so callers cannot tell these two apart by kind.
    try {
        std::rethrow_exception(
            Window::wait([&](Completion d) { pane.applyInfo(entryNamed(pane, "f"), std::nullopt, "c", d); }));
    } catch (const BrowserError& e) {
        EXPECT_EQ(e.kind(), BrowserError::Kind::readOnly);
    }
    // clock-ok: holds the pane busy past the next call, which runs before any timer can fire
    pane.runBusy([](Completion done) { QTimer::singleShot(30, [done] { done(nullptr); }); });
    try {
        std::rethrow_exception(
            Window::wait([&](Completion d) { pane.applyInfo(entryNamed(pane, "f"), 1, std::nullopt, d); }));
    } catch (const BrowserError& e) {
        EXPECT_EQ(e.kind(), BrowserError::Kind::readOnly);
    }
    // Lets the held operation finish before the window and its pane are destroyed.
    Window::settle(pane);
}

TEST(PanePack, ArchivesHoldBareNamesAndReplaceTheDestinationWhole) {
    TempDir dir;
    Window w;
    OrvaneTesting::makeAdf(
        dir / "a.adf", "A",
        {{"S/Tools/tool", {'t', 't'}}, {"S/Tools/Drawer/inside", {'i'}}, {"S/Tools/Empty/.keep", {}}});
    auto adf = w.open(D{D::Adf{dir / "a.adf"}});
    auto& pane = w.model->leftPane();
    ASSERT_FALSE(showIn(pane, adf));
    pane.openEntry(entryNamed(pane, "S"));
    ASSERT_TRUE(Window::settle(pane));
    pane.openEntry(entryNamed(pane, "Tools"));
    ASSERT_TRUE(Window::settle(pane));
    // Turns the callback into a plain return value: it starts the pack, runs the event loop until
    // the answer is there and moves it out. The callback writes to a local variable, so the helper
    // must not return before then.
    auto pack = [&](const std::vector<BrowserEntry>& entries, const fs::path& to) {
        std::optional<Outcome<DiskBrowserPaneModel::PackedArchive>> answer;
        pane.packAsLHA(entries, to,
                       [&](Outcome<DiskBrowserPaneModel::PackedArchive> o) { answer = std::move(o); });
        EXPECT_TRUE(OrvaneTesting::spinUntil([&] { return answer.has_value(); }));
        return std::move(*answer);
    };
    OrvaneTesting::writeText(dir / "out.lha", "an older file");
    // The pane stands in "S/Tools", and members are named from there: "S/Tools/Drawer/inside" is
    // stored as "Drawer/inside". The older file at the destination is not an archive, so reading
    // the result as one proves it was replaced whole.
    auto size = pack({entryNamed(pane, "tool"), entryNamed(pane, "Drawer")}, dir / "out.lha");
    EXPECT_EQ(size.value().bytes, int64_t(fs::file_size(dir / "out.lha")));
    DiskKit::LHAArchive packed(dir / "out.lha");
    std::vector<std::string> members;
    for (const auto& m : packed.members())
        members.push_back(m.path);
    std::sort(members.begin(), members.end());
    EXPECT_EQ(members, (std::vector<std::string>{"Drawer/inside", "tool"}));
    // Packing nothing is allowed and succeeds.
    EXPECT_TRUE(pack({}, dir / "empty.lha").ok());
    // A destination that cannot be replaced (a folder) is left as it was.
    fs::create_directories(dir / "folder.lha" / "x");
    EXPECT_FALSE(pack({entryNamed(pane, "tool")}, dir / "folder.lha").ok());
    EXPECT_TRUE(fs::exists(dir / "folder.lha" / "x"));
    // Looks for hidden files left beside the destinations, after the successful packs as well as
    // the failed one.
    for (const auto& e : fs::directory_iterator(dir.path()))
        EXPECT_NE(e.path().filename().string().front(), '.') << "a half-written archive stayed: " << e.path();
    EXPECT_TRUE(fs::is_empty(privateTemporaryRoot())) << "no staging folder stays";
}

// Packed from a pane showing a host folder, names with characters Latin-1 lacks become members
// of their own (no "?", no two as one), which lhasa unpacks; the answer names each rename.
TEST(PanePack, NamesWithoutLatin1FormsStayApartInTheArchive) {
    TempDir dir;
    Window w;
    const std::string star = "\xE2\x98\x85", whiteStar = "\xE2\x98\x86";
    const auto hostFiles = OrvaneTesting::hostFilesBeyondLatin1();
    const auto members = OrvaneTesting::amigaNamesOfHostFilesBeyondLatin1();
    // Builds two trees in one pass: the names as the host has them, to be packed, and the names
    // they should have in the archive, to compare with what is unpacked.
    for (const auto& [files, root] :
         {std::pair{&hostFiles, dir / "host"}, std::pair{&members, dir / "expected"}})
        for (const auto& [name, text] : *files) {
            fs::create_directories((root / name).parent_path());
            OrvaneTesting::writeText(root / name, text);
        }
    auto host = w.open(D{D::HostFolder{dir / "host"}});
    auto& pane = w.model->leftPane();
    ASSERT_FALSE(showIn(pane, host));
    std::optional<Outcome<DiskBrowserPaneModel::PackedArchive>> answer;
    pane.packAsLHA(pane.entries(), dir / "names.lha",
                   [&](Outcome<DiskBrowserPaneModel::PackedArchive> o) { answer = std::move(o); });
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return answer.has_value(); }));
    ASSERT_TRUE(answer->ok()) << failureText(answer->error());
    // Each character without a Latin-1 form becomes "_", and a name already in use gets "_2". So
    // "a★" becomes "a_", and "a☆", which would be "a_" too, becomes "a__2". With an extension the
    // number goes before it, as in "Caf__2.txt". Entries inside a renamed folder are reported with
    // their full path on both sides.
    EXPECT_EQ(answer->value().renamed,
              (std::vector<DiskKit::AmigaRename>{{"Caf" + star + ".txt", "Caf__2.txt"},
                                                 {"M" + star, "M_"},
                                                 {"M" + star + "/in" + star, "M_/in_"},
                                                 {"a" + star, "a_"},
                                                 {"a" + whiteStar, "a__2"}}));
    fs::create_directories(dir / "lhasa");
    const auto lhasa = OrvaneTesting::runTool({"lhasa", "-xq", (dir / "names.lha").string()}, "lhasa", 120,
                                              std::nullopt, dir / "lhasa");
    ASSERT_EQ(lhasa.exitCode, 0) << lhasa.out << lhasa.err;
    EXPECT_EQ(OrvaneTesting::treeListing(dir / "lhasa"), OrvaneTesting::treeListing(dir / "expected"));
}

// Host names that one Amiga volume takes for one (in case only, at the top, below, or as two
// folders) would, unpacked there, be one item, the second replacing the first: such a pack is
// refused before the archive is written, naming both, and an archive at the destination stays.
TEST(PanePack, NamesOneVolumeTakesForOneAreRefusedBeforeTheArchiveIsWritten) {
    // The pair is given in byte order, not in the order the files are made: "Docs/NOTES" comes
    // before "Docs/Notes" because 'O' is below 'o'. In the third case the files differ and only
    // their folders meet; the last shows that case is also ignored for accented letters. The
    // scratch folder must be on a file system that tells case apart, or the pairs could not exist.
    const struct {
        std::vector<std::string> files;
        std::string first, second;
    } cases[] = {
        {{"README", "readme", "other"}, "README", "readme"},
        {{"Docs/Notes", "Docs/NOTES"}, "Docs/NOTES", "Docs/Notes"},
        {{"Docs/a", "DOCS/b"}, "DOCS", "Docs"},
        {{"Caf\xC3\xA9", "CAF\xC3\x89"}, "CAF\xC3\x89", "Caf\xC3\xA9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first + " / " + c.second);
        TempDir dir;
        Window w;
        for (const std::string& name : c.files) {
            fs::create_directories((dir / "host" / name).parent_path());
            OrvaneTesting::writeText(dir / "host" / name, name);
        }
        OrvaneTesting::writeText(dir / "out.lha", "an older file");
        auto host = w.open(D{D::HostFolder{dir / "host"}});
        auto& pane = w.model->leftPane();
        ASSERT_FALSE(showIn(pane, host));
        std::optional<Outcome<DiskBrowserPaneModel::PackedArchive>> answer;
        pane.packAsLHA(pane.entries(), dir / "out.lha",
                       [&](Outcome<DiskBrowserPaneModel::PackedArchive> o) { answer = std::move(o); });
        ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return answer.has_value(); }));
        ASSERT_FALSE(answer->ok());
        // The expected text comes from the same factory the error is made with, so this checks
        // which two names are reported, and in which order, without repeating the wording.
        try {
            std::rethrow_exception(answer->error());
        } catch (const BrowserError& e) {
            EXPECT_EQ(e.kind(), BrowserError::Kind::namesMeet);
            EXPECT_EQ(std::string(e.what()), BrowserError::namesMeet(c.first, c.second).what());
        }
        const Bytes packed = OrvaneTesting::readFile(dir / "out.lha");
        EXPECT_EQ(std::string(packed.begin(), packed.end()), "an older file");
        EXPECT_TRUE(fs::is_empty(privateTemporaryRoot())) << "no staging folder stays";
    }
}

// An ADF or an image this user may not write (here on a read-only mount) opens all the same, for
// reading only: the pane lists it and offers no change, and a change asked for anyway is refused
// as read-only before the volume is touched.
TEST(PaneState, AFileThatCannotBeWrittenOpensReadOnlyAndOffersNoChange) {
    // One kind of source to try: make puts the file into the given folder and returns its path,
    // and descriptor tells how to open it.
    struct Kind {
        std::string what;
        std::function<fs::path(const fs::path&)> make;
        std::function<D(const fs::path&)> descriptor;
    };
    const std::vector<Kind> kinds{
        {"ADF",
         [](const fs::path& dir) {
             OrvaneTesting::makeAdf(dir / "wb.adf", "WB", {{"Tool", {'t'}}});
             return dir / "wb.adf";
         },
         [](const fs::path& p) { return D{D::Adf{p}}; }},
        {"image",
         [](const fs::path& dir) {
             return OrvaneTesting::scratchCopy("amiga/hdf-rdb-2part.hdf", dir / "card.hdf");
         },
         [](const fs::path& p) { return D{D::Image{p}}; }},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.what);
        TempDir dir;
        const fs::path file = kind.make(dir.path());
        const D descriptor = kind.descriptor(file);
        const std::string before = OrvaneTesting::sha256HexOfFile(file);
        // Declared before the window, so it is destroyed after it: the file stays unwritable for
        // as long as anything has it open, and is released before the scratch folder is removed.
        OrvaneTesting::ReadOnlyFile locked(file);
        ORVANE_REQUIRE_READ_ONLY_FILE(locked);
        Window w;
        // Read-only is not asked for here; the source has to find out by itself that the file
        // cannot be written.
        auto source = w.open(descriptor);
        ASSERT_TRUE(source);
        EXPECT_TRUE(source->isReadOnly());
        auto& pane = w.model->leftPane();
        ASSERT_FALSE(showIn(pane, source));
        EXPECT_FALSE(pane.entries().empty());
        EXPECT_TRUE(pane.isCurrentSourceReadOnly());
        EXPECT_FALSE(pane.canModify());
        pane.makeDrawer("Mine");
        ASSERT_TRUE(Window::settle(pane));
        EXPECT_EQ(pane.errorMessage(), "This volume is opened read-only.");
        // Goes past the pane straight to the volume. The refusal must also come from there, since
        // other callers of the session do not pass through the pane's own check.
        EXPECT_EQ(browserErrorOf([&] {
                      source->session()->sync([&](SourceSession& s) {
                          s.backend(*pane.levels().back().partitionID)->makeDirectory("Mine");
                      });
                  }),
                  BrowserError::Kind::readOnly);
        w.model->closeSource(source);
        // The hash is taken only after the source has fully closed, so that a write made on
        // closing would be noticed too.
        ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return w.activity.browserOpenKeys().empty(); }));
        EXPECT_EQ(OrvaneTesting::sha256HexOfFile(file), before);
    }
}

// Another program adds, removes or renames items of the host folder a pane lists: told so, the
// pane lists the folder again, keeping the selected names that stay. A notice while the pane is
// busy is kept for when it is done; other sources are not watched at all.
TEST(PaneState, AHostFolderChangedOutsideIsListedAgainWhenNoticed) {
    TempDir dir;
    Window w;
    fs::create_directories(dir / "root" / "Sub");
    for (const char* name : {"a", "b"})
        OrvaneTesting::writeText(dir / "root" / "Sub" / name, name);
    auto root = w.open(D{D::HostFolder{dir / "root"}});
    auto& pane = w.model->leftPane();
    ASSERT_FALSE(showIn(pane, root));
    EXPECT_EQ(pane.watchedHostFolder(), dir / "root");
    // The watched folder follows the level shown, not the root of the source, so it has to be
    // asked for again after each move.
    enter(pane, "Sub");
    EXPECT_EQ(pane.watchedHostFolder(), dir / "root" / "Sub");
    pane.setSelection({"a", "b"});

    OrvaneTesting::writeText(dir / "root" / "Sub" / "new", "n");
    // To the pane, a rename outside is one name gone and another come. "b" was selected, but
    // "renamed" is not, because nothing links the two names.
    fs::rename(dir / "root" / "Sub" / "b", dir / "root" / "Sub" / "renamed");
    pane.noticeOutsideChange();
    ASSERT_TRUE(Window::settle(pane));
    EXPECT_EQ(namesOf(pane.entries()), (std::vector<std::string>{"a", "new", "renamed"}));
    EXPECT_EQ(pane.selection(), (std::set<std::string>{"a"}));

    // clock-ok: holds the pane busy past the notice, which runs before any timer can fire
    pane.runBusy([](Completion done) { QTimer::singleShot(50, [done] { done(nullptr); }); });
    fs::remove(dir / "root" / "Sub" / "new");
    pane.noticeOutsideChange();
    // Waits for the rows themselves: the new listing starts only after the held operation has
    // ended, and no further notice is sent to bring it about.
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] {
        return namesOf(pane.entries()) == std::vector<std::string>{"a", "renamed"};
    }));

    OrvaneTesting::makeAdf(dir / "a.adf", "A", {{"x", {'x'}}});
    auto adf = w.open(D{D::Adf{dir / "a.adf"}});
    ASSERT_FALSE(showIn(pane, adf));
    EXPECT_EQ(pane.watchedHostFolder(), std::nullopt);
}

// While the question about deleting or renaming a file of this computer is up, another program
// writes it anew in place, or puts another file under its name. The user agreed to what the
// question showed: that file is kept as the other program left it, and the pane says why. What
// nobody touched goes as asked.
TEST(PaneActions, AHostFileChangedWhileTheQuestionIsUpIsNeitherDeletedNorRenamed) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> change;
        const char* left; // what the other program left there
    };
    // The two changes differ in kind: the first keeps the same file and alters its contents, the
    // second puts a different file under the name by moving it there. The texts also differ in
    // length from "mine", so the size changes in both.
    const std::vector<Case> cases = {
        {"written anew in place", [](const fs::path& f) { OrvaneTesting::writeText(f, "theirs, longer"); },
         "theirs, longer"},
        {"replaced by another file",
         [](const fs::path& f) {
             OrvaneTesting::writeText(f.parent_path() / "made", "theirs");
             fs::rename(f.parent_path() / "made", f);
         },
         "theirs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        Window w;
        fs::create_directories(dir / "root");
        for (const char* name : {"asked", "untouched", "named"})
            OrvaneTesting::writeText(dir / "root" / name, "mine");
        auto root = w.open(D{D::HostFolder{dir / "root"}});
        auto& pane = w.model->leftPane();
        ASSERT_FALSE(showIn(pane, root));

        pane.setSelection({"untouched", "asked"});
        // The question holds the state of the files as the user was shown them, so it has to be
        // taken before the change. deleteAsAsked compares against that state, not against what it
        // finds when called.
        const auto question = pane.askToDeleteSelection();
        c.change(dir / "root" / "asked");
        pane.deleteAsAsked(question);
        ASSERT_TRUE(Window::settle(pane));
        EXPECT_EQ(pane.errorMessage(),
                  "“asked” was changed by another program after the question; it was not deleted.");
        EXPECT_EQ(OrvaneTesting::fileText(dir / "root" / "asked"), c.left);
        EXPECT_FALSE(fs::exists(dir / "root" / "untouched")) << "the file before it went as asked";

        // The old message is cleared so that a later check cannot mistake it for a new one, and
        // the folder is read again, since the pane's rows still date from before the change.
        pane.setErrorMessage(std::nullopt);
        ASSERT_FALSE(Window::wait([&](Completion done) { pane.reload(done); }));
        // For a rename, beginRename plays the part of the question. The file is changed while the
        // draft is open, and commitRename must notice it.
        pane.beginRename(entryNamed(pane, "named"));
        c.change(dir / "root" / "named");
        pane.setRenameDraft("Renamed");
        pane.commitRename();
        ASSERT_TRUE(Window::settle(pane));
        EXPECT_EQ(pane.errorMessage(),
                  "“named” was changed by another program after the question; it was not renamed.");
        EXPECT_TRUE(fs::exists(dir / "root" / "named"));
        EXPECT_FALSE(fs::exists(dir / "root" / "Renamed"));

        // Unchanged since the question, each goes as asked.
        pane.setErrorMessage(std::nullopt);
        // The reload takes in the file as the other program left it. The rename begun after it
        // refers to that version, so the same file that was refused before now goes through.
        ASSERT_FALSE(Window::wait([&](Completion done) { pane.reload(done); }));
        pane.beginRename(entryNamed(pane, "named"));
        pane.setRenameDraft("Renamed");
        pane.commitRename();
        ASSERT_TRUE(Window::settle(pane));
        EXPECT_FALSE(pane.errorMessage());
        EXPECT_TRUE(fs::exists(dir / "root" / "Renamed"));
        pane.setSelection({"asked"});
        // "asked" still holds the other program's text. A new question covers that version, so the
        // earlier refusal does not stick to the name.
        pane.deleteAsAsked(pane.askToDeleteSelection());
        ASSERT_TRUE(Window::settle(pane));
        EXPECT_FALSE(pane.errorMessage());
        EXPECT_FALSE(fs::exists(dir / "root" / "asked"));
    }
}
