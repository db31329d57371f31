// The edits the build screen's sections make through the view model: each a fixed sequence of
// configuration writes, and the choices of the user that a simple-mode build keeps.

#include <QSignalSpy>

#include <algorithm>

#include <gtest/gtest.h>

#include "Orvane/core/buildscreen/BuildScreenContext.hpp"
#include "Orvane/core/buildscreen/HardwareDisplayChoices.hpp"
#include "Orvane/core/buildscreen/OtherSystems.hpp"
#include "Orvane/core/buildscreen/SoftwareSelection.hpp"
#include "Orvane/core/partitions/ImageSize.hpp"
#include "Orvane/core/partitions/PartitionEditor.hpp"
#include "Orvane/core/viewmodel/MainViewModel.hpp"
#include "Orvane/tests/support/AppCoreTestSupport.hpp"
#include "testing/TempFiles.hpp"

using namespace Orvane;
using namespace BuildKit;
using AppCoreTestSupport::IsolatedUser;
namespace fs = std::filesystem;

namespace {

// Reads the whole configuration, lets the caller change the copy and sets it back in one go. It
// bypasses the setters a user's click would call, so what it writes does not count as a choice of
// the user; several tests below rest on that difference.
template <class Edit> void editBuild(MainViewModel& vm, Edit change) {
    BuildConfiguration c = vm.configuration();
    change(c);
    vm.setConfiguration(c);
}

// Makes a 1024 MiB bootable FFS partition that belongs to another system. The image source is what
// sets it apart from a partition of the build itself, and its path is the key by which a system is
// later taken off.
AmigaPartition importedPartition(const std::string& name, const std::string& image) {
    AmigaPartition p = AmigaPartition::make(name, name, 1024, AmigaFileSystem::ffs, true, 0, false);
    p.imageSource = PartitionImageSource::make(image, name, name, 0x444F5303, 1, 1);
    return p;
}

} // namespace

