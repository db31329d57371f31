// Emu68 on a managed image: the status and release check, an update from a loopback release and
// the restore, on the peer card (a card made by other tools, Emu68 1.0.5 added by mtools).

#include "Orvane/core/browser/SystemDeviceAccess.hpp"
#include "Orvane/core/desktop/LsblkDiskService.hpp"
#include "Orvane/core/inputs/AssetsBootstrapper.hpp"
#include "Orvane/core/manage/ManageSessionOpening.hpp"
#include "Orvane/tests/manage/ManageTestSupport.hpp"
#include "Orvane/tests/support/LoopCards.hpp"
#include "buildkit/tests/Emu68TestSupport.hpp"
#include "testing/Fixtures.hpp"
#include "testing/HangLimit.hpp"
#include "testing/LoopDevice.hpp"
#include "testing/PowerCut.hpp"
#include "testing/ScopedEnvironment.hpp"

using namespace ManageTesting;
using BuildKit::Emu68Channel;
using BuildKit::Emu68UpdatePlan;
using BuildKit::PiStormBoard;
using Orvane::ManageSoftwareModel;

namespace {

constexpr int64_t fatSectors = 69632;

// The suffix "@@1048576" is the mtools way to name a byte offset in an image: the FAT partition
// starts 1 MiB in, at sector 2048 of 512 bytes. "::" is the root of that volume, and -o replaces a
// file of the same name without asking. A failed ASSERT leaves only this helper, so the calling
// test runs on, already marked as failed.
void mcopy(const fs::path& card, const fs::path& file, const std::string& name) {
    const auto r = OrvaneTesting::runTool(
        {"mcopy", "-o", "-i", card.string() + "@@1048576", file.string(), "::" + name}, "mtools");
    ASSERT_EQ(r.exitCode, 0) << r.err;
}

// Works on a sparse copy, so the fixture stays as it is for the other tests. The three files are
// first written to a folder beside the copy and then put on the FAT partition with mtools, not
// with the code under test.
fs::path oneZeroCard(const fs::path& dir) {
    const fs::path card = dir / "card.img";
    OrvaneTesting::copySparseImage(OrvaneTesting::fixturePath("fat/card-mbr-fat32-rdb.img"), card);
    const fs::path files = dir / "v1files";
    OrvaneTesting::writeFile(files / "Emu68-pistorm32lite", Emu68TestSupport::kernelBytes("1.0.5", 1500, 11));
    // The kernel= line has to name the kernel file that is copied next to it, or the card would
    // not describe an installed Emu68.
    OrvaneTesting::writeText(files / "config.txt",
                             "kernel=Emu68-pistorm32lite\nhdmi_force_hotplug=1\ninitramfs kick.rom\n");
    OrvaneTesting::writeText(files / "cmdline.txt", "vc4.mem=16 sd.low_speed\n");
    for (const char* f : {"Emu68-pistorm32lite", "config.txt", "cmdline.txt"})
        mcopy(card, files / f, f);
    return card;
}

class ManageEmu68 : public ::testing::Test {
protected:
    // The resources root points at a folder that does not exist, so no real assets reach the test.
    // It is a static setting that outlives the fixture, which is why the destructor takes it back.
    // The release v1.1.2 is announced both as a list and as a single document, as the two release
    // addresses counted below need.
    ManageEmu68() {
        OrvaneCore::AssetsBootstrapper::overrideResourcesRoot(world.temp / "no-resources");
        card = oneZeroCard(world.temp.path());
        host.releaseDocuments(R"([{"tag_name": "v1.1.2", "prerelease": false}])",
                              R"({"tag_name": "v1.1.2", "prerelease": false})");
        host.publishV11("v1.1.2", "1.1.2");
    }
    // close() only starts the closing; settle() waits until it is done. The model is declared last
    // and so destroyed first, while the world and the release host it works with still exist.
    ~ManageEmu68() override {
        if (model) {
            model->close();
            settle(*model);
        }
        OrvaneCore::AssetsBootstrapper::overrideResourcesRoot(std::nullopt);
    }
    // The world is published before the image is opened, because opening already starts the first
    // refresh.
    void open() {
        world.publish();
        model = world.makeModel();
        model->openImage(card);
        ASSERT_TRUE(settle(*model));
        ASSERT_FALSE(model->lastError()) << *model->lastError();
    }

    ManageWorld world;
    Emu68TestSupport::ReleaseHost host;
    fs::path card;
    std::unique_ptr<ManageSoftwareModel> model;
};

} // namespace

