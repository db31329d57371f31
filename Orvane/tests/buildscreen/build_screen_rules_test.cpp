// The build screen's rules that need no window: titles and enabling of the build actions, the
// option groups, the log pane's width, the size presets, the settings it reads and the labels of
// the disk list.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Orvane/core/buildscreen/BuildActionRules.hpp"
#include "Orvane/core/buildscreen/BuildScreenSettings.hpp"
#include "Orvane/core/buildscreen/LogSectionText.hpp"
#include "Orvane/core/buildscreen/MainWindowLayout.hpp"
#include "Orvane/core/buildscreen/SectionGroups.hpp"
#include "Orvane/core/buildscreen/TopBarRules.hpp"
#include "Orvane/core/desktop/DiskLabel.hpp"
#include "Orvane/core/settings/SizePresets.hpp"
#include "Orvane/core/updates/UpdateFeedChecker.hpp"
#include "Orvane/core/viewmodel/MainViewModel.hpp"
#include "Orvane/tests/support/AppCoreTestSupport.hpp"

using namespace Orvane;
using namespace BuildKit;
using AppCoreTestSupport::IsolatedUser;
namespace fs = std::filesystem;

TEST(BuildScreenLogic, BuildButtonTitles) {
    struct Case {
        TargetPlatform platform;
        const char* destination;
        bool blank;
        const char* title;
    };
    // The destination is compared exactly, so "Card" and an empty text both count as building a
    // file. For an emulator the destination makes no difference, and blank only adds its word to
    // whichever title applies.
    const Case cases[] = {
        {TargetPlatform::pistorm, "card", true, "Build Blank & Write to Card"},
        {TargetPlatform::pistorm, "file", true, "Build Blank Image"},
        {TargetPlatform::classic, "card", false, "Build & Write to Card"},
        {TargetPlatform::classic, "Card", false, "Build Image"},
        {TargetPlatform::pistorm, "", false, "Build Image"},
        {TargetPlatform::emulator, "card", false, "Build HDF"},
        {TargetPlatform::emulator, "card", true, "Build Blank HDF"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(buildButtonTitle(c.platform, c.destination, c.blank), c.title) << c.destination << c.blank;
}

TEST(BuildScreenLogic, BuildActionsFollowReadinessDestinationAndLayout) {
    IsolatedUser user;
    MainViewModel vm(false, *user.defaults, user.secrets);
    vm.loadProfileForCommandLine(fs::path(ORVANE_PROFILES_DIR) / "blank-emulator.json");
    BuildConfiguration c = vm.configuration();
    // The profile alone names no output, so one is set here, and the assertion below lists
    // whatever input is still needed if the build cannot start.
    c.output.builtImageURL = user.dir / "out.hdf";
    vm.setConfiguration(c);
    ASSERT_TRUE(vm.canStartBuild()) << vm.missingInputsMessage(vm.missingInputs());

    // The state is a snapshot made from the view model, the destination and the layout mode, so it
    // is fetched again after each change below.
    auto state = buildActionsState(vm, "card", UIMode::simple);
    EXPECT_TRUE(state.buildEnabled) << "an emulator build ignores the card destination";
    EXPECT_FALSE(state.useBuiltImageShown);
    EXPECT_FALSE(state.profileButtonsShown);
    EXPECT_EQ(state.statusWord, std::nullopt) << "no build has ended to say how";
    EXPECT_FALSE(state.errorLine);
    EXPECT_FALSE(state.layoutNote);
    EXPECT_TRUE(buildActionsState(vm, "file", UIMode::advanced).profileButtonsShown);

    // A card destination without a disk on a PiStorm target: not buildable although ready.
    c = vm.configuration();
    // This target can be written to a card, so the destination now matters, which it did not for
    // the emulator.
    c.hardware.targetPlatform = TargetPlatform::classic;
    vm.setConfiguration(c);
    EXPECT_TRUE(vm.isCardTargetMissing("card"));
    EXPECT_FALSE(vm.isCardTargetMissing("file"));
    state = buildActionsState(vm, "card", UIMode::simple);
    EXPECT_FALSE(state.buildEnabled);
    EXPECT_TRUE(state.useBuiltImageShown);
    EXPECT_TRUE(state.useBuiltImageEnabled) << "the configuration names an output image";
    // The id alone settles the question: a selected disk is all that the check for a card target
    // asks for.
    vm.setSelectedDiskID("sdz");
    EXPECT_FALSE(vm.isCardTargetMissing("card"));

    // A refused start shows its message, but no build ran to have failed; a build that ran and
    // failed gives the failure word, and the refusal after it takes the word away again.
    vm.setBuildError("Please select a Kickstart ROM.");
    state = buildActionsState(vm, "file", UIMode::simple);
    EXPECT_EQ(state.errorLine, "Please select a Kickstart ROM.");
    EXPECT_EQ(state.statusWord, std::nullopt);
    EXPECT_FALSE(state.statusIsFailure);
    // Reported through the controller, the same kind of text also counts as a build that ended in
    // failure, and the word and the failure flag appear along with the line.
    vm.buildController().reportError(std::string("Build failed: the disk is full"));
    state = buildActionsState(vm, "file", UIMode::simple);
    EXPECT_EQ(state.errorLine, "Build failed: the disk is full");
    EXPECT_EQ(state.statusWord, "Failed");
    EXPECT_TRUE(state.statusIsFailure);
    vm.setBuildError("1 error found. See the build summary for details.");
    EXPECT_EQ(buildActionsState(vm, "file", UIMode::simple).statusWord, std::nullopt);
    // Clearing the message must not turn the earlier failure into a success word.
    vm.setBuildError(std::nullopt);
    EXPECT_EQ(buildActionsState(vm, "file", UIMode::simple).statusWord, std::nullopt)
        << "no build has ended well";

    // A layout that does not fit blocks the build and says so while nothing runs.
    c = vm.configuration();
    // 900,000 MiB is about 879 GiB for the first partition alone. The assertion below makes sure
    // that this really blocks the layout before the button is judged.
    c.partitions.amigaPartitions.front().sizeMiB = 900'000;
    vm.setConfiguration(c);
    ASSERT_TRUE(vm.resolvedPartitionLayout().hasBlockingIssues());
    // The file destination is used so that the choice of card cannot be what disables the build.
    state = buildActionsState(vm, "file", UIMode::simple);
    EXPECT_FALSE(state.buildEnabled);
    EXPECT_EQ(state.layoutNote, "Fix partition layout errors before building.");
}

TEST(BuildScreenLogic, GroupPlaces) {
    using S = BuildScreenSection;
    // Reduces the groups to their titles, so that their order and number are compared in one step.
    const auto titles = [](const std::vector<SectionGroup>& groups) {
        std::vector<std::string> names;
        for (const auto& g : groups)
            names.push_back(g.title);
        return names;
    };
    const std::vector<std::string> all{"Input", "Configuration", "Software", "Image & Build"};

    // The last argument says whether the boot manager is in use. It is off here, so no section for
    // other systems appears among the build's sections.
    auto groups = sectionGroups(BuildMode::buildBootable, UIMode::simple, TargetPlatform::pistorm, false);
    EXPECT_EQ(titles(groups), all);
    EXPECT_EQ(groups[0].sections,
              (std::vector<S>{S::platformAndHardware, S::mediaInput, S::localeAndAssets}));
    EXPECT_EQ(groups[1].sections, std::vector<S>{S::simpleConfiguration});
    EXPECT_EQ(groups[2].sections, std::vector<S>{S::softwareSelection});
    EXPECT_EQ(groups[3].sections,
              (std::vector<S>{S::imageSize, S::divider, S::buildDestination, S::buildActions}));

    groups = sectionGroups(BuildMode::buildBootable, UIMode::advanced, TargetPlatform::emulator, true);
    // The simple mode's single configuration section gives way to separate ones in advanced mode.
    EXPECT_EQ(groups[1].sections, (std::vector<S>{S::displayAndNetwork, S::transferFolder}));
    EXPECT_EQ(groups[3].sections, (std::vector<S>{S::imageSize, S::otherSystems, S::buildActions}))
        << "no destination for emulators; other systems with the boot menu";

    groups = sectionGroups(BuildMode::buildBlank, UIMode::advanced, TargetPlatform::classic, true);
    // Blank mode has no Software group, so the build sections move up from index 3 to index 2 in
    // the checks below.
    EXPECT_EQ(titles(groups), (std::vector<std::string>{"Input", "Configuration", "Image & Build"}));
    EXPECT_EQ(groups[1].sections, std::vector<S>{S::blankImageNote});
    EXPECT_EQ(groups[2].sections,
              (std::vector<S>{S::imageSize, S::divider, S::buildDestination, S::buildActions}))
        << "no other systems in blank mode although the boot manager is in use";

    // Writing an existing image has nothing to configure, so there are no groups at all, not even
    // empty ones.
    EXPECT_TRUE(
        sectionGroups(BuildMode::flashExisting, UIMode::advanced, TargetPlatform::pistorm, false).empty());
}

TEST(BuildScreenLogic, LogPaneWidths) {
    using namespace MainWindowLayout;
    // 1120 is the narrowest window that shows the panes side by side; one pixel less is already
    // too narrow.
    EXPECT_TRUE(isSideBySide(1120));
    EXPECT_FALSE(isSideBySide(1119));
    // The rest of the window keeps 604, so at 1120 the log gets 516 of the 520 asked for. Four
    // more pixels of window, at 1124, are enough for the full width.
    EXPECT_EQ(shownLogPaneWidth(1120, 520), 516);
    EXPECT_EQ(shownLogPaneWidth(1124, 520), 520);
    EXPECT_EQ(shownLogPaneWidth(1200, 700), 596);
    EXPECT_EQ(shownLogPaneWidth(1400, 700), 700) << "the user's width comes back in a wider window";
    // 800 - 604 would leave 196, but the limit does not drop below 360. At 3000 the same sum gives
    // 2396 and is held to 760.
    EXPECT_EQ(logPaneLimit(800), 360);
    EXPECT_EQ(logPaneLimit(3000), 760);
    // Dragging: left widens up to min(760, W - 604), right narrows down to 360.
    EXPECT_EQ(draggedLogPaneWidth(1200, 520, -1000), 596);
    EXPECT_EQ(draggedLogPaneWidth(2000, 520, -1000), 760);
    EXPECT_EQ(draggedLogPaneWidth(2000, 520, 1000), 360);
    // A drag to the left is a negative distance and widens the pane: 520 + 30 is 550, which is
    // inside both limits.
    EXPECT_EQ(draggedLogPaneWidth(2000, 520, -30), 550);
}

TEST(BuildScreenLogic, PresetTexts) {
    EXPECT_EQ(sizePresetFromIdentifier("recommended32"), SizePreset::recommended32);
    EXPECT_EQ(sizePresetFromIdentifier("max256"), SizePreset::max256);
    EXPECT_EQ(sizePresetFromIdentifier("custom"), SizePreset::custom);
    // The text must match exactly, so a capital letter, a blank at either end or the bare number
    // gives no preset instead of a near match.
    for (const char* text : {"Recommended32", " recommended32", "recommended32 ", "", "32"})
        EXPECT_FALSE(sizePresetFromIdentifier(text)) << '"' << text << '"';
    // Goes through every listed preset, so one added with an identifier that does not read back
    // fails here.
    for (const auto& info : sizePresets())
        EXPECT_EQ(sizePresetFromIdentifier(sizePresetIdentifier(info.preset)), info.preset);
}

TEST(BuildScreenLogic, WrongTypedSettingsReadAsTheirDefaults) {
    IsolatedUser user;
    UserDefaults& d = *user.defaults;
    // Registered first, because the reads below fall back on these values when a setting is absent
    // or has the wrong type.
    BuildScreenSettings::registerDefaults(d);
    EXPECT_EQ(BuildScreenSettings::uiMode(d), UIMode::simple);
    EXPECT_TRUE(BuildScreenSettings::followLog(d));
    EXPECT_TRUE(BuildScreenSettings::cardWriteVerify(d));
    EXPECT_EQ(BuildScreenSettings::buildDestination(d), "file");

    d.setInteger("uiMode", 5);
    EXPECT_EQ(BuildScreenSettings::uiMode(d), UIMode::simple);
    // The right type with an unknown spelling also falls back, just as the number did before it.
    d.setString("uiMode", "ADVANCED");
    EXPECT_EQ(BuildScreenSettings::uiMode(d), UIMode::simple);
    d.setString("uiMode", "advanced");
    EXPECT_EQ(BuildScreenSettings::uiMode(d), UIMode::advanced);
    // The default is true, so a text "no" that was read as a truth value would show up as false
    // here.
    d.setString("followLog", "no");
    EXPECT_TRUE(BuildScreenSettings::followLog(d));
    d.setBool("followLog", false);
    EXPECT_FALSE(BuildScreenSettings::followLog(d));
    // The reverse case: the default is false, and the text "yes" must not switch the mode on.
    d.setString("emu68.showBlankImageMode", "yes");
    EXPECT_FALSE(BuildScreenSettings::showBlankImageMode(d));
    d.setInteger("emu68.buildDestination", 1);
    EXPECT_EQ(BuildScreenSettings::buildDestination(d), "file");
    // Far beyond what a 64-bit integer can hold, so the value cannot be converted and the preset's
    // own 1500 is used.
    d.setObject("sizeReduction256GB", 1e30);
    EXPECT_EQ(sizeReductionMB(SizePreset::max256, d), 1500);
}

TEST(BuildScreenLogic, DiskLabels) {
    Disk disk;
    // Nothing is known about this disk: an empty protocol gives "Unknown", a disk marked neither
    // way counts as internal, and a size of 0 reads "Zero KB".
    disk.protocolName = "";
    disk.isInternal = false;
    disk.isExternal = false;
    disk.sizeBytes = 0;
    EXPECT_EQ(displayLabel(disk), "Unknown · Internal · Zero KB");
    disk.protocolName = "USB";
    disk.isExternal = true;
    // Sizes count in steps of 1000, so 32,000,000,000 bytes is exactly 32 GB.
    disk.sizeBytes = 32'000'000'000;
    EXPECT_EQ(displayLabel(disk), "USB · External · 32 GB");
    disk.isInternal = true;
    EXPECT_EQ(displayLabel(disk), "USB · Internal · 32 GB") << "internal wins over external";
}

TEST(BuildScreenLogic, TopBarRules) {
    EXPECT_EQ(TopBarRules::modeSegments(false).size(), 2u);
    const auto segments = TopBarRules::modeSegments(true);
    // Stops before the second segment is read, since without the blank mode there are only two.
    ASSERT_EQ(segments.size(), 3u);
    EXPECT_EQ(segments[1].first, BuildMode::buildBlank) << "the blank mode sits between the others";
    EXPECT_EQ(segments[1].second, "Build blank image");

    EXPECT_TRUE(TopBarRules::showsGuidedBuildHint(false, BuildMode::buildBootable, false, false));
    EXPECT_FALSE(TopBarRules::showsGuidedBuildHint(false, BuildMode::flashExisting, false, false));
    EXPECT_FALSE(TopBarRules::showsGuidedBuildHint(false, BuildMode::buildBootable, true, false))
        << "not while a build runs, nor after it";
    EXPECT_FALSE(TopBarRules::guidedBuildEnabled(false, BuildMode::flashExisting));

    UpdateStatus status;
    status.kind = UpdateStatus::Kind::updateAvailable;
    status.latestVersion = "1.2.0";
    const std::pair<const char*, bool> addresses[] = {
        {"https://example.org/orvane/1.2.0", true},
        {"http://example.org/notes", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"not a url", false},
        {"https://", false},
        {"", false},
    };
    for (const auto& [address, opens] : addresses) {
        status.detailsURL = address;
        EXPECT_EQ(TopBarRules::updateDetailsAddress(status).has_value(), opens) << address;
    }
    // The banner adds the "v" itself, and it still shows although the last address tried was
    // empty, so the text does not depend on having a page to open.
    EXPECT_EQ(TopBarRules::updateBannerText(status), "Update available: v1.2.0");
    // The version is still filled in, so the kind alone must be what hides the banner.
    status.kind = UpdateStatus::Kind::upToDate;
    EXPECT_FALSE(TopBarRules::updateBannerText(status));
    EXPECT_FALSE(TopBarRules::updateDetailsAddress(status));
}

TEST(BuildScreenLogic, WarningTexts) {
    EXPECT_EQ(LogSectionText::warningsButtonTitle(1), "1 Warning");
    // Anything but one takes the plural, and the number is written without a thousands separator.
    EXPECT_EQ(LogSectionText::warningsButtonTitle(2500), "2500 Warnings");
    // The note is needed only when the list was cut short. With 3 of 3 shown there is nothing to
    // explain, and no note is given.
    EXPECT_EQ(LogSectionText::warningsNote(2000, 2500), "The first 2000 of 2500; the log file has them all.");
    EXPECT_FALSE(LogSectionText::warningsNote(3, 3));
}
