// What the guided build's pages do to the configuration: the hardware that keeps the screen
// valid, the screen-mode binding, the languages, the licensed files, the install-disk line and
// the review's summary.

#include <QSignalSpy>

#include <gtest/gtest.h>

#include "Orvane/core/wizard/GuidedPages.hpp"
#include "Orvane/core/wizard/GuidedReview.hpp"
#include "Orvane/tests/wizard/GuidedBuildTesting.hpp"

using namespace Orvane;
using namespace BuildKit;
using GuidedBuildTesting::Wizard;
namespace fs = std::filesystem;

// The screen is brought in line after the platform, the emulator or the RTG card changed, not
// when the card that is already chosen is pressed again.
TEST(GuidedBuildPages, ScreenKeptValidAfterAHardwareChangeOnly) {
    // The target is set before the edit, so nothing that follows a change of platform can undo the
    // mode and depth written there.
    Wizard w;
    w.vm->setTargetPlatform(TargetPlatform::pistorm);
    // A mode and depth only a PiStorm offers.
    w.edit([](BuildConfiguration& c) {
        c.screen.selectedScreenModeID = "1600x900";
        c.screen.wbColorDepth = 24;
    });
    // The setter above already made pistorm the target, so this call stands for pressing the
    // selected card a second time. The mode from the edit has to come through it untouched.
    GuidedPages::choosePlatform(*w.context, TargetPlatform::pistorm);
    EXPECT_EQ(w.vm->sectionScreen().selectedScreenModeID, "1600x900") << "the same card: nothing to follow";

    GuidedPages::choosePlatform(*w.context, TargetPlatform::emulator);
    GuidedPages::chooseEmulatorProfile(*w.context, EmulatorProfile::uae);
    // The selected ID is looked up in the modes that the hardware offers instead of being compared
    // with one fixed ID. Which replacement gets picked is left open; a mode outside the list is
    // what fails.
    const auto modes = w.vm->hardwareOnlyConfiguration().availableScreenModes();
    EXPECT_TRUE(std::any_of(modes.begin(), modes.end(), [&](const ScreenMode& m) {
        return m.id == w.vm->sectionScreen().selectedScreenModeID;
    })) << w.vm->sectionScreen().selectedScreenModeID;

    // A valid screen is not written again: no observer hears of it.
    QSignalSpy screen(w.vm.get(), &MainViewModel::sectionScreenChanged);
    // Going from uae to amiberry is a real change of profile, unlike the repeated press above. The
    // mode and depth left by uae still have to fit, so even here the expected count is 0: fitting
    // the screen must not emit when it has nothing to correct.
    GuidedPages::chooseEmulatorProfile(*w.context, EmulatorProfile::amiberry);
    EXPECT_EQ(screen.count(), 0);

    w.vm->setTargetPlatform(TargetPlatform::classic);
    w.vm->setClassicMachine(ClassicMachine::a1200);
    // This press makes sure that the card is none, whatever it was before. Without it the next
    // press of none could itself be a change, and the check on the depth would prove nothing.
    GuidedPages::chooseRTGCard(*w.context, ClassicRTGCard::none);
    // 24 serves as a marker: it is written after the card was chosen, so a fitting pass in the
    // second press would have the chance to replace it.
    w.edit([](BuildConfiguration& c) { c.screen.wbColorDepth = 24; });
    GuidedPages::chooseRTGCard(*w.context, ClassicRTGCard::none);
    EXPECT_EQ(w.vm->sectionScreen().wbColorDepth, 24) << "the same card again changes nothing";
    // Going to picassoIV and back to none makes two real changes, so the depth must now be fitted
    // to a machine without a card. Membership in the offered depths is checked, not one particular
    // value.
    GuidedPages::chooseRTGCard(*w.context, ClassicRTGCard::picassoIV);
    GuidedPages::chooseRTGCard(*w.context, ClassicRTGCard::none);
    const auto depths = w.vm->hardwareOnlyConfiguration().availableWbDepths();
    EXPECT_NE(std::find(depths.begin(), depths.end(), w.vm->sectionScreen().wbColorDepth), depths.end());
}

