/*
 * Checks the hardware setters that ConfigSettingTarget implements itself, and applySizePreset, by
 * the configurations they write. ViewModelStandIn leaves those setters alone and keeps a copy of
 * each configuration passed to setConfiguration, so a test can check the number of writes and
 * their order as well as the final state. The setters are run directly and, for the accelerator,
 * through ConfigSetting::syncAll too. The preset tests read their reductions and the chosen
 * transfer target from a UserDefaults in a temporary directory.
 */
#include "Orvane/core/secrets/SecretStore.hpp"
#include "Orvane/core/settings/ConfigSettings.hpp"
#include "Orvane/core/settings/SizePresets.hpp"
#include "Orvane/core/settings/UserDefaults.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "testing/TempFiles.hpp"

using namespace Orvane;
using namespace BuildKit;

namespace {

// The view model as far as the hardware properties and the size presets reach it: it keeps every
// configuration written to it and normalises the partition inputs as the view model does. The
// hardware setters are the target's own; nothing else may be called.
class ViewModelStandIn : public ConfigSettingTarget {
public:
    BuildConfiguration config;
    // Complete copies in order, so that intermediate states can be checked too. Some setters write
    // the value first and the consequences in a second step.
    std::vector<BuildConfiguration> writes;
    std::vector<std::string> calls;

    const BuildConfiguration& configuration() const override { return config; }
    void setConfiguration(const BuildConfiguration& c) override {
        config = c;
        writes.push_back(c);
        calls.push_back("write");
    }
    void normalizePartitionInputs() override {
        calls.push_back("normalize");
        BuildConfiguration c = config;
        c.normalizePartitionInputs();
        // Writes only if normalising changed something. A "normalize" entry with no "write" after
        // it therefore means the configuration was already normal.
        if (c != config)
            setConfiguration(c);
    }

    void setTargetPlatform(TargetPlatform) override { unexpected("setTargetPlatform"); }
    void setInstallMediaVersionChoice(InstallMediaVersionChoice) override { unexpected("media version"); }
    void setBuildMode(BuildMode) override { unexpected("setBuildMode"); }
    void applyPicasso96Source(const FileURL&) override { unexpected("applyPicasso96Source"); }
    void selectRoadshowFullArchive(const FileURL&) override { unexpected("selectRoadshowFullArchive"); }
    void setBuiltImageURL(const FileURL&) override { unexpected("setBuiltImageURL"); }
    void setAdfFolderOverrideURL(const FileURL&) override { unexpected("setAdfFolderOverrideURL"); }
    void setUseUserFiles(bool) override { unexpected("setUseUserFiles"); }
    void rescanInstallMedia() override { unexpected("rescanInstallMedia"); }
    void refreshBoingBagStatus() override { unexpected("refreshBoingBagStatus"); }

private:
    // Reports the failure without ending the test, so the checks that follow still run and show
    // what the stray call did.
    static void unexpected(const char* what) { ADD_FAILURE() << "unexpected call: " << what; }
};

// The directory is declared first, as the defaults are built from a path inside it.
struct EditedDefaults {
    OrvaneTesting::TempDir dir;
    UserDefaults defaults{dir / "settings.json"};
};

// Start values picked so that the setters under test have something to change: a 68060 to step
// down from, a graphics card that an A500 can't hold, no network stack yet, and three packages
// that fall away under different conditions.
BuildConfiguration classicA1200() {
    BuildConfiguration c;
    c.hardware.targetPlatform = TargetPlatform::classic;
    c.hardware.classicMachine = ClassicMachine::a1200;
    c.hardware.classicAccelerator = ClassicAccelerator::mc68060;
    c.hardware.classicRTGCard = ClassicRTGCard::pVision;
    c.network.networkStack = NetworkStack::none;
    c.packages.selectedPackageIDs = {"scummvm", "ryswheel", "roadie"};
    return c;
}

} // namespace

