/*
 * Drives the partition import model from reading a card, a network disk or an image file to a
 * changed layout in the view model. The bench reads a source into a pending import request, copies
 * chosen candidates into an image, and looks up the partitions that the layout gained from it.
 * That request keeps its source in use, a card through its reader count and a network disk through
 * a staging file, so the tests also follow when the last copy is dropped. Answers arrive through
 * callbacks on the event loop, which the bench spins for.
 */
#include "Orvane/core/cardread/PartitionImportModel.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "Orvane/core/desktop/PrivateTemporaryFolder.hpp"
#include "Orvane/core/devices/DeviceAccess.hpp"
#include "Orvane/core/devices/DiskHelperClient.hpp"
#include "Orvane/core/run/BuildActivityState.hpp"
#include "Orvane/core/viewmodel/MainViewModel.hpp"
#include "Orvane/tests/cardread/CardReadTesting.hpp"
#include "Orvane/tests/support/AppCoreTestSupport.hpp"
#include "Orvane/tests/support/LoopCards.hpp"
#include "Orvane/tests/support/PostedEvents.hpp"
#include "buildkit/model/PartitionNaming.hpp"
#include "fleetkit/tests/FleetTestSupport.hpp"
#include "testing/LoopDevice.hpp"
#include "testing/TempFiles.hpp"
#include "testing/qt/EventLoop.hpp"

using namespace Orvane;
using namespace CardReadTesting;
using AppCoreTestSupport::IsolatedUser;
// clock-ok: a declaration; each use gives its own reason
using OrvaneTesting::spinFor;
using OrvaneTesting::spinUntil;
namespace fs = std::filesystem;
using Candidate = BuildKit::PartitionImageImport::Candidate;

namespace {

constexpr auto importPatience = std::chrono::seconds(300);

// A view model with the import model over a bench of real disks: no disk helper, loop devices
// admitted, its own record of busy disks.
struct ImportBench {
    // The order matters: the view model is built from this user's defaults and secrets, and the
    // import model, declared last, is destroyed before the view model and the activity record it
    // works on.
    IsolatedUser user;
    OrvaneTesting::TempDir dir;
    DiskHelperClient noHelper{(dir.path() / "no-helper.sock").string()};
    BuildActivityState activity;
    MainViewModel vm{true, *user.defaults, user.secrets};
    std::unique_ptr<PartitionImportModel> model;

    ImportBench() {
        DeviceAccessEnvironment environment;
        environment.helper = &noHelper;
        environment.policy.admitLoopDevices = true;
        PartitionImportModel::Services services;
        // Captured by value, since the local environment is gone once the constructor ends; the
        // helper it points to is a bench member and stays.
        services.openDevice = [environment](const Disk& disk) {
            return DeviceAccess::openRawDevice(disk, false, environment);
        };
        services.activity = &activity;
        model = std::make_unique<PartitionImportModel>(vm, services);
    }

    // Reads the picked source as "Read Partitions" does and waits for the import request.
    const PartitionImportRequest& read(const PickedDiskSource& source,
                                       std::optional<BuildKit::Uuid> replacing = {}) {
        // The picker has to be open before the read starts: a read whose picker has closed is
        // dropped and would never call back.
        model->showCardImportPicker(replacing);
        // The outer optional tells whether the callback has come, the inner one carries its error.
        // An outer value holding nullopt is therefore a finished read without an error.
        std::optional<std::optional<std::string>> outcome;
        model->readPartitions(source, replacing,
                              [&](const std::optional<std::string>& error) { outcome = error; });
        EXPECT_TRUE(spinUntil([&] { return outcome.has_value(); }, importPatience));
        EXPECT_EQ(*outcome, std::nullopt);
        EXPECT_FALSE(model->cardImportPicker()) << "the picker closes";
        // Refers to the model's own pending request, which is gone once setPartitionImport
        // replaces or clears it. Tests that need it longer take a copy.
        return *model->partitionImport();
    }

