// The guided build's flow: its pages, which are shown for which target, when Next and the chips
// lead on, the footer's prompts, the review's readiness, what opening it does, and the room the
// window and the sheet take on the screen.

#include <QSignalSpy>

#include <gtest/gtest.h>

#include "Orvane/core/buildscreen/BuildScreenSettings.hpp"
#include "Orvane/core/settings/UserDefaults.hpp"
#include "Orvane/core/wizard/GuidedBuildGeometry.hpp"
#include "Orvane/tests/wizard/GuidedBuildTesting.hpp"
#include "buildkit/tests/StandInBuildInputs.hpp"
#include "testing/MakeAdf.hpp"
#include "testing/TempFiles.hpp"
#include "testing/qt/EventLoop.hpp"

using namespace Orvane;
using namespace BuildKit;
using GuidedBuildTesting::Wizard;
namespace fs = std::filesystem;

// Checks the guided build's rules without showing a sheet. Most tests make a Wizard, change its
// view model or stored settings, and then ask the GuidedBuild which pages are complete, reachable
// or current; those answers follow the change at once, with no refresh call. The findings on the
// review page are different: they are gathered on entering that page, so a test has to leave it
// and return to see new ones. Positions are indices into the visible pages, so one index can mean
// different pages on different targets. The last test works on plain rectangles alone.
TEST(GuidedBuildLogic, StepTable) {
    std::vector<std::string> ids, chips, tips;
    // One pass collects the ids, chip texts and titles in table order, so the comparisons below
    // check the order as well as the words.
    for (const auto& info : guidedSteps()) {
        ids.push_back(info.id);
        chips.push_back(guidedStepShortTitle(info.step));
        tips.push_back(guidedStepTitle(info.step));
        // Each id has to lead back to its own step.
        EXPECT_EQ(guidedStepFromID(info.id), info.step);
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"welcome", "platform", "hardware", "media", "extras", "display",
                                             "language", "software", "transfer", "destination", "review"}));
    EXPECT_EQ(chips,
              (std::vector<std::string>{"Start", "Platform", "Hardware", "OS & files", "Licensed", "Display",
                                        "Language", "Software", "Your files", "Destination", "Review"}));
    EXPECT_EQ(tips.front(), "Welcome");
    // The title is longer than the chip's "OS & files" for the same page, so the two texts must be
    // kept up separately.
    EXPECT_EQ(tips[3], "AmigaOS & install files");
    EXPECT_EQ(tips.back(), "Review & build");
    // Ids match exactly: an empty text, capitals or a leading space find no step.
    for (const char* other : {"", "Welcome", "REVIEW", " review"})
        EXPECT_FALSE(guidedStepFromID(other)) << other;
}

TEST(GuidedBuildLogic, VisibleStepsFollowThePlatform) {
    EXPECT_EQ(GuidedBuild::visibleSteps(TargetPlatform::pistorm).size(), 11u);
    EXPECT_EQ(GuidedBuild::visibleSteps(TargetPlatform::classic).size(), 11u);
    // Without the hardware page, each later page moves down by one: the media page is at index 2
    // here and at 3 on the other targets. Tests that jump by number depend on this.
    const auto emulator = GuidedBuild::visibleSteps(TargetPlatform::emulator);
    ASSERT_EQ(emulator.size(), 10u);
    EXPECT_EQ(emulator[2], GuidedStep::media) << "Next leads from the platform straight to the media";
    EXPECT_EQ(GuidedBuild::visibleSteps(TargetPlatform::classic)[2], GuidedStep::hardware);
}