// What simple mode fills in (the stack, the locales, no Picasso96 archive or key files) replaces
// only what the user did not choose; a choice stays until the configuration is replaced. The Build
// button (false) and the guided build (true) enter the same way.
TEST(BuildSectionRules, SimpleModeDefaultsKeepTheUsersChoices) {
    for (const bool guided : {false, true}) {
        SCOPED_TRACE(guided ? "guided build" : "Build button");
        // A new user for each round of the loop: choices kept in the settings by the first round
        // would otherwise still stand in the second and the first build there would not fill over
        // the values.
        IsolatedUser user;
        const fs::path profile = user.dir / "saved.json";
        {
            // This view model lives in a block of its own, so it is gone before the second one is
            // made over the same defaults. The second then knows only what reached the settings or
            // the profile file.
            MainViewModel vm(false, *user.defaults, user.secrets);
            ASSERT_TRUE(vm.isSimpleMode());
            // Values that came from elsewhere (an earlier advanced session) are filled over.
            editBuild(vm, [](BuildConfiguration& c) {
                c.network.networkStack = NetworkStack::none;
                c.system.selectedLocales = {"DE", "FR"};
                c.packages.ibrowseKeyFileURL = fs::path("/keys/IBrowse.key");
                c.packages.p96IcompArchiveURL = fs::path("/archives/P96.lha");
            });
            // Nothing has been chosen through a setter yet, so this build replaces the stack, the
            // locales, the IBrowse key and the archive set just above.
            vm.build(guided);
            EXPECT_EQ(vm.sectionNetwork().networkStack, NetworkStack::roadshowDemo);
            EXPECT_EQ(vm.sectionSystem().selectedLocales.count("EN"), 1u);
            EXPECT_EQ(vm.sectionSystem().selectedLocales.count("FR"), 0u);
            EXPECT_FALSE(vm.sectionPackages().ibrowseKeyFileURL);
            EXPECT_FALSE(vm.sectionPackages().p96IcompArchiveURL);

            // What the user chooses stays.
            vm.setNetworkStack(NetworkStack::none);
            // The build above took FR out, so this adds it again beside EN, this time as a choice.
            // The following build has to keep both.
            vm.setLocaleSelected("FR", true);
            vm.setIBrowseKeyFile(fs::path("/keys/IBrowse.key"));
            vm.setGoVDKeyFile(fs::path("/keys/GoVD.key"));
            vm.setIcompP96Archive(fs::path("/archives/P96.lha"));
            // Held as a copy, because the build works on the same configuration. A reference into
            // the view model could end up comparing the set with itself.
            const std::set<std::string> chosenLocales = vm.sectionSystem().selectedLocales;
            vm.build(guided);
            // The value is the same None that the first build replaced with the Roadshow demo.
            // What differs is that a setter put it there, so the rule cannot be decided from the
            // value alone.
            EXPECT_EQ(vm.sectionNetwork().networkStack, NetworkStack::none)
                << "a chosen None installs no Roadshow";
            EXPECT_EQ(vm.sectionSystem().selectedLocales, chosenLocales);
            EXPECT_EQ(vm.sectionPackages().ibrowseKeyFileURL, fs::path("/keys/IBrowse.key"));
            EXPECT_EQ(vm.sectionPackages().govdKeyFileURL, fs::path("/keys/GoVD.key"));
            EXPECT_EQ(vm.sectionPackages().p96IcompArchiveURL, fs::path("/archives/P96.lha"));
            // Saved with None and FR in place. The second block loads this file to show that a
            // profile carries the values but not the marks that they were chosen.
            vm.saveProfile(profile);
        }
        {
            // The choices the settings keep outlive the program; the network stack is not kept,
            // and neither is its mark. A profile loaded replaces the configuration and with it
            // the choices.
            MainViewModel vm(false, *user.defaults, user.secrets);
            // No setter has been called on this view model, so whatever survives this build was
            // restored from the settings. FR and the GoVD key do; the stack falls back to the
            // demo.
            vm.build(guided);
            EXPECT_EQ(vm.sectionNetwork().networkStack, NetworkStack::roadshowDemo);
            EXPECT_EQ(vm.sectionSystem().selectedLocales.count("FR"), 1u);
            EXPECT_EQ(vm.sectionPackages().govdKeyFileURL, fs::path("/keys/GoVD.key"));
            // FR outlived the build before this load and does not outlive the one after it, though
            // the profile holds it too. Loading turns kept choices back into plain values that a
            // simple-mode build may replace.
            vm.loadProfile(profile);
            EXPECT_EQ(vm.sectionNetwork().networkStack, NetworkStack::none) << "as the profile holds it";
            vm.build(guided);
            EXPECT_EQ(vm.sectionNetwork().networkStack, NetworkStack::roadshowDemo);
            EXPECT_EQ(vm.sectionSystem().selectedLocales.count("FR"), 0u);
            vm.setNetworkStack(NetworkStack::none);
            // None has just been chosen again and would stay through the next build, as in the
            // first block. Clearing the saved paths drops that mark as well, so the demo comes
            // back.
            vm.clearSavedPaths();
            vm.build(guided);
            EXPECT_EQ(vm.sectionNetwork().networkStack, NetworkStack::roadshowDemo)
                << "cleared paths forget it";
        }
    }
}