    // Cancelling is not an error: a cancelled copy is expected to have `cancelled` set and `error`
    // empty.
    struct CopyOutcome {
        std::optional<std::string> error;
        bool cancelled = false;
        std::vector<TransferStatus> progress;
    };
    CopyOutcome copy(const std::vector<Candidate>& chosen, const PartitionImportRequest& request,
                     const fs::path& to, bool cancelFirst = false) {
        auto cancel = std::make_shared<CardReadCancel>();
        // Cancelling before the import starts makes the outcome certain; a cancel sent during the
        // copy could come after a small card is already done.
        if (cancelFirst)
            cancel->cancel();
        CopyOutcome outcome;
        bool finished = false;
        // The callbacks write to locals of this function by reference, so it must not return
        // before the completion has run.
        model->importCardPartitions(
            chosen, request, to, cancel, [&](const TransferStatus& s) { outcome.progress.push_back(s); },
            [&](const std::optional<std::string>& error, bool cancelled) {
                outcome.error = error;
                outcome.cancelled = cancelled;
                finished = true;
            });
        EXPECT_TRUE(spinUntil([&] { return finished; }, importPatience));
        AppCoreTestSupport::deliverPostedEvents(); // the last progress delivery
        return outcome;
    }

    std::vector<BuildKit::AmigaPartition> imported(const fs::path& image) const {
        std::vector<BuildKit::AmigaPartition> out;
        // Partitions are recognised by the image they come from, so each test copies to a path of
        // its own and does not count those of an earlier copy.
        for (const auto& p : vm.sectionPartitions().amigaPartitions)
            if (p.imageSource && p.imageSource->imagePath == image.string())
                out.push_back(p);
        return out;
    }
};

// Looks in the temporary folder that the application itself uses, not in the bench's own. Other
// staging files may lie there, so a test compares with a list taken earlier and does not expect an
// empty one.
std::vector<fs::path> stagingFiles() {
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(privateTemporaryRoot()))
        if (entry.path().filename().string().find("Orvane-net-") != std::string::npos)
            out.push_back(entry.path());
    return out;
}

} // namespace

