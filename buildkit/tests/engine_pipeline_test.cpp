// The full build engine's step loop over the real step table: which steps run for which settings,
// the stage lines and their recount, cancellation, and clean-up of the staging folder.

#include <gtest/gtest.h>

#include <set>
#include <stop_token>

#include "buildkit/engine/StepGates.hpp"
#include "buildkit/inspect/DataFolder.hpp"
#include "buildkit/packages/StepEndpoints.hpp"
#include "buildkit/tests/EngineTestSupport.hpp"

using namespace BuildKit;
using namespace EngineTestSupport;
using namespace NativeCoreTestSupport;
using OrvaneTesting::TempDir;

namespace {

// One row of the gate table: a platform's full settings, an optional change to them, the Workbench
// that staging reports, and the steps that must then run. The comparison covers the whole list, so
// an extra, missing or reordered step fails the row.
struct GateCase {
    const char* label;
    TargetPlatform target;
    // May be null when the row uses the settings as fullSettings made them. It also gets the row's
    // own folder, so it can create files there that a gate looks for.
    std::function<void(BuildSettings&, const fs::path& dir)> adjust;
    std::optional<std::string> workbench; // what OS staging would find
    std::vector<std::string> expected;
};

// What OS staging stores when it finds `workbench` (nothing: no Workbench found).
RecordingStep::Effect workbenchFound(std::optional<std::string> workbench) {
    // The version is captured by value because the returned function is called long after this
    // function's parameter is gone.
    return [workbench](FullBuildContext& c, const std::string& name) {
        // The version is stored while the staging step runs, so gates asked before that moment
        // still see none. That is why the number of running steps can change in the middle of a
        // run.
        if (name == "os-install-staging")
            c.detectedWBVersion = workbench;
    };
}

// Runs the real table over `settings` with every step recording instead of building; `effect`
// stands in for what the steps would store. Returns the steps that ran; `logged` gets the log.
std::vector<std::string> runRecorded(const BuildSettings& settings, const RecordingStep::Effect& effect,
                                     Logged* logged = nullptr) {
    std::vector<std::string> ran;
    // Stands in when the caller passes no log. It is declared before the context so that it is
    // still alive whenever the context's callback writes to it.
    Logged unread;
    FullBuildContext context(settings, (logged ? *logged : unread).log());
    // The step loop is called directly here rather than through build(), so the helper derives the
    // ADF folder from the settings itself. Settings without a folder leave it unset, as in the
    // Vampire row.
    context.effectiveADFDir =
        settings.adfDirPath ? std::optional<fs::path>(*settings.adfDirPath) : std::nullopt;
    FullEmulatorBuildEngine::runSteps(recordingPipeline(&ran, effect), context);
    // Clean-up is a separate call from the step loop, so the helper makes it once the steps are
    // done.
    context.removeStage();
    return ran;
}

} // namespace