TEST(BuildSectionRules, ScreenModeBindingAndEmulatorRTG) {
    IsolatedUser user;
    MainViewModel vm(false, *user.defaults, user.secrets);
    // Counts the change signals of the screen section, one for each write. The counts below
    // therefore fix how many writes a selection makes, not just where it ends.
    QSignalSpy screenWrites(&vm, &MainViewModel::sectionScreenChanged);
    vm.selectScreenMode("pal-hires-lace");
    EXPECT_EQ(screenWrites.count(), 2) << "the mode, then the mark that the user chose it";
    EXPECT_EQ(vm.sectionScreen().selectedScreenModeID, "pal-hires-lace");
    EXPECT_TRUE(vm.sectionScreen().hasExplicitScreenModeSelection);
    // Takes the mark away but leaves the mode, so that selecting the same mode has a single thing
    // left to write. The spy is cleared afterwards because this edit can raise the signal too.
    editBuild(vm, [](BuildConfiguration& c) { c.screen.hasExplicitScreenModeSelection = false; });
    screenWrites.clear();
    vm.selectScreenMode("pal-hires-lace");
    EXPECT_EQ(screenWrites.count(), 1) << "the same mode again still marks the choice";
    EXPECT_TRUE(vm.sectionScreen().hasExplicitScreenModeSelection);

    // The RTG switch: 4 colours become 8 when it comes on, then the screen is normalised.
    struct Case {
        // The first two fields are the state before the switch is used, the third is what it is
        // set to, and the last is the colour depth expected afterwards.
        bool wasOn;
        int64_t depth;
        bool on;
        int64_t expected;
    };
    const Case cases[] = {
        {false, 4, true, 8},  // raised, then kept: 8 is offered
        {false, 5, true, 32}, // not a depth the UAE offers: the last offered
        {true, 4, true, 4},   // already on: no raise
        {true, 16, false, 4}, // off under an RTG mode: the native default mode and its 4 colours
        {false, 4, false, 4},
    };
    for (const auto& c : cases) {
        // All the fields that matter are set anew for each row, because the rows share one view
        // model and the switch of the previous row has changed its RTG state and depth.
        editBuild(vm, [&](BuildConfiguration& config) {
            config.hardware.targetPlatform = TargetPlatform::emulator;
            config.hardware.emulatorProfile = EmulatorProfile::uae;
            config.hardware.emulatorEnableRTG = c.wasOn;
            config.screen.wbColorDepth = c.depth;
        });
        // The raise depends on the change, not on the new state: at depth 4, going from off to on
        // gives 8, while on to on keeps 4. The setter must therefore look at the old value before
        // it writes the new one.
        vm.setEmulatorRTG(c.on);
        EXPECT_EQ(vm.emulatorEnableRTG(), c.on);
        EXPECT_EQ(vm.wbColorDepth(), c.expected) << c.wasOn << " " << c.depth << " " << c.on;
    }
}

TEST(BuildSectionRules, PackageCheckboxesSelectAllAndCommunityTools) {
    IsolatedUser user;
    MainViewModel vm(false, *user.defaults, user.secrets);
    QSignalSpy writes(&vm, &MainViewModel::sectionPackagesChanged);
    editBuild(vm, [](BuildConfiguration& c) {
        c.packages.selectedPackageIDs = {"hid2ami", "ryswheel", "sysinfo"};
    });
    // The edit above may raise the signal itself, so the count starts here. Two other wheel
    // drivers are selected at this point: one write adds tankmouse and two take out hid2ami and
    // ryswheel, while sysinfo is left alone.
    writes.clear();
    SoftwareSelection::setPackageSelected(vm, "tankmouse", true);
    EXPECT_EQ(writes.count(), 3) << "the driver, then each other driver taken out";
    EXPECT_EQ(vm.sectionPackages().selectedPackageIDs, (std::set<std::string>{"sysinfo", "tankmouse"}));

    editBuild(vm, [](BuildConfiguration& c) {
        c.packages.selectedPackageIDs = {"scummvm", "bass", "fotaq", "lure", "dreamweb", "sysinfo"};
    });
    // The dependency runs one way. Taking out bass leaves ScummVM and the other games; taking out
    // ScummVM then removes fotaq, lure and dreamweb, which leaves sysinfo.
    SoftwareSelection::setGameSelected(vm, "bass", false);
    EXPECT_EQ(vm.sectionPackages().selectedPackageIDs.count("scummvm"), 1u) << "a game changes only itself";
    SoftwareSelection::setPackageSelected(vm, "scummvm", false);
    EXPECT_EQ(vm.sectionPackages().selectedPackageIDs, (std::set<std::string>{"sysinfo"}))
        << "the games go too";

    // "Select all" may leave two wheel drivers selected, as the list has it; turning it off keeps
    // what the hardware hides.
    editBuild(vm, [](BuildConfiguration& c) {
        c.hardware.targetPlatform = TargetPlatform::classic;
        c.hardware.classicAccelerator = ClassicAccelerator::mc68030;
        c.packages.selectedPackageIDs = {"hid2ami", "scummvm"};
    });
    // The visible ids are worked out once, after the hardware is set, and given to both calls
    // below. On and off then act on the same packages, and ScummVM, hidden here, is in neither.
    const auto shown = SoftwareSelection::shownGroups(
        vm.packageGroups(), SoftwareSelection::excludedPackageIDsForHardware(vm.sectionHardware()));
    const auto visible = SoftwareSelection::visibleIDs(shown);
    SoftwareSelection::setAllPackagesSelected(vm, visible, true);
    const auto& selected = vm.sectionPackages().selectedPackageIDs;
    // Selecting all adds tankmouse as the one wheel driver of its own and does not remove hid2ami,
    // which was already ticked. Ticking tankmouse by itself, as above, would have taken hid2ami
    // out.
    EXPECT_EQ(selected.count("tankmouse"), 1u);
    EXPECT_EQ(selected.count("hid2ami"), 1u);
    EXPECT_EQ(selected.count("ryswheel"), 0u);
    EXPECT_TRUE(SoftwareSelection::allPackagesSelected(visible, selected, false));
    SoftwareSelection::setAllPackagesSelected(vm, visible, false);
    EXPECT_EQ(vm.sectionPackages().selectedPackageIDs, (std::set<std::string>{"scummvm"}))
        << "ScummVM is hidden on a 68030 and stays";

    SoftwareSelection::setCommunityTools(vm, true);
    const auto tools = SoftwareSelection::communityTools(vm);
    EXPECT_TRUE(SoftwareSelection::communityToolsOn(tools, vm.sectionPackages().selectedPackageIDs));
    EXPECT_EQ(vm.sectionPackages().selectedPackageIDs.count("picasso96"), 0u);
    // Ticked between on and off, so that the switch has something to leave alone when it goes off.
    // Picasso96 is not part of the switch's set, as the check above shows.
    SoftwareSelection::setPackageSelected(vm, "picasso96", true);
    SoftwareSelection::setCommunityTools(vm, false);
    EXPECT_EQ(vm.sectionPackages().selectedPackageIDs, (std::set<std::string>{"picasso96", "scummvm"}))
        << "off takes back what the switch ticked: not Picasso96, ticked by hand, nor what the hardware "
           "hides";

    // The configuration stores the packages kept out of the dock, so undocking adds an id and
    // docking removes it. The repeated call shows that undocking twice leaves one entry and does
    // not toggle.
    SoftwareSelection::setDocked(vm, "sysinfo", false);
    SoftwareSelection::setDocked(vm, "sysinfo", false);
    EXPECT_EQ(vm.sectionPackages().dockExcludedPackageIDs, (std::set<std::string>{"sysinfo"}));
    SoftwareSelection::setDocked(vm, "sysinfo", true);
    EXPECT_TRUE(vm.sectionPackages().dockExcludedPackageIDs.empty());
}