// Goes through adding, replacing and cancelling on a single read of the card, then drops the
// copies of the request one by one to see which of them keeps the card in use.
TEST(CardImportEndToEnd, CopiesChosenCardPartitionsIntoAnImageAndAddsThem) {
    ORVANE_REQUIRE_LOOP_DEVICES();
    ImportBench bench;
    const fs::path cardImage = endToEndCard(bench.dir.path());
    OrvaneTesting::LoopDevice loop(cardImage);
    const Disk disk = AppCoreTestSupport::listedCard(loop);
    // Kept on the heap so that the test can give up its copy at a chosen moment. `request` refers
    // into it and may not be used after held.reset().
    auto held = std::make_unique<PartitionImportRequest>(bench.read(disk));
    const auto& request = *held;
    EXPECT_EQ(request.imageURL, fs::path("/dev/" + disk.id));
    EXPECT_FALSE(request.error) << *request.error;
    ASSERT_TRUE(request.card);
    EXPECT_EQ(request.card->label(), disk.name.empty() ? disk.id : disk.name);
    // The replacing step below picks candidates 1 and 0, so fewer than two would index past the
    // end.
    ASSERT_GE(request.candidates.size(), 2u);
    EXPECT_EQ(bench.activity.deviceReaders().at(disk.id), 1) << "the card is held while the request lives";
    for (const auto& c : request.candidates)
        EXPECT_GE(c.entryCount, 1) << c.partitionName << " was measured";

    const fs::path imported = bench.dir.path() / "imported.img";
    const auto before = bench.vm.sectionPartitions().amigaPartitions.size();
    const auto outcome = bench.copy(request.candidates, request, imported);
    ASSERT_FALSE(outcome.error) << *outcome.error;
    ASSERT_FALSE(outcome.progress.empty());
    EXPECT_EQ(outcome.progress.back().done, outcome.progress.back().total);
    const auto added = bench.imported(imported);
    ASSERT_EQ(added.size(), request.candidates.size());
    EXPECT_GE(bench.vm.sectionPartitions().amigaPartitions.size(), before);
    const auto& layout = bench.vm.sectionPartitions().amigaPartitions;
    // The whole layout is checked, not just the new entries: after the import each name is the
    // default for its position, so the names from the card are not carried over.
    for (size_t i = 0; i < layout.size(); ++i)
        EXPECT_EQ(layout[i].name, BuildKit::PartitionNamingDefaults::deviceName(
                                      bench.vm.targetPlatform(), int64_t(i), *bench.user.defaults));
    // The partitions lie in the file where they lay on the card; the rest is holes.
    DiskKit::BlockDevice card(cardImage, 512, true);
    DiskKit::BlockDevice file(imported, 512, true);
    // The same offset is read in both files, which holds only because the copy leaves each region
    // where it was on the card and does not pack them together.
    for (const auto& region : BuildKit::CardImageReader::regions(card, request.candidates))
        EXPECT_EQ(file.read(region.offset, region.length), card.read(region.offset, region.length));
    keepResult(imported, "imported.img");

    // Replacing keeps the partition's name, filesystem and boot flags; only the first chosen counts.
    auto target = bench.vm.sectionPartitions().amigaPartitions.front();
    // This is a second copy of the request and holds the card as well, which is why it is emptied
    // further down before the reader count is checked.
    PartitionImportRequest replacing = request;
    replacing.replacing = target.id;
    const fs::path second = bench.dir.path() / "second.img";
    // The candidates are passed in reverse so that the first one chosen is not the first one on
    // the card. The result must come from candidate 1.
    ASSERT_FALSE(bench.copy({request.candidates[1], request.candidates[0]}, replacing, second).error);
    const auto replaced = bench.vm.sectionPartitions().amigaPartitions.front();
    // `target` is a copy taken before the import, so these lines compare the old partition with
    // the one now in its place; only the image source is expected to be new.
    EXPECT_EQ(replaced.id, target.id);
    EXPECT_EQ(replaced.name, target.name);
    EXPECT_EQ(replaced.fileSystemID, target.fileSystemID);
    EXPECT_EQ(replaced.bootable, target.bootable);
    ASSERT_TRUE(replaced.imageSource);
    EXPECT_EQ(replaced.imageSource->partitionName, request.candidates[1].partitionName);
    EXPECT_EQ(replaced.imageSource->imagePath, second.string());

    // Cancelled: no file, the layout as it was.
    const auto layoutBefore = bench.vm.sectionPartitions().amigaPartitions;
    const fs::path cancelled = bench.dir.path() / "cancelled.img";
    const auto stopped = bench.copy(request.candidates, request, cancelled, true);
    EXPECT_TRUE(stopped.cancelled);
    EXPECT_FALSE(stopped.error);
    EXPECT_FALSE(fs::exists(cancelled));
    EXPECT_EQ(bench.vm.sectionPartitions().amigaPartitions, layoutBefore);

    // With this copy emptied and the next one reset, the model's pending request is the last one
    // holding the card, so the count has to stay at 1 until that goes too.
    replacing = {};
    held.reset(); // the test's own copies of the request
    EXPECT_EQ(bench.activity.deviceReaders().at(disk.id), 1) << "the pending request still holds the card";
    bench.model->setPartitionImport(std::nullopt);
    EXPECT_TRUE(bench.activity.deviceReaders().empty()) << "dropping the request lets go of the card";
}