// Each row starts from fullSettings, applies its change, and runs the real table with recording
// steps. Since nothing is built, a row needs just enough files and values to open or close the
// gates it is about.
TEST(EnginePipeline, SettingsDecideExactlyWhichStepsRun) {
    TempDir dir;
    ScopedTemporaryDirectory tmp(dir / "tmp");
    const std::vector<GateCase> cases = {
        {"plain PiStorm card",
         TargetPlatform::pistorm,
         nullptr,
         std::nullopt,
         {"rdb+format",
          "pistorm-fat-boot",
          "os-install-staging",
          "sys-bulk-copy",
          "backdrop-install",
          "core-assigns",
          "binary-prefs",
          "disk-icons",
          "csv-icon-passes",
          "pre-first-boot-markers",
          "emu68info-stub",
          "fat95",
          "cfcard-device",
          "package-staging",
          "programs-finalize",
          "pistorm-p96",
          "emu68-tools",
          "genet-driver",
          "pistorm-p96-settings",
          "emu68-record",
          "first-boot",
          "harden-first-boot",
          "newmeter",
          "iprefs-relocate",
          "late-finalize",
          "drawer-icon-layout",
          "package-receipts-db",
          "package-index-seed"}},
        {"PiStorm card with Roadshow, Poseidon and packages",
         TargetPlatform::pistorm,
         [](BuildSettings& s, const fs::path& dir) {
             // Against the plain card's 28 steps this row expects 35. The additions are
             // aminet-packages, ibrowse-amissl, wbdock, roadshow, clock-sync, usb-xhci-driver and
             // poseidon-usb-config.
             s.networkStackValue = "roadshow";
             // The capital letter and the stray spaces are deliberate input: the Poseidon steps
             // must still be chosen from this list.
             s.packagesCSV = "ibrowse, Poseidon ";
             fs::create_directories(dir / "pkgs");
             OrvaneTesting::writeText(dir / "pkgs" / "IBrowse-3.0.lha", "x");
             // WBDock is not named in packagesCSV, yet its step is expected, so the archive lying
             // in the staging folder is enough. The upper-case extension must count as well, and
             // the content does not matter.
             OrvaneTesting::writeText(dir / "pkgs" / "WBDock2.LHA", "x");
             s.packagesStagingDirPath = (dir / "pkgs").string();
         },
         std::nullopt,
         {"rdb+format",
          "pistorm-fat-boot",
          "os-install-staging",
          "sys-bulk-copy",
          "backdrop-install",
          "core-assigns",
          "binary-prefs",
          "disk-icons",
          "csv-icon-passes",
          "pre-first-boot-markers",
          "emu68info-stub",
          "fat95",
          "cfcard-device",
          "package-staging",
          "aminet-packages",
          "programs-finalize",
          "pistorm-p96",
          "emu68-tools",
          "genet-driver",
          "pistorm-p96-settings",
          "emu68-record",
          "first-boot",
          "harden-first-boot",
          "ibrowse-amissl",
          "wbdock",
          "newmeter",
          "iprefs-relocate",
          "late-finalize",
          "roadshow",
          "clock-sync",
          "usb-xhci-driver",
          "poseidon-usb-config",
          "drawer-icon-layout",
          "package-receipts-db",
          "package-index-seed"}},
        {"classic A1200 with Workbench 3.2 and the assets' system tree",
         TargetPlatform::classic,
         [](BuildSettings&, const fs::path& dir) {
             // An empty folder is enough here. This is the one row that expects assets-overlay and
             // inject-script-overlays.
             fs::create_directories(dir / "assets/AmigaFiles/System/S");
         },
         "3.2.2",
         {"rdb+format",
          "os-install-staging",
          "sys-bulk-copy",
          "classic-modules",
          "backdrop-install",
          "assets-overlay",
          "core-assigns",
          "hd-startup-sequence",
          "inject-script-overlays",
          "binary-prefs",
          "disk-icons",
          "csv-icon-passes",
          "pre-first-boot-markers",
          "fat95",
          "cfcard-device",
          "package-staging",
          "programs-finalize",
          "first-boot",
          "newmeter",
          "late-finalize",
          "drawer-icon-layout",
          "package-receipts-db",
          "package-index-seed",
          "boot-startup-sequence-sanity"}},
        {"classic A1200 with RTG, a PCMCIA card and Roadshow",
         TargetPlatform::classic,
         [](BuildSettings& s, const fs::path&) {
             // Several cards are set in one row so that the order between their steps is fixed
             // too: the network driver comes before roadshow, then clock-sync, then the USB card's
             // driver.
             s.classicRTGCard = "ZZ9000";
             s.screenModeIDHex = "50031000";
             s.classicNetworkCard = "PCMCIA-NE2000";
             s.networkStackValue = "roadshow";
             s.classicAccelerator = "68060";
             s.classicUSBCard = "FreeWay-CP";
         },
         "3.1",
         {"rdb+format",
          "os-install-staging",
          "sys-bulk-copy",
          "classic-modules",
          "backdrop-install",
          "core-assigns",
          "classic-cardpatch",
          "accelerator",
          "binary-prefs",
          "p96-install",
          "zz9000-rtg",
          "screenmode-prefs",
          "classic-rtg-screenmode",
          "disk-icons",
          "csv-icon-passes",
          "pre-first-boot-markers",
          "fat95",
          "cfcard-device",
          "package-staging",
          "programs-finalize",
          "first-boot",
          "newmeter",
          "late-finalize",
          "classic-nic-driver",
          "roadshow",
          "clock-sync",
          "freewaycp-driver",
          "drawer-icon-layout",
          "package-receipts-db",
          "package-index-seed"}},
        {"Vampire A500 without an ADF folder",
         TargetPlatform::classic,
         [](BuildSettings& s, const fs::path&) {
             s.classicMachine = "A500";
             s.classicAccelerator = "68080";
             // Both vampire steps are still expected with this switch off, so it must not close
             // their gates.
             s.vampireApolloTools = false;
             // Leaves the context without an ADF folder. The staging step is still expected to
             // run, with the ISO path as the remaining source.
             s.adfDirPath.reset();
             // The file need not exist, because the recording steps never open it.
             s.isoPath = "/nonexistent/AmigaOS3.9.iso";
         },
         "3.9",
         {"rdb+format",
          "os-install-staging",
          "sys-bulk-copy",
          "backdrop-install",
          "core-assigns",
          "accelerator",
          "binary-prefs",
          "disk-icons",
          "csv-icon-passes",
          "pre-first-boot-markers",
          "vampire-sagasd",
          "vampire-saga-ahi",
          "package-staging",
          "programs-finalize",
          "first-boot",
          "newmeter",
          "late-finalize",
          "drawer-icon-layout",
          "package-receipts-db",
          "package-index-seed",
          "boot-startup-sequence-sanity"}},
        {"UAE with Workbench 3.1",
         TargetPlatform::emulator,
         nullptr,
         "3.1",
         {"rdb+format", "os-install-staging", "sys-bulk-copy", "backdrop-install", "core-assigns",
          "emulator-cpu-libs", "binary-prefs", "disk-icons", "csv-icon-passes", "pre-first-boot-markers",
          "package-staging", "programs-finalize", "first-boot", "newmeter", "late-finalize", "clock-sync",
          "drawer-icon-layout", "package-receipts-db", "package-index-seed"}},
        {"Amiberry with RTG and a ScummVM game, no clock sync",
         TargetPlatform::emulator,
         [](BuildSettings& s, const fs::path&) {
             s.emulatorProfile = EmulatorProfile::amiberry;
             s.screenModeIDHex = "50031000";
             // The plain UAE row runs clock-sync without any network stack, so its absence from
             // this row's list comes from this switch.
             s.syncClock = false;
             ResolvedPackage game;
             // An id is all the package gets here, and that suffices for scummvm-games to be
             // expected.
             game.id = "BASS";
             s.resolvedPackages.push_back(game);
         },
         "3.2",
         {"rdb+format",
          "os-install-staging",
          "sys-bulk-copy",
          "backdrop-install",
          "core-assigns",
          "hd-startup-sequence",
          "emulator-cpu-libs",
          "binary-prefs",
          "p96-install",
          "screenmode-prefs",
          "rtg-finalize",
          "disk-icons",
          "csv-icon-passes",
          "pre-first-boot-markers",
          "package-staging",
          "programs-finalize",
          "scummvm-games",
          "first-boot",
          "newmeter",
          "iprefs-relocate",
          "late-finalize",
          "drawer-icon-layout",
          "package-receipts-db",
          "package-index-seed",
          "boot-startup-sequence-sanity"}},
        {"MiSTer BigMig with network, RTG, share and wheel",
         TargetPlatform::emulator,
         [](BuildSettings& s, const fs::path&) {
             s.emulatorProfile = EmulatorProfile::mister;
             s.misterCore = MiSTerCore::bigmig;
             s.screenModeIDHex = "50031000";
             // On this core the choice leads to mister-network and clock-sync; the roadshow step
             // of the card and classic rows must not appear.
             s.networkStackValue = "roadshow";
             s.misterSharedFolderEnabled = true;
             s.misterMouseWheelEnabled = true;
             s.wbDepthHex = "";
         },
         "3.1",
         {"rdb+format",
          "os-install-staging",
          "sys-bulk-copy",
          "backdrop-install",
          "core-assigns",
          "binary-prefs",
          "p96-install",
          "zz9000-rtg",
          "mister-rtg",
          "mister-network",
          "disk-icons",
          "csv-icon-passes",
          "pre-first-boot-markers",
          "package-staging",
          "programs-finalize",
          "first-boot",
          "mister-share",
          "mister-wheel",
          "newmeter",
          "iprefs-relocate",
          "late-finalize",
          "clock-sync",
          "drawer-icon-layout",
          "package-receipts-db",
          "package-index-seed"}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.label);
        // A folder per row keeps the files one row creates, such as pkgs or assets, from opening
        // gates in another.
        const fs::path caseDir = dir / std::to_string(i);
        BuildSettings settings = fullSettings(caseDir, c.target);
        // Runs after fullSettings so that the row's values win. Calling an empty std::function
        // would throw, hence the check for rows that pass nullptr.
        if (c.adjust)
            c.adjust(settings, caseDir);
        // A non-fatal check, so one wrong row does not hide the results of the rows after it.
        EXPECT_EQ(runRecorded(settings, workbenchFound(c.workbench)), c.expected);
    }
}

