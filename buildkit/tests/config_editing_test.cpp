/*
 * Tests of the editing and derivation methods of BuildConfiguration, run on plain in-memory
 * values. The tests set fields directly, call a method that edits, normalises or derives, then
 * check both the result and the fields it must leave alone. Many steps go on from the state the
 * previous one left, so their order within a test matters. The boot menu planner is set through a
 * free function rather than on a configuration, so the test that installs one also clears it
 * again.
 */
#include <gtest/gtest.h>

#include "ModelTestSupport.hpp"
#include "buildkit/model/BootMenuPlanner.hpp"
#include "buildkit/model/BuildConfiguration.hpp"
#include "buildkit/model/BuildProfileFile.hpp"
#include "buildkit/model/PartitionNaming.hpp"

using namespace BuildKit;

namespace {

// Leaves the platform out so that expected names depend on the position alone. The index counts
// from zero: the third partition appended becomes DH2.
std::string dhNaming(TargetPlatform, int64_t index) {
    return "DH" + std::to_string(index);
}

// An FFS partition, which the argument tests expect with 2048-byte blocks. Callers that set
// remaining pass 0 as the size, because such a partition takes what the fixed ones leave.
AmigaPartition editingPart(std::string name, int64_t sizeMiB, bool bootable = false, bool remaining = false) {
    return AmigaPartition::make(std::move(name), "Vol", sizeMiB, AmigaFileSystem::ffs, bootable, 0,
                                remaining);
}

} // namespace

// GoogleTest constructs a new fixture object for each test, so the scoped defaults exist before
// the body builds its first configuration and end with that test.
class ModelEditing : public ::testing::Test {
protected:
    ModelTesting::ScopedModelDefaults defaults;
};

// Labels are made unique by a number that starts at 2: the second partition is Work, the next ones
// Work2 and Work3. Removal then depends on the position, the build mode and how many partitions
// are left.
TEST_F(ModelEditing, AppendAndRemovePartitions) {
    BuildConfiguration c;
    c.partitions.amigaPartitions.clear();
    c.appendPartition(false, dhNaming);
    c.appendPartition(false, dhNaming);
    c.appendPartition(true, dhNaming);
    c.appendPartition(true, dhNaming);
    // A reference, not a copy, so it would also show later removals; the checks through it all
    // come before the first one.
    const auto& list = c.partitions.amigaPartitions;
    EXPECT_EQ(list[0].label, "Workbench");
    EXPECT_EQ(list[1].label, "Work");
    EXPECT_EQ(list[2].label, "Work2");
    EXPECT_EQ(list[3].label, "Work3");
    EXPECT_EQ(list[2].name, "DH2");
    // This entry was appended with true, which gives PFS3 and 512-byte blocks.
    EXPECT_EQ(list[2].fileSystemID, "PFS3 (PDS3)");
    EXPECT_EQ(list[2].blockSize, 512);
    EXPECT_EQ(list[0].sizeMiB, 512);
    EXPECT_FALSE(list[0].bootable);
    EXPECT_NE(list[0].id, list[1].id);

    // Outside blank mode the first partition cannot be removed. With four entries, 4 is one past
    // the end and must be refused just like -1.
    EXPECT_FALSE(c.removePartition(0));
    EXPECT_FALSE(c.removePartition(4));
    EXPECT_FALSE(c.removePartition(-1));
    EXPECT_TRUE(c.removePartition(3));
    // Blank mode lifts the protection of index 0, so the same call now succeeds.
    c.build.mode = BuildMode::buildBlank;
    c.partitions.amigaPartitions[0].bootable = true;
    EXPECT_TRUE(c.removePartition(0));
    EXPECT_TRUE(c.partitions.amigaPartitions[0].bootable); // none left bootable: the new first becomes so
    c.partitions.amigaPartitions[0].bootable = false;
    c.partitions.amigaPartitions[1].bootable = true;
    // Three entries now, X and the last one bootable. Removing X still leaves a bootable
    // partition, so the new first one must not be promoted.
    c.partitions.amigaPartitions.insert(c.partitions.amigaPartitions.begin(), editingPart("X", 512, true));
    EXPECT_TRUE(c.removePartition(0));
    EXPECT_FALSE(c.partitions.amigaPartitions[0].bootable);
    // Even in blank mode the last remaining partition stays.
    c.partitions.amigaPartitions.resize(1);
    EXPECT_FALSE(c.removePartition(0));
}

