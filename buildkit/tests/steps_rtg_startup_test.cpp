// The rows that edit S:Startup-Sequence for RTG: "rtg-finalize" (UAE and Amiberry),
// "classic-rtg-screenmode", "mister-rtg" and "iprefs-relocate"; where their blocks go however a
// script starts LoadWB and IPrefs, and what a second build leaves.

#include <gtest/gtest.h>

#include "buildkit/steps/graphics/IPrefsRelocateStep.hpp"
#include "buildkit/steps/graphics/MiSTerRTGStep.hpp"
#include "buildkit/steps/graphics/ProgramStartAnchor.hpp"
#include "buildkit/tests/StepHarness.hpp"
#include "testing/Picasso96StandIns.hpp"

using namespace BuildKit;
using StepHarness::StepDownloads;
using StepHarness::StepImage;
namespace fs = std::filesystem;

namespace {

const std::string rtgPicasso96Lines = "IF EXISTS SYS:Libs/Picasso96\n"
                                      "  Assign Picasso96: SYS:Libs/Picasso96\n"
                                      "  IF EXISTS SYS:Programs/Picasso96\n"
                                      "    Assign ADD Picasso96: SYS:Programs/Picasso96\n"
                                      "  ENDIF\n"
                                      "ELSE\n"
                                      "  IF EXISTS SYS:Programs/Picasso96\n"
                                      "    Assign Picasso96: SYS:Programs/Picasso96\n"
                                      "  ENDIF\n"
                                      "ENDIF\n"
                                      "\n"
                                      "IF EXISTS C:LoadMonDrvs\n"
                                      "  C:LoadMonDrvs >NIL:\n"
                                      "ENDIF\n";

const std::string rtgClassicLines =
    "IF EXISTS SYS:Prefs/Env-Archive/Sys/screenmode.prefs\n"
    "  IF $ScreenModeChipset EQ \"RTG\"\n"
    "    Sys:Prefs/ScreenMode FROM SYS:Prefs/Env-Archive/Sys/screenmode.prefs USE >NIL:\n"
    "  ENDIF\n"
    "ENDIF\n";

// A block as the build frames it, followed by the empty line that parts it from its anchor.
std::string rtgFramedBlock(const std::string& name, const std::string& version, const std::string& lines) {
    return "; " + name + " - Orvane " + version + " - BEGIN\nFAILAT 30\n" + lines + "FAILAT 21\n; " + name +
           " - Orvane " + version + " - END\n";
}

size_t rtgOccurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

} // namespace