TEST(BuildSectionRules, TakingSystemsOffAndFittingTheImage) {
    IsolatedUser user;
    MainViewModel vm(false, *user.defaults, user.secrets);
    editBuild(vm, [](BuildConfiguration& c) {
        c.partitions.amigaPartitions = {
            AmigaPartition::make("SDH0", "Workbench", 2048, AmigaFileSystem::ffs, true, 0, false),
            importedPartition("SDH1", "/images/Distro.hdf"),
            importedPartition("SDH2", "/cards/old.img"),
            AmigaPartition::make("SDH3", "Work", 0, AmigaFileSystem::ffs, false, 0, true),
        };
    });
    // The image path names the system to take off, and its partitions go with it. SDH1 is removed
    // here, the partition of old.img moves from third to second place, and the data partition from
    // fourth to third.
    OtherSystems::takeSystemOff(vm, "/images/Distro.hdf", *user.defaults);
    const auto& partitions = vm.sectionPartitions().amigaPartitions;
    ASSERT_EQ(partitions.size(), 3u);
    EXPECT_EQ(partitions[1].imageSource->imagePath, "/cards/old.img");
    EXPECT_EQ(partitions[1].name, "SDH1") << "renamed in order";
    EXPECT_EQ(partitions[2].name, "SDH2");
    EXPECT_EQ(vm.sectionPartitions().dh1PartitionMiB, partitions[1].sizeMiB) << "the legacy mirrors follow";

    // A size that already fits changes nothing; one that does not is set.
    const BuildConfiguration before = vm.configuration();
    // This size follows from the partitions and not from the current total. That is why fitting
    // comes back to the same number below, after the total has been raised by 40.
    const int64_t required = before.requiredImageGB();
    editBuild(vm, [&](BuildConfiguration& c) { c.partitions.totalImageGB = required; });
    const BuildConfiguration fitting = vm.configuration();
    SizePreset preset = SizePreset::custom;
    // The editor reads and writes the size preset through these two callbacks. They hold a
    // reference to the local variable, so it has to be declared before the editor and outlive it.
    PartitionEditor editor(vm, {[&preset] { return preset; }, [&preset](SizePreset p) { preset = p; }});
    EXPECT_FALSE(ImageSize::fitImageToPartitions(editor));
    // Compares the whole configuration, so a write to any other section during a fit that had
    // nothing to do would show up here.
    EXPECT_EQ(vm.configuration(), fitting);
    editBuild(vm, [&](BuildConfiguration& c) { c.partitions.totalImageGB = required + 40; });
    // Too large counts as not fitting as well: the total is brought down to the required size, not
    // just raised when the partitions need more.
    EXPECT_TRUE(ImageSize::fitImageToPartitions(editor));
    EXPECT_EQ(vm.sectionPartitions().totalImageGB, required);
}

