/*
 * Runs the software manager's model against a block device: an image built with the diskwright
 * tool is attached as a loop device, opened as a card, given one package and closed. Two models
 * share the activity state of the test's world, which shows the card claimed on opening, refused
 * to the second model and freed once the close has ended. External tools then read the backing
 * files to check what was written and that a neighbouring card stayed unchanged.
 */
#include "Orvane/core/browser/SystemDeviceAccess.hpp"
#include "Orvane/core/desktop/LsblkDiskService.hpp"
#include "Orvane/tests/manage/ManageTestSupport.hpp"
#include "Orvane/tests/support/LoopCards.hpp"
#include "testing/HangLimit.hpp"
#include "testing/LoopDevice.hpp"
#include "testing/ScopedEnvironment.hpp"

using namespace ManageTesting;
using Orvane::ManagePartition;
using Orvane::ManageSoftwareModel;

namespace {

// A PiStorm-style card: an MBR with a FAT32 slot and the Amiga slice holding DH0 ("Workbench",
// bootable) and DH1 ("Work"), both FFS, as diskwright builds them.
fs::path buildCard(const fs::path& image) {
    const std::string dw = ORVANE_DISKWRIGHT;
    // The image holds 67108864 / 512 = 131072 sectors, and the Amiga slice begins at sector 18432.
    // The test skips that same number when it cuts the slice out, so the two must change together.
    const auto build = OrvaneTesting::runTool({dw, "disk", "rdb-build", image.string(), "67108864", "--mbr",
                                               "--fat-sectors", "16384", "--rdb-lba", "18432", "--part",
                                               "DH0:DOS3:40:boot:0", "--part", "DH1:DOS3"},
                                              "diskwright");
    if (build.exitCode != 0)
        throw std::runtime_error(build.err);
    for (const auto& [part, name] :
         std::vector<std::pair<std::string, std::string>>{{"DH0", "Workbench"}, {"DH1", "Work"}})
        if (OrvaneTesting::runTool({dw, "disk", "rdb-format", image.string(), part, name}, "diskwright")
                .exitCode != 0)
            throw std::runtime_error("rdb-format failed");
    return image;
}

} // namespace

TEST(ManageCard, InstallsOnALoopCardAndReleasesItOnlyAfterTheFlush) {
    ORVANE_REQUIRE_LOOP_DEVICES();
    OrvaneTesting::ScopedEnvironment loopCards("ORVANE_ADMIT_LOOP_DEVICES", "1");
    ManageWorld world;
    OrvaneTesting::LoopDevice card(buildCard(world.temp / "card.img"));
    // A second card beside it that nothing may touch.
    const fs::path bystanderImage = world.temp.sparseImage("bystander.img", 8 << 20);
    OrvaneTesting::writeText(world.temp / "bystander.copy", "");
    // Copied before the loop device is attached, so the comparison at the end covers everything
    // done to this card during the test.
    fs::copy_file(bystanderImage, world.temp / "bystander.copy", fs::copy_options::overwrite_existing);
    OrvaneTesting::LoopDevice bystander(bystanderImage);

    world.repository.packages = {pinnedPackage(world, "tool", "1.0", {{"Tool", "on the card"}})};
    world.publish();
    // environment() copies this pointer, so the swap has to come first; with the default
    // NoDevices, opening the card would fail the test.
    world.devices = Orvane::systemBrowserDeviceAccess();
    auto env = world.environment();
    env.diskService = std::make_shared<Orvane::LsblkDiskService>(OrvaneTesting::hangLimit(), true);
    env.policy.admitLoopDevices = true;
    // env holds a bare pointer to world.activity, so world is declared before both models and
    // outlives them.
    ManageSoftwareModel model(env);

    const Orvane::Disk disk = AppCoreTestSupport::listedCard(card);
    model.openCard(disk);
    ASSERT_TRUE(settle(model));
    ASSERT_FALSE(model.lastError()) << *model.lastError();
    ASSERT_TRUE(model.session() && model.cardDevice());
    EXPECT_EQ(model.targetName(), disk.name + " (" + disk.id + ")");
    EXPECT_EQ(model.partitionName(), "DH0");
    EXPECT_EQ(model.partitions(),
              (std::vector<ManagePartition>{{"DH0", std::nullopt}, {"DH1", std::nullopt}}));
    EXPECT_EQ(world.activity.managedDeviceID(), disk.id);

    // The card is the managed one: opening it a second time is refused by name.
    ManageSoftwareModel second(env);
    second.openCard(disk);
    ASSERT_TRUE(settle(second));
    EXPECT_EQ(second.lastError(), disk.id + " is open in Manage Amiga Software. Close it there first.");

    model.install("tool");
    ASSERT_TRUE(settle(model));
    ASSERT_FALSE(model.lastError()) << *model.lastError();
    model.close();
    // Checked before the event loop is spun again: close() returns with the claim still held, and
    // settle then waits until no close is pending.
    EXPECT_EQ(world.activity.managedDeviceID(), disk.id) << "kept until the card is flushed and released";
    ASSERT_TRUE(settle(model));
    EXPECT_FALSE(world.activity.managedDeviceID());

    // Read back through the loop device's file by an independent reader, from the Amiga slice.
    const auto table = OrvaneTesting::runTool({"sfdisk", "--json", card.backingFile().string()}, "fdisk");
    ASSERT_EQ(table.exitCode, 0) << table.err;
    const auto cut = world.temp / "slice.img";
    // Without a count, dd copies up to the end of the image. Block 0 of the cut is sector 18432 of
    // the card, which is where unadfListing starts its scan for the partition table.
    const auto dd = OrvaneTesting::runTool({"dd", "if=" + card.backingFile().string(), "of=" + cut.string(),
                                            "bs=512", "skip=18432", "status=none"},
                                           "coreutils");
    ASSERT_EQ(dd.exitCode, 0);
    const std::string listing = unadfListing(cut, "DH0", world.temp.path());
    EXPECT_NE(listing.find("Programs/tool/Tool"), std::string::npos) << listing;
    EXPECT_NE(listing.find("Tools/Orvane/db/installed.txt"), std::string::npos) << listing;
    // cmp exits with 0 only when both files are equal byte for byte.
    EXPECT_EQ(OrvaneTesting::runTool(
                  {"cmp", bystanderImage.string(), (world.temp / "bystander.copy").string()}, "diffutils")
                  .exitCode,
              0);
}