// Fitting shrinks a fixed partition so that the one taking the remaining space gets enough room.
// The result tells whether a size was changed, so a second call on a fitted layout returns false.
TEST_F(ModelEditing, FitPartitionsToImageSize) {
    BuildConfiguration c;
    c.hardware.targetPlatform = TargetPlatform::classic;
    c.partitions.amigaPartitions = {editingPart("DH0", 900, true), editingPart("DH1", 0, false, true)};
    // Drive the fit through a layout whose usable MiB is exactly 1000.
    auto usableMiB = [&] { return c.resolvePartitionLayout().usableRdbMiB; };
    // 1,050,000,000 bytes hold 2034 cylinders, 2032 of them (1000.1 MiB) after the Rigid Disk Block.
    c.partitions.totalImageGB = 1;
    // A negative reduction enlarges the image: 1,000,000,000 + 50,000,000 bytes.
    c.partitions.sizeReductionMB = -50;
    // The sizes expected below hold only for this usable space, so a different one ends the test
    // here.
    ASSERT_EQ(usableMiB(), 1000);
    EXPECT_TRUE(c.fitPartitionsToImageSize());
    // 900 MiB left only 100 for DH1. DH0 gives up 448, and 1000 - 452 leaves DH1 548.
    EXPECT_EQ(c.partitions.amigaPartitions[0].sizeMiB, 452);
    EXPECT_FALSE(c.fitPartitionsToImageSize()); // now 548 MiB are left

    // 400 MiB usable, one fixed 300 MiB partition: it can only give 44 MiB.
    c.partitions.amigaPartitions = {editingPart("DH0", 300, true), editingPart("DH1", 0, false, true)};
    // 421,000,000 bytes: 815 cylinders, 813 (400.1 MiB) for the partitions.
    c.partitions.sizeReductionMB = 579;
    ASSERT_EQ(usableMiB(), 400);
    EXPECT_TRUE(c.fitPartitionsToImageSize());
    // 256 MiB is the floor for a fixed partition, so DH0 stops there and DH1 gets 400 - 256 = 144
    // MiB, short of the 548 above. The next call finds nothing more to take and returns false.
    EXPECT_EQ(c.partitions.amigaPartitions[0].sizeMiB, 256);
    EXPECT_FALSE(c.fitPartitionsToImageSize());

    // With no partition taking the remaining space there is nothing to make room for, so the sizes
    // are not fitted, although 600 MiB are asked of 400.
    c.partitions.amigaPartitions = {editingPart("DH0", 300, true), editingPart("DH1", 300)};
    EXPECT_FALSE(c.fitPartitionsToImageSize());
}

// The dh0 and dh1 fields repeat the first two entries of the partition list. Syncing goes from the
// list to those fields.
TEST_F(ModelEditing, MirrorsAndNormalisation) {
    BuildConfiguration c;
    AmigaPartition pfs = editingPart("DH0", 4096, true);
    pfs.fileSystemID = "PFS3 (PDS3)";
    pfs.blockSize = 512;
    c.partitions.amigaPartitions = {pfs};
    c.syncLegacyPartitionMirrors();
    EXPECT_EQ(c.partitions.dh0PartitionMiB, 4096);
    // The extra parentheses keep the comma inside the braces from being read as a separator of
    // macro arguments.
    EXPECT_EQ(c.partitions.dh0FS, (PartitionFSConfig{AmigaFileSystem::pfs3, 512}));
    // With no second partition the dh1 fields fall back to zero MiB, FFS with 2048-byte blocks and
    // no use of the remaining space.
    EXPECT_EQ(c.partitions.dh1PartitionMiB, 0);
    EXPECT_EQ(c.partitions.dh1FS, (PartitionFSConfig{AmigaFileSystem::ffs, 2048}));
    EXPECT_FALSE(c.partitions.dh1UsesRemainingSpace);
    // An empty list has nothing to mirror, so the earlier 4096 stays instead of becoming zero.
    c.partitions.amigaPartitions.clear();
    c.syncLegacyPartitionMirrors();
    EXPECT_EQ(c.partitions.dh0PartitionMiB, 4096);

    BuildConfiguration n;
    n.partitions.totalImageGB = 5000;
    // The result does not report the image size being capped from 5000 to 1000; it turns true
    // below, when a partition is raised from 100 to the 256 MiB minimum.
    EXPECT_FALSE(n.normalizePartitionInputs());
    EXPECT_EQ(n.partitions.totalImageGB, 1000);
    n.partitions.amigaPartitions[0].sizeMiB = 100;
    EXPECT_TRUE(n.normalizePartitionInputs());
    EXPECT_EQ(n.partitions.amigaPartitions[0].sizeMiB, 256);
    EXPECT_EQ(n.partitions.sizeReductionMB, 1000);
}