TEST_F(ManageEmu68, ChecksUpdatesAndRestoresTheCard) {
    open();
    ASSERT_TRUE(model->emu68());
    const auto& status = *model->emu68();
    EXPECT_EQ(status.installation.tag, "v1.0.5");
    EXPECT_EQ(status.channel, Emu68Channel::stable);
    EXPECT_FALSE(status.needsV11);
    EXPECT_FALSE(status.checking);
    EXPECT_EQ(status.latestTag, "v1.1.2");
    ASSERT_TRUE(status.plan);
    // The plan holds one of several alternatives. get_if gives null for a different one, so a card
    // that needs no update fails the next check instead of crashing.
    const auto* update = std::get_if<Emu68UpdatePlan::Update>(&status.plan->value);
    ASSERT_TRUE(update);
    EXPECT_EQ(update->to, "v1.1.2");
    EXPECT_FALSE(model->bootMenu()) << "no boot menu on this card";

    // The channel that is already chosen starts no check; another one checks again and a refresh
    // goes back to the card's own.
    const int lookups = host.server.requestCount("/repos/emu/Emu68/releases/latest");
    model->setEmu68Channel(Emu68Channel::stable);
    // Asked without settling first: the call itself must start nothing. In the same way,
    // "checking" is read below before settle() could finish the check.
    EXPECT_EQ(model->runningOperations(), 0);
    model->setEmu68Channel(Emu68Channel::prerelease);
    EXPECT_TRUE(model->emu68()->checking);
    ASSERT_TRUE(settle(*model));
    EXPECT_EQ(model->emu68()->channel, Emu68Channel::prerelease);
    EXPECT_GT(host.server.requestCount("/repos/emu/Emu68/releases") +
                  host.server.requestCount("/repos/emu/Emu68/releases/latest"),
              lookups);
    model->refresh();
    ASSERT_TRUE(settle(*model));
    EXPECT_EQ(model->emu68()->channel, Emu68Channel::stable);

    model->updateEmu68(PiStormBoard::pistorm32lite);
    // Read before settle(): the running update must be visible to the rest of the program as soon
    // as updateEmu68 returns, and gone again once the job has settled.
    EXPECT_TRUE(world.activity.emu68UpdateRunning());
    ASSERT_TRUE(settle(*model));
    ASSERT_FALSE(model->lastError()) << *model->lastError();
    EXPECT_TRUE(hasLine(*model, "Emu68: downloading v1.1.2 for PiStorm32 / PiStorm32-lite (A1200)…"));
    EXPECT_TRUE(hasLine(*model, "Emu68 updated to v1.1.2. The previous version can be restored here."));
    EXPECT_FALSE(world.activity.emu68UpdateRunning());
    ASSERT_TRUE(model->session()) << "the session is open again after the job";
    ASSERT_TRUE(model->emu68());
    EXPECT_EQ(model->emu68()->installation.tag, "v1.1.2");
    EXPECT_EQ(model->emu68()->installation.backupTag, "v1.0.5");
    EXPECT_TRUE(model->emu68()->needsV11) << "a 1.1 layout needs 1.1 from now on";
    // The FAT is checked from outside after the update and again after the restore, as both
    // rewrite files on the partition the Pi boots from. mdir then shows that the backup really is
    // on the card and not only in the model's status.
    Emu68TestSupport::expectCleanFat(card, fatSectors, world.temp.path());
    const auto listing =
        OrvaneTesting::runTool({"mdir", "-i", card.string() + "@@1048576", "::Emu68Backup"}, "mtools");
    EXPECT_EQ(listing.exitCode, 0) << listing.err;
    EXPECT_NE(listing.out.find("tag"), std::string::npos) << listing.out;

    model->restoreEmu68();
    ASSERT_TRUE(settle(*model));
    ASSERT_FALSE(model->lastError()) << *model->lastError();
    EXPECT_TRUE(hasLine(*model, "Emu68 restored to the previous version."));
    ASSERT_TRUE(model->emu68());
    EXPECT_EQ(model->emu68()->installation.tag, "v1.0.5");
    // A restore uses the backup up: v1.0.5 is the installed version again and no older one is left
    // to go back to.
    EXPECT_FALSE(model->emu68()->installation.backupTag);
    Emu68TestSupport::expectCleanFat(card, fatSectors, world.temp.path());
}