// Checks the rule from two sides: the list of cards offered for each machine, and the card already
// held when the machine changes under it.
TEST(GuidedBuildPages, PVisionOnlyOnTheA600AndA1200) {
    // The loop takes its machines from allCases, so the expectation is stated as a rule on the
    // enum value and needs no table that has to be kept in step.
    for (const auto& entry : allCases<ClassicMachine>()) {
        const auto cards = GuidedPages::rtgCardChoices(entry.value);
        const bool offered = std::find(cards.begin(), cards.end(), ClassicRTGCard::pVision) != cards.end();
        EXPECT_EQ(offered, entry.value == ClassicMachine::a600 || entry.value == ClassicMachine::a1200)
            << GuidedPages::machineLabel(entry.value);
        // None has to be the first entry for each machine, which also means that a list may not be
        // empty: front() on an empty vector is undefined.
        EXPECT_EQ(cards.front(), ClassicRTGCard::none);
    }
    // A machine that cannot take it drops the card.
    Wizard w;
    w.vm->setTargetPlatform(TargetPlatform::classic);
    w.vm->setClassicMachine(ClassicMachine::a1200);
    GuidedPages::chooseRTGCard(*w.context, ClassicRTGCard::pVision);
    EXPECT_EQ(w.vm->sectionHardware().classicRTGCard, ClassicRTGCard::pVision);
    // The plain setter of the view model has to drop the card, not just the page functions. A1200
    // with pVision becomes A500 with none, without a further call.
    w.vm->setClassicMachine(ClassicMachine::a500);
    EXPECT_EQ(w.vm->sectionHardware().classicRTGCard, ClassicRTGCard::none);
}

// The display page's mode picker stores the mode first and then the mark that the user chose it.
TEST(GuidedBuildPages, ScreenModeWrittenBeforeTheExplicitMark) {
    Wizard w;
    w.vm->setTargetPlatform(TargetPlatform::pistorm);
    // The mark starts as false so that the step to true can be seen in the recorded states.
    w.edit([](BuildConfiguration& c) { c.screen.hasExplicitScreenModeSelection = false; });
    std::vector<std::pair<std::string, bool>> seen;
    // The state is copied inside the slot, while each signal is being delivered. Counting the
    // signals and reading the screen afterwards would show the final state alone and hide the
    // order of the two writes.
    QObject::connect(w.vm.get(), &MainViewModel::sectionScreenChanged, [&] {
        seen.emplace_back(w.vm->sectionScreen().selectedScreenModeID,
                          w.vm->sectionScreen().hasExplicitScreenModeSelection);
    });
    w.vm->selectScreenMode("1024x768");
    // Exactly two signals are expected, both with the new mode and only the second with the mark.
    // One combined write would leave a single entry, and the opposite order would first show the
    // old mode together with true.
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, bool>>{{"1024x768", false}, {"1024x768", true}}));
}