TEST_F(ModelEditing, BlankModePFS3Defaults) {
    BuildConfiguration c;
    EXPECT_TRUE(c.applyBlankModePFS3Defaults());
    EXPECT_EQ(c.partitions.amigaPartitions[0].fileSystemID, "PFS3 (PDS3)");
    EXPECT_EQ(c.partitions.amigaPartitions[1].blockSize, 512);
    // One edited size is enough to keep the PFS3 defaults away. The comparison with the copy
    // covers the whole configuration, so a refused call must not change anything.
    BuildConfiguration resized;
    resized.partitions.amigaPartitions[0].sizeMiB = 4096;
    const auto before = resized;
    EXPECT_FALSE(resized.applyBlankModePFS3Defaults());
    EXPECT_EQ(resized, before);
}

// The flag passed to ensureValidTransferTarget tells whether a bootable partition may stay the
// target. A name that no longer exists is replaced by the non-bootable SDH1 even when the flag is
// true.
TEST_F(ModelEditing, TransferTargets) {
    BuildConfiguration c;
    c.transfer.transferTargetPartitionName = "SDH0"; // an existing, bootable partition
    c.ensureValidTransferTarget(false);
    EXPECT_EQ(c.transfer.transferTargetPartitionName, "SDH1");
    c.transfer.transferTargetPartitionName = "SDH0";
    c.ensureValidTransferTarget(true);
    EXPECT_EQ(c.transfer.transferTargetPartitionName, "SDH0");
    c.transfer.transferTargetPartitionName = "GONE";
    c.ensureValidTransferTarget(true);
    EXPECT_EQ(c.transfer.transferTargetPartitionName, "SDH1");

    // An image source makes SDH1 an imported partition, which is no longer counted among the own
    // ones. Resolving therefore falls back to SDH0, although the stored name still says SDH1.
    c.partitions.amigaPartitions[1].imageSource = PartitionImageSource::make("/c.img", "DH1", "W", 1, 1, 1);
    c.transfer.transferTargetPartitionName = "SDH1";
    EXPECT_EQ(c.resolvedTransferTargetPartitionName(), "SDH0");
    EXPECT_EQ(c.ownPartitions().size(), 1u);
    c.transfer.whdGamesTargetPartitionName = "";
    EXPECT_EQ(c.resolvedWHDGamesPartitionName(), std::nullopt);
    // Without partitions there is no replacement to choose: the stored name is kept, and only
    // resolving it reports that there is no target.
    c.partitions.amigaPartitions.clear();
    c.transfer.transferTargetPartitionName = "X";
    c.ensureValidTransferTarget(false);
    EXPECT_EQ(c.transfer.transferTargetPartitionName, "X");
    EXPECT_EQ(c.resolvedTransferTargetPartitionName(), std::nullopt);
}