// The media page's rule: what lets Next lead on and what the footer says meanwhile.
TEST(GuidedBuildLogic, MediaReadinessAndPrompt) {
    Wizard w;
    const fs::path adfs = w.folder("adfs");
    const fs::path iso = w.user.dir / "AmigaOS3.2CD.ISO";
    // The rows below fill this by position: ADF folder, install medium, ROM, the two Boing Bags,
    // then the prompt. A value put one place off would still compile.
    struct Case {
        const char* what;
        TargetPlatform platform;
        InstallMediaVersionChoice version;
        std::optional<fs::path> adfFolder, installMedia, kickstart, bb1, bb2;
        std::optional<std::string> prompt; // none: complete
    };
    // These are only paths, and nothing is written there. Rows that use them can still be
    // complete, so the rule looks at what is chosen and at its extension, not at the disk.
    const fs::path rom = w.user.dir / "kick.rom";
    const fs::path cd39 = w.user.dir / "os39.iso";
    const fs::path bb = w.user.dir / "bb.lha";
    // The prompt names what is missing and leaves out what is there. With Boing Bag 1 alone it
    // still asks for both. In the os39.bin row a path is set, but its extension is not that of an
    // ISO, so the CD counts as missing; the two updates are given there so that nothing else is
    // asked for. The emulator rows leave the ROM empty and are not asked for one.
    const std::vector<Case> cases{
        {"3.2 from an .ISO in capitals, ROM chosen", TargetPlatform::pistorm, InstallMediaVersionChoice::v32,
         std::nullopt, iso, rom, std::nullopt, std::nullopt, std::nullopt},
        {"3.2 from an .ISO, no ROM needed", TargetPlatform::emulator, InstallMediaVersionChoice::v32,
         std::nullopt, iso, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"3.9 with only Boing Bag 1", TargetPlatform::pistorm, InstallMediaVersionChoice::v39, std::nullopt,
         cd39, rom, bb, std::nullopt, "Choose both Boing Bag updates to continue."},
        {"3.1 with nothing, ROM needed", TargetPlatform::pistorm, InstallMediaVersionChoice::v31,
         std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
         "Choose a Kickstart ROM and an ADF folder or CD ISO to continue."},
        {"3.9 with nothing on a PiStorm", TargetPlatform::pistorm, InstallMediaVersionChoice::v39,
         std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
         "Choose a Kickstart ROM and the AmigaOS 3.9 CD ISO and both Boing Bag updates to continue."},
        {"3.9 from a CD image that is no ISO", TargetPlatform::emulator, InstallMediaVersionChoice::v39,
         std::nullopt, w.user.dir / "os39.bin", std::nullopt, bb, bb,
         "Choose the AmigaOS 3.9 CD ISO to continue."},
        {"an ADF folder, ROM needed and missing", TargetPlatform::pistorm, InstallMediaVersionChoice::v32,
         adfs, std::nullopt, std::nullopt, std::nullopt, std::nullopt, "Choose a Kickstart ROM to continue."},
        {"an ADF folder on an emulator", TargetPlatform::emulator, InstallMediaVersionChoice::auto_, adfs,
         std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        w.vm->setTargetPlatform(c.platform);
        // Each row writes all six fields, the empty ones too, so nothing carries over from the row
        // before in the shared Wizard.
        w.edit([&](BuildConfiguration& b) {
            b.media.installMediaVersionChoice = c.version;
            b.media.adfFolderOverrideURL = c.adfFolder;
            b.media.installMediaURL = c.installMedia;
            b.media.kickstartURL = c.kickstart;
            b.media.boingBag1URL = c.bb1;
            b.media.boingBag2URL = c.bb2;
        });
        // Completeness and prompt are checked against one value, so a page that blocks Next
        // without saying why fails here.
        EXPECT_EQ(w.guided->isStepComplete(GuidedStep::media), !c.prompt);
        EXPECT_EQ(w.guided->missingInputHint(GuidedStep::media), c.prompt);
    }
    // Pages without a rule never hold the user back.
    for (const auto step :
         {GuidedStep::welcome, GuidedStep::platform, GuidedStep::hardware, GuidedStep::extras,
          GuidedStep::display, GuidedStep::language, GuidedStep::software, GuidedStep::transfer}) {
        // These eight are the pages other than media, destination and review, which have rules of
        // their own.
        EXPECT_TRUE(w.guided->isStepComplete(step));
        EXPECT_FALSE(w.guided->missingInputHint(step));
    }
}

// Two conditions are asked for one after the other: first a place for the image, then a card. The
// second applies only when the stored destination is "card" and the target is not an emulator.
TEST(GuidedBuildLogic, DestinationNeedsAnOutputAndACardWhenWritingToOne) {
    Wizard w;
    w.vm->setTargetPlatform(TargetPlatform::classic);
    w.edit([](BuildConfiguration& c) { c.output.builtImageURL.reset(); });
    // Card or file is kept in the user's defaults and not in the configuration, so it is set apart
    // from the edit.
    w.user.defaults->setString(BuildScreenSettings::buildDestinationKey, "card");
    // Both the image path and the card are missing here; the prompt names the path first.
    EXPECT_EQ(w.guided->missingInputHint(GuidedStep::destination),
              "Choose where to save the image to continue.");
    w.vm->setBuiltImageURL(w.user.dir / "card.img");
    EXPECT_FALSE(w.guided->isStepComplete(GuidedStep::destination));
    EXPECT_EQ(w.guided->missingInputHint(GuidedStep::destination),
              "Pick the SD/CF card to write to, or switch to Image file.");
    // A selected ID is enough for this rule; the test attaches no disk for it.
    w.vm->setSelectedDiskID("sdz");
    EXPECT_TRUE(w.guided->isStepComplete(GuidedStep::destination));
    // The card is cleared first, so that the emulator's complete page cannot be owed to it.
    w.vm->setSelectedDiskID(std::nullopt);
    w.vm->setTargetPlatform(TargetPlatform::emulator);
    EXPECT_TRUE(w.guided->isStepComplete(GuidedStep::destination)) << "an emulator image goes to no card";
    w.vm->setTargetPlatform(TargetPlatform::pistorm);
    // There is still no card on this PiStorm; the switch to "file" alone completes the page.
    w.user.defaults->setString(BuildScreenSettings::buildDestinationKey, "file");
    EXPECT_TRUE(w.guided->isStepComplete(GuidedStep::destination));
}

// Back is always possible; the strip leads forward only over complete pages; the stored place is
// what counts for going back, and it is kept when the list shrinks.
TEST(GuidedBuildLogic, ReachabilityAndPosition) {
    Wizard w;
    w.vm->setTargetPlatform(TargetPlatform::pistorm);
    // Leaves the media page, index 3 on a PiStorm, as the page that stops the way forward.
    w.edit([](BuildConfiguration& c) {
        c.media.kickstartURL.reset();
        c.media.adfFolderOverrideURL.reset();
        c.media.installMediaURL.reset();
    });
    EXPECT_EQ(w.guided->currentStep(), GuidedStep::welcome);
    EXPECT_FALSE(w.guided->goBack());
    EXPECT_TRUE(w.guided->isStepReachable(3)) << "over welcome, platform and hardware";
    EXPECT_FALSE(w.guided->isStepReachable(4)) << "not over the incomplete media page";
    EXPECT_FALSE(w.guided->goTo(5));
    EXPECT_TRUE(w.guided->goTo(3));
    EXPECT_EQ(w.guided->currentStep(), GuidedStep::media);
    // goNext reports the refusal by returning false.
    EXPECT_FALSE(w.guided->goNext()) << "Next stays off on an incomplete page";
    EXPECT_TRUE(w.guided->goTo(1));
    EXPECT_TRUE(w.guided->isStepReachable(3)) << "the stored place stays reachable";

    w.edit([&](BuildConfiguration& c) {
        c.media.kickstartURL = w.user.dir / "kick.rom";
        c.media.adfFolderOverrideURL = w.folder("adfs");
    });
    // With the media page complete nothing up to index 8 holds back, so the way to the destination
    // at 9 is open in one jump.
    EXPECT_TRUE(w.guided->isStepReachable(9));
    EXPECT_TRUE(w.guided->goTo(9));
    EXPECT_EQ(w.guided->currentStep(), GuidedStep::destination);
    // Eleven pages shrink to ten: the stored place stays, the current page is the last one.
    EXPECT_TRUE(w.guided->goNext());
    EXPECT_EQ(w.guided->storedIndex(), 10);
    w.vm->setTargetPlatform(TargetPlatform::emulator);
    EXPECT_EQ(w.guided->storedIndex(), 10);
    // Ten pages end at index 9, so the stored 10 is held to 9 when it is read and is not
    // rewritten.
    EXPECT_EQ(w.guided->currentIndex(), 9);
    EXPECT_EQ(w.guided->currentStep(), GuidedStep::review);
    EXPECT_FALSE(w.guided->goNext()) << "the review has Build, not Next";
    // Back counts from the page shown: one less than the stored 10 would be 9, the review again,
    // but the result is the destination at index 8.
    EXPECT_TRUE(w.guided->goBack());
    EXPECT_EQ(w.guided->currentStep(), GuidedStep::destination);
}

// Build needs everything chosen, a layout without errors and no error among the findings it
// listed; warnings do not hold it back.
TEST(GuidedBuildLogic, ReviewReadinessAndBuild) {
    Wizard w;
    w.vm->setTargetPlatform(TargetPlatform::emulator);
    const fs::path assets = w.folder("assets");
    // The least an Assets folder holds for the validator: the System payload, a screen-mode template
    // and, as the default packages are chosen, a package list that installs the LhA.
    fs::create_directories(assets / "AmigaFiles/System/Prefs/Env-Archive/Sys");
    OrvaneTesting::writeText(assets / "AmigaFiles/System/Prefs/Env-Archive/Sys/screenmode.prefs", "prefs");
    StandInBuildInputs::writeLhAPackageList(assets);
    w.edit([&](BuildConfiguration& c) {
        c.media.adfFolderOverrideURL = w.folder("adfs");
        c.media.assetsRootURL = assets;
        c.output.builtImageURL = w.user.dir / "out.hdf";
        // Two partitions of 4000 MiB need 8000 MiB, far more than a 1 GB image holds, so the
        // layout is blocked on purpose.
        c.partitions.totalImageGB = 1;
        c.partitions.amigaPartitions = {
            AmigaPartition::make("DH0", "Workbench", 4000, AmigaFileSystem::ffs, true, 0, false),
            AmigaPartition::make("DH1", "Work", 4000, AmigaFileSystem::ffs, false, 0, false)};
    });
    // Every input is chosen at this point, which leaves the layout as the one thing that keeps
    // isReady() false.
    ASSERT_TRUE(w.vm->canStartBuild()) << w.vm->missingInputsMessage(w.vm->missingInputs());
    ASSERT_TRUE(w.vm->resolvedPartitionLayout().hasBlockingIssues());
    EXPECT_FALSE(w.guided->isReady());
    EXPECT_EQ(w.guided->missingInputHint(GuidedStep::review), "Resolve the issues above before building.");

    // Now 1024 and 2048 MiB make 3072 MiB, which fits in 16 GB, and readiness returns without any
    // page being visited.
    w.edit([](BuildConfiguration& c) {
        c.partitions.totalImageGB = 16;
        c.partitions.amigaPartitions[0].sizeMiB = 1024;
        c.partitions.amigaPartitions[1].sizeMiB = 2048;
    });
    EXPECT_TRUE(w.guided->isReady());

    // A folder that is gone is an error the validator lists; games without Kickstarts a warning.
    const fs::path adfs = w.user.dir / "gone";
    w.edit([&](BuildConfiguration& c) {
        c.media.adfFolderOverrideURL = adfs;
        c.transfer.whdGamesFolderURL = w.folder("games");
    });
    // The media page lets the jump pass although its folder does not exist, since a chosen path is
    // enough there. Arriving at the review is what runs the validator and finds the folder gone.
    ASSERT_TRUE(w.guided->goTo(9));
    EXPECT_EQ(w.guided->currentStep(), GuidedStep::review);
    const auto listed = w.guided->listedIssues();
    ASSERT_TRUE(w.guided->hasListedError());
    // The error comes first and the warning last, in keeping with the order tested further down.
    EXPECT_EQ(listed.front().severity, IssueSeverity::error);
    EXPECT_EQ(listed.back().severity, IssueSeverity::warning);
    // isReady() covers the inputs and the layout but not the listed findings; isStepComplete()
    // adds those. That is why one is true and the other false here.
    EXPECT_TRUE(w.guided->isReady());
    EXPECT_FALSE(w.guided->isStepComplete(GuidedStep::review)) << "no Build over a listed error";
    EXPECT_EQ(w.guided->missingInputHint(GuidedStep::review), "Resolve the issues above before building.");
    // The spy stays in place for both calls to build(): the count is 0 after the refused one and 1
    // after the accepted one.
    QSignalSpy closed(w.guided.get(), &GuidedBuild::closeRequested);
    w.guided->build();
    EXPECT_EQ(closed.count(), 0);

    // Back to the media page and forward again validates anew; only the warning is left.
    OrvaneTesting::makeAdf(adfs / "Workbench3.1.adf", "Workbench3.1", {});
    // Index 2 is the media page on an emulator. Filling the folder does not change the list by
    // itself; the trip away from the review and back does.
    EXPECT_TRUE(w.guided->goTo(2));
    EXPECT_TRUE(w.guided->goTo(9));
    // The findings are joined into one text only so that a failure shows which error was left.
    std::string errors;
    for (const auto& issue : w.guided->listedIssues())
        errors += issue.title + ": " + issue.detail + "\n";
    EXPECT_FALSE(w.guided->hasListedError()) << errors;
    EXPECT_FALSE(w.guided->listedIssues().empty());
    EXPECT_TRUE(w.guided->isStepComplete(GuidedStep::review)) << "warnings do not hold Build back";
    w.guided->build();
    EXPECT_EQ(closed.count(), 1);
    // The review promised a final confirmation: the main window's build summary, not a build.
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return w.vm->showBuildSummary(); }));
    // The summary waits for the user's answer, so no build may be running and no task may exist
    // yet.
    EXPECT_FALSE(w.vm->buildController().isBuilding());
    EXPECT_FALSE(w.vm->buildController().hasTask());
}