// Both numbers in a stage line are checked: the position among the running steps, and a total that
// follows what earlier steps stored in the context.
TEST(EnginePipeline, StageLinesCountOnlyRunningStepsAndRecountAfterEachStep) {
    TempDir dir;
    ScopedTemporaryDirectory tmp(dir / "tmp");
    // Emulator: both Startup-Sequence steps count until Workbench 3.1 is found, then neither.
    Logged emulator;
    runRecorded(fullSettings(dir.path(), TargetPlatform::emulator), workbenchFound("3.1"), &emulator);
    // Fatal on purpose, since the lines below index into the vector.
    ASSERT_GE(emulator.lines.size(), 5u);
    EXPECT_EQ(emulator.lines[0], "==> [native-engine] stage: 1/21 rdb+format");
    EXPECT_EQ(emulator.lines[1], "==> [native-engine] stage: 2/21 os-install-staging");
    // The total drops from 21 to 19 here because staging, step 2, has just stored 3.1. The line
    // for step 2 itself was written before that and still says 21.
    EXPECT_EQ(emulator.lines[2], "==> [native-engine] stage: 3/19 sys-bulk-copy");
    EXPECT_EQ(emulator.lines.back(), "==> [native-engine] stage: 19/19 package-index-seed");

    // Card: the VideoCore step counts once the FAT step has stored a version-2 release.
    Logged card;
    runRecorded(
        fullSettings(dir.path(), TargetPlatform::pistorm),
        [](FullBuildContext& c, const std::string& name) {
            // Storing the release in step 2 opens one more gate further down the table, so the
            // total goes from 28 to 29 with the line for step 3.
            if (name == "pistorm-fat-boot") {
                c.emu68BundleIsV2 = true;
                c.emu68ReleaseTag = "v1.1.0";
            }
        },
        &card);
    ASSERT_GE(card.lines.size(), 3u);
    EXPECT_EQ(card.lines[0], "==> [native-engine] stage: 1/28 rdb+format");
    EXPECT_EQ(card.lines[1], "==> [native-engine] stage: 2/28 pistorm-fat-boot");
    EXPECT_EQ(card.lines[2], "==> [native-engine] stage: 3/29 os-install-staging");
    // The added step takes place 18, which genet-driver holds in the plain card row, and pushes
    // the later steps back by one.
    EXPECT_TRUE(card.has("==> [native-engine] stage: 18/29 emu68-release-videocore-card"));
    EXPECT_EQ(card.lines.back(), "==> [native-engine] stage: 29/29 package-index-seed");
}