// Runs a table of hardware choices through one wizard and compares the depths offered, including
// their order.
TEST(GuidedBuildPages, DepthsOfferedPerHardware) {
    Wizard w;
    // Each row fills in all four choices, even those that its platform does not depend on. The
    // pistorm row, for example, holds a500 without a card and still expects depths up to 24, so
    // the classic fields must not limit it.
    struct Case {
        TargetPlatform platform;
        EmulatorProfile profile;
        ClassicMachine machine;
        ClassicRTGCard card;
        std::vector<int64_t> depths;
    };
    const std::vector<Case> cases{
        {TargetPlatform::pistorm,
         EmulatorProfile::mister,
         ClassicMachine::a500,
         ClassicRTGCard::none,
         {2, 4, 8, 16, 24}},
        {TargetPlatform::emulator,
         EmulatorProfile::mister,
         ClassicMachine::a500,
         ClassicRTGCard::none,
         {2, 4, 8, 16, 24}},
        {TargetPlatform::emulator,
         EmulatorProfile::amiberry,
         ClassicMachine::a500,
         ClassicRTGCard::none,
         {2, 4, 8, 16, 32}},
        {TargetPlatform::classic,
         EmulatorProfile::mister,
         ClassicMachine::a2000,
         ClassicRTGCard::none,
         {2, 4}},
        {TargetPlatform::classic,
         EmulatorProfile::mister,
         ClassicMachine::a2000,
         ClassicRTGCard::picassoIV,
         {2, 4, 8, 16, 24}},
        {TargetPlatform::classic,
         EmulatorProfile::mister,
         ClassicMachine::cd32,
         ClassicRTGCard::none,
         {2, 4, 8}},
    };
    for (const auto& c : cases) {
        // The platform goes first and the other three fields follow in one edit, which gives the
        // edit the last word. As the wizard is shared by the rows, all four must be set each time:
        // otherwise picassoIV from the a2000 row would still be there for the cd32 row, which
        // expects no more than 8.
        w.vm->setTargetPlatform(c.platform);
        w.edit([&](BuildConfiguration& b) {
            b.hardware.emulatorProfile = c.profile;
            b.hardware.classicMachine = c.machine;
            b.hardware.classicRTGCard = c.card;
        });
        EXPECT_EQ(w.vm->hardwareOnlyConfiguration().availableWbDepths(), c.depths);
    }
    EXPECT_EQ(GuidedPages::depthLabel(24), "24-bit");
}

// One rescan of the install media per language toggled; English cannot be toggled.
TEST(GuidedBuildPages, LocaleTogglesRescanOnce) {
    Wizard w;
    w.edit([&](BuildConfiguration& c) {
        c.media.adfFolderOverrideURL = w.folder("adfs");
        c.system.selectedLocales = {"EN"};
    });
    // The generation is read after the edit, since setting the folder may cause a scan of its own.
    // The checks below count from this value and do not assume that it starts at zero.
    const int64_t before = w.vm->media().scanGeneration();
    GuidedPages::toggleLocale(*w.vm, "DE");
    EXPECT_EQ(w.vm->sectionSystem().selectedLocales, (std::set<std::string>{"EN", "DE"}));
    EXPECT_EQ(w.vm->media().scanGeneration(), before + 1);
    // The second toggle takes DE out again and counts as a change too, so the generation stands at
    // before + 2.
    GuidedPages::toggleLocale(*w.vm, "DE");
    EXPECT_EQ(w.vm->sectionSystem().selectedLocales, (std::set<std::string>{"EN"}));
    EXPECT_EQ(w.vm->media().scanGeneration(), before + 2);
    // Toggling EN must leave both the set and the generation alone, hence still before + 2.
    GuidedPages::toggleLocale(*w.vm, "EN");
    EXPECT_EQ(w.vm->media().scanGeneration(), before + 2);
    EXPECT_EQ(w.vm->sectionSystem().selectedLocales, (std::set<std::string>{"EN"}));
    EXPECT_TRUE(GuidedPages::showsLocaleSelected({}, "EN")) << "English always shows chosen";
    // UK is a locale of its own: having EN chosen does not mark it.
    EXPECT_FALSE(GuidedPages::showsLocaleSelected({"EN"}, "UK"));
}