TEST(StepsRTGStartup, ProgramStartLinesInEveryForm) {
    struct Case {
        std::string script;
        std::optional<std::string> line;
    };
    const std::vector<Case> cases = {
        {"SetPatch\nLoadWB\nEndCLI\n", "LoadWB"},
        {"C:LoadWB DELAY\n", "C:LoadWB DELAY"},
        {"  run >nil: c:loadwb\r\n", "  run >nil: c:loadwb"},
        {"Run >NIL: LoadWB\n", "Run >NIL: LoadWB"},
        {"LoadWBX\nEcho LoadWB\nSYS:C/LoadWB\n", std::nullopt},
        {"\tLoadWB\t>NIL:\n", "\tLoadWB\t>NIL:"},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(programStartLine(c.script, "LoadWB"), c.line) << c.script;
}

TEST(StepsRTGStartup, IPrefsRelocation) {
    const std::string comment = "; Orvane: IPrefs relocated after LoadWB (avoid RTG requester)";
    const std::string dock = "; Orvane: delayed WBDock launch (skip on first boot, runs after reboot)\n"
                             "IF NOT $FIRSTTIMEBOOT EQ \"TRUE\"\n"
                             "  Run >NIL: Execute SYS:S/StartWBDock\n"
                             "ENDIF\n";
    struct Case {
        std::string name;
        std::string script;
        bool dock;
        std::optional<std::string> result;
    };
    const std::vector<Case> cases = {
        {"C:IPrefs", "SetPatch\nC:IPrefs\nLoadWB\nEndCLI >NIL:\n", false,
         "SetPatch\n" + comment + "\nLoadWB\nRun >NIL: IPrefs\n\nEndCLI >NIL:\n"},
        {"with the dock", "C:IPrefs\nLoadWB\nEndCLI >NIL:\n", true,
         comment + "\nLoadWB\nRun >NIL: IPrefs\n" + dock + "\nEndCLI >NIL:\n"},
        {"indented, any case", "   iprefs  \nLoadWB\nendcli\n", false,
         comment + "\nLoadWB\nRun >NIL: IPrefs\n\nendcli\n"},
        {"IPrefs with arguments is not the line", "IPrefs >NIL:\nLoadWB\nEndCLI\n", false,
         "IPrefs >NIL:\nLoadWB\n" + comment + "\nRun >NIL: IPrefs\n\nEndCLI\n"},
        {"the last EndCLI", "Run >NIL: C:IPrefs\nEndCLI\nLoadWB\n  EndCLI >NIL:", false,
         comment + "\nEndCLI\nLoadWB\nRun >NIL: IPrefs\n\n  EndCLI >NIL:"},
        {"CR LF", "C:IPrefs\r\nLoadWB\r\nEndCLI >NIL:\r\n", false,
         comment + "\nLoadWB\nRun >NIL: IPrefs\n\nEndCLI >NIL:\n"},
        {"no EndCLI", "IPrefs\nLoadWB\n", false, std::nullopt},
        {"done before", "; Orvane: IPrefs relocated after LoadWB\nEndCLI\n", false, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto result = IPrefsRelocateStep::relocateIPrefs(c.script, c.dock);
        EXPECT_EQ(result, c.result) << c.name;
        if (result)
            EXPECT_EQ(IPrefsRelocateStep::relocateIPrefs(*result, c.dock), std::nullopt)
                << c.name << ": twice";
    }
}

// UAE: the marker says UAEGFX and the Picasso96 block goes before the line that starts LoadWB,
// however it is written; a second build adds nothing; a script that starts no LoadWB gets the
// block at its end and a warning.
TEST(StepsRTGStartup, RTGFinalizeOnUAE) {
    struct Case {
        std::string script;
        std::string anchor;
        bool warned;
    };
    const std::vector<Case> cases = {
        {StepImage::startupSequence, "LoadWB", false},
        {"SetPatch QUIET\r\nC:LoadWB\r\nEndCLI >NIL:\r\n", "C:LoadWB", false},
        {"SetPatch QUIET\n  Run >NIL: C:LoadWB DELAY\nEndCLI >NIL:\n", "  Run >NIL: C:LoadWB DELAY", false},
        {"; M\xFC"
         "ller\nSetPatch QUIET\nEndCLI >NIL:\n",
         "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        StepImage image(TargetPlatform::emulator);
        image.settings.screenModeIDHex = "508E1100";
        image.put("S/Startup-Sequence", c.script, 0x40);
        ASSERT_TRUE(image.runRow("rtg-finalize"));
        ASSERT_TRUE(image.runRow("rtg-finalize"));
        const std::string version = image.context().scriptVersion;
        const std::string block = rtgFramedBlock("UAERTG", version, rtgPicasso96Lines);
        const std::string script = image.read("S/Startup-Sequence");
        EXPECT_EQ(rtgOccurrences(script, "UAERTG - Orvane"), 2u) << script;
        if (c.warned) {
            EXPECT_TRUE(script.ends_with("EndCLI >NIL:\n\n" + block)) << script;
            EXPECT_EQ(image.linesStarting("==> WARN: RTG: S/Startup-Sequence starts no LoadWB").size(), 2u);
            EXPECT_NE(script.find("; M\xFCller\n"), std::string::npos) << "Latin-1 stays one byte";
        } else {
            EXPECT_NE(script.find(block + "\n" + c.anchor + "\n"), std::string::npos) << script;
            EXPECT_TRUE(image.linesStarting("==> WARN").empty());
        }
        EXPECT_EQ(script.find('\r'), std::string::npos);
        EXPECT_TRUE(image.isScript("S/Startup-Sequence"));
        EXPECT_EQ(image.read("Prefs/Env-Archive/ScreenModeChipset"), "UAEGFX\n");
        EXPECT_EQ(image
                      .linesStarting("==> RTG: ScreenModeChipset=UAEGFX (apply uaegfx screenmode, not native "
                                     "fallback)")
                      .size(),
                  2u);
    }
    // Without a script only the marker is written.
    StepImage bare(TargetPlatform::emulator);
    bare.settings.emulatorProfile = EmulatorProfile::amiberry;
    bare.settings.screenModeIDHex = "508E1100";
    ASSERT_TRUE(bare.runRow("rtg-finalize"));
    EXPECT_FALSE(bare.has("S/Startup-Sequence"));
    EXPECT_EQ(bare.read("Prefs/Env-Archive/ScreenModeChipset"), "UAEGFX\n");
}

TEST(StepsRTGStartup, ClassicRTGScreenModeBeforeIPrefs) {
    struct Case {
        std::optional<std::string> script;
        std::string expectedLine;
        std::optional<std::string> anchor;
    };
    const std::vector<Case> cases = {
        {"SetPatch\nIPrefs\nLoadWB\nEndCLI\n", "==> Classic RTG: ScreenMode overlay injected before IPrefs",
         "IPrefs"},
        {"SetPatch\nC:IPrefs\nLoadWB\nEndCLI\n", "==> Classic RTG: ScreenMode overlay injected before IPrefs",
         "C:IPrefs"},
        {"SetPatch\nSYS:Prefs/IPrefs\nLoadWB\nEndCLI\n",
         "==> WARN: Classic RTG ScreenMode: S/Startup-Sequence starts no IPrefs; the block was appended at "
         "its end",
         std::nullopt},
        {std::nullopt, "==> Classic RTG ScreenMode: no Startup-Sequence (skipping)", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script.value_or("(none)"));
        StepImage image(TargetPlatform::classic);
        image.settings.classicRTGCard = "ZZ9000";
        image.settings.screenModeIDHex = "500A1303";
        if (c.script)
            image.put("S/Startup-Sequence", *c.script, 0x40);
        ASSERT_TRUE(image.runRow("classic-rtg-screenmode"));
        ASSERT_TRUE(image.runRow("classic-rtg-screenmode"));
        EXPECT_EQ(image.logged.lines, std::vector<std::string>(2, c.expectedLine));
        if (!c.script) {
            EXPECT_FALSE(image.has("S/Startup-Sequence"));
            continue;
        }
        const std::string block =
            rtgFramedBlock("ClassicRTGScreenMode", image.context().scriptVersion, rtgClassicLines);
        const std::string script = image.read("S/Startup-Sequence");
        EXPECT_EQ(rtgOccurrences(script, "ClassicRTGScreenMode - Orvane"), 2u);
        if (c.anchor)
            EXPECT_NE(script.find(block + "\n" + *c.anchor + "\n"), std::string::npos) << script;
        else
            EXPECT_EQ(script, *c.script + "\n" + block);
    }
}

TEST(StepsRTGStartup, IPrefsRelocateOnTheImage) {
    StepImage image(TargetPlatform::emulator);
    image.settings.screenModeIDHex = "508E1100";
    image.put("S/startup-sequence", "SetPatch\r\nC:IPrefs\r\nLoadWB\r\nEndCLI >NIL:\r\n", 0x40);
    image.put("S/StartWBDock", "; dock\n", 0x40);
    ASSERT_TRUE(image.runRow("iprefs-relocate"));
    ASSERT_TRUE(image.runRow("iprefs-relocate"));
    EXPECT_EQ(image.logged.lines,
              (std::vector<std::string>{
                  "==> Patched: IPrefs relocated after LoadWB (Run >NIL: IPrefs before EndCLI)",
                  "==> IPrefs relocation: no change needed"}));
    EXPECT_EQ(image.list("S"), (std::vector<std::string>{"StartWBDock", "startup-sequence"}))
        << "the script keeps its name";
    EXPECT_EQ(
        image.read("S/startup-sequence"),
        "SetPatch\n; Orvane: IPrefs relocated after LoadWB (avoid RTG requester)\nLoadWB\nRun >NIL: IPrefs\n"
        "; Orvane: delayed WBDock launch (skip on first boot, runs after reboot)\n"
        "IF NOT $FIRSTTIMEBOOT EQ \"TRUE\"\n  Run >NIL: Execute SYS:S/StartWBDock\nENDIF\n\nEndCLI >NIL:\n");
    EXPECT_TRUE(image.isScript("S/startup-sequence"));
    StepImage empty(TargetPlatform::pistorm);
    ASSERT_TRUE(empty.runRow("iprefs-relocate"));
    EXPECT_EQ(empty.logged.lines,
              std::vector<std::string>{"==> IPrefs relocation: could not pull Startup-Sequence"});
}

// BigMig: only the block, nothing fetched or logged. Minimig: the driver archive from its
// endpoint, Devs and Libs over the image, uaegfx gone, the MiSTer's settings, then the block; a
// second build fetches nothing more and leaves the script alone.
TEST(StepsRTGStartup, MiSTerRTG) {
    StepDownloads downloads;
    const std::string path = StepDownloads::endpointPath("mister-rtg");
    const auto archive = OrvaneTesting::lhaArchive(OrvaneTesting::misterRTGArchive());
    downloads.serve(path, archive);
    {
        StepImage image(TargetPlatform::emulator);
        image.settings.emulatorProfile = EmulatorProfile::mister;
        image.settings.misterCore = MiSTerCore::bigmig;
        image.settings.screenModeIDHex = "50021000";
        image.seedSystem();
        EXPECT_TRUE(image.missingInputs("mister-rtg").empty());
        ASSERT_TRUE(image.runRow("mister-rtg"));
        EXPECT_TRUE(image.logged.lines.empty());
        EXPECT_EQ(downloads.requests(path), 0);
        EXPECT_NE(image.read("S/Startup-Sequence")
                      .find(rtgFramedBlock("MiSTerRTG", image.context().scriptVersion, rtgPicasso96Lines) +
                            "\nLoadWB\n"),
                  std::string::npos);
    }
    StepImage image(TargetPlatform::emulator);
    image.settings.emulatorProfile = EmulatorProfile::mister;
    image.settings.screenModeIDHex = "50021000";
    image.seedSystem();
    image.put("Devs/Monitors/uaegfx", "uaegfx");
    image.put("Devs/Monitors/uaegfx.info", "icon");
    EXPECT_TRUE(image.missingInputs("mister-rtg").empty());
    ASSERT_TRUE(image.runRow("mister-rtg"));
    EXPECT_EQ(downloads.requests(path), 1);
    EXPECT_EQ(image.linesStarting("==> MiSTer RTG"),
              (std::vector<std::string>{"==> MiSTer RTG: obtaining MiSTer_RTG.lha card driver (cache/net)",
                                        "==> MiSTer RTG: Installing card driver files to Devs/",
                                        "==> MiSTer RTG: Installing card driver files to Libs/",
                                        "==> MiSTer RTG: Installing MiSTer-specific Picasso96Settings",
                                        "==> MiSTer RTG: Card driver installed"}));
    const std::string first = image.read("S/Startup-Sequence");
    ASSERT_TRUE(image.runRow("mister-rtg"));
    EXPECT_EQ(downloads.requests(path), 1) << "the cache's copy";
    const auto tree = image.reopen();
    EXPECT_EQ(tree.at("S/Startup-Sequence"), first);
    EXPECT_EQ(rtgOccurrences(first, "MiSTerRTG - Orvane"), 2u);
    for (const auto& [file, bytes] : OrvaneTesting::misterRTGArchive())
        EXPECT_EQ(tree.at(file), std::string(bytes.begin(), bytes.end())) << file;
    EXPECT_EQ(tree.count("Devs/Monitors/uaegfx"), 0u);
    EXPECT_EQ(tree.count("Devs/Monitors/uaegfx.info"), 0u);
    EXPECT_TRUE(fs::is_empty(image.context().stageDir));
}

// The Minimig's archive needs an address or a cached copy; without either the build is told
// before it starts, and a build that reaches the row anyway fails with the cache's error.
TEST(StepsRTGStartup, MiSTerRTGWithoutAnAddress) {
    StepDownloads downloads;
    downloads.setEndpoint("mister-rtg", "");
    StepImage image(TargetPlatform::emulator);
    image.settings.emulatorProfile = EmulatorProfile::mister;
    image.settings.screenModeIDHex = "50021000";
    image.seedSystem();
    const auto missing = image.missingInputs("mister-rtg");
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_NE(missing[0].what.find("\"mister-rtg\""), std::string::npos) << missing[0].what;
    EXPECT_EQ(missing[0].where, downloads.userEndpointFile().string());
    EXPECT_THROW(image.runRow("mister-rtg"), EngineDownloadError);
    EXPECT_EQ(image.read("S/Startup-Sequence"), StepImage::startupSequence);
    // A copy the user put into the cache serves.
    fs::create_directories(downloads.cacheDir());
    OrvaneTesting::writeFile(downloads.cacheDir() / "MiSTer_RTG.lha",
                             OrvaneTesting::lhaArchive(OrvaneTesting::misterRTGArchive()));
    EXPECT_TRUE(image.missingInputs("mister-rtg").empty());
    ASSERT_TRUE(image.runRow("mister-rtg"));
    EXPECT_TRUE(image.has("Libs/Picasso96/MiSTer.card"));
}
