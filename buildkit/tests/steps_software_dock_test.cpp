#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "buildkit/steps/software/NewMeterStep.hpp"
#include "buildkit/steps/software/WBDockStep.hpp"
#include "buildkit/tests/StepHarness.hpp"
#include "diskkit/formats/IconMetadata.hpp"

using namespace BuildKit;
using StepHarness::StepImage;

namespace {

std::string iconWithToolTypes(const std::vector<std::string>& toolTypes) {
    OrvaneTesting::IconSpec spec;
    spec.toolTypes = toolTypes;
    const auto bytes = OrvaneTesting::buildIcon(spec);
    return std::string(bytes.begin(), bytes.end());
}

std::vector<std::string> toolTypesAt(StepImage& image, const std::string& path) {
    const auto meta = DiskKit::IconMetadataParser::parse(image.boot().readFile(path));
    EXPECT_TRUE(meta) << path;
    return meta ? meta->toolTypes : std::vector<std::string>{};
}

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

TEST(StepsNewMeter, TheDelaySuitsTheProcessor) {
    struct Case {
        TargetPlatform target;
        std::optional<std::string> machine;
        int delay;
    };
    for (const Case& c : std::vector<Case>{{TargetPlatform::classic, "a600", 40},
                                           {TargetPlatform::classic, "A2000", 40},
                                           {TargetPlatform::classic, "A1200", 15},
                                           {TargetPlatform::classic, std::nullopt, 15},
                                           {TargetPlatform::emulator, "A500", 15},
                                           {TargetPlatform::pistorm, "A500", 5}}) {
        StepImage image(c.target);
        image.settings.classicMachine = c.machine;
        if (c.target == TargetPlatform::emulator)
            image.settings.classicMachine = std::nullopt;
        EXPECT_EQ(NewMeterStep::delayValue(image.context()), c.delay) << c.machine.value_or("no machine");
    }
}

TEST(StepsNewMeter, ToolTypesAreSetByWholeKeysAndThePiStormGaugesStandLast) {
    StepImage image(TargetPlatform::pistorm);
    image.seedSystem();
    image.put("WBStartup/Disabled/NewMeter.info",
              iconWithToolTypes({"delay=2", "FONTSIZE=8", "(IDLETASK)", "ENVGAUGE=old", "FONT=topaz/8"}));
    ASSERT_TRUE(image.runRow("newmeter"));
    auto expected = concat({"DELAY=5", "FONTSIZE=8", "IDLETASK", "FONT=helvetica/11"},
                           std::vector<std::string>(NewMeterStep::toolTypeDefaults.begin() + 1,
                                                    NewMeterStep::toolTypeDefaults.end()));
    expected = concat(expected, NewMeterStep::pistormGauges);
    EXPECT_EQ(toolTypesAt(image, "WBStartup/Disabled/NewMeter.info"), expected);
    EXPECT_FALSE(image.has("WBStartup/NewMeter.info"));
    EXPECT_EQ(image.linesStarting("==> "),
              (std::vector<std::string>{"==> Configuring NewMeter tooltypes (DELAY=5)",
                                        "==> NewMeter tooltypes configured"}));

    // A classic machine keeps its gauges and an enabled idle task.
    StepImage classic(TargetPlatform::classic);
    classic.settings.classicMachine = "A500";
    classic.seedSystem();
    classic.put("WBStartup/NewMeter.info", iconWithToolTypes({"ENVGAUGE=mine", "IDLETASK=1"}));
    ASSERT_TRUE(classic.runRow("newmeter"));
    const auto tools = toolTypesAt(classic, "WBStartup/NewMeter.info");
    EXPECT_EQ(std::vector<std::string>(tools.begin(), tools.begin() + 3),
              (std::vector<std::string>{"ENVGAUGE=mine", "IDLETASK=1", "DELAY=40"}));
    EXPECT_EQ(tools.size(), 3 + NewMeterStep::toolTypeDefaults.size());

    StepImage none;
    ASSERT_TRUE(none.runRow("newmeter"));
    EXPECT_EQ(none.linesStarting("==> "),
              (std::vector<std::string>{"==> NewMeter not installed \xe2\x80\x94 skipping tooltype config"}));
    StepImage selected;
    selected.settings.packagesCSV = "lha, NewMeter";
    ASSERT_TRUE(selected.runRow("newmeter"));
    EXPECT_EQ(selected.linesStarting("==> "),
              (std::vector<std::string>{
                  "==> WARN: NewMeter selected but NewMeter.info not found \xe2\x80\x94 skipping"}));
}

namespace {

OrvaneTesting::FileMap wbDockArchive(const std::string& folder) {
    return {
        {folder + "/WBDock", OrvaneTesting::hunkStub("WBDock 2.0")},
        {folder + "/WBDock.info", OrvaneTesting::bytesOfText(iconWithToolTypes({"style=dock", "DELAY=1"}))},
        {folder + "/apps/Clock.app", OrvaneTesting::bytesOfText("clock")},
        {folder + "/Skins/Glass/skin", OrvaneTesting::bytesOfText("glass")},
        {"WBDock2.info", OrvaneTesting::typedIcon(2)}};
}

} // namespace

TEST(StepsWBDock, TheDockIsInstalledConfiguredAndLaunchedAfterTheFirstBoot) {
    StepImage image;
    ResolvedPackage dock;
    dock.id = "WBDock";
    dock.postInstallActions = {"dock-entry:SYS:Programs/iGame/iGame", "dock-entry:SYS:Programs/Gone/Gone",
                               "dock-entry:Programs/iGame/iGame",
                               "dock-entry:SYS:Programs/iGame/iGame\nSYS:C/Format",
                               "borderless-icon:Programs/WBDock.info"};
    image.settings.resolvedPackages = {dock};
    image.seedSystem();
    image.put("Programs/iGame/iGame", "igame");
    image.stagePackages({{"WBDOCK2.LHA", OrvaneTesting::lhaArchive(wbDockArchive("WBDock2"))}});
    ASSERT_TRUE(image.runRow("wbdock"));

    EXPECT_EQ(image.read("Programs/WBDock/WBDock.config"),
              "SYS:System/Shell\nSYS:Tools/HDToolBox\nSYS:Prefs/ScreenMode\nSYS:Programs/Ibrowse/IBrowse\n"
              "SYS:Programs/DOpus/DirectoryOpus\nSYS:Programs/IMP3\nSYS:Programs/iGame/iGame\n");
    EXPECT_EQ(image.read("S/StartWBDock"),
              "; Orvane: delayed WBDock launcher\n"
              "; Wait for IPrefs to switch to RTG screen mode before opening dock\n"
              "Wait 3\n"
              "; CD to WBDock directory so relative paths (config, patterns, textures) resolve\n"
              "CD SYS:Programs/WBDock\n"
              "Run <>NIL: WBDock\n");
    EXPECT_TRUE(image.isScript("S/StartWBDock"));
    EXPECT_EQ(image.read("S/Startup-Sequence"),
              "; Startup-Sequence\nSetPatch QUIET\nBindDrivers\nLoadWB\n"
              "; Orvane: delayed WBDock launch (skip on first boot, runs after reboot)\n"
              "IF NOT $FIRSTTIMEBOOT EQ \"TRUE\"\n"
              "  Run >NIL: Execute SYS:S/StartWBDock\n"
              "ENDIF\n"
              "\n"
              "EndCLI >NIL:\n");
    EXPECT_EQ(toolTypesAt(image, "Programs/WBDock/WBDock.info"),
              (std::vector<std::string>{"STYLE=TOOLMANAGER", "DELAY=1"}));
    EXPECT_EQ(image.read("Programs/WBDock/apps/Clock.app"), "clock");
    EXPECT_EQ(image.read("Programs/WBDock/Skins/Glass/skin"), "glass");
    EXPECT_TRUE(image.has("Programs/WBDock.info"));
    EXPECT_EQ(image.linesStarting("==> WARN: WBDock entry skipped"),
              (std::vector<std::string>{
                  "==> WARN: WBDock entry skipped (not present in image): SYS:Programs/Gone/Gone",
                  "==> WARN: WBDock entry skipped (not present in image): Programs/iGame/iGame",
                  "==> WARN: WBDock entry skipped (not present in image): "
                  "SYS:Programs/iGame/iGame\nSYS:C/Format"}));
    EXPECT_EQ(image.linesStarting("==> Patched: WBDock").size(), 1u);

    // A second run changes no file.
    const auto before = image.reopen();
    image.logged.lines.clear();
    ASSERT_TRUE(image.runRow("wbdock"));
    EXPECT_TRUE(image.linesStarting("==> Patched").empty());
    EXPECT_EQ(image.reopen(), before);
}

TEST(StepsWBDock, ArchivesAndTargetsThatChangeWhatIsWritten) {
    StepImage wrongCase;
    wrongCase.seedSystem();
    wrongCase.stagePackages({{"wbdock2.lha", OrvaneTesting::lhaArchive(wbDockArchive("wbdock2"))}});
    ASSERT_TRUE(wrongCase.runRow("wbdock"));
    EXPECT_EQ(wrongCase.linesStarting("==> WARN: "),
              (std::vector<std::string>{"==> WARN: WBDock2 directory not found in archive"}));
    EXPECT_FALSE(wrongCase.has("Programs/WBDock"));

    StepImage backup;
    backup.stagePackages({{"wbdock2.lha.bak", {}}});
    EXPECT_FALSE(backup.runRow("wbdock"));

    // A classic machine with an RTG card waits longer; a PiStorm card's dock goes online.
    StepImage classic(TargetPlatform::classic);
    classic.settings.classicRTGCard = "ZZ9000";
    classic.settings.classicNetworkCard = "A2065";
    EXPECT_NE(WBDockStep::launchScript(classic.context()).find("\nWait 15\n"), std::string::npos);
    EXPECT_EQ(WBDockStep::onlineScriptPath(classic.context()), "SYS:S/GoOnline");
    StepImage plain(TargetPlatform::classic);
    plain.settings.classicRTGCard = "none";
    EXPECT_NE(WBDockStep::launchScript(plain.context()).find("\nWait 3\n"), std::string::npos);
    EXPECT_EQ(WBDockStep::onlineScriptPath(plain.context()), std::nullopt);
    StepImage card(TargetPlatform::pistorm);
    card.settings.classicRTGCard = "ZZ9000";
    EXPECT_NE(WBDockStep::launchScript(card.context()).find("\nWait 3\n"), std::string::npos);
    EXPECT_EQ(WBDockStep::configText({}, WBDockStep::onlineScriptPath(card.context()))
                  .substr(WBDockStep::configText({}, std::nullopt).size()),
              "SYS:PiStorm/OnlineWifi\n");

    EXPECT_EQ(WBDockStep::insertDelayedLaunch("LoadWB\n"), std::nullopt);
    EXPECT_EQ(WBDockStep::insertDelayedLaunch("Execute S:StartWBDock\nEndCLI\n"), std::nullopt);
    const auto twice = WBDockStep::insertDelayedLaunch("EndCLI\nLoadWB\n  endcli >NIL:");
    ASSERT_TRUE(twice);
    EXPECT_TRUE(twice->starts_with("EndCLI\nLoadWB\n; Orvane:"));
    EXPECT_TRUE(twice->ends_with("ENDIF\n\n  endcli >NIL:"));
}