TEST_F(ModelEditing, HardwareSelections) {
    BuildConfiguration c;
    c.hardware.targetPlatform = TargetPlatform::classic;
    c.hardware.classicMachine = ClassicMachine::a4000;
    // The A4000 does not take this card, so the choice ends as none; the A1200 below accepts the
    // same card and the depth rises from 8 to 16.
    c.selectRTGCard(ClassicRTGCard::pVision);
    EXPECT_EQ(c.hardware.classicRTGCard, ClassicRTGCard::none);
    EXPECT_EQ(c.screen.selectedScreenModeID, "1280x720");
    EXPECT_EQ(c.screen.wbColorDepth, 8);

    c.hardware.classicMachine = ClassicMachine::a1200;
    c.selectRTGCard(ClassicRTGCard::pVision);
    EXPECT_EQ(c.hardware.classicRTGCard, ClassicRTGCard::pVision);
    EXPECT_EQ(c.screen.wbColorDepth, 16);
    // Changing the machine also revises what depended on the old one: the card is dropped, and the
    // screen falls back to a native mode with depth 4.
    c.selectClassicMachine(ClassicMachine::a500);
    EXPECT_EQ(c.hardware.classicRTGCard, ClassicRTGCard::none);
    EXPECT_EQ(c.screen.selectedScreenModeID, "pal-hires-lace");
    EXPECT_EQ(c.screen.wbColorDepth, 4);

    // A depth of 24 must survive going from one card to another.
    c.screen.wbColorDepth = 24;
    c.selectRTGCard(ClassicRTGCard::picassoIV);
    c.selectRTGCard(ClassicRTGCard::cybervision64);
    EXPECT_EQ(c.screen.wbColorDepth, 24);

    // Once the mode is marked as chosen explicitly, giving up the card leaves pal-hires alone
    // rather than putting pal-hires-lace in its place.
    c.screen.hasExplicitScreenModeSelection = true;
    c.screen.selectedScreenModeID = "pal-hires";
    c.selectRTGCard(ClassicRTGCard::none);
    EXPECT_EQ(c.screen.selectedScreenModeID, "pal-hires");

    // Choosing a network card only fills in a missing stack: none becomes the Roadshow demo, while
    // the full version already selected is kept.
    c.network.networkStack = NetworkStack::roadshowFull;
    c.selectNetworkCard(ClassicNetworkCard::a314);
    EXPECT_EQ(c.network.networkStack, NetworkStack::roadshowFull);
    c.network.networkStack = NetworkStack::none;
    c.selectNetworkCard(ClassicNetworkCard::a314);
    EXPECT_EQ(c.network.networkStack, NetworkStack::roadshowDemo);
}

TEST_F(ModelEditing, ScreenNormalisation) {
    // The two mismatches mirror each other: an RTG mode on a bare A500 turns native, and a native
    // mode on the default target turns into an RTG one, each with a depth to match.
    BuildConfiguration a500;
    a500.hardware.targetPlatform = TargetPlatform::classic;
    a500.hardware.classicMachine = ClassicMachine::a500;
    a500.screen.selectedScreenModeID = "1280x720";
    a500.normalizeScreenModeSelection();
    EXPECT_EQ(a500.screen.selectedScreenModeID, "pal-hires-lace");
    EXPECT_EQ(a500.screen.wbColorDepth, 4);

    BuildConfiguration pistorm;
    pistorm.screen.selectedScreenModeID = "pal-hires-lace";
    pistorm.screen.wbColorDepth = 4;
    pistorm.normalizeScreenModeSelection();
    EXPECT_EQ(pistorm.screen.selectedScreenModeID, "1280x720");
    EXPECT_EQ(pistorm.screen.wbColorDepth, 8);

    BuildConfiguration uae;
    uae.hardware.targetPlatform = TargetPlatform::emulator;
    uae.hardware.emulatorProfile = EmulatorProfile::uae;
    uae.screen.wbColorDepth = 4;
    // Switching RTG on lifts a depth of 4 to 8 at once, without a separate normalising call.
    uae.setEmulatorRTG(true);
    EXPECT_EQ(uae.screen.wbColorDepth, 8);
    uae.screen.wbColorDepth = 24;
    uae.normalizeScreenModeSelection();
    EXPECT_EQ(uae.screen.wbColorDepth, 32); // 24 is not offered on UAE: the largest is
    // The effective depth is worked out apart from the stored one, which stays at 32.
    EXPECT_EQ(uae.effectiveWbColorDepth(), 16);
    // The same size gives 500A1303 for the default configuration in DerivedTexts, so the ID
    // depends on more than width and height.
    EXPECT_EQ(uae.resolvedRTGModeIDHex(1280, 720), "508E1100");
}

