/*
 * Runs copies, moves and drops through the browser model on disk images and host folders built in
 * a temporary directory, then checks what landed where. A test opens sources through Window, may
 * show them in panes with showIn, and starts work with copySelection, handleDrop or runTransfer.
 * Results are read after transferEnded has waited for the run, either straight from the volume
 * through the source's session or from a pane once settle has returned true. Refusals appear in
 * lastError and partly finished copies in lastNotice; both keep their value until cleared, so
 * tests that look twice reset them in between.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Orvane/tests/browser/BrowserTestSupport.hpp"
#include "diskkit/ffs/FFSFileSystem.hpp"
#include "diskkit/ffs/FFSFormatter.hpp"
#include "diskkit/partitions/DiskBuilder.hpp"
#include "diskkit/partitions/RigidDiskBlock.hpp"
#include "testing/HandMadeAdf.hpp"
#include "testing/HangLimit.hpp"
#include "testing/MakeAdf.hpp"
#include "testing/PartitionSpec.hpp"

using namespace Orvane;
using namespace BrowserTestSupport;
using DiskKit::Bytes;
using OrvaneTesting::TempDir;
namespace fs = std::filesystem;

namespace {

using D = BrowserSourceDescriptor;

// Builds the payload that dragging several rows of one pane would carry. Entries follow the pane's
// order, not the order of names, and a name the pane does not list is passed over without a
// failure, so a misspelt name gives a shorter or empty identity.
BrowserItemIdentity dragOf(const DiskBrowserPaneModel& pane, const std::vector<std::string>& names) {
    BrowserItemIdentity identity;
    for (const auto& e : pane.entries())
        for (const auto& name : names)
            if (e.name == name) {
                auto item = pane.dragItem(e);
                EXPECT_TRUE(item.has_value());
                // The first match supplies source, partition and base path along with its own
                // entry; later matches only add their entry. For {"x", "y"}, x finds the list
                // empty and replaces the whole identity, then y is appended to it.
                if (identity.entries.empty())
                    identity = item->identity;
                else
                    identity.entries.push_back(item->identity.entries.at(0));
            }
    return identity;
}

// Lists one level only and includes folders as well as files.
std::vector<std::string> hostNames(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder))
        out.push_back(e.path().filename().string());
    // Directory iteration has no defined order, so callers could not compare with a literal list
    // without this sort.
    std::sort(out.begin(), out.end());
    return out;
}

// A pure RDB image with one formatted FFS partition, DH0.
void makeFormattedImage(const fs::path& image) {
    // The product comes to 6,193,152 bytes, a little under 6 MiB, which bounds what a test can put
    // on the volume.
    DiskKit::DiskBuilder::build(
        image, 16 * 63 * 512 * 12,
        DiskKit::DiskLayout::pureRDB({OrvaneTesting::partitionSpec("DH0", 0x444F5303, 0)}));
    // The partition blocks are read back from the image just built, so the format works from what
    // is on the disk. The fixed date keeps the result independent of the day the test runs.
    auto device = DiskKit::BlockDevice::open(image);
    for (const DiskKit::PartitionBlock& p : DiskKit::RigidDiskBlock::scan(*device, 0).partitionBlocks)
        DiskKit::FFSFormatter::format(*device, 0, DiskKit::FFSPartition::from(p),
                                      {p.driveName, std::chrono::sys_days{std::chrono::year{2024} / 1 / 1}});
}

} // namespace

// A copy that cannot apply is passed over in silence: no run starts and no error is set. The same
// selection is then copied for real once the destination can take it.
TEST(BrowserModelTransfers, CopiesOfTheSelectionOnlyWhereTheyApply) {
    TempDir dir;
    Window w;
    OrvaneTesting::makeAdf(dir / "a.adf", "A", {{"one", {'1'}}});
    OrvaneTesting::makeAdf(dir / "b.adf", "B", {});
    auto a = w.open(D{D::Adf{dir / "a.adf"}});
    // The second argument opens b read-only, which the refusal below depends on.
    auto b = w.open(D{D::Adf{dir / "b.adf"}}, true);
    auto& left = w.model->leftPane();
    auto& right = w.model->rightPane();
    // showIn yields something that tests false when the source came up in the pane, hence
    // ASSERT_FALSE for success.
    ASSERT_FALSE(showIn(left, a));
    ASSERT_FALSE(showIn(right, b));
    w.model->copySelection(left, right);
    EXPECT_FALSE(w.model->hasActiveTransfer()) << "nothing selected";
    // This selection stays in force for the remaining copies; only the source shown on the right
    // changes.
    left.setSelection({"one"});
    w.model->copySelection(left, right);
    EXPECT_FALSE(w.model->hasActiveTransfer()) << "a read-only destination";
    EXPECT_FALSE(w.model->lastError().has_value());

    fs::create_directories(dir / "host");
    auto host = w.open(D{D::HostFolder{dir / "host"}});
    ASSERT_FALSE(showIn(right, host));
    w.model->copySelection(left, right);
    EXPECT_TRUE(w.model->hasActiveTransfer());
    w.model->copySelection(left, right); // a second run is not started
    EXPECT_TRUE(w.transferEnded());
    EXPECT_EQ(hostNames(dir / "host"), std::vector<std::string>{"one"});
    // The folder on disk is complete once the run has ended, but the pane reloads separately, so
    // it has to settle before its entries are compared.
    EXPECT_TRUE(Window::settle(right));
    EXPECT_EQ(namesOf(right.entries()), std::vector<std::string>{"one"}) << "the panes reload at the end";
}

// Whether a drop moves or copies depends on where the items come from: the same partition of the
// same source moves them, another source gets copies. A drop onto the folder that already holds
// the items is neither.
TEST(BrowserModelTransfers, DropsGroupByPlaceMoveWithinAPartitionAndCopyElsewhere) {
    TempDir dir;
    Window w;
    OrvaneTesting::makeAdf(dir / "a.adf", "A",
                           {{"Drawer/x", {'x'}}, {"Drawer/y", {'y'}}, {"top", {'t'}}, {"Work/keep", {'k'}}});
    OrvaneTesting::makeAdf(dir / "b.adf", "B", {});
    auto a = w.open(D{D::Adf{dir / "a.adf"}});
    auto b = w.open(D{D::Adf{dir / "b.adf"}});
    auto& left = w.model->leftPane();
    ASSERT_FALSE(showIn(left, a));
    enter(left, "Drawer");
    // Two payloads of one drawer become one group; an item in both goes once.
    const auto first = dragOf(left, {"x"});
    // x is in both payloads, so the two drags carry three entries for two distinct files.
    const auto second = dragOf(left, {"x", "y"});
    // The endpoint starts at the partition's root, as the listing of "" below confirms. The later
    // drops set directory on it to aim at a drawer.
    const TransferEndpoint elsewhere = w.model->sidebarDropEndpoint(*b, "B");
    w.model->handleDrop({first, second}, elsewhere, {&left});
    EXPECT_TRUE(w.transferEnded());
    // No pane shows b, so its listing is fetched through the session.
    const auto copied = b->session()->sync([](SourceSession& s) { return s.backend("B")->listEntries(""); });
    EXPECT_EQ(copied.size(), 2u);
    EXPECT_EQ(namesOf(a->session()->sync([](SourceSession& s) {
                  return s.backend("A")->listEntries("Drawer");
              })).size(),
              2u)
        << "another source: copied, not moved";

    // Within the partition: moved into Work.
    TransferEndpoint work = w.model->sidebarDropEndpoint(*a, "A");
    work.directory = "Work";
    w.model->handleDrop({dragOf(left, {"x"})}, work, {&left});
    EXPECT_TRUE(w.transferEnded());
    // Reads the partition afresh on each call and sorts, so the checks depend neither on a pane's
    // reload nor on the order of entries on disk.
    auto listing = [&](const std::string& path) {
        auto entries =
            a->session()->sync([&](SourceSession& s) { return s.backend("A")->listEntries(path); });
        auto names = namesOf(entries);
        std::sort(names.begin(), names.end());
        return names;
    };
    // keep was in Work from the start, so the move adds to the drawer and does not replace it.
    EXPECT_EQ(listing("Work"), (std::vector<std::string>{"keep", "x"}));
    EXPECT_EQ(listing("Drawer"), std::vector<std::string>{"y"});

    // Onto the drawer the items came from: nothing, no message.
    ASSERT_TRUE(Window::settle(left));
    // Dropping items on their own parent is treated as no action, unlike dropping a drawer into
    // itself, which sets an error.
    TransferEndpoint same = w.model->sidebarDropEndpoint(*a, "A");
    same.directory = "Drawer";
    w.model->handleDrop({dragOf(left, {"y"})}, same, {&left});
    EXPECT_FALSE(w.model->hasActiveTransfer());
    EXPECT_FALSE(w.model->lastError().has_value());
}

// A drop with one unacceptable payload is refused as a whole before a run starts: an error is set
// and the harmless host file beside it stays out too.
TEST(BrowserModelTransfers, RefusedDropsTransferNothing) {
    TempDir dir;
    Window w;
    // Work and Workbench share a prefix on purpose of the path checks: only Work/Sub lies inside
    // Work.
    OrvaneTesting::makeAdf(dir / "a.adf", "A", {{"Work/Sub/f", {'f'}}, {"Workbench/g", {'g'}}});
    auto a = w.open(D{D::Adf{dir / "a.adf"}});
    auto& left = w.model->leftPane();
    ASSERT_FALSE(showIn(left, a));
    // This payload comes from a real drag; most of the others are put together by hand, because a
    // pane of this volume would not offer such names or base paths.
    const auto work = dragOf(left, {"Work"});
    fs::create_directories(dir / "host");
    OrvaneTesting::writeText(dir / "host-file.txt", "h");
    // A null message means that some error must appear but its wording is left open. The NUL case
    // passes the length 3 explicitly, since a plain literal would end after the a and turn into a
    // valid name.
    const struct {
        const char* what;
        BrowserDropPayload payload;
        std::string directory;
        const char* message;
    } cases[] = {
        {"onto itself", work, "Work", "A drawer cannot be dropped into itself."},
        {"into its sub-drawer", work, "Work/Sub", "A drawer cannot be dropped into itself."},
        {"source closed", BrowserItemIdentity{"file:/gone.adf", "A", "", {{"Work", true, 0}}}, "Workbench",
         "The dragged items' source is no longer open."},
        {"unknown partition", BrowserItemIdentity{a->id(), "DH7", "", {{"Work", true, 0}}}, "Workbench",
         "The dragged items' source is no longer open."},
        {"name ..", BrowserItemIdentity{a->id(), "A", "", {{"..", true, 0}}}, "Workbench", nullptr},
        {"name a/b", BrowserItemIdentity{a->id(), "A", "", {{"a/b", false, 1}}}, "Workbench", nullptr},
        {"empty name", BrowserItemIdentity{a->id(), "A", "", {{"", false, 1}}}, "Workbench", nullptr},
        {"NUL", BrowserItemIdentity{a->id(), "A", "", {{std::string("a\0b", 3), false, 1}}}, "Workbench",
         nullptr},
        {"basePath ../x", BrowserItemIdentity{a->id(), "A", "../x", {{"f", false, 1}}}, "Workbench", nullptr},
        {"basePath /abs", BrowserItemIdentity{a->id(), "A", "/abs", {{"f", false, 1}}}, "Workbench", nullptr},
    };
    for (const auto& c : cases) {
        // The error of one case would otherwise still be there for the next, which could then pass
        // without being refused.
        w.model->setLastError(std::nullopt);
        TransferEndpoint destination = w.model->sidebarDropEndpoint(*a, "A");
        destination.directory = c.directory;
        // Host files in the same drop are not imported either.
        w.model->handleDrop({c.payload, fs::path(dir / "host-file.txt")}, destination, {&left});
        EXPECT_FALSE(w.model->hasActiveTransfer()) << c.what;
        ASSERT_TRUE(w.model->lastError().has_value()) << c.what;
        // Comparing with a null pointer has to be avoided, so the text is checked only where the
        // row gives one.
        if (c.message)
            EXPECT_EQ(*w.model->lastError(), c.message) << c.what;
    }
    // g was there before; anything more would mean that one of the drops aimed at Workbench had
    // got through.
    EXPECT_EQ(namesOf(a->session()->sync(
                  [](SourceSession& s) { return s.backend("A")->listEntries("Workbench"); })),
              std::vector<std::string>{"g"});
}

// Parsing is strict about the fields it needs and lenient about others: the unknown key "extra" is
// ignored, while a missing or mistyped field throws. An empty entries list is still a valid
// payload.
TEST(BrowserModelTransfers, DragDataFromOtherProgramsIsCheckedWhole) {
    const BrowserItemIdentity good{
        "file:/a.adf", "DH0", "S", {{"Startup-Sequence", false, 12}, {"C", true, 0}}};
    EXPECT_EQ(BrowserItemIdentity::fromJSON(good.toJSON()), good);
    EXPECT_EQ(BrowserItemIdentity::fromJSON(
                  R"({"sourceKey":"k","partitionID":"p","basePath":"","entries":[],"extra":1})"),
              (BrowserItemIdentity{"k", "p", "", {}}));
    // One bad entry spoils the whole payload instead of being dropped from it. Sizes must be whole
    // numbers in range: 1.5 is refused, and so is 99999999999999999999, which exceeds the largest
    // unsigned 64-bit value, 18446744073709551615.
    for (
        const char* bad : {
            R"(not json)",
            R"([])",
            R"({"partitionID":"p","basePath":"","entries":[]})",
            R"({"sourceKey":1,"partitionID":"p","basePath":"","entries":[]})",
            R"({"sourceKey":"k","partitionID":"p","basePath":"","entries":{}})",
            R"({"sourceKey":"k","partitionID":"p","basePath":"","entries":[{"name":"a","isDirectory":false}]})",
            R"({"sourceKey":"k","partitionID":"p","basePath":"","entries":[{"name":"a","isDirectory":"no","size":1}]})",
            R"({"sourceKey":"k","partitionID":"p","basePath":"","entries":[{"name":"a","isDirectory":false,"size":1.5}]})",
            R"({"sourceKey":"k","partitionID":"p","basePath":"","entries":[{"name":"a","isDirectory":false,"size":99999999999999999999}]})",
            R"({"sourceKey":"k","partitionID":"p","basePath":"","entries":[7]})",
        })
        EXPECT_THROW(BrowserItemIdentity::fromJSON(bad), std::invalid_argument) << bad;

    // S is a directory and file is not, and only directories can contain the drop target. The
    // comparison goes by whole path components, so S/C lies inside S but SX does not. Another
    // source key or partition makes the answer false even for the same path, and the root lies
    // inside nothing dragged.
    const BrowserItemIdentity s{"k", "p", "", {{"S", true, 0}, {"file", false, 1}}};
    const struct {
        std::string key, partition, directory;
        bool into;
    } cases[] = {{"k", "p", "S", true},    {"k", "p", "S/C", true}, {"k", "p", "SX", false},
                 {"k", "p", "", false},    {"k", "q", "S", false},  {"j", "p", "S", false},
                 {"k", "p", "file", false}};
    for (const auto& c : cases)
        EXPECT_EQ(s.wouldDropIntoItself(c.key, c.partition, c.directory), c.into) << c.directory;
}

// Names and structure read from a volume are not taken on trust: an entry called ".." must not
// lead out of the destination folder, and a directory that never ends must not keep the copy going
// for ever.
TEST(BrowserModelTransfers, HostileVolumesWriteNothingOutsideTheTarget) {
    TempDir dir;
    Window w;
    OrvaneTesting::makeAdf(dir / "evil.adf", "Evil", {{"dots", {'x'}}, {"Loop/x", {'x'}}});
    // The image is first made with ordinary entries and then patched, before it is opened, so the
    // source reads the altered directory from the start.
    OrvaneTesting::renameAdfRootEntry(dir / "evil.adf", "dots", "..");
    OrvaneTesting::loopAdfRootDirectory(dir / "evil.adf", "Loop");
    // The destination sits one level down so that a file written through ".." would land in jail,
    // where the listing below would show it.
    fs::create_directories(dir / "jail" / "host");
    auto evil = w.open(D{D::Adf{dir / "evil.adf"}});
    auto host = w.open(D{D::HostFolder{dir / "jail" / "host"}});
    auto& left = w.model->leftPane();
    auto& right = w.model->rightPane();
    ASSERT_FALSE(showIn(left, evil));
    ASSERT_FALSE(showIn(right, host));
    // The error is expected as soon as handleDrop returns; the same item is then tried through
    // copySelection, where the check waits for the run to end.
    w.model->handleDrop({dragOf(left, {".."})}, *right.transferEndpoint(), {&right});
    EXPECT_TRUE(w.model->lastError().has_value());
    w.model->setLastError(std::nullopt);
    left.setSelection({".."});
    w.model->copySelection(left, right);
    EXPECT_TRUE(w.transferEnded());
    EXPECT_TRUE(w.model->lastError().has_value());
    // Both levels are looked at: nothing beside host, and nothing inside it.
    EXPECT_EQ(hostNames(dir / "jail"), std::vector<std::string>{"host"});
    EXPECT_TRUE(fs::is_empty(dir / "jail" / "host"));

    w.model->setLastError(std::nullopt);
    ASSERT_TRUE(Window::settle(left) && Window::settle(right)); // a busy pane takes no copy
    left.setSelection({"Loop"});
    w.model->copySelection(left, right);
    EXPECT_TRUE(w.transferEnded());
    ASSERT_TRUE(w.model->lastError().has_value());
    // Only the part of the message that gives the reason is matched, so the rest of the wording
    // may change.
    EXPECT_NE(w.model->lastError()->find("nested too deeply"), std::string::npos) << *w.model->lastError();
}

// Two files move into a folder where one of the names is taken. The clash must be reported with
// both versions of a left where they were; what happens to b is not pinned.
TEST(BrowserModelTransfers, MovesBetweenHostFoldersNeverReplace) {
    TempDir dir;
    Window w;
    fs::create_directories(dir / "root" / "from");
    fs::create_directories(dir / "root" / "to");
    OrvaneTesting::writeText(dir / "root" / "from" / "a", "new a");
    OrvaneTesting::writeText(dir / "root" / "from" / "b", "b");
    OrvaneTesting::writeText(dir / "root" / "to" / "a", "old a");
    auto root = w.open(D{D::HostFolder{dir / "root"}});
    auto& left = w.model->leftPane();
    ASSERT_FALSE(showIn(left, root));
    enter(left, "from");
    // The partition's id is taken from the opened source, so the test does not depend on how a
    // host folder names its single partition.
    TransferEndpoint to = w.model->sidebarDropEndpoint(*root, root->partitions().at(0).id);
    to.directory = "to";
    w.model->handleDrop({dragOf(left, {"b", "a"})}, to, {&left});
    EXPECT_TRUE(w.transferEnded());
    ASSERT_TRUE(w.model->lastError().has_value());
    EXPECT_EQ(*w.model->lastError(), "An item named “a” already exists here.");
    // "old a" and "new a" are both five bytes long, so only the contents tell which one survived.
    EXPECT_EQ(OrvaneTesting::readFile(dir / "root" / "to" / "a"), (Bytes{'o', 'l', 'd', ' ', 'a'}));
    EXPECT_TRUE(fs::exists(dir / "root" / "from" / "a"));
}

// Originals may go only after the whole copy has succeeded, not item by item.
TEST(BrowserModelTransfers, AMoveWhoseCopyFailsDeletesNothing) {
    TempDir dir;
    Window w;
    // The huge file is 512,000 bytes. Two of them need 1,024,000, more than the 901,120 bytes of a
    // double-density ADF, while one fits. Random content also keeps the data from being trivially
    // small if anything were to pack it.
    OrvaneTesting::makeAdf(dir / "a.adf", "A",
                           {{"small", {'s'}},
                            {"huge", OrvaneTesting::pseudoRandomBytes(500 * 1024, 2)},
                            {"Target/keep", {'k'}}});
    auto a = w.open(D{D::Adf{dir / "a.adf"}});
    auto& left = w.model->leftPane();
    ASSERT_FALSE(showIn(left, a));
    TransferEndpoint target = w.model->sidebarDropEndpoint(*a, "A");
    target.directory = "Target";
    // A second copy of 500 KB does not fit on the floppy beside the first: the copy fails.
    w.model->handleDrop({dragOf(left, {"small", "huge"})}, target, {&left});
    EXPECT_TRUE(w.transferEnded());
    EXPECT_TRUE(w.model->lastError().has_value());
    auto names =
        namesOf(a->session()->sync([](SourceSession& s) { return s.backend("A")->listEntries(""); }));
    std::sort(names.begin(), names.end());
    // small would fit in Target by itself, so finding it here shows that one item's success does
    // not remove its original when another item fails.
    EXPECT_EQ(names, (std::vector<std::string>{"Target", "huge", "small"})) << "nothing left its place";
}

// Closing one source is refused during a run, but closing all of them stops the run first. The job
// passed to runTransfer is a real copy with a slow progress callback, so the teardown reliably
// meets it half way.
TEST(BrowserModelTransfers, TeardownCancelsTheRunWaitsAndClosesEverything) {
    TempDir dir;
    Window w;
    fs::create_directories(dir / "from");
    for (int i = 0; i < 20; ++i)
        OrvaneTesting::writeText(dir / "from" / ("f" + std::to_string(i)), "data");
    OrvaneTesting::makeAdf(dir / "to.adf", "To", {});
    auto from = w.open(D{D::HostFolder{dir / "from"}});
    auto to = w.open(D{D::Adf{dir / "to.adf"}});
    auto& left = w.model->leftPane();
    ASSERT_FALSE(showIn(left, from));
    // Counted in the job's progress callback and polled by the test, hence atomic. The job holds a
    // reference to it, so the run must be over before this variable goes away.
    std::atomic<int> seen{0};
    const TransferEndpoint target = w.model->sidebarDropEndpoint(*to, "To");
    const TransferEndpoint origin = *left.transferEndpoint();
    // The entries are copied here and captured by value, which keeps the job independent of the
    // pane once it is running.
    const auto entries = left.entries();
    w.model->runTransfer({&left}, [&seen, target, origin, entries](std::stop_token stop,
                                                                   const TransferEngine::Tellers& tellers) {
        TransferEngine::copy(
            entries, origin, target,
            [&](const TransferProgress& p) {
                tellers.progress(p);
                ++seen;
                // clock-ok: slows the copy so the test sees it under way; a slow machine only slows it more
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            },
            stop);
    });
    // More than three progress calls mean that the copy is well under way, yet far from all twenty
    // files are through.
    EXPECT_TRUE(OrvaneTesting::spinUntil([&] { return seen > 3; }));
    w.model->closeSource(to);
    EXPECT_EQ(*w.model->lastError(), "Cannot close to.adf while a transfer is running.");
    // Another drop arrives while the run is active. Its own outcome is not asserted, but it must
    // not upset the teardown that follows.
    w.model->handleDrop({fs::path(dir / "from" / "f1")}, w.model->sidebarDropEndpoint(*to, "To"), {});
    // The list of open sources is empty at once, while the keys in activity disappear only when
    // the closing is really finished, which is why those are waited for.
    w.model->closeAllSources();
    EXPECT_TRUE(w.model->openSources().empty());
    EXPECT_TRUE(OrvaneTesting::spinUntil([&] { return w.activity.browserOpenKeys().empty(); },
                                         std::chrono::seconds(30)));
    EXPECT_TRUE(w.transferEnded());
    // The session is gone, so the image is opened anew. A count from 1 to 19 shows that the run
    // had begun and was cut short.
    const size_t copied = DiskKit::FFSFileSystem::openADF(dir / "to.adf", true)->listEntries("").size();
    EXPECT_GT(copied, 0u);
    EXPECT_LT(copied, 20u) << "the run stopped";
    EXPECT_TRUE(w.lateErrors.empty()) << "a cancelled run reports nothing";
}

// Seven host items dropped onto a hard disk image, one named longer than the volume takes: the
// other six arrive, and the one report of the copy names the seventh and why. A drawer the volume
// refuses is left out with everything in it.
TEST(BrowserModelTransfers, AnItemTheVolumeRefusesIsLeftOutAndTheRestArrive) {
    TempDir dir;
    Window w;
    const fs::path image = dir / "work.hdf";
    makeFormattedImage(image);
    // 36 letters and ".txt" make 40 characters, ten more than the 30 the volume accepts.
    const std::string longName = std::string(36, 'n') + ".txt";
    fs::create_directories(dir / "drop" / "Docs");
    OrvaneTesting::writeText(dir / "drop" / "Docs" / "inside.txt", "in");
    std::vector<fs::path> dropped{dir / "drop" / "Docs"};
    for (const std::string name : {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"})
        dropped.push_back(dir / "drop" / name);
    // Index 3 gives the order Docs, a.txt, b.txt, the long name, c.txt, d.txt, e.txt. With the
    // refusal in the middle, the files after it prove that the copy went on.
    dropped.insert(dropped.begin() + 3, dir / "drop" / longName);
    // Docs already exists and is skipped here; the other six paths become files holding their own
    // name.
    for (const fs::path& file : dropped)
        if (!fs::exists(file))
            OrvaneTesting::writeText(file, file.filename().string());
    ASSERT_EQ(dropped.size(), 7u);
    auto target = w.open(D{D::Image{image}});
    std::vector<BrowserDropPayload> payloads(dropped.begin(), dropped.end());
    w.model->handleDrop(payloads, w.model->sidebarDropEndpoint(*target, "DH0"), {});
    ASSERT_TRUE(w.transferEnded());
    // The streamed message is evaluated only if the expectation fails, so the empty optional is
    // not dereferenced on success.
    EXPECT_FALSE(w.model->lastError().has_value()) << *w.model->lastError();
    auto names =
        namesOf(target->session()->sync([](SourceSession& s) { return s.backend("DH0")->listEntries(""); }));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Docs", "a.txt", "b.txt", "c.txt", "d.txt", "e.txt"}));
    ASSERT_TRUE(w.model->lastNotice().has_value());
    // The count is of files, not of dropped items: five .txt files and inside.txt make 6, and the
    // drawer Docs is not counted. A refusal of single items is a notice, so lastError stays empty.
    EXPECT_EQ(*w.model->lastNotice(), "Files copied: 6.\n\nLeft out (1): “" + longName +
                                          "” (name exceeds 30 characters for this filesystem)");

    // From a host folder's pane: a drawer refused is left out whole and the rest arrives.
    fs::create_directories(dir / "pane" / longName / "Deep");
    OrvaneTesting::writeText(dir / "pane" / longName / "Deep" / "x", "x");
    OrvaneTesting::writeText(dir / "pane" / "fine", "fine");
    // Without this reset the check below could be looking at the first copy's notice.
    w.model->setLastNotice(std::nullopt);
    auto from = w.open(D{D::HostFolder{dir / "pane"}});
    auto& left = w.model->leftPane();
    ASSERT_FALSE(showIn(left, from));
    left.setSelection({longName, "fine"});
    auto& right = w.model->rightPane();
    ASSERT_FALSE(showIn(right, target));
    w.model->copySelection(left, right);
    ASSERT_TRUE(w.transferEnded());
    EXPECT_TRUE(Window::settle(right));
    // The refused drawer counts as one item left out, however much it holds, and only fine counts
    // as copied.
    EXPECT_EQ(*w.model->lastNotice(),
              "Files copied: 1.\n\nLeft out (1): “" + longName +
                  "” with everything in it (name exceeds 30 characters for this filesystem)");
    EXPECT_NO_THROW(entryNamed(right, "fine"));
}

// A copy stopped half way (after its fourth file, held there until the stop) says how many of its
// files arrived, and that many are there.
TEST(BrowserModelTransfers, AStoppedCopySaysHowManyFilesArrived) {
    // The job blocks inside its own progress callback, so the stop arrives at a known point and
    // the counts can be exact.
    TempDir dir;
    Window w;
    fs::create_directories(dir / "from");
    std::vector<fs::path> files;
    for (int i = 0; i < 20; ++i) {
        files.push_back(dir / "from" / ("f" + std::to_string(100 + i)));
        OrvaneTesting::writeText(files.back(), "data");
    }
    OrvaneTesting::makeAdf(dir / "to.adf", "To", {});
    auto to = w.open(D{D::Adf{dir / "to.adf"}});
    const TransferEndpoint target = w.model->sidebarDropEndpoint(*to, "To");
    // Tells the test that the job has reached the hold, and keeps the job from being held a second
    // time.
    std::atomic<bool> held{false};
    w.model->runTransfer(
        {}, [&held, files, target](std::stop_token stop, const TransferEngine::Tellers& tellers) {
            TransferEngine::importHostItems(
                files, target,
                [&](const TransferProgress& p) {
                    // Progress is passed on before the hold, so the model already knows of the
                    // fourth file when the stop comes.
                    tellers.progress(p);
                    // Progress may be reported more than once with four files done; only the first
                    // such call blocks.
                    if (p.filesDone != 4 || held)
                        return;
                    held = true;
                    // If the stop never came, the deadline would end the loop and the checks below
                    // would fail instead of the test hanging.
                    const OrvaneTesting::HangDeadline deadline;
                    while (!stop.stop_requested() && !deadline.expired())
                        std::this_thread::yield();
                },
                stop, tellers.renamed, tellers.skipped, tellers.ask);
        });
    // Cancelling earlier could stop the run before four files were through.
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return held.load(); }));
    w.model->cancelTransfer();
    ASSERT_TRUE(w.transferEnded());
    // Counted on the volume itself, so the number in the notice is checked against what is really
    // there.
    const size_t arrived =
        to->session()->sync([](SourceSession& s) { return s.backend("To")->listEntries("").size(); });
    EXPECT_EQ(arrived, 4u);
    ASSERT_TRUE(w.model->lastNotice().has_value());
    // A stop is reported as a notice and not as an error, and the finished files are kept.
    EXPECT_EQ(*w.model->lastNotice(), "The copy was stopped: 4 of 20 files arrived; what arrived stays.");
    EXPECT_FALSE(w.model->lastError().has_value());
}