// Needs no loop device, since the disk is an image served by a fake agent. Reading stages only the
// metadata; the copy fetches the file data, so the candidates' entry counts are known only after
// it.
TEST(CardImportEndToEnd, NetworkDiskIsStagedPrivatelyAndCopiedWithMeasuredCandidates) {
    ImportBench bench;
    const fs::path cardImage = endToEndCard(bench.dir.path());
    OrvaneTesting::FakeAgent agent;
    agent.setUnitImage("scsi.device", 0, cardImage);
    const FleetKit::FleetEndpoint endpoint{
        DiskKit::Uuid::random(), "A1200", FleetKitTests::clientOf(agent), {}};
    // The disk's length is given in sectors of 512 bytes, so the file's size is divided by 512;
    // the imported image is later expected to have the full size in bytes again.
    const auto disk =
        NetworkDisk::make({"scsi.device", 0, 0, 512, int64_t(fs::file_size(cardImage)) / 512}, {}, endpoint);
    ASSERT_TRUE(disk);

    auto held = std::make_unique<PartitionImportRequest>(bench.read(*disk));
    const auto& request = *held;
    EXPECT_EQ(request.imageURL, fs::path("/scsi.device"));
    ASSERT_FALSE(request.error) << *request.error;
    ASSERT_GE(request.candidates.size(), 2u);
    // Kept as a value because the request is dropped before the last check. std::get throws if the
    // source is not a network one.
    const auto staged = std::get<CardImportSource::Network>(request.card->kind).staged->path();
    struct stat st {};
    // lstat looks at the entry itself and does not follow a link, so the mode tested is that of
    // the staging file. The mask 0777 leaves out the file type bits, and 0600 is read and write
    // for the owner only.
    ASSERT_EQ(::lstat(staged.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "a disk's metadata is this user's alone";
    for (const auto& c : request.candidates)
        EXPECT_EQ(c.entryCount, 0) << "only metadata was read";

    // Cancelled during the fill: no file, no change.
    const auto layoutBefore = bench.vm.sectionPartitions().amigaPartitions;
    const fs::path cancelled = bench.dir.path() / "cancelled.img";
    // Runs before the real copy on the same request, so it also shows that a cancelled copy leaves
    // the request fit for another try.
    EXPECT_TRUE(bench.copy(request.candidates, request, cancelled, true).cancelled);
    EXPECT_FALSE(fs::exists(cancelled));
    EXPECT_EQ(bench.vm.sectionPartitions().amigaPartitions, layoutBefore);

    const fs::path imported = bench.dir.path() / "imported.img";
    const auto outcome = bench.copy(request.candidates, request, imported);
    ASSERT_FALSE(outcome.error) << *outcome.error;
    const auto added = bench.imported(imported);
    ASSERT_EQ(added.size(), request.candidates.size());
    for (const auto& p : added)
        EXPECT_GE(p.imageSource->entryCount, 1)
            << p.imageSource->partitionName << ": measured after the copy";
    EXPECT_EQ(int64_t(fs::file_size(imported)), disk->sizeBytes);

    held.reset(); // the test's own copy of the request
    // The model's pending request still shares the staging file, so dropping the test's copy must
    // not remove it.
    EXPECT_TRUE(fs::exists(staged));
    bench.model->setPartitionImport(std::nullopt);
    EXPECT_FALSE(fs::exists(staged)) << "dropping the request removes the staging file";
}

TEST(CardReadImport, AReadWhosePickerClosedLeavesNothingBehind) {
    ImportBench bench;
    const fs::path cardImage = makeKitCard(bench.dir.path()).path;
    OrvaneTesting::FakeAgent agent;
    agent.setUnitImage("scsi.device", 0, cardImage);
    agent.holdReplies(22); // the read waits for the agent until the picker has closed
    const FleetKit::FleetEndpoint endpoint{
        DiskKit::Uuid::random(), "A1200", FleetKitTests::clientOf(agent), {}};
    const auto disk =
        NetworkDisk::make({"scsi.device", 0, 0, 512, int64_t(fs::file_size(cardImage)) / 512}, {}, endpoint);
    ASSERT_TRUE(disk);
    // Taken before the read starts, so that staging files from elsewhere are in both lists and
    // only what this read adds makes a difference.
    const auto stagedBefore = stagingFiles();

    bench.model->showCardImportPicker(std::nullopt);
    bool called = false;
    // The replies are held, so the read cannot finish before the picker closes on the next line.
    // Releasing them before that would make the order a matter of chance.
    bench.model->readPartitions(*disk, std::nullopt, [&](const auto&) { called = true; });
    bench.model->setCardImportPicker(std::nullopt); // Cancel while the read runs
    agent.releaseHeldReplies();
    // The read goes on (the first MiB and the RDB area), then is dropped.
    ASSERT_TRUE(spinUntil([&] { return agent.requests(22).size() >= 2; }, importPatience));
    // clock-ok: a while for the dropped read's answer, which must NOT reach the caller
    spinFor(std::chrono::seconds(3));
    // The result is not used here, because the last comparison checks the same condition again and
    // prints both lists when they differ.
    spinUntil([&] { return stagingFiles() == stagedBefore; }, std::chrono::seconds(60));
    EXPECT_FALSE(called);
    EXPECT_FALSE(bench.model->partitionImport()) << "no sheet opens for a cancelled read";
    EXPECT_EQ(stagingFiles(), stagedBefore) << "its staging file is removed";

    // A card the card writer is writing is not opened.
    Disk busy;
    busy.id = "sdz";
    // Has to be the same ID as the picked disk's, and set before the read, since the refusal is
    // checked straight after the call without spinning.
    bench.activity.setFlashingDiskID("sdz");
    bench.model->showCardImportPicker(std::nullopt);
    std::optional<std::string> error;
    bench.model->readPartitions(busy, std::nullopt, [&](const std::optional<std::string>& e) { error = e; });
    EXPECT_EQ(error, "Orvane is writing to this card right now.");
    // A refused read must not count the card as being read, or the card would look busy after the
    // error.
    EXPECT_TRUE(bench.activity.deviceReaders().empty());
}

// Scans image files with and without a partition table, then checks the edits to the layout that
// need no scan: unusable candidates, partition sizes and source folders.
TEST(CardReadImport, ImageScansAndLayoutEdits) {
    ImportBench bench;
    const fs::path tiny = bench.dir.path() / "tiny.img";
    // 600 zero bytes are a little more than one 512-byte sector, so the file can be opened and
    // read but holds no table.
    writeFile(tiny, std::string(600, '\0'));
    // `error` has three uses: nullopt expects success, a text expects exactly that text, and an
    // empty string only asks that there is some error, whatever its wording.
    struct Case {
        fs::path image;
        std::optional<std::string> error;
        size_t candidates;
    };
    for (const auto& c :
         std::vector<Case>{{OrvaneTesting::fixturePath("amiga/hdf-rdb-2part.hdf"), std::nullopt, 2},
                           {tiny, "tiny.img has no Amiga partition table (RDB).", 0},
                           {bench.dir.path() / "gone.img", "", 0}}) {
        // Clears the request of the previous row; otherwise the wait below would end at once on
        // the old result.
        bench.model->setPartitionImport(std::nullopt);
        // A new ID for each row shows that the request carries the one passed in with this scan.
        const auto replacing = BuildKit::Uuid::random();
        bench.model->importPartitions(c.image, replacing);
        ASSERT_TRUE(spinUntil([&] { return bench.model->partitionImport().has_value(); }, importPatience));
        const auto& request = *bench.model->partitionImport();
        EXPECT_EQ(request.imageURL, c.image);
        EXPECT_EQ(request.replacing, replacing);
        EXPECT_FALSE(request.card);
        EXPECT_EQ(request.candidates.size(), c.candidates) << c.image;
        EXPECT_EQ(request.error.has_value(), c.error.has_value()) << c.image;
        if (c.error && !c.error->empty())
            EXPECT_EQ(request.error, c.error);
    }

    // Nothing importable still brings the image size up to what the layout needs.
    bench.vm.editConfiguration([](auto& c) { c.partitions.totalImageGB = 1; });
    Candidate unsupported;
    unsupported.partitionName = "SFS0";
    unsupported.unsupportedReason = "SFS cannot be copied";
    const auto partitionsBefore = bench.vm.sectionPartitions().amigaPartitions;
    // The candidate has an unsupportedReason, so no partition is added, yet the call still has to
    // raise the 1 GB set above to the size the layout requires.
    bench.model->addImportedPartitions({unsupported}, "/x.img");
    EXPECT_EQ(bench.vm.sectionPartitions().amigaPartitions.size(), partitionsBefore.size());
    EXPECT_EQ(bench.vm.sectionPartitions().totalImageGB, bench.vm.configuration().requiredImageGB());

    const auto id = bench.vm.sectionPartitions().amigaPartitions.front().id;
    EXPECT_FALSE(bench.model->applyImportedPartitionSize(id)) << "no image source";
    EXPECT_FALSE(bench.model->applyImportedPartitionSize(BuildKit::Uuid::random()));
    bench.model->setPartitionSourceFolder(id, std::string("/some/folder"));
    EXPECT_EQ(bench.vm.sectionPartitions().amigaPartitions.front().sourceDirectoryPath, "/some/folder");
    // A path of nothing but spaces and line breaks counts as no folder, so it clears the one set
    // just before.
    bench.model->setPartitionSourceFolder(id, std::string("  \n"));
    EXPECT_FALSE(bench.vm.sectionPartitions().amigaPartitions.front().sourceDirectoryPath);
    EXPECT_FALSE(bench.model->mainKickstartVersion()) << "no main ROM chosen";
    EXPECT_TRUE(bench.model->kickstartWarnings().empty());
}

TEST(CardReadImport, LongNameNotesFollowTheTargetFilesystem) {
    ImportBench bench;
    // `longNames` is the number of long names counted on the source, and nullopt means that they
    // were not counted.
    struct Case {
        std::string fileSystemID;
        uint32_t dosType;
        std::optional<int64_t> longNames;
        bool note;
    };
    // With source type 0x444F5303 the count decides: 3 or 1 gives a note on an FFS target, 0 gives
    // none, and PFS3 and SFS targets stay without one even at 3. Type 0x444F5307 gets a note with
    // no count at all. The last row shows that a target the code does not know still gets one,
    // here even with a count of 0.
    const std::vector<Case> cases{
        {"FFS (DOS1)", 0x444F5303, 3, true},
        {"FFS Intl (DOS3)", 0x444F5303, 1, true},
        {"PFS3 (PDS3)", 0x444F5303, 3, false},
        {"SFS (SFS\\00)", 0x444F5303, 3, false},
        {"FFS (DOS1)", 0x444F5307, std::nullopt, true},
        {"FFS (DOS1)", 0x444F5303, 0, false},
        {"something else", 0x444F5306, 0, true},
    };
    for (const auto& c : cases) {
        BuildKit::AmigaPartition p;
        p.name = "DH3";
        p.fileSystemID = c.fileSystemID;
        p.imageSource = BuildKit::PartitionImageSource::make("/a.img", "DH0", "Work", c.dosType, 10, 1);
        // Set separately because make() does not take the count; nullopt has to reach the model as
        // it is, not as 0.
        p.imageSource->longNameCount = c.longNames;
        EXPECT_EQ(bench.model->longNamesNote(p).has_value(), c.note) << c.fileSystemID << " " << c.dosType;
    }
    BuildKit::AmigaPartition plain;
    // This partition has no image source, so there is nothing for either note to speak of.
    plain.name = "DH0";
    EXPECT_FALSE(bench.model->longNamesNote(plain));
    EXPECT_FALSE(bench.model->partitionImportNote(plain)) << "no boot menu, no card-name note";
}