// Every way to an emulator (the pickers, or the platform a previous run saved) leaves a screen
// mode selected that the Display preset offers, with RTG on or off, so the preset never shows
// blank.
TEST(BuildSectionRules, TheSelectedScreenModeIsAlwaysOneThePresetOffers) {
    // Builds the choices afresh from the view model on each call, so the selected mode is looked
    // up in the list for the present hardware and not in one from an earlier step.
    const auto offered = [](const MainViewModel& vm) {
        HardwareDisplayChoices choices;
        choices.update(vm);
        const auto& modes = choices.screenModes();
        const std::string selected = vm.sectionScreen().selectedScreenModeID;
        return std::any_of(modes.begin(), modes.end(), [&](const ScreenMode& m) { return m.id == selected; });
    };
    {
        IsolatedUser saved;
        // The setting has to be written before the view model is made, which takes the platform
        // from it. The assertion below makes sure the check really runs on a classic Amiga.
        saved.defaults->setString("emu68.targetPlatform", "classic");
        MainViewModel launched(false, *saved.defaults, saved.secrets);
        ASSERT_EQ(launched.targetPlatform(), TargetPlatform::classic);
        EXPECT_TRUE(offered(launched))
            << "a classic Amiga as saved: " << launched.sectionScreen().selectedScreenModeID;
    }
    for (const auto& profile : allCases<EmulatorProfile>()) {
        IsolatedUser loader;
        MainViewModel loaded(false, *loader.defaults, loader.secrets);
        const fs::path file = loader.home() / "emulator.json";
        // The profile names just the hardware, so the screen mode has to be settled by the loading
        // itself. The platform is written as "mister" for every emulator profile; the assertion
        // below confirms that it is read as the emulator platform.
        OrvaneTesting::writeText(file, R"({"formatVersion": 2, "name": "Emulator", "configuration": )"
                                       R"({"hardware": {"targetPlatform": "mister", "emulatorProfile": ")" +
                                           std::string(profile.raw) + R"("}}})");
        loaded.loadProfile(file);
        ASSERT_EQ(loaded.targetPlatform(), TargetPlatform::emulator);
        EXPECT_TRUE(offered(loaded)) << displayName(profile.value)
                                     << " from a profile: " << loaded.sectionScreen().selectedScreenModeID;

        IsolatedUser saved;
        saved.defaults->setString("emu68.targetPlatform", "mister");
        saved.defaults->setString("emu68.emulatorProfile", QString::fromStdString(std::string(profile.raw)));
        MainViewModel launched(false, *saved.defaults, saved.secrets);
        ASSERT_EQ(launched.targetPlatform(), TargetPlatform::emulator);
        EXPECT_TRUE(offered(launched))
            << displayName(profile.value) << " as saved: " << launched.sectionScreen().selectedScreenModeID;
        for (const bool rtg : {true, false}) {
            IsolatedUser user;
            MainViewModel vm(false, *user.defaults, user.secrets);
            BuildScreenContext context(vm, *user.defaults, nullptr);
            vm.setTargetPlatform(TargetPlatform::emulator);
            // The screen is normalised after the platform and again after the profile, since
            // either can change which modes are offered. No call follows the RTG switch, because
            // that setter normalises the screen itself.
            context.normalizeScreenSelection();
            vm.setEmulatorProfile(profile.value);
            context.normalizeScreenSelection();
            vm.setEmulatorRTG(rtg);
            EXPECT_TRUE(offered(vm)) << displayName(profile.value) << " rtg " << rtg << ": "
                                     << vm.sectionScreen().selectedScreenModeID;
        }
    }
}