TEST_F(ModelEditing, OutputPackagesAndArchives) {
    BuildConfiguration c;
    c.output.builtImageURL = std::filesystem::path("/out/card.img");
    // No value means that the name already fits the platform; otherwise the result is the same
    // path with the right extension.
    EXPECT_EQ(c.imageURLMatchingPlatform(), std::nullopt);
    c.hardware.targetPlatform = TargetPlatform::emulator;
    EXPECT_EQ(c.imageURLMatchingPlatform(), std::filesystem::path("/out/card.hdf"));
    c.hardware.targetPlatform = TargetPlatform::pistorm;
    // The comparison is case-sensitive, so .IMG is still replaced by .img.
    c.output.builtImageURL = std::filesystem::path("/out/card.IMG");
    EXPECT_EQ(c.imageURLMatchingPlatform(), std::filesystem::path("/out/card.img"));

    // The calls below work on one shrinking set: the accelerator takes out scummvm and bass, then
    // the UAE profile takes out poseidon, which leaves igame.
    c.packages.selectedPackageIDs = {"scummvm", "bass", "poseidon", "igame"};
    c.dropPackagesExcludedByEmulatorProfile(); // not an emulator target: nothing
    EXPECT_EQ(c.packages.selectedPackageIDs.size(), 4u);
    c.hardware.classicAccelerator = ClassicAccelerator::mc68080;
    c.dropPackagesExcludedByAccelerator();
    EXPECT_EQ(c.packages.selectedPackageIDs.size(), 4u);
    c.hardware.classicAccelerator = ClassicAccelerator::aca1234;
    c.dropPackagesExcludedByAccelerator();
    EXPECT_EQ(c.packages.selectedPackageIDs, (std::set<std::string>{"poseidon", "igame"}));
    c.hardware.targetPlatform = TargetPlatform::emulator;
    c.hardware.emulatorProfile = EmulatorProfile::uae;
    c.dropPackagesExcludedByEmulatorProfile();
    EXPECT_EQ(c.packages.selectedPackageIDs, std::set<std::string>{"igame"});

    c.network.networkStack = NetworkStack::roadshowDemo;
    // No archive means no change, so the demo stays selected; only a real path moves the stack to
    // the full version.
    c.selectRoadshowFullArchive(std::nullopt);
    EXPECT_EQ(c.network.networkStack, NetworkStack::roadshowDemo);
    c.selectRoadshowFullArchive(std::filesystem::path("/rs.lha"));
    EXPECT_EQ(c.network.networkStack, NetworkStack::roadshowFull);
    c.packages.selectedPackageIDs = {"picasso96", "igame"};
    // The second argument is the package ID that the archive takes the place of, so it leaves the
    // selection.
    c.selectIcompP96Archive(std::filesystem::path("/p96.lha"), "picasso96");
    EXPECT_EQ(c.packages.selectedPackageIDs, std::set<std::string>{"igame"});
}