// The card keeps Emu68 1.0.5 in both rounds, so the receipt alone decides. The ids differ only in
// their first letter: "Poseidon" does not ask for 1.1, "poseidon" does.
TEST_F(ManageEmu68, NeedsV11ByPoseidonReceiptExactly) {
    for (const auto& [id, needs] :
         std::vector<std::pair<std::string, bool>>{{"Poseidon", false}, {"poseidon", true}}) {
        {
            // The inner block ends this session before open() lets the model open the same image.
            // The id is handed over by an init-capture because C++17 lets no lambda capture a
            // structured binding by name.
            auto session = Orvane::ManageSessionOpening::openImage(card, "DH0", {}, "9.9", {});
            session->perform([&, id = id](BuildKit::HostPackageManager& m) {
                writeOnVolume(m, "Programs/" + id + "/x", "usb");
                m.adopt(id, "Programs/" + id, "4.5", 1);
            });
        }
        open();
        ASSERT_TRUE(model->emu68());
        EXPECT_EQ(model->emu68()->needsV11, needs) << id;
        // The model lets go of the image before a direct session opens it again. That session
        // removes the receipt, so the second round starts without the first one's.
        model->close();
        ASSERT_TRUE(settle(*model));
        auto session = Orvane::ManageSessionOpening::openImage(card, "DH0", {}, "9.9", {});
        session->perform([&, id = id](BuildKit::HostPackageManager& m) { m.remove(id, true); });
    }
}

TEST_F(ManageEmu68, AFlushThatFailsStopsTheJobBeforeAnythingIsWritten) {
    ORVANE_REQUIRE_LOOP_DEVICES();
    // Set before the device access and the disk service are made, and kept until the test ends.
    OrvaneTesting::ScopedEnvironment loopCards("ORVANE_ADMIT_LOOP_DEVICES", "1");
    // The loop device and the card file are the same bytes, so mdir can look into the file below
    // to see what reached the card.
    OrvaneTesting::LoopDevice loop(card);
    world.devices = Orvane::systemBrowserDeviceAccess();
    auto env = world.environment();
    env.diskService = std::make_shared<Orvane::LsblkDiskService>(OrvaneTesting::hangLimit(), true);
    env.policy.admitLoopDevices = true;
    model = std::make_unique<ManageSoftwareModel>(env);
    model->openCard(AppCoreTestSupport::listedCard(loop));
    ASSERT_TRUE(settle(*model));
    ASSERT_FALSE(model->lastError()) << *model->lastError();
    ASSERT_TRUE(model->emu68() && model->emu68()->plan) << [&] {
        std::string all;
        for (const auto& line : model->logLines())
            all += line + "\n";
        return all;
    }();

    // A change still held in memory when the card stops taking writes.
    model->session()->perform([](BuildKit::HostPackageManager& m) {
        // Batching is switched on before the write, so the file stays in memory and the update has
        // something to flush. SYS: is the boot volume, here DH0, which is why both error texts end
        // in "DH0: ".
        const auto volume = m.resolveVolumePath("SYS:pending")->volume;
        volume->setBatchingWrites(true);
        volume->writeFile("pending", DiskKit::amigaLatin1Bytes("not yet on the card"), {});
    });
    {
        // Takes write access away for as long as it lives. The destructor gives it back even when
        // an ASSERT leaves the test early, and before the loop device goes.
        struct ReadOnly {
            explicit ReadOnly(const fs::path& node) : node(node) { set("--setro"); }
            ~ReadOnly() { set("--setrw"); }
            void set(const std::string& how) const {
                EXPECT_EQ(OrvaneTesting::runTool({"blockdev", how, node.string()}, "util-linux").exitCode, 0);
            }
            fs::path node;
        } readOnly(loop.node());

        model->updateEmu68(PiStormBoard::pistorm32lite);
        ASSERT_TRUE(settle(*model));
        ASSERT_TRUE(model->lastError());
        EXPECT_TRUE(model->lastError()->starts_with(
            "Emu68 update failed: the last changes could not be written, so nothing else was changed: DH0: "))
            << *model->lastError();
        EXPECT_TRUE(model->session()) << "the session stays, as nothing below it was touched";
        EXPECT_FALSE(hasLine(*model, "Emu68 updated to v1.1.2. The previous version can be restored here."));
        const auto backup =
            OrvaneTesting::runTool({"mdir", "-i", card.string() + "@@1048576", "::Emu68Backup"}, "mtools");
        EXPECT_NE(backup.exitCode, 0) << "no backup was made: the update never started\n" << backup.out;

        // Closing cannot write them either: the user is told, and the card is released all the same.
        const std::string name = model->targetName();
        model->close();
        ASSERT_TRUE(settle(*model));
        ASSERT_TRUE(model->lastError());
        EXPECT_TRUE(
            model->lastError()->starts_with("The last changes to " + name + " could not be written: DH0: "))
            << *model->lastError();
        EXPECT_FALSE(world.activity.managedDeviceID());
    }
}