TEST(SettingsHardwareSetters, EachSetterWritesThroughTheConfigurationWithItsFollowUp) {
    struct Case {
        const char* name;
        BuildConfiguration start;
        std::function<void(ConfigSettingTarget&)> assign;
        // Checked on every configuration written, in order.
        std::vector<std::function<void(const BuildConfiguration&)>> writes;
    };
    // Like a1200 below, this one instance serves both as the start and as the expected value. A
    // second one built the same way would not compare equal.
    BuildConfiguration emulator;
    emulator.hardware.targetPlatform = TargetPlatform::emulator;
    emulator.hardware.emulatorProfile = EmulatorProfile::uae;
    emulator.packages.selectedPackageIDs = {"scummvm", "ryswheel", "roadie"};
    // The packages before anything is dropped. The 68030 loses "scummvm", the mister profile loses
    // "ryswheel" as well, and "roadie" stays in both cases.
    const std::set<std::string> all{"scummvm", "ryswheel", "roadie"};
    // One instance, as every configuration carries fresh partition identities.
    const BuildConfiguration a1200 = classicA1200();

    const std::vector<Case> cases{
        {"accelerator: the value first, then the 68060 packages dropped",
         a1200,
         [](ConfigSettingTarget& t) { t.setClassicAccelerator(ClassicAccelerator::mc68030); },
         {[&](const BuildConfiguration& c) {
              // The first write carries the new accelerator with the packages still complete; the
              // dropping follows in a write of its own.
              EXPECT_EQ(c.hardware.classicAccelerator, ClassicAccelerator::mc68030);
              EXPECT_EQ(c.packages.selectedPackageIDs, all);
          },
          [](const BuildConfiguration& c) {
              EXPECT_EQ(c.hardware.classicAccelerator, ClassicAccelerator::mc68030);
              EXPECT_EQ(c.packages.selectedPackageIDs, (std::set<std::string>{"ryswheel", "roadie"}));
          }}},
        {"emulator profile: the value first, then the packages it cannot run dropped",
         emulator,
         [](ConfigSettingTarget& t) { t.setEmulatorProfile(EmulatorProfile::mister); },
         {[&](const BuildConfiguration& c) {
              EXPECT_EQ(c.hardware.emulatorProfile, EmulatorProfile::mister);
              EXPECT_EQ(c.packages.selectedPackageIDs, all);
          },
          [](const BuildConfiguration& c) {
              EXPECT_EQ(c.packages.selectedPackageIDs, (std::set<std::string>{"roadie"}));
          }}},
        {"emulator profile on a classic target keeps the packages",
         a1200,
         [](ConfigSettingTarget& t) { t.setEmulatorProfile(EmulatorProfile::amiberry); },
         {[](const BuildConfiguration& c) {
              // On a classic target the profile decides nothing about packages, yet the setter
              // still writes twice. The second write simply keeps all three.
              EXPECT_EQ(c.hardware.emulatorProfile, EmulatorProfile::amiberry);
          },
          [&](const BuildConfiguration& c) { EXPECT_EQ(c.packages.selectedPackageIDs, all); }}},
        {"machine: a card the machine cannot hold is removed",
         a1200,
         [](ConfigSettingTarget& t) { t.setClassicMachine(ClassicMachine::a500); },
         {[](const BuildConfiguration& c) {
             // Machine and card change in the same write, so no configuration is seen with an A500
             // that still holds the pVision.
             EXPECT_EQ(c.hardware.classicMachine, ClassicMachine::a500);
             EXPECT_EQ(c.hardware.classicRTGCard, ClassicRTGCard::none);
         }}},
        {"RTG card: refused on a machine without a slot for it",
         a1200,
         [](ConfigSettingTarget& t) {
             BuildConfiguration c = t.configuration();
             c.hardware.classicMachine = ClassicMachine::a4000;
             c.hardware.classicRTGCard = ClassicRTGCard::none;
             // This preparation is a recorded write too and takes up the empty first check. The
             // second write comes from the setter, which leaves the card at none.
             t.setConfiguration(c);
             t.setClassicRTGCard(ClassicRTGCard::pVision);
         },
         {[](const BuildConfiguration&) {},
          [](const BuildConfiguration& c) { EXPECT_EQ(c.hardware.classicRTGCard, ClassicRTGCard::none); }}},
        {"RTG card: chosen with its screen defaults",
         a1200,
         [](ConfigSettingTarget& t) { t.setClassicRTGCard(ClassicRTGCard::none); },
         {[](const BuildConfiguration& c) {
             EXPECT_EQ(c.hardware.classicRTGCard, ClassicRTGCard::none);
             EXPECT_EQ(c.screen.selectedScreenModeID, "pal-hires-lace");
             EXPECT_EQ(c.screen.wbColorDepth, 4);
         }}},
        {"network card: the A314 brings a network stack",
         a1200,
         [](ConfigSettingTarget& t) { t.setClassicNetworkCard(ClassicNetworkCard::a314); },
         {[](const BuildConfiguration& c) {
             EXPECT_EQ(c.hardware.classicNetworkCard, ClassicNetworkCard::a314);
             EXPECT_EQ(c.network.networkStack, NetworkStack::roadshowDemo);
         }}},
        {"USB card: the value only",
         a1200,
         [](ConfigSettingTarget& t) { t.setClassicUSBCard(ClassicUSBCard::subway); },
         {[&](const BuildConfiguration& c) {
             // Comparing the whole configuration proves that no other field moved, which checks on
             // single fields couldn't show.
             BuildConfiguration expected = a1200;
             expected.hardware.classicUSBCard = ClassicUSBCard::subway;
             EXPECT_EQ(c, expected);
         }}},
        {"emulator CPU: the value only",
         emulator,
         [](ConfigSettingTarget& t) { t.setEmulatorCPU(EmulatorCPU::mc68040); },
         {[&](const BuildConfiguration& c) {
             BuildConfiguration expected = emulator;
             expected.hardware.emulatorCPU = EmulatorCPU::mc68040;
             EXPECT_EQ(c, expected);
         }}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        ViewModelStandIn target;
        target.config = test.start;
        test.assign(target);
        // Must stop here on a mismatch, because the loop below reads target.writes by the index of
        // the expected checks.
        ASSERT_EQ(target.writes.size(), test.writes.size());
        for (size_t i = 0; i < test.writes.size(); ++i)
            test.writes[i](target.writes[i]);
    }
}

// A change made in the Settings window reaches the configuration through the table's row, which
// uses the same setter as the build screen.
TEST(SettingsHardwareSetters, AcceleratorChangedFromOutsideDropsThePackagesItCannotRun) {
    EditedDefaults d;
    SecretStore secrets{std::make_shared<InMemorySecretBackend>()};
    ViewModelStandIn target;
    target.config = classicA1200();
    // Only this key is stored, so the sync has one row to apply. Writing it to the defaults
    // directly leaves the target unaware, as a change from another window would.
    d.defaults.setString("emu68.classicAccelerator", "68030");
    ConfigSetting::syncAll(d.defaults, secrets, target);
    EXPECT_EQ(target.config.hardware.classicAccelerator, ClassicAccelerator::mc68030);
    EXPECT_EQ(target.config.packages.selectedPackageIDs, (std::set<std::string>{"ryswheel", "roadie"}));
    // Two writes, the value and then the packages, just as when the setter is called directly. A
    // row that wrote the field by itself would give one.
    EXPECT_EQ(target.writes.size(), 2u);
}

TEST(SettingsSizePresets, ApplyingAPresetSizesTheImageTheFirstPartitionAndTheReduction) {
    auto threePartitions = [] {
        BuildConfiguration c;
        c.partitions.amigaPartitions = {
            AmigaPartition::make("DH0", "Workbench", 1024, AmigaFileSystem::ffs, true, 1, false),
            AmigaPartition::make("DH1", "Work", 3000, AmigaFileSystem::ffs, false, 0, false),
            AmigaPartition::make("DH2", "Games", 0, AmigaFileSystem::ffs, false, 0, true)};
        c.transfer.transferTargetPartitionName = "DH1";
        return c;
    };
    struct Case {
        SizePreset preset;
        bool emptyList;
        // firstMiB is the size of the first row and dh0MiB the separate value that mirrors it.
        // They agree at 4096 or 2048 for the sized presets. Custom leaves both alone, so 1024 and
        // 2048 stay apart. With an empty list firstMiB isn't read.
        int64_t imageGB, firstMiB, dh0MiB, reductionMB;
    };
    // The defaults hold 2000 for the 256 GB reduction and 777 for "defaultSizeReductionMB".
    const std::vector<Case> cases{
        {SizePreset::large64, false, 64, 4096, 4096, 1000},
        {SizePreset::max256, false, 256, 4096, 4096, 2000},
        {SizePreset::tiny4, false, 4, 2048, 2048, 0},
        {SizePreset::minimal8, true, 8, 0, 2048, 300},
        {SizePreset::custom, false, 32, 1024, 2048, 777},
    };
    EditedDefaults d;
    // 2000 and 777 differ from the 1000 expected for the 64 GB preset, so a reduction taken from
    // the wrong key shows up.
    d.defaults.setInteger("sizeReduction256GB", 2000);
    d.defaults.setInteger("defaultSizeReductionMB", 777);
    for (const Case& test : cases) {
        SCOPED_TRACE(sizePresetInfo(test.preset).label);
        ViewModelStandIn target;
        target.config = threePartitions();
        if (test.emptyList)
            target.config.partitions.amigaPartitions.clear();
        applySizePreset(target, test.preset, d.defaults);
        const auto& p = target.config.partitions;
        EXPECT_EQ(p.totalImageGB, test.imageGB);
        EXPECT_EQ(p.sizeReductionMB, test.reductionMB);
        EXPECT_EQ(p.dh0PartitionMiB, test.dh0MiB);
        // Without partitions the preset must not create any, though image size, reduction and DH0
        // size are still set. There are no rows left to check.
        if (test.emptyList) {
            EXPECT_TRUE(p.amigaPartitions.empty());
            continue;
        }
        ASSERT_EQ(p.amigaPartitions.size(), 3u);
        EXPECT_EQ(p.amigaPartitions[0].sizeMiB, test.firstMiB);
        EXPECT_EQ(p.amigaPartitions[1].sizeMiB, 3000) << "only the first row is sized";
        // Normalising comes last and finds nothing to correct; a correction would have put a
        // "write" behind it. This holds for custom as well.
        EXPECT_EQ(target.calls.back(), "normalize");
    }
}

TEST(SettingsSizePresets, SizedPresetMirrorsTheFirstRowAndRespectsAChosenTransferTarget) {
    EditedDefaults d;
    // Built once and copied to the three targets, so that the partition identities match in the
    // whole comparison at the end.
    const BuildConfiguration start = [] {
        BuildConfiguration c;
        c.partitions.amigaPartitions = {
            AmigaPartition::make("DH0", "Workbench", 1024, AmigaFileSystem::pfs3, true, 1, false),
            AmigaPartition::make("DH1", "Work", 0, AmigaFileSystem::ffs, false, 0, true)};
        // Deliberately out of step with the first row, which is pfs3. Only a preset that copies
        // the row's file system can turn this into pfs3.
        c.partitions.dh0FS = {AmigaFileSystem::ffs, 2048};
        c.transfer.transferTargetPartitionName = "DH0";
        return c;
    }();
    ViewModelStandIn automatic;
    automatic.config = start;
    applySizePreset(automatic, SizePreset::recommended32, d.defaults);
    // With no stored choice the preset picks the transfer target itself and moves it from DH0 to
    // DH1.
    EXPECT_EQ(automatic.config.transfer.transferTargetPartitionName, "DH1");
    EXPECT_EQ(automatic.config.partitions.dh0FS.fileSystem, AmigaFileSystem::pfs3);
    EXPECT_EQ(automatic.config.partitions.dh1UsesRemainingSpace, true);

    // The stored key is what marks the target as chosen. The configuration holds DH0 in both runs,
    // so this entry is the only difference between them.
    d.defaults.setString("emu68.transferTargetPartition", "DH0");
    ViewModelStandIn chosen;
    chosen.config = start;
    applySizePreset(chosen, SizePreset::recommended32, d.defaults);
    EXPECT_EQ(chosen.config.transfer.transferTargetPartitionName, "DH0");

    // Custom changes neither the sizes nor the transfer target.
    ViewModelStandIn custom;
    custom.config = start;
    applySizePreset(custom, SizePreset::custom, d.defaults);
    BuildConfiguration expected = start;
    // The one field custom changes. These defaults hold no "defaultSizeReductionMB", so 1000 is
    // used where the test above, with the key set, gets 777. The file system entry also stays ffs,
    // as custom doesn't mirror the first row.
    expected.partitions.sizeReductionMB = 1000;
    EXPECT_EQ(custom.config, expected);
}