// Each partition becomes two arguments, the flag and a text of name, label, size, file system,
// block size, bootable and priority, with nomount added where it applies.
TEST_F(ModelEditing, PartitionArgumentsAndLabels) {
    BuildConfiguration c;
    c.partitions.amigaPartitions.clear();
    EXPECT_TRUE(c.partitionArgs().empty());

    AmigaPartition work = AmigaPartition::make("DH1", "Work", 512, AmigaFileSystem::pfs3, false, 0, false);
    AmigaPartition unknown = editingPart("DH2", 300);
    // An unknown file system ID is passed on as Ffs rather than failing.
    unknown.fileSystemID = "XFS";
    AmigaPartition imported = editingPart("DH3", 400);
    imported.imageSource = PartitionImageSource::make("/c.img", "DH0", "WB", 0x444F5307, 1, 1);
    AmigaPartition importedPfs = imported;
    importedPfs.name = "DH4";
    // The copy still carries the image source that made DH3 FfsLong, but its own PFS3 setting
    // decides.
    importedPfs.fileSystemID = "PFS3 (PDS3)";
    importedPfs.blockSize = 512;
    AmigaPartition longNames = editingPart("DH5", 300);
    longNames.imageSource = PartitionImageSource::make("/c.img", "DH1", "W", 0x444F5301, 1, 1);
    // DH5 comes out as FfsLong too, here with one long name counted in the source.
    longNames.imageSource->longNameCount = 1;
    AmigaPartition hidden = editingPart("DH6", 0, false, true);
    hidden.noMount = true;
    // A leftover size must not reach the arguments: a partition using the remaining space is
    // written as remaining, not 777.
    hidden.sizeMiB = 777;
    c.partitions.amigaPartitions = {work, unknown, imported, importedPfs, longNames, hidden};
    EXPECT_EQ(c.partitionArgs(),
              (std::vector<std::string>{
                  "--partition", "DH1:Work:512:Pfs3:512:0:0", "--partition", "DH2:Vol:300:Ffs:2048:0:0",
                  "--partition", "DH3:Vol:400:FfsLong:2048:0:0", "--partition", "DH4:Vol:400:Pfs3:512:0:0",
                  "--partition", "DH5:Vol:300:FfsLong:2048:0:0", "--partition",
                  "DH6:Vol:remaining:Ffs:2048:0:0:nomount"}));

    // With a menu: the system partition is bootable with the entry's priority and not mounted;
    // shared partitions get labels that no member and no boot partition uses.
    BootMenuPlan plan;
    plan.menuPriority = -5;
    BootMenuPlan::Entry entry;
    entry.partitionName = "SYS";
    entry.priority = 7;
    entry.members = {{"SYS", "MBA0", "DH0", true}};
    plan.entries = {entry};
    // The system partition goes out under this name, so SYS appears as MBA0 in the arguments.
    plan.cardNames = {{"SYS", "MBA0"}};
    // The lambda holds its own copy of the plan and ignores the configuration, so each call gets
    // the same menu.
    setBootMenuPlanner([plan](const BuildConfiguration&) { return std::optional<BootMenuPlan>(plan); });
    AmigaPartition sys = editingPart("SYS", 1024, false);
    // Labels are compared without regard to case. The member keeps WORK, so Work becomes Work2;
    // then work clashes with WORK and work2 with Work2, which leaves work3.
    sys.label = "WORK";
    AmigaPartition shared1 = editingPart("DH1", 300);
    shared1.label = "Work";
    AmigaPartition shared2 = editingPart("DH2", 300);
    shared2.label = "work";
    AmigaPartition emu = editingPart("DH3", 300);
    emu.label = "EMU68BOOT";
    AmigaPartition menu = editingPart("DH4", 300);
    menu.label = "bootmenu";
    c.partitions.amigaPartitions = {sys, shared1, shared2, emu, menu};
    const auto args = c.partitionArgs();
    // The planner outlives the configuration, so it is cleared as soon as the arguments are taken,
    // or later tests would build with this menu.
    setBootMenuPlanner({});
    EXPECT_EQ(args, (std::vector<std::string>{
                        "--partition", "BOOTMENU:BootMenu:16:Ffs:2048:1:-5", "--partition",
                        "MBA0:WORK:1024:Ffs:2048:1:7:nomount", "--partition", "DH1:Work2:300:Ffs:2048:0:0",
                        "--partition", "DH2:work3:300:Ffs:2048:0:0", "--partition",
                        "DH3:EMU68BOOT2:300:Ffs:2048:0:0", "--partition", "DH4:bootmenu2:300:Ffs:2048:0:0"}));
}