// Uses the static form on a made-up list, so no Wizard or validator is needed. Within each
// severity the order found is kept: w1, i1, e1, w2, e2 becomes e1, e2, w1, w2, with the info
// dropped.
TEST(GuidedBuildLogic, ListedIssuesAreErrorsThenWarnings) {
    const auto issue = [](IssueSeverity severity, const char* title) {
        return BuildIssue::make(severity, title, "detail");
    };
    const std::vector<BuildIssue> found{issue(IssueSeverity::warning, "w1"), issue(IssueSeverity::info, "i1"),
                                        issue(IssueSeverity::error, "e1"),
                                        issue(IssueSeverity::warning, "w2"),
                                        issue(IssueSeverity::error, "e2")};
    std::vector<std::string> titles;
    for (const auto& listed : GuidedBuild::listedIssues(found))
        titles.push_back(listed.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"e1", "e2", "w1", "w2"}));
    // Notes alone give an empty list and not a list of notes.
    EXPECT_TRUE(GuidedBuild::listedIssues({issue(IssueSeverity::info, "only")}).empty());
}

// Opening: the bootable mode, the simple defaults, the user's own licensed files kept.
TEST(GuidedBuildLogic, OpeningAppliesTheDefaultsAndKeepsLicensedFiles) {
    Wizard w;
    // Blank mode, no network stack and two foreign locales are set first, so that the checks below
    // can pass only if opening changes them.
    w.vm->setBuildMode(BuildMode::buildBlank);
    w.edit([&](BuildConfiguration& c) {
        c.packages.p96IcompArchiveURL = w.user.dir / "P96.lha";
        c.packages.ibrowseKeyFileURL = w.user.dir / "IBrowse.key";
        c.packages.govdKeyFileURL = w.user.dir / "GoVD.key";
        c.network.networkStack = NetworkStack::none;
        c.system.selectedLocales = {"FR", "IT"};
    });
    // Takes the context and not the guided build, as it prepares the configuration for an opening.
    GuidedBuild::prepareOpening(*w.context);
    EXPECT_EQ(w.vm->buildMode(), BuildMode::buildBootable);
    EXPECT_TRUE(w.user.defaults->boolForKey(BuildScreenSettings::guidedBuildHintSeenKey));
    EXPECT_EQ(w.vm->sectionNetwork().networkStack, NetworkStack::roadshowDemo);
    // The locales are replaced and not added to: EN comes in and FR goes.
    EXPECT_EQ(w.vm->sectionSystem().selectedLocales.count("EN"), 1u);
    EXPECT_EQ(w.vm->sectionSystem().selectedLocales.count("FR"), 0u);
    // The same call that resets the stack and the locales has to leave these three paths as the
    // user set them.
    EXPECT_EQ(w.vm->sectionPackages().p96IcompArchiveURL, w.user.dir / "P96.lha");
    EXPECT_EQ(w.vm->sectionPackages().ibrowseKeyFileURL, w.user.dir / "IBrowse.key");
    EXPECT_EQ(w.vm->sectionPackages().govdKeyFileURL, w.user.dir / "GoVD.key");
    // And a simple-mode build after the review keeps them too.
    w.vm->applySimpleModeDefaults();
    // The defaults are applied directly this time, without prepareOpening around them, so they
    // must keep the files by themselves.
    EXPECT_EQ(w.vm->sectionPackages().p96IcompArchiveURL, w.user.dir / "P96.lha");
    EXPECT_EQ(w.vm->sectionPackages().ibrowseKeyFileURL, w.user.dir / "IBrowse.key");
}