// Follows the network stack while the full archive is set and cleared, then checks for which
// emulator profiles the stack is shown at all.
TEST(GuidedBuildPages, RoadshowArchiveSetsTheStack) {
    Wizard w;
    // Starting from none makes both later values visible as changes: none becomes roadshowFull
    // with the archive and roadshowDemo once the archive is gone.
    w.edit([](BuildConfiguration& c) { c.network.networkStack = NetworkStack::none; });
    GuidedPages::applyRoadshowArchive(*w.vm, w.user.dir / "Roadshow.lha");
    EXPECT_EQ(w.vm->sectionNetwork().networkStack, NetworkStack::roadshowFull);
    EXPECT_EQ(w.vm->sectionNetwork().roadshowFullURL, w.user.dir / "Roadshow.lha");
    GuidedPages::clearRoadshowArchive(*w.vm);
    EXPECT_EQ(w.vm->sectionNetwork().networkStack, NetworkStack::roadshowDemo) << "the demo, not none";
    EXPECT_FALSE(w.vm->sectionNetwork().roadshowFullURL);
    // The stack is the user's choice now: a simple-mode build keeps it.
    w.vm->applySimpleModeDefaults();
    EXPECT_EQ(w.vm->sectionNetwork().networkStack, NetworkStack::roadshowDemo);

    // showsNetworkStack depends on the hardware section alone, so a bare struct will do and no
    // wizard is involved.
    BuildConfiguration::Hardware hardware;
    hardware.targetPlatform = TargetPlatform::emulator;
    for (const auto& [profile, shows] :
         std::vector<std::pair<EmulatorProfile, bool>>{{EmulatorProfile::mister, true},
                                                       {EmulatorProfile::uae, false},
                                                       {EmulatorProfile::amiberry, false}}) {
        hardware.emulatorProfile = profile;
        EXPECT_EQ(GuidedPages::showsNetworkStack(hardware), shows);
    }
}

// The code is stored first, then a file is set and removed. The code must survive both steps,
// because neither entry may overwrite or clear the other.
TEST(GuidedBuildPages, IMP3CodeAndFileAreIndependent) {
    Wizard w;
    GuidedPages::setIMP3RegistrationCode(*w.vm, "ABC-123");
    GuidedPages::setIMP3RegistrationFile(*w.vm, w.user.dir / "imp3.reg");
    EXPECT_EQ(w.vm->sectionPackages().imp3RegCode, "ABC-123");
    GuidedPages::setIMP3RegistrationFile(*w.vm, std::nullopt);
    EXPECT_EQ(w.vm->sectionPackages().imp3RegCode, "ABC-123");
    EXPECT_FALSE(w.vm->sectionPackages().imp3RegFileURL);
}

// Feeds the media model a list of disks by hand and reads the line made from it. The counts cover
// required and locale disks together, while requiredMissing looks at the required ones only.
TEST(GuidedBuildPages, InstallDiskLine) {
    Wizard w;
    w.vm->setInstallMediaVersionChoice(InstallMediaVersionChoice::v32);
    w.edit([&](BuildConfiguration& c) { c.media.adfFolderOverrideURL = w.folder("adfs"); });
    // A scan started by the new folder could replace the list that is put in below, so it is
    // stopped first.
    w.vm->media().cancelScan();
    const auto disk = [](const char* id, ADFCategory category, OrvaneCore::ADFStatus status) {
        OrvaneCore::ADFInfo info;
        info.id = id;
        info.name = id;
        info.category = category;
        info.status = status;
        return info;
    };
    using S = OrvaneCore::ADFStatus;
    // The six required disks are joined by one missing locale disk, so the list holds seven
    // entries: 6 found and 1 missing.
    std::vector<OrvaneCore::ADFInfo> six;
    for (const char* id : {"Workbench", "Install", "Storage", "Extras", "Fonts", "Locale"})
        six.push_back(disk(id, ADFCategory::required, S::found));
    six.push_back(disk("Locale-DE", ADFCategory::locale, S::missing));
    w.vm->media().setAdfInfoList(six);
    auto line = GuidedPages::installDiskCheck(*w.vm);
    EXPECT_EQ(line.state, GuidedPages::InstallDiskCheck::State::counted);
    EXPECT_EQ(line.text, "Install disks (ADF folder): 6 found, 1 missing");
    EXPECT_FALSE(line.requiredMissing) << "a missing locale disk is counted, not warned about";

    six[0].status = S::missing;
    // A verified disk counts as found. With Workbench now missing, the line has four found disks
    // plus one verified, which makes 5, and Workbench plus Locale-DE, which makes 2 missing.
    six[1].status = S::verified;
    w.vm->media().setAdfInfoList(six);
    line = GuidedPages::installDiskCheck(*w.vm);
    EXPECT_EQ(line.text, "Install disks (ADF folder): 5 found, 2 missing");
    EXPECT_TRUE(line.requiredMissing);

    // The folder goes and an image takes its place. The same list must give the same counts, with
    // only the name of the source changed from the folder to ISO.
    w.edit([&](BuildConfiguration& c) {
        c.media.adfFolderOverrideURL.reset();
        c.media.installMediaURL = w.user.dir / "cd.iso";
    });
    w.vm->media().cancelScan();
    // The list is put in again because the change of media may have replaced it.
    w.vm->media().setAdfInfoList(six);
    EXPECT_EQ(GuidedPages::installDiskCheck(*w.vm).text, "Install disks (ISO): 5 found, 2 missing");

    // The list and the image are still in place, so it is the version choice v39 by itself that
    // hides the line.
    w.vm->setInstallMediaVersionChoice(InstallMediaVersionChoice::v39);
    EXPECT_EQ(GuidedPages::installDiskCheck(*w.vm).state, GuidedPages::InstallDiskCheck::State::hidden);
}