TEST_F(ModelEditing, DerivedTexts) {
    BuildConfiguration c;
    c.system.selectedLocales = {"en", "DE", "fr"};
    // Codes are put in lower case and sorted, so the text does not depend on how they were
    // entered.
    EXPECT_EQ(c.localesCSV(), "de,en,fr");
    c.system.selectedLocales.clear();
    EXPECT_EQ(c.localesCSV(), "");
    c.options.iconPass2Mode = " Global\n";
    EXPECT_EQ(c.iconPass2ModeForBuild(), "global");
    c.options.iconPass2Mode = "";
    EXPECT_EQ(c.iconPass2ModeForBuild(), "scoped");
    EXPECT_EQ(c.resolvedRTGModeIDHex(640, 480), "50031303");
    EXPECT_EQ(c.resolvedRTGModeIDHex(1280, 720), "500A1303");
    // A width one pixel off still gets an ID, the one for 1280x720.
    EXPECT_EQ(c.resolvedRTGModeIDHex(1281, 720), "500A1303");
    c.partitions.totalImageGB = 8;
    c.partitions.sizeReductionMB = 0;
    EXPECT_EQ(c.totalImageBytes(), 8'000'000'000);
    c.partitions.sizeReductionMB = 1;
    // Sizes are decimal and rounded down to whole 512-byte sectors: 7,999,000,000 bytes are
    // 15,623,046.875 sectors, and 15,623,046 of them make 7,998,999,552.
    EXPECT_EQ(c.totalImageBytes(), 7'998'999'552);
    const std::vector<std::tuple<int64_t, int64_t, int64_t>> bytes{{32, 1000, 31'000'000'000},
                                                                   {32, 0, 32'000'000'000},
                                                                   {8, 333, 7'666'999'808},
                                                                   {64, 1500, 62'499'999'744}};
    for (const auto& [gb, mb, expected] : bytes) {
        c.partitions.totalImageGB = gb;
        c.partitions.sizeReductionMB = mb;
        EXPECT_EQ(c.totalImageBytes(), expected);
    }
    EXPECT_EQ(c.effectiveInstallMediaVersion(AmigaOSVersion::v322), AmigaOSVersion::v322);
    // An explicit choice overrides the version passed in, which is otherwise returned unchanged.
    c.media.installMediaVersionChoice = InstallMediaVersionChoice::v31;
    EXPECT_EQ(c.effectiveInstallMediaVersion(AmigaOSVersion::v322), AmigaOSVersion::v31);
}

// Applying a profile takes over its settings but keeps the password, tokens and user files choice
// already in use, then normalises what the profile brought.
TEST_F(ModelEditing, ApplyingAProfile) {
    BuildConfiguration inUse;
    inUse.network.wifiConfig.password = "mine";
    inUse.options.rovikToken = "my-token";
    inUse.options.diz2urToken = "my-ha";
    inUse.media.useUserFiles = true;

    // The J delimiter is needed because the JSON contains a closing parenthesis followed by a
    // quote, in the file system ID, which would end a plain raw string.
    const auto profile = BuildProfileFile::decodeV2(
        R"J({"configuration": {"network": {"wifiConfig": {"ssid": "X", "password": "theirs"}},
             "options": {"rovikToken": "their-token"},
             "hardware": {"classicMachine": "A500", "classicRTGCard": "PVision"},
             "partitions": {"totalImageGB": 5000, "amigaPartitions": [
               {"id": "0B3A8F64-5E1C-4C2D-9F7A-1B2C3D4E5F60", "name": "DH0", "label": "WB", "sizeMiB": 10,
                "fileSystemID": "FFS (DOS1)", "blockSize": 999, "bootable": true, "bootPriority": 0,
                "usesRemainingSpace": false, "autoSizeFromSource": false}]}}})J",
        "p");
    ASSERT_TRUE(profile);
    // Decoding keeps the values as written; the replacement happens only when the profile is
    // applied.
    EXPECT_EQ(profile->configuration.network.wifiConfig.password, "theirs");
    const BuildConfiguration applied = profile->configuration.applyingProfile(inUse);
    EXPECT_EQ(applied.network.wifiConfig.password, "mine");
    EXPECT_EQ(applied.network.wifiConfig.ssid, "X");
    EXPECT_EQ(applied.options.rovikToken, "my-token");
    EXPECT_EQ(applied.options.diz2urToken, "my-ha");
    EXPECT_TRUE(applied.media.useUserFiles);
    // The A500 cannot take the card the profile names. The last check changes only the machine to
    // an A1200, and the card stays.
    EXPECT_EQ(applied.hardware.classicRTGCard, ClassicRTGCard::none);
    EXPECT_EQ(applied.partitions.totalImageGB, 1000);
    EXPECT_EQ(applied.partitions.sizeReductionMB, 1000);
    EXPECT_EQ(applied.partitions.amigaPartitions[0].sizeMiB, 256);
    EXPECT_EQ(applied.partitions.amigaPartitions[0].blockSize, 2048);

    BuildConfiguration a1200 = profile->configuration;
    a1200.hardware.classicMachine = ClassicMachine::a1200;
    EXPECT_EQ(a1200.applyingProfile(inUse).hardware.classicRTGCard, ClassicRTGCard::pVision);
}