TEST(GuidedBuildLogic, WindowGrowthAndSheetStayOnTheScreen) {
    using namespace GuidedBuildGeometry;
    const QRect big(0, 0, 1920, 1080);
    // Both sides are too small and grow to 1000 by 780. The corner stays at 100, 50, because the
    // right edge at 1100 and the bottom at 830 are still on the screen.
    EXPECT_EQ(grownWindowFrame(QRect(100, 50, 900, 600), big), QRect(100, 50, 1000, 780));
    // Width and height are judged apart: 1200 is wide enough and stays, while 700 is raised to
    // 780.
    EXPECT_EQ(grownWindowFrame(QRect(100, 50, 1200, 700), big), QRect(100, 50, 1200, 780));
    // A window already large enough is left as it is and not shrunk to the minimum.
    EXPECT_EQ(grownWindowFrame(QRect(100, 50, 1200, 900), big), QRect(100, 50, 1200, 900));
    // 1366 x 768 with a 28-point panel at the top: the window grows only as far as the screen
    // lets it, moved up to stay on it, and the sheet fits within.
    const QRect laptop(0, 28, 1366, 740);
    // The height stops at the 740 the screen has. Left at y 300 the window would end at 1040, past
    // the screen's bottom at 768, so only y 28 keeps it inside.
    const QRect grown = grownWindowFrame(QRect(200, 300, 900, 600), laptop);
    EXPECT_EQ(grown.size(), QSize(1000, 740));
    EXPECT_TRUE(laptop.contains(grown)) << grown.x() << "," << grown.y();
    const QRect sheet = sheetFrame(grown, laptop);
    // The sheet keeps its full 940 by 700 within the 1000 by 740 window.
    EXPECT_EQ(sheet.size(), QSize(940, 700));
    EXPECT_TRUE(laptop.contains(sheet));
    // This screen is smaller than the sheet's usual 940 by 700 both ways, so the sheet takes the
    // whole of it.
    const QRect tiny(0, 0, 800, 600);
    const QRect small = sheetFrame(QRect(0, 0, 800, 600), tiny);
    EXPECT_EQ(small, QRect(0, 0, 800, 600)) << "the step area scrolls instead";
}