// Builds up one configuration step by step. The names come out in a fixed order, Picasso96,
// Roadshow, IBrowse key, IMP3, whatever the order in which the files were set.
TEST(GuidedBuildReview, LicensedFilesSummary) {
    BuildConfiguration c;
    // An empty configuration gives no summary at all, not an empty string.
    EXPECT_FALSE(GuidedReview::licensedFilesSummary(c));
    c.packages.imp3RegCode = " \t \t";
    EXPECT_FALSE(GuidedReview::licensedFilesSummary(c)) << "blanks and tabs are no code";
    // The code is still blank here, so the file alone is enough for IMP3 to be listed.
    c.packages.imp3RegFileURL = fs::path("/keys/imp3.reg");
    EXPECT_EQ(GuidedReview::licensedFilesSummary(c), "IMP3");
    c.packages.p96IcompArchiveURL = fs::path("/a/P96.lha");
    c.network.roadshowDemoURL = fs::path("/a/demo.lha");
    c.packages.ibrowseKeyFileURL = fs::path("/a/IBrowse.key");
    EXPECT_EQ(GuidedReview::licensedFilesSummary(c), "Picasso96, IBrowse key, IMP3")
        << "the demo does not count";
    c.network.roadshowFullURL = fs::path("/a/Roadshow.lha");
    // Now the other way round: the file is gone and a code of one character is enough.
    c.packages.imp3RegFileURL.reset();
    c.packages.imp3RegCode = "X";
    EXPECT_EQ(GuidedReview::licensedFilesSummary(c), "Picasso96, Roadshow, IBrowse key, IMP3");
}