// The stop request comes from inside the log callback, on the same thread as the loop, so the
// point where it takes effect is exact and the test needs no timing.
TEST(EnginePipeline, CancelFromTheLogStopsBeforeTheNextRunningStep) {
    TempDir dir;
    ScopedTemporaryDirectory tmp(dir / "tmp");
    std::stop_source stop;
    std::vector<std::string> ran;
    Logged logged;
    FullBuildContext context(
        fullSettings(dir.path(), TargetPlatform::classic),
        [&](const std::string& line) {
            logged.lines.push_back(line);
            // Asked as stage 5 starts: that step still runs, the next does not.
            if (line.find(" 5/") != std::string::npos)
                stop.request_stop();
        },
        stop.get_token());
    context.effectiveADFDir = dir / "adf";
    // Cancelling leaves the loop by an exception, so the clean-up after it has to be called here
    // as well.
    EXPECT_THROW(FullEmulatorBuildEngine::runSteps(recordingPipeline(&ran), context), BuildCancelled);
    context.removeStage();
    EXPECT_EQ(ran, (std::vector<std::string>{"rdb+format", "os-install-staging", "sys-bulk-copy",
                                             "classic-modules", "backdrop-install"}));
    // Five lines for five steps: the loop notices the request before it announces stage 6, not
    // after.
    EXPECT_EQ(logged.lines.size(), 5u);
}

