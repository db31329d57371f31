/*
 * Runs whole transfers between temporary disk images and host folders, then checks what arrived,
 * what was reported and what was left alone. A test builds its source and target on disk, opens
 * them as sessions, turns those into endpoints and hands entries or host paths to TransferEngine.
 * Results are read back through the target session, with a newly opened volume, from host files or
 * with unadf. Progress, rename, skip and question callbacks append to local vectors, so their
 * order and number can be compared too. Images must be written and closed before a session opens
 * them, which is why the setup often sits in a scope of its own.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "Orvane/core/browser/TransferEngine.hpp"
#include "Orvane/core/desktop/PrivateTemporaryFolder.hpp"
#include "Orvane/core/model/BrowserSourceDescriptor.hpp"
#include "Orvane/tests/browser/BrowserTestSupport.hpp"
#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/ffs/FFSFileSystem.hpp"
#include "diskkit/ffs/FFSFormatter.hpp"
#include "diskkit/open/OpenAmigaVolume.hpp"
#include "diskkit/partitions/DiskBuilder.hpp"
#include "diskkit/partitions/RigidDiskBlock.hpp"
#include "testing/MakeAdf.hpp"
#include "testing/NamesBeyondLatin1.hpp"
#include "testing/PartitionSpec.hpp"
#include "testing/PeerTool.hpp"
#include "testing/TempFiles.hpp"
#include "testing/TestText.hpp"
#include "testing/TreeListing.hpp"

using namespace Orvane;
using namespace DiskKit;
using OrvaneTesting::TempDir;
namespace fs = std::filesystem;

namespace {

using D = BrowserSourceDescriptor;

// An open source with its one partition, and the endpoint of a drawer of it.
struct Place {
    SourceSessionPtr session;
    std::string partition;
    // Set only for a host folder; at() derives the endpoint's host flag from whether it holds a
    // value, so the two cannot disagree.
    std::optional<fs::path> hostRoot;

    // Opens the source at once and keeps the id of its first partition. A source without
    // partitions throws at at(0), so no test goes on with an empty id.
    explicit Place(const D& descriptor) {
        session = std::make_shared<SourceSession>(descriptor, nullptr, false);
        partition = session->sync([](SourceSession& s) { return s.open(); }).at(0).id;
        if (const auto* folder = std::get_if<D::HostFolder>(&descriptor.source))
            hostRoot = folder->url;
    }
    // An empty directory means the root of the partition. Endpoints made from one Place share its
    // session and identity key.
    TransferEndpoint at(const std::string& directory = "") const {
        return {session,   partition,
                directory, hostRoot.has_value(),
                hostRoot,  session->descriptor().identityKey()};
    }
    // Asks the backend again on each call and keeps nothing, so a list taken after a copy shows
    // the state after it.
    std::vector<BrowserEntry> list(const std::string& directory = "") const {
        return session->sync([&](SourceSession& s) { return s.backend(partition)->listEntries(directory); });
    }
    // Compares names exactly, case included, even where the volume would take two spellings for
    // one item. A missing name throws, so a test cannot carry on with a blank entry.
    BrowserEntry entry(const std::string& name, const std::string& directory = "") const {
        for (const auto& e : list(directory))
            if (e.name == name)
                return e;
        throw std::runtime_error("no entry " + name);
    }
};

// Folds path, kind and size into one string, so a single comparison covers all three: a drawer
// gives "A/C/", a two-byte file gives "A/b:2".
std::vector<std::string> pathsOf(const std::vector<TransferItem>& items) {
    std::vector<std::string> out;
    for (const auto& i : items)
        out.push_back(i.relativePath + (i.isDirectory ? "/" : ":" + std::to_string(i.size)));
    return out;
}

// Keeps a copy of each progress report in the order it came.
struct Recorder {
    std::vector<TransferProgress> snapshots;
    // The returned function holds a pointer to this Recorder, which must therefore outlive the
    // transfer it is given to.
    TransferEngine::ProgressSink sink() {
        return [this](const TransferProgress& p) { snapshots.push_back(p); };
    }
};

} // namespace

TEST(BrowserCoreTransfer, ItemsComeDepthFirstWithoutLinksToDrawers) {
    TempDir dir;
    OrvaneTesting::makeAdf(dir / "a.adf", "Source", {{"A/b", {'b', 'b'}}, {"A/C/d", {'d'}}, {"File", {'f'}}});
    {
        auto volume = FFSFileSystem::openADF(dir / "a.adf", false);
        // The soft link is absent from the paths expected below: the walk of A leaves it out.
        volume->createSoftLink("A/soft", "File", AmigaEntryMetadata{});
        volume->flush();
    }
    Place source(D{D::Adf{dir / "a.adf"}});
    const BrowserEntry a = source.entry("A");
    const auto items = source.session->sync(
        [&](SourceSession& s) { return TransferEngine::transferItems(s, source.partition, "", {a}); });
    auto paths = pathsOf(items);
    EXPECT_EQ(paths.front(), "A/");
    // Only the first place is fixed, since the selected drawer must lead. The order of entries
    // inside a drawer is the volume's own, so the rest is sorted before comparing; capitals sort
    // first, which puts "A/C/" ahead of "A/b:2".
    std::sort(paths.begin() + 1, paths.end());
    EXPECT_EQ(paths, (std::vector<std::string>{"A/", "A/C/", "A/C/d:1", "A/b:2"}));
    // Each drawer before what it holds.
    for (size_t i = 0; i < items.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            EXPECT_FALSE(items[j].relativePath.rfind(items[i].relativePath + "/", 0) == 0)
                << items[i].relativePath;
    for (const auto& item : items)
        EXPECT_TRUE(item.metadata.has_value()) << "Amiga entries carry their metadata";
}

TEST(BrowserCoreTransfer, MetadataCrossesBetweenAmigaVolumesAndDrawersGetTheirsLast) {
    TempDir dir;
    BrowserTestSupport::IsolatedCache cache;
    OrvaneTesting::makeAdf(dir / "from.adf", "From", {{"Drawer/Inner/file", {'x'}}});
    OrvaneTesting::makeAdf(dir / "to.adf", "To", {});
    // A whole number of days after the Amiga epoch, so no fraction of a second can be lost in the
    // volume's coarser date stamp and the dates can be compared for equality.
    const auto old = amigaEpoch() + std::chrono::hours(24 * 7000);
    {
        auto volume = FFSFileSystem::openADF(dir / "from.adf", false);
        // Set from the inside out, so that each drawer gets its date after the item within it has
        // been changed.
        volume->setMetadata("Drawer/Inner/file", AmigaEntryMetadata{0x05, "file comment", old});
        volume->setMetadata("Drawer/Inner", AmigaEntryMetadata{0x10, "inner comment", old});
        volume->setMetadata("Drawer", AmigaEntryMetadata{0x20, "drawer comment", old});
        volume->flush();
    }
    Place from(D{D::Adf{dir / "from.adf"}});
    Place to(D{D::Adf{dir / "to.adf"}});
    Recorder recorder;
    TransferEngine::copy({from.entry("Drawer")}, from.at(), to.at(), recorder.sink(), {});
    // Each tuple is the parent directory, the name and the expected metadata. All three levels are
    // checked because a drawer's values could be lost separately from its file's.
    for (const auto& [path, name, protection, comment] :
         {std::tuple{"", "Drawer", 0x20u, "drawer comment"},
          std::tuple{"Drawer", "Inner", 0x10u, "inner comment"},
          std::tuple{"Drawer/Inner", "file", 0x05u, "file comment"}}) {
        const BrowserEntry e = to.entry(name, path);
        EXPECT_EQ(e.protection, protection) << name;
        EXPECT_EQ(e.comment, std::optional<std::string>(comment)) << name;
        EXPECT_EQ(e.modified, old) << name << ": a drawer's date is set after what is written into it";
    }
    ASSERT_FALSE(recorder.snapshots.empty());
    // The counts are files done, files in all, bytes done and bytes in all. The two drawers are
    // not counted, so one file of one byte gives totals of 1 and 1, known before anything is
    // copied.
    EXPECT_EQ(recorder.snapshots.front(), (TransferProgress{0, 1, 0, 1, ""}));
    EXPECT_EQ(recorder.snapshots.back(), (TransferProgress{1, 1, 1, 1, "Drawer/Inner/file"}));
    EXPECT_TRUE(fs::is_empty(privateTemporaryRoot()));
}

// An empty selection is a valid request: it neither throws nor stays silent.
TEST(BrowserCoreTransfer, NothingSelectedFlushesAndSucceeds) {
    TempDir dir;
    OrvaneTesting::makeAdf(dir / "to.adf", "To", {});
    fs::create_directories(dir / "host");
    Place from(D{D::HostFolder{dir / "host"}});
    Place to(D{D::Adf{dir / "to.adf"}});
    Recorder recorder;
    TransferEngine::copy({}, from.at(), to.at(), recorder.sink(), {});
    // The inner braces make one default TransferProgress, so this expects exactly one report with
    // zero counts and no path, not an empty list.
    EXPECT_EQ(recorder.snapshots, (std::vector<TransferProgress>{{}}));
}

// Covers a stop before the first item and one between two items. Both end in TransferCancelled,
// but only the second leaves something on the target.
TEST(BrowserCoreTransfer, StopsBeforeAnItemAndKeepsWhatWasCopied) {
    TempDir dir;
    OrvaneTesting::makeAdf(dir / "from.adf", "From", {{"one", {'1'}}, {"two", {'2'}}, {"three", {'3'}}});
    OrvaneTesting::makeAdf(dir / "to.adf", "To", {});
    Place from(D{D::Adf{dir / "from.adf"}});
    Place to(D{D::Adf{dir / "to.adf"}});
    const auto entries = from.list();
    {
        std::stop_source stop;
        // The token is already stopped when the copy begins, so the first file must not be written
        // either.
        stop.request_stop();
        EXPECT_THROW(TransferEngine::copy(
                         entries, from.at(), to.at(), [](const TransferProgress&) {}, stop.get_token()),
                     TransferCancelled);
        EXPECT_TRUE(to.list().empty()) << "cancelled before the first item";
    }
    // A stop source cannot be reset once stopped, so the second run needs a new one.
    std::stop_source stop;
    EXPECT_THROW(TransferEngine::copy(
                     entries, from.at(), to.at(),
                     [&](const TransferProgress& p) {
                         // The request comes from inside the progress callback, as soon as one of
                         // the three files is reported done. The copy has to notice it before it
                         // starts the second.
                         if (p.filesDone == 1)
                             stop.request_stop();
                     },
                     stop.get_token()),
                 TransferCancelled);
    // Only the number is checked, because which file comes first depends on the order in which the
    // source volume lists them.
    EXPECT_EQ(to.list().size(), 1u) << "the first file stays";
    // What stays was flushed: a fresh look at the disk sees it.
    EXPECT_EQ(FFSFileSystem::openADF(dir / "to.adf", true)->listEntries("").size(), 1u);
}

TEST(BrowserCoreTransfer, AFailingWriteKeepsEarlierItems) {
    TempDir dir;
    OrvaneTesting::makeAdf(dir / "to.adf", "To", {});
    fs::create_directories(dir / "host");
    OrvaneTesting::writeText(dir / "host" / "a-small", "small");
    // 1200 * 1024 is 1,228,800 bytes, more than the 901,120 of a double-density floppy image, so
    // this file cannot fit and its write has to fail.
    OrvaneTesting::writeFile(dir / "host" / "b-huge", OrvaneTesting::pseudoRandomBytes(1200 * 1024, 1));
    OrvaneTesting::writeText(dir / "host" / "c-after", "never");
    Place from(D{D::HostFolder{dir / "host"}});
    Place to(D{D::Adf{dir / "to.adf"}});
    std::vector<BrowserEntry> entries = from.list();
    // A host folder lists its files in no fixed order. Sorting puts the small file before the
    // failing one and the third after it, which the checks below depend on.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    EXPECT_THROW(TransferEngine::copy(entries, from.at(), to.at(), [](const TransferProgress&) {}, {}),
                 AmigaDiskError);
    const auto names = to.list();
    // Exactly one entry means that no part of b-huge is left under its name and that c-after was
    // not tried once the error came.
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].name, "a-small");
}

// Copies between two partitions of one image through a single session, with a file just over the
// engine's size limit for large files.
TEST(BrowserCoreTransfer, LargeFilesCrossVolumesThroughAHostFile) {
    TempDir dir;
    BrowserTestSupport::IsolatedCache cache;
    const fs::path image = dir / "big.hdf";
    // The image is 516,096 * 300 = 154,828,800 bytes and holds two partitions, DH0 as the source
    // and DH1 as the target.
    DiskBuilder::build(image, int64_t(16 * 63 * 512) * 300,
                       DiskLayout::pureRDB({OrvaneTesting::partitionSpec("DH0", 0x444F5303, 140),
                                            OrvaneTesting::partitionSpec("DH1", 0x444F5301, 0)}));
    {
        auto device = BlockDevice::open(image);
        // Both partitions found in the partition table are formatted under their drive names
        // before any volume is opened on them. The device is closed at the end of this scope,
        // before the image is opened again by path.
        for (const PartitionBlock& p : RigidDiskBlock::scan(*device, 0).partitionBlocks)
            FFSFormatter::format(*device, 0, FFSPartition::from(p),
                                 // clock-ok: the new volume's date stamp
                                 {p.driveName, std::chrono::system_clock::now()});
    }
    // One byte past the limit takes the large-file path whether the engine compares with "greater"
    // or "greater or equal". The pseudo-random content makes a lost, repeated or swapped block
    // show up in the comparison.
    const Bytes big = OrvaneTesting::pseudoRandomBytes(size_t(TransferEngine::largeFileBytes) + 1, 9);
    const auto when = amigaEpoch() + std::chrono::hours(24 * 9000);
    {
        auto volume = openAmigaVolume(image, "DH0", 0, false);
        volume->writeFile("big.bin", big, AmigaEntryMetadata{0x02, "large", when});
        volume->flush();
    }
    // Place keeps only the first partition, so the session and both endpoints are built by hand
    // here.
    auto session = std::make_shared<SourceSession>(D{D::Image{image}}, nullptr, false);
    session->sync([](SourceSession& s) { s.open(); });
    const std::string key = session->descriptor().identityKey();
    // Both endpoints carry the same session and key and differ only in the partition, so the key
    // alone does not tell source from target.
    const TransferEndpoint from{session, "DH0", "", false, std::nullopt, key};
    const TransferEndpoint to{session, "DH1", "", false, std::nullopt, key};
    const auto entry =
        session->sync([](SourceSession& s) { return s.backend("DH0")->listEntries("").at(0); });
    TransferEngine::copy({entry}, from, to, [](const TransferProgress&) {}, {});
    // The entry and the content are read in one sync call, from the same backend.
    const auto copied = session->sync([](SourceSession& s) {
        auto backend = s.backend("DH1");
        return std::pair{backend->listEntries("").at(0), backend->readFile("big.bin")};
    });
    // A detour through a host file must not cost the Amiga protection bits, comment or date, which
    // a host file has no direct place for.
    EXPECT_EQ(copied.first.protection, 0x02u);
    EXPECT_EQ(copied.first.comment, std::optional<std::string>("large"));
    EXPECT_EQ(copied.first.modified, when);
    EXPECT_TRUE(copied.second == big);
    EXPECT_TRUE(fs::is_empty(privateTemporaryRoot())) << "the staging file is gone";
}

// Checks the walk by itself, then a full import into a drawer, then drops that have to be refused
// whole.
TEST(BrowserCoreTransfer, HostImportsWalkInNameOrderAndNeverFollowFolderLinks) {
    TempDir dir;
    BrowserTestSupport::IsolatedCache cache;
    fs::create_directories(dir / "drop" / "Games" / "Empty");
    OrvaneTesting::writeText(dir / "drop" / "Games" / "b.txt", "b");
    OrvaneTesting::writeText(dir / "drop" / "Games" / "A.txt", "A");
    // Dot files are left out of the walk: this one is missing from the expected list and from the
    // totals.
    OrvaneTesting::writeText(dir / "drop" / "Games" / ".hidden", "h");
    OrvaneTesting::writeText(dir / "drop" / "Read Me.txt", std::string(120, 'r'));
    const auto items =
        TransferEngine::collectHostItems({dir / "drop" / "Games", dir / "drop" / "Read Me.txt"});
    std::vector<std::string> paths;
    for (const auto& i : items)
        paths.push_back(i.relativePath + (i.isDirectory ? "/" : ":" + std::to_string(i.size)));
    // The dropped paths keep the order they were given in. Inside a folder, files and folders are
    // mixed and capitals come before small letters: "A.txt", "Empty", "b.txt". Ignoring case would
    // put "b.txt" ahead of "Empty".
    EXPECT_EQ(paths, (std::vector<std::string>{"Games/", "Games/A.txt:1", "Games/Empty/", "Games/b.txt:1",
                                               "Read Me.txt:120"}));

    OrvaneTesting::makeAdf(dir / "to.adf", "To", {{"Work/keep", {'k'}}});
    Place to(D{D::Adf{dir / "to.adf"}});
    Recorder recorder;
    TransferEngine::importHostItems({dir / "drop" / "Games", dir / "drop" / "Read Me.txt"}, to.at("Work"),
                                    recorder.sink(), {});
    // Three files of 1, 1 and 120 bytes make 122; the folders Games and Empty add nothing to
    // either total.
    EXPECT_EQ(recorder.snapshots.front(), (TransferProgress{0, 3, 0, 122, ""}));
    EXPECT_EQ(recorder.snapshots.back().filesDone, 3);
    EXPECT_EQ(to.entry("Read Me.txt", "Work").size, 120);
    // A folder without files still arrives as a drawer, although no progress count mentions it.
    EXPECT_TRUE(to.entry("Empty", "Work/Games").isDirectory);

    // Unreadable drops end the import before anything is written.
    fs::create_symlink(dir / "gone", dir / "drop" / "dangling");
    ::mkfifo((dir / "drop" / "fifo").c_str(), 0600);
    // Loop holds a link back to the folder that holds Loop, so a walk that followed it would go
    // round without end.
    fs::create_directories(dir / "drop" / "Loop");
    fs::create_symlink(dir / "drop", dir / "drop" / "Loop" / "up");
    // One link leads nowhere, one item is a pipe, where a read could wait for a writer, and one
    // folder is sound itself but holds a folder link further down.
    for (const char* bad : {"dangling", "fifo", "Loop"}) {
        // The image is made anew for each case, so an empty list afterwards speaks for that case
        // alone.
        OrvaneTesting::makeAdf(dir / "clean.adf", "Clean", {});
        Place clean(D{D::Adf{dir / "clean.adf"}});
        EXPECT_ANY_THROW(
            TransferEngine::importHostItems({dir / "drop" / bad}, clean.at(), [](const auto&) {}, {}))
            << bad;
        EXPECT_TRUE(clean.list().empty()) << bad;
    }
}

// No question callback is passed here, so a file of the same name is replaced without asking.
TEST(BrowserCoreTransfer, HostImportsReplaceFilesButNeverAFolderOrThemselves) {
    TempDir dir;
    fs::create_directories(dir / "target" / "Same");
    OrvaneTesting::writeText(dir / "target" / "note.txt", "old");
    OrvaneTesting::writeText(dir / "target" / "own.txt", "own");
    fs::create_directories(dir / "drop");
    OrvaneTesting::writeText(dir / "drop" / "note.txt", "new");
    OrvaneTesting::writeText(dir / "drop" / "Same", "a file where a folder is");
    Place target(D{D::HostFolder{dir / "target"}});
    TransferEngine::importHostItems({dir / "drop" / "note.txt"}, target.at(), [](const auto&) {}, {});
    EXPECT_EQ(OrvaneTesting::readFile(dir / "target" / "note.txt"), (Bytes{'n', 'e', 'w'}));
    // Source and target are the same file. Emptying the target before reading the source would
    // lose the user's content.
    TransferEngine::importHostItems({dir / "target" / "own.txt"}, target.at(), [](const auto&) {}, {});
    EXPECT_EQ(OrvaneTesting::readFile(dir / "target" / "own.txt"), (Bytes{'o', 'w', 'n'}))
        << "dropped on itself";
    // A file cannot take the place of a folder: the import throws and the folder stays.
    EXPECT_ANY_THROW(
        TransferEngine::importHostItems({dir / "drop" / "Same"}, target.at(), [](const auto&) {}, {}));
    EXPECT_TRUE(fs::is_directory(dir / "target" / "Same"));
}

// Host names with characters Latin-1 lacks, dropped from the file manager of this computer or
// copied from a pane showing a host folder: every item gets a name of its own on the volume
// (none with a "?", no two as one), a file the drawer holds already is not replaced, nor one in
// a drawer that a host folder merges into (named in another case there), each rename is told, and
// unadf reads every file back.
TEST(BrowserCoreTransfer, HostNamesWithoutLatin1FormsStayApartOnAnAmigaVolume) {
    TempDir dir;
    // Two different characters that both turn into "_" on the volume, so names differing only in
    // them would meet.
    const std::string star = "\xE2\x98\x85", whiteStar = "\xE2\x98\x86";
    // The shared list is extended with files for drawers that the volume already has under another
    // case, Docs as DOCS and Tree/Deep as TREE/deep.
    const auto hostFiles = [&] {
        auto files = OrvaneTesting::hostFilesBeyondLatin1();
        files.insert(files.end(), {{"Docs/in" + star, "merged"}, {"Tree/Deep/x" + star, "deeper"}});
        return files;
    }();
    // The whole tree expected afterwards. "Caf" with the star would become "Caf_.txt", but another
    // dropped file has that name, so it gets "Caf__2.txt". "a" with the star finds "a_" on the
    // volume and gets "a__2", and the white star then gets "a__3". In DOCS, "In_" already takes
    // "in_" whatever its case, so the merged file becomes "in__2".
    const std::vector<std::pair<std::string, std::string>> onVolume = {
        {"Work/Caf__2.txt", "star"},    {"Work/Caf_.txt", "plain"},
        {"Work/a_", "already there"},   {"Work/a__2", "one"},
        {"Work/a__3", "two"},           {"Work/M_/in_", "deep"},
        {"Work/DOCS/In_", "below"},     {"Work/DOCS/in__2", "merged"},
        {"Work/TREE/deep/x_", "below"}, {"Work/TREE/deep/x__2", "deeper"}};
    for (const auto& [files, root] :
         {std::pair{&hostFiles, dir / "drop"}, std::pair{&onVolume, dir / "expected"}})
        for (const auto& [name, text] : *files) {
            fs::create_directories((root / name).parent_path());
            OrvaneTesting::writeText(root / name, text);
        }
    // Top-level names only; the folders bring their contents. The order matters: the star is
    // dropped before the white star and so gets the lower number.
    const std::vector<std::string> dropped = {
        "Caf" + star + ".txt", "Caf_.txt", "a" + star, "a" + whiteStar, "M" + star, "Docs", "Tree"};
    // Paths start at the dropped item, without "Work/". A renamed folder shows its new name in the
    // paths below it, as in "M_/in_", while a merged one keeps the host's spelling, "Docs" and not
    // "DOCS". Items that keep their name, such as "Caf_.txt", are not reported.
    const std::vector<AmigaRename> renames = {{"Caf" + star + ".txt", "Caf__2.txt"},
                                              {"a" + star, "a__2"},
                                              {"a" + whiteStar, "a__3"},
                                              {"M" + star, "M_"},
                                              {"M" + star + "/in" + star, "M_/in_"},
                                              {"Docs/in" + star, "Docs/in__2"},
                                              {"Tree/Deep/x" + star, "Tree/Deep/x__2"}};
    for (const bool fromPane : {false, true}) {
        SCOPED_TRACE(fromPane ? "copied from a host folder's pane" : "dropped from this computer");
        const fs::path adf = dir / (fromPane ? "pane.adf" : "drop.adf");
        const std::string old = "already there";
        const Bytes below = {'b', 'e', 'l', 'o', 'w'};
        // These three files are the ones that must survive; the expected tree lists them with
        // unchanged content.
        OrvaneTesting::makeAdf(adf, "To",
                               {{"Work/a_", Bytes(old.begin(), old.end())},
                                {"Work/DOCS/In_", below},
                                {"Work/TREE/deep/x_", below}});
        std::vector<AmigaRename> told;
        const TransferEngine::RenameSink sink = [&](const AmigaRename& r) { told.push_back(r); };
        {
            // The session ends with this scope, before unadf opens the same image.
            Place to(D{D::Adf{adf}});
            if (fromPane) {
                Place from(D{D::HostFolder{dir / "drop"}});
                std::vector<BrowserEntry> entries;
                // Entries are looked up in the order of the dropped names, not taken from a
                // listing, so both routes hand out the numbers alike and one list of renames
                // serves for both.
                for (const std::string& name : dropped)
                    entries.push_back(from.entry(name));
                TransferEngine::copy(
                    entries, from.at(), to.at("Work"), [](const auto&) {}, {}, sink);
            } else {
                std::vector<fs::path> urls;
                for (const std::string& name : dropped)
                    urls.push_back(dir / "drop" / name);
                TransferEngine::importHostItems(
                    urls, to.at("Work"), [](const auto&) {}, {}, sink);
            }
        }
        EXPECT_EQ(told, renames);
        const fs::path out = dir / (fromPane ? "pane-unadf" : "drop-unadf");
        fs::create_directories(out);
        const auto unadf = OrvaneTesting::runTool({"unadf", adf.string(), "-d", out.string()}, "unadf");
        // The comparison below means nothing unless the extraction succeeded, so a failure ends
        // the test here with the tool's output.
        ASSERT_EQ(unadf.exitCode, 0) << unadf.out << unadf.err;
        EXPECT_EQ(OrvaneTesting::treeListing(out), OrvaneTesting::treeListing(dir / "expected"));
    }
}

// Host names that differ in case only would be one item on the volume, the second replacing the
// first: such a copy is refused before anything is written, whether dropped or copied from a pane.
TEST(BrowserCoreTransfer, HostNamesOneVolumeTakesForOneAreRefusedWhole) {
    TempDir dir;
    fs::create_directories(dir / "drop" / "Docs");
    // This needs a host file system that tells names apart by case; otherwise the second name of
    // each pair would write over the first.
    for (const char* name : {"README", "readme", "Docs/Notes", "Docs/NOTES"})
        OrvaneTesting::writeText(dir / "drop" / name, name);
    for (const bool fromPane : {false, true}) {
        SCOPED_TRACE(fromPane ? "copied from a host folder's pane" : "dropped from this computer");
        const fs::path adf = dir / (fromPane ? "pane.adf" : "drop.adf");
        OrvaneTesting::makeAdf(adf, "To", {});
        Place to(D{D::Adf{adf}});
        try {
            // The two routes also cover two depths: the pane copy meets the clash inside a
            // selected folder, the drop meets it between the dropped items themselves.
            if (fromPane) {
                Place from(D{D::HostFolder{dir / "drop"}});
                TransferEngine::copy({from.entry("Docs")}, from.at(), to.at(), [](const auto&) {}, {});
            } else {
                TransferEngine::importHostItems({dir / "drop" / "README", dir / "drop" / "readme"}, to.at(),
                                                [](const auto&) {}, {});
            }
            ADD_FAILURE() << "two names became one";
        } catch (const BrowserError& e) {
            EXPECT_EQ(e.kind(), BrowserError::Kind::namesMeet);
            const std::string message = e.what();
            // The message has to name both items as the host spells them, with the folder in
            // front, so the user can find the pair.
            for (const char* name :
                 fromPane ? std::vector{"Docs/Notes", "Docs/NOTES"} : std::vector{"README", "readme"})
                EXPECT_NE(message.find(name), std::string::npos) << message;
        }
        // Not even the drawer Docs has been made, so the clash inside it was found before the
        // first write.
        EXPECT_TRUE(to.list().empty());
    }
}

// A copy onto a name the drawer holds already asks first, before anything is written, with both
// items' sizes and dates: Skip keeps what is there (and says so), Replace replaces, Replace All
// asks no more, Stop writes nothing. A drawer onto a drawer asks as a merge, and what it holds is
// asked about in turn. On an image and on a host folder.
TEST(BrowserCoreTransfer, AReplaceAsksFirst) {
    using TransferEngine::ReplaceAnswer;
    using TransferEngine::ReplaceQuestion;
    TempDir dir;
    fs::create_directories(dir / "drop");
    OrvaneTesting::writeText(dir / "drop" / "note.txt", "new note");
    OrvaneTesting::writeText(dir / "drop" / "other.txt", "other");
    const auto noteDate = amigaEpoch() + std::chrono::hours(24 * 9000);
    // One answer to the question and its outcome: the text of the present file afterwards, the
    // skipped paths and whether the second file is copied.
    struct Case {
        std::vector<ReplaceAnswer> answers;
        std::string noteAfter;
        std::vector<std::string> skipped;
        bool otherArrives;
    };
    // One answer per case is enough, because only note.txt meets a name that is there. other.txt
    // arrives unasked, except after Stop, which holds back the items that met nothing as well.
    for (const Case& c : std::vector<Case>{
             {{ReplaceAnswer::skip}, "old", {"note.txt"}, true},
             {{ReplaceAnswer::replace}, "new note", {}, true},
             {{ReplaceAnswer::replaceAll}, "new note", {}, true},
             {{ReplaceAnswer::stop}, "old", {}, false},
         }) {
        SCOPED_TRACE(int(c.answers.front()));
        OrvaneTesting::makeAdf(dir / "to.adf", "To", {});
        {
            auto volume = FFSFileSystem::openADF(dir / "to.adf", false);
            // The case differs from the dropped "note.txt" on purpose: the volume takes both for
            // one name, so the question has to come up all the same.
            volume->writeFile("NOTE.txt", Bytes{'o', 'l', 'd'}, AmigaEntryMetadata{0, "", noteDate});
            volume->flush();
        }
        Place to(D{D::Adf{dir / "to.adf"}});
        std::vector<ReplaceQuestion> asked;
        std::vector<TransferEngine::TransferSkip> skipped;
        const auto ask = [&](const ReplaceQuestion& q) {
            asked.push_back(q);
            // at() throws if more questions come than the case has answers, so an extra question
            // cannot pass unnoticed.
            return c.answers.at(asked.size() - 1);
        };
        const auto import = [&] {
            TransferEngine::importHostItems(
                {dir / "drop" / "note.txt", dir / "drop" / "other.txt"}, to.at(), [](const auto&) {}, {}, {},
                [&](const TransferEngine::TransferSkip& s) { skipped.push_back(s); }, ask);
        };
        if (c.answers.front() == ReplaceAnswer::stop)
            EXPECT_THROW(import(), TransferCancelled);
        else
            import();
        ASSERT_EQ(asked.size(), 1u);
        // The question shows the name as the volume spells it, while the skip report further down
        // gives the incoming spelling, "note.txt".
        EXPECT_EQ(asked[0].name, "NOTE.txt");
        EXPECT_FALSE(asked[0].merges);
        // "old" is 3 bytes and the incoming "new note" is 8, so sizes given the wrong way round
        // would fail here.
        EXPECT_EQ(asked[0].presentSize, 3);
        EXPECT_EQ(asked[0].presentDate, noteDate);
        EXPECT_EQ(asked[0].incomingSize, 8);
        // The host file was written during this run, so its date is not known beforehand and only
        // its presence is checked.
        EXPECT_TRUE(asked[0].incomingDate.has_value());
        const auto content =
            to.session->sync([](SourceSession& s) { return s.backend("To")->readFile("NOTE.txt"); });
        EXPECT_EQ(std::string(content.begin(), content.end()), c.noteAfter);
        std::vector<std::string> skippedPaths;
        for (const auto& s : skipped)
            skippedPaths.push_back(s.path);
        EXPECT_EQ(skippedPaths, c.skipped);
        // The replaced or kept file counts once, as no second entry appears beside it; other.txt
        // makes two, and after Stop there is one.
        EXPECT_EQ(to.list().size(), c.otherArrives ? 2u : 1u);
    }

    // An image's drawer onto a host folder holding one of that name: asked as a merge, then its
    // file of a name the folder holds is asked about; Skip keeps the user's file.
    OrvaneTesting::makeAdf(dir / "from.adf", "From",
                           {{"sub/inner.txt", {'n', 'e', 'w'}}, {"sub/more.txt", {'m'}}});
    Place from(D{D::Adf{dir / "from.adf"}});
    fs::create_directories(dir / "host" / "sub");
    OrvaneTesting::writeText(dir / "host" / "sub" / "inner.txt", "mine");
    Place host(D{D::HostFolder{dir / "host"}});
    std::vector<ReplaceQuestion> asked;
    // The first answer is for the drawer, the second for the file in it. Replace on a merge only
    // lets the copy go into the folder; it does not clear it or settle the questions about what it
    // holds.
    const std::vector<ReplaceAnswer> answers{ReplaceAnswer::replace, ReplaceAnswer::skip};
    TransferEngine::copy(
        {from.entry("sub")}, from.at(), host.at(), [](const auto&) {}, {}, {}, [](const auto&) {},
        [&](const ReplaceQuestion& q) {
            asked.push_back(q);
            return answers.at(asked.size() - 1);
        });
    // more.txt meets nothing in the folder and so brings no third question.
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].name, "sub");
    EXPECT_TRUE(asked[0].merges);
    EXPECT_EQ(asked[1].name, "inner.txt");
    EXPECT_EQ(asked[1].presentSize, 4);
    EXPECT_EQ(asked[1].incomingSize, 3);
    EXPECT_EQ(OrvaneTesting::readFile(dir / "host" / "sub" / "inner.txt"), (Bytes{'m', 'i', 'n', 'e'}));
    EXPECT_EQ(OrvaneTesting::readFile(dir / "host" / "sub" / "more.txt"), (Bytes{'m'}));
}

// While the user reads the question about one file of a host folder, another program writes that
// file anew and puts a file where the copy's next item goes. The answer was about what the
// question showed: neither is written over, each is left out with the reason, and the rest
// arrives. From an image and from another host folder.
TEST(BrowserCoreTransfer, AHostFileChangedOrPutThereAfterTheQuestionIsNotWrittenOver) {
    using TransferEngine::ReplaceAnswer;
    using TransferEngine::ReplaceQuestion;
    for (const bool fromImage : {true, false}) {
        SCOPED_TRACE(fromImage ? "from an image" : "from a host folder");
        // Made inside the loop, since the question callback alters the host files and the second
        // round has to start from fresh ones.
        TempDir dir;
        OrvaneTesting::makeAdf(dir / "from.adf", "From",
                               {{"asked.txt", {'n', 'e', 'w'}}, {"late.txt", {'l'}}, {"plain.txt", {'p'}}});
        fs::create_directories(dir / "drop");
        for (const char* name : {"asked.txt", "late.txt", "plain.txt"})
            OrvaneTesting::writeText(dir / "drop" / name, "new");
        fs::create_directories(dir / "host");
        // Only asked.txt is there when the copy starts, so it alone leads to a question.
        OrvaneTesting::writeText(dir / "host" / "asked.txt", "mine");
        Place host(D{D::HostFolder{dir / "host"}});
        std::vector<std::string> asked;
        // The callback runs while the engine waits for its answer, which makes it the place to act
        // as the other program. The new text is longer than "mine", so the file differs in size as
        // well as in content.
        const auto ask = [&](const ReplaceQuestion& q) {
            asked.push_back(q.name);
            // Another program, while the question is up.
            OrvaneTesting::writeText(dir / "host" / "asked.txt", "theirs, longer");
            OrvaneTesting::writeText(dir / "host" / "late.txt", "theirs");
            // Even a clear Replace does not cover the changed file, as the checks below show.
            return ReplaceAnswer::replace;
        };
        std::vector<TransferEngine::TransferSkip> skipped;
        const auto skip = [&](const TransferEngine::TransferSkip& s) { skipped.push_back(s); };
        if (fromImage) {
            Place from(D{D::Adf{dir / "from.adf"}});
            TransferEngine::copy(
                {from.entry("asked.txt"), from.entry("late.txt"), from.entry("plain.txt")}, from.at(),
                host.at(), [](const auto&) {}, {}, {}, skip, ask);
        } else {
            TransferEngine::importHostItems(
                {dir / "drop" / "asked.txt", dir / "drop" / "late.txt", dir / "drop" / "plain.txt"},
                host.at(), [](const auto&) {}, {}, {}, skip, ask);
        }
        // late.txt appeared only after the names had been compared, so it is never asked about; it
        // has to be caught when its turn to be written comes.
        EXPECT_EQ(asked, std::vector<std::string>{"asked.txt"});
        EXPECT_EQ(OrvaneTesting::fileText(dir / "host" / "asked.txt"), "theirs, longer");
        EXPECT_EQ(OrvaneTesting::fileText(dir / "host" / "late.txt"), "theirs");
        // Two items left out do not end the transfer: it returns normally and the third file is
        // written.
        EXPECT_TRUE(fs::exists(dir / "host" / "plain.txt"));
        ASSERT_EQ(skipped.size(), 2u);
        // The two reasons differ, telling a file that changed after the question from one that was
        // not there before. The texts are compared word for word, so a new wording in the engine
        // has to be matched here.
        EXPECT_EQ(skipped[0], (TransferEngine::TransferSkip{
                                  "asked.txt", false,
                                  "another program changed the one there after the question; it is kept"}));
        EXPECT_EQ(skipped[1],
                  (TransferEngine::TransferSkip{
                      "late.txt", false,
                      "another program put one of that name there after the question; it is kept"}));
    }
}