// Checks which rows the review has for each target and what they say. Both helpers ask reviewRows
// afresh on each call, so they follow the changes made between the checks.
TEST(GuidedBuildReview, SummaryRowsPerTarget) {
    Wizard w;
    const auto labels = [&](SizePreset preset = SizePreset::recommended32) {
        std::vector<std::string> out;
        for (const auto& row : GuidedReview::reviewRows(*w.vm, preset))
            out.push_back(row.label);
        return out;
    };
    // The fallback "(no row)" tells a row that is absent from one that is there but unset, whose
    // value is "—".
    const auto value = [&](const std::string& label, SizePreset preset = SizePreset::recommended32) {
        for (const auto& row : GuidedReview::reviewRows(*w.vm, preset))
            if (row.label == label)
                return row.value;
        return std::string("(no row)");
    };
    w.vm->setTargetPlatform(TargetPlatform::classic);
    // All optional inputs are cleared, whatever the wizard started with, so that the list of
    // labels below holds only the rows a classic target has in any case. The rows for games and
    // for your files appear later, once their folders are set.
    w.edit([](BuildConfiguration& c) {
        c.media.kickstartURL.reset();
        c.media.adfFolderOverrideURL.reset();
        c.media.installMediaURL.reset();
        c.packages = {};
        c.network.roadshowFullURL.reset();
        c.transfer.whdGamesFolderURL.reset();
        c.transfer.transferFolderURL.reset();
        c.output.builtImageURL.reset();
    });
    EXPECT_EQ(labels(),
              (std::vector<std::string>{"Target", "Machine", "Accelerator", "RTG", "Network card", "AmigaOS",
                                        "Kickstart", "Install media", "Network", "Image size", "Output"}));
    EXPECT_EQ(value("Target"), "Classic Amiga");
    EXPECT_EQ(value("Kickstart"), "—");
    EXPECT_EQ(value("Install media"), "—");
    EXPECT_EQ(value("Output"), "—");

    w.edit([&](BuildConfiguration& c) {
        c.media.adfFolderOverrideURL = fs::path("/media/Amiga Disks");
        c.media.installMediaURL = fs::path("/media/cd.iso");
        c.transfer.whdGamesFolderURL = fs::path("/games/WHD Games");
        c.packages.whdloadKickstartsURL = fs::path("/games/Kickstarts");
        c.transfer.transferFolderURL = fs::path("/home/me/Transfer");
        c.partitions.totalImageGB = 48;
        c.output.builtImageURL = fs::path("/out/classic.img");
    });
    // The row shows the last part of the path, not the whole of it: "/media/Amiga Disks" becomes
    // "Amiga Disks".
    EXPECT_EQ(value("Install media"), "Amiga Disks") << "the ADF folder over the image";
    EXPECT_EQ(value("WHDLoad games"), "WHD Games + Kickstarts");
    EXPECT_EQ(value("Your files"), "Transfer");
    // totalImageGB is 48 for both checks. Only the custom preset shows it; the recommended preset
    // keeps its own label of 32 GB.
    EXPECT_EQ(value("Image size", SizePreset::custom), "Custom · 48 GB");
    EXPECT_EQ(value("Image size"), "32 GB (Recommended)");
    EXPECT_EQ(value("Output"), "classic.img");

    w.vm->setTargetPlatform(TargetPlatform::emulator);
    GuidedPages::chooseEmulatorProfile(*w.context, EmulatorProfile::uae);
    EXPECT_EQ(value("Target"), "Emulators · UAE (FS-UAE / WinUAE / vAmiga)");
    const auto emulatorLabels = labels();
    // The count compares whole labels, so "Network" is not confused with "Network card".
    for (const char* absent : {"Machine", "Kickstart", "Network"})
        EXPECT_EQ(std::count(emulatorLabels.begin(), emulatorLabels.end(), absent), 0) << absent;
    // Among the emulator profiles mister is the one that shows the network stack, so the row is
    // back although the platform stayed the same.
    GuidedPages::chooseEmulatorProfile(*w.context, EmulatorProfile::mister);
    EXPECT_NE(value("Network"), "(no row)");

    w.vm->setTargetPlatform(TargetPlatform::pistorm);
    EXPECT_EQ(value("Target"), "PiStorm / Emu68");
    EXPECT_NE(value("Kickstart"), "(no row)");
}

// A preset from the list yields the six fixed sizes and nothing else. The custom preset adds an
// entry, which has to come last and carries the size passed in, here 48.
TEST(GuidedBuildPages, ImageSizeEntries) {
    std::vector<std::string> labels;
    for (const auto& entry : GuidedPages::imageSizeEntries(SizePreset::large64, 64))
        labels.push_back(entry.label);
    EXPECT_EQ(labels,
              (std::vector<std::string>{"4 GB", "8 GB", "32 GB (Recommended)", "64 GB", "128 GB", "256 GB"}));
    const auto custom = GuidedPages::imageSizeEntries(SizePreset::custom, 48);
    EXPECT_EQ(custom.back(), (GuidedPages::SizeEntry{SizePreset::custom, "Custom · 48 GB"}));
}
