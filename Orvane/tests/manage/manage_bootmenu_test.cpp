// The boot menu's Kickstart choice on a managed image: read on every refresh, repaired through the
// job runner, on a card whose boot partition was changed behind our back with mtools.

#include "Orvane/tests/manage/ManageTestSupport.hpp"
#include "buildkit/tests/BootMenuCard.hpp"

using namespace ManageTesting;
using Orvane::ManageSoftwareModel;

namespace {

// A card as a build leaves it: kick.rom, the slot and S:Kestrand.cfg naming the slot's block.
fs::path writtenMenuCard(const fs::path& folder, int64_t& block) {
    return BootMenuCard::makeWithKickstartSlot(
        folder, "arm_64bit=1\n[all]\ninitramfs kick.rom\ninclude kickstart.cfg\n", block);
}

} // namespace

TEST(ManageBootMenu, AMovedChoiceIsShownAndRepaired) {
    ManageWorld world;
    int64_t block = 0;
    const fs::path card = writtenMenuCard(world.temp / "card", block);
    // kickstart.cfg rewritten by another tool lands elsewhere: the menu no longer finds it.
    OrvaneTesting::writeText(world.temp / "filler", std::string(3000, 'f'));
    BootMenuCard::mcopy(card, world.temp / "filler", "FILLER.TXT");
    OrvaneTesting::writeText(world.temp / "slot", BootMenuCard::mtype(card, "kickstart.cfg"));
    BootMenuCard::mcopy(card, world.temp / "slot", "kickstart.cfg");

    world.publish();
    ManageSoftwareModel model(world.environment());
    model.openImage(card);
    ASSERT_TRUE(settle(model));
    ASSERT_FALSE(model.lastError()) << *model.lastError();
    ASSERT_TRUE(model.bootMenu());
    EXPECT_EQ(model.bootMenu()->recordedBlock, block);
    EXPECT_TRUE(model.bootMenu()->isRepairable());
    ASSERT_TRUE(model.bootMenu()->actualBlock);
    const int64_t moved = *model.bootMenu()->actualBlock;
    ASSERT_NE(moved, block) << "mcopy kept the cluster; the card cannot show the case";
    const auto rowsBefore = model.rows();

    model.repairBootMenu();
    EXPECT_TRUE(model.isBusy());
    ASSERT_TRUE(settle(model));
    ASSERT_FALSE(model.lastError()) << *model.lastError();
    EXPECT_FALSE(model.isBusy());
    EXPECT_EQ(model.logLines().back(), "The boot menu's Kickstart choice is in order again.");
    EXPECT_TRUE(hasLine(model, "==> Boot menu repair: the boot menu now looks for the choice at block " +
                                   std::to_string(moved)));
    ASSERT_TRUE(model.bootMenu());
    EXPECT_TRUE(model.bootMenu()->isHealthy());
    EXPECT_EQ(model.bootMenu()->recordedBlock, moved);
    EXPECT_TRUE(model.session()) << "open again after the repair";
    EXPECT_EQ(model.rows(), rowsBefore);

    model.close();
    ASSERT_TRUE(settle(model));
    // fsck.fat on the boot partition cut out of the card.
    const fs::path slot = world.temp / "fat.img";
    ASSERT_EQ(OrvaneTesting::runTool({"dd", "if=" + card.string(), "of=" + slot.string(), "bs=512",
                                      "skip=" + std::to_string(BootMenuCard::fatStart),
                                      "count=" + std::to_string(BootMenuCard::fatSectors), "status=none"},
                                     "coreutils")
                  .exitCode,
              0);
    const auto fsck = OrvaneTesting::runTool({"fsck.fat", "-n", slot.string()}, "dosfstools");
    EXPECT_EQ(fsck.exitCode, 0) << fsck.out << fsck.err;
}

TEST(ManageBootMenu, AnImageWithoutABootMenuHasNoStateAndNoRepair) {
    ManageWorld world;
    const fs::path image = buildHDF(world.temp / "system.hdf");
    world.publish();
    ManageSoftwareModel model(world.environment());
    model.openImage(image);
    ASSERT_TRUE(settle(model));
    EXPECT_FALSE(model.bootMenu());
    EXPECT_FALSE(model.emu68()) << "no PiStorm image";
    model.repairBootMenu();
    EXPECT_FALSE(model.isBusy());
    EXPECT_EQ(model.runningOperations(), 0);
    model.close();
    ASSERT_TRUE(settle(model));
}