// Unlike the tests above, this one goes through build() with the real steps, so the failure and
// the clean-up are the engine's own.
TEST(EnginePipeline, AFailingBuildLeavesNoStagingFolderAndNoCompleteLine) {
    TempDir dir;
    ScopedTemporaryDirectory tmp(dir / "tmp");
    Logged logged;
    std::vector<std::string> prefetched;
    // The callback replaces the release look-up and just keeps the addresses it is handed, so the
    // test can tell whether any were requested.
    FullEmulatorBuildEngine engine([&](const std::vector<std::string>& urls) { prefetched = urls; });
    // An empty ADF folder: the image is made, then staging finds no system.
    BuildSettings settings = fullSettings(dir.path(), TargetPlatform::emulator);
    const auto error = nativeErrorOf([&] { engine.build(settings, logged.log(), {}); });
    EXPECT_EQ(error.kind(), NativeBuildEngineError::Kind::buildFailed) << error.what();
    // Shows that the build got as far as staging. Without this, a failure at the very start would
    // also leave the temporary folder empty and pass the next check.
    EXPECT_TRUE(logged.has("==> [native-engine] stage: 2/21 os-install-staging"));
    // The engine must empty the folder but not delete it, as is_empty throws for a path that does
    // not exist.
    EXPECT_TRUE(fs::is_empty(dir / "tmp"));
    EXPECT_TRUE(fs::exists(dir / "out.hdf")) << "the caller decides about the image";
    for (const auto& line : logged.lines)
        EXPECT_EQ(line.find("Full build complete"), std::string::npos) << line;
    EXPECT_TRUE(prefetched.empty()) << "only card builds warm the release look-ups";
}

TEST(EnginePipeline, CardBuildsWarmTheReleaseLookUpsUnlessOfflineOrBlank) {
    TempDir dir;
    BuildSettings settings = fullSettings(dir.path(), TargetPlatform::pistorm);
    // Poseidon in the list is what makes the driver stack's project a candidate for a third
    // address.
    settings.packagesCSV = "poseidon";
    // The driver stack's project is the endpoint table's; while nobody has named one it is not asked.
    OrvaneTesting::TempDir data;
    // This override and the one for the endpoint table outlast the call that sets them, so both
    // are undone further down.
    overrideApplicationSupportDirectory(data.path());
    StepEndpoints table;
    table.entries["emu68-driver-stack"] = {"emu68-driver-stack", "", std::nullopt, std::nullopt, "test"};
    StepEndpoints::override(table);
    EXPECT_EQ(FullEmulatorBuildEngine::releaseLookupURLs(settings).size(), 2u);
    table.entries["emu68-driver-stack"].address = "https://github.com/someone/usb-stack";
    // The edited table is handed over again, so the test does not rely on the earlier call
    // noticing the change.
    StepEndpoints::override(table);
    const auto urls = FullEmulatorBuildEngine::releaseLookupURLs(settings);
    // Both overrides are cleared before the first ASSERT. A failing ASSERT returns from the test
    // at once and would otherwise leave them set for later tests.
    StepEndpoints::override(std::nullopt);
    overrideApplicationSupportDirectory(std::nullopt);
    ASSERT_EQ(urls.size(), 3u);
    EXPECT_NE(urls[0].find("/repos/"), std::string::npos);
    EXPECT_TRUE(urls[0].ends_with("/Emu68-tools/releases/latest"));
    EXPECT_TRUE(urls[1].ends_with("/emu68-genet-driver/releases/latest"));
    // The project page's owner and name are carried over into the API form: someone/usb-stack
    // becomes /repos/someone/usb-stack/releases/latest.
    EXPECT_TRUE(urls[2].ends_with("/repos/someone/usb-stack/releases/latest")) << urls[2];
    // Without Poseidon the list is back to the two addresses that a card build asks for in any
    // case.
    settings.packagesCSV.clear();
    EXPECT_EQ(FullEmulatorBuildEngine::releaseLookupURLs(settings).size(), 2u);
    settings.downloadPolicy.offline = true;
    EXPECT_TRUE(FullEmulatorBuildEngine::releaseLookupURLs(settings).empty());
    // Switched back so that the blank-partitions setting is tested alone; otherwise offline would
    // already explain the empty list.
    settings.downloadPolicy.offline = false;
    settings.blankAmigaPartitions = true;
    EXPECT_TRUE(FullEmulatorBuildEngine::releaseLookupURLs(settings).empty());
}

TEST(EnginePipeline, PoseidonIsFoundInThePackageListIgnoringSpacesAndCase) {
    // Spaces inside a name are ignored too, not just those around it: "Pose idon " counts as
    // poseidon.
    EXPECT_TRUE(packageListIncludesPoseidon("a314, Pose idon "));
    EXPECT_TRUE(packageListIncludesPoseidon("POSEIDON"));
    // An entry has to match as a whole, so a longer name that merely begins with poseidon does not
    // count.
    EXPECT_FALSE(packageListIncludesPoseidon("poseidon-usb,x"));
    EXPECT_FALSE(packageListIncludesPoseidon(""));
}
