// The "accelerator" row: the MapROM block of ACA cards, ACATool from the loopback download,
// the MMU overlay of 68030-68060 cards and the Apollo 68080 clean-up.

#include <gtest/gtest.h>

#include "buildkit/steps/packages/AcceleratorStep.hpp"
#include "buildkit/tests/StepHarness.hpp"
#include "diskkit/device/HostIO.hpp"
#include "testing/FaultSeam.hpp"

using namespace BuildKit;
using StepHarness::StepDownloads;
using StepHarness::StepImage;
namespace fs = std::filesystem;

namespace {

std::string mapROMBlock(const std::string& accelerator, const std::string& rom) {
    const std::string r = "DEVS:Kickstarts/" + rom;
    return "\n"
           "; iComp " +
           accelerator +
           " MapROM activation — Orvane\n"
           "Version exec.library version 47 >NIL:\n"
           "If Warn\n"
           "  Echo \"\"\n"
           "  If NOT EXISTS \"" +
           r +
           "\"\n"
           "    Echo \" MapROM: " +
           r +
           " is missing - starting on the internal ROM.\"\n"
           "  Else\n"
           "    Echo \" Activating " +
           accelerator +
           " MapROM with V47 Kickstart...\"\n"
           "    Echo \" The system reboots by itself (hold the left mouse button to skip).\"\n"
           "    Echo \"\"\n"
           "    ; NOMMULIB tells acatool to NOT auto-load mmu.library from LIBS:.\n"
           "    ; Our build installs mmu.library for the general 68030+ case, but\n"
           "    ; the mmu.library workaround path inside acatool collides with\n"
           "    ; ACA1234 MapROM + KS 3.1 ROM and grey-screens the machine on the\n"
           "    ; second boot after warm reset. See acatool 3.5 README.\n"
           "    C:acatool MAPROM ROMFILE=\"" +
           r +
           "\" FORCE NOERRORS NOMMULIB SKIPONLMB\n"
           "    ; acatool resets the machine on success, so reaching this line\n"
           "    ; means it did not. Say so, show the card's own state, and let\n"
           "    ; the stock LoadModule soft-kick below do the job instead.\n"
           "    Echo \" MapROM did not take effect. Starting with the usual\"\n"
           "    Echo \" Kickstart modules instead. The card reports:\"\n"
           "    C:acatool INFO\n"
           "  EndIf\n"
           "EndIf\n"
           "\n";
}

} // namespace

// The block follows the first line that begins "SetPatch", exactly so spelt; line ends become LF.
TEST(StepsAccelerator, MapROMBlockFollowsTheFirstSetPatchLine) {
    const std::string block = mapROMBlock("ACA1234", "kick.rom");
    struct Case {
        std::string input;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"SetPatch QUIET\r\nBindDrivers\r\nSetPatch\r\n",
         "SetPatch QUIET\n" + block + "BindDrivers\nSetPatch\n"},
        {"; no patch\nLoadWB\n", "; no patch\nLoadWB\n"},
        {"  SetPatch QUIET\nSetPatchX\n", "  SetPatch QUIET\nSetPatchX\n" + block},
        {"setpatch\rEndCLI", "setpatch\nEndCLI"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AcceleratorStep::mapROMStartupSequence(c.input, "ACA1234", "kick.rom"), c.expected)
            << c.input;
}

TEST(StepsAccelerator, OnlyClassicCardsOfTheThreeClassesRun) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"none", false}, {"", false},     {"68020", false},   {"ACA1233N", false}, {"aca1234", false},
        {"68030", true}, {"68060", true}, {"ACA1233n", true}, {"68080", true}};
    for (const auto& [accelerator, runs] : cases) {
        StepImage image(TargetPlatform::classic);
        image.settings.classicAccelerator = accelerator;
        image.seedSystem();
        EXPECT_EQ(image.runRow("accelerator"), runs) << accelerator;
    }
    StepImage emulator;
    emulator.settings.classicAccelerator = "68040";
    EXPECT_FALSE(emulator.runRow("accelerator"));
}

// An ACA card: ACATool from the download (once, then cached), the ROM in Devs/Kickstarts and the
// MapROM block; the script keeps its other lines and its script bit, and the image reopens clean.
TEST(StepsAccelerator, ACACardsGetACAToolTheROMAndTheMapROMBlock) {
    StepDownloads downloads;
    downloads.serve(StepDownloads::endpointPath("acatool"),
                    OrvaneTesting::lhaArchive(OrvaneTesting::acatoolArchive()));
    StepImage image(TargetPlatform::classic);
    image.settings.classicAccelerator = "ACA1233n";
    OrvaneTesting::writeText(image.dir / "kick 3.1.rom", std::string(524288, 'K'));
    image.settings.kickstartPath = (image.dir / "kick 3.1.rom").string();
    image.seedSystem();
    EXPECT_TRUE(image.missingInputs("accelerator").empty());
    ASSERT_TRUE(image.runRow("accelerator"));
    const auto tree = image.reopen();
    const auto acatool = OrvaneTesting::hunkStub("acatool 3.5");
    EXPECT_EQ(tree.at("C/acatool"), std::string(acatool.begin(), acatool.end()));
    EXPECT_EQ(tree.at("Devs/Kickstarts/kick 3.1.rom"), std::string(524288, 'K'));
    EXPECT_EQ(tree.at("S/Startup-Sequence"), "; Startup-Sequence\nSetPatch QUIET\n" +
                                                 mapROMBlock("ACA1233n", "kick 3.1.rom") +
                                                 "BindDrivers\nLoadWB\nEndCLI >NIL:\n");
    EXPECT_TRUE(image.isScript("S/Startup-Sequence"));
    EXPECT_EQ(downloads.requests(StepDownloads::endpointPath("acatool")), 1);
    EXPECT_FALSE(fs::exists(image.context().stageDir / "acatool-extract"));
    EXPECT_EQ(image.linesStarting("==> WARN").size(), 0u);
}

// What leaves the MapROM block out says so: no ROM (nothing chosen, a folder, a pipe), or a
// Startup-Sequence without SetPatch (ACATool and the ROM are there, the block is not).
TEST(StepsAccelerator, ACACardsWithoutROMOrSetPatchWarn) {
    StepDownloads downloads;
    downloads.serve(StepDownloads::endpointPath("acatool"),
                    OrvaneTesting::lhaArchive(OrvaneTesting::acatoolArchive()));
    OrvaneTesting::TempDir dir;
    fs::create_directories(dir / "folder.rom");
    ASSERT_EQ(::mkfifo((dir / "fifo.rom").c_str(), 0600), 0);
    for (const std::string rom :
         {std::string("-"), (dir / "folder.rom").string(), (dir / "fifo.rom").string()}) {
        StepImage image(TargetPlatform::classic);
        image.settings.classicAccelerator = "ACA1234";
        image.settings.kickstartPath = rom;
        image.seedSystem();
        EXPECT_TRUE(image.missingInputs("accelerator").empty()) << "nothing is downloaded without a ROM";
        ASSERT_TRUE(image.runRow("accelerator"));
        EXPECT_EQ(image.linesStarting("==> WARN"),
                  (std::vector<std::string>{"==> WARN: ACATool: Kickstart ROM not found (" + rom +
                                            ") — MapROM not activated"}));
        EXPECT_FALSE(image.has("C/acatool"));
    }
    EXPECT_EQ(downloads.requests(StepDownloads::endpointPath("acatool")), 0);

    StepImage noPatch(TargetPlatform::classic);
    noPatch.settings.classicAccelerator = "ACA1221";
    OrvaneTesting::writeText(noPatch.dir / "kick.rom", "rom");
    noPatch.settings.kickstartPath = (noPatch.dir / "kick.rom").string();
    noPatch.seedSystem();
    noPatch.put("S/Startup-Sequence", "LoadWB\r\nEndCLI\r\n", 0x40);
    ASSERT_TRUE(noPatch.runRow("accelerator"));
    EXPECT_TRUE(noPatch.has("C/acatool"));
    EXPECT_EQ(noPatch.read("S/Startup-Sequence"), "LoadWB\nEndCLI\n");
    EXPECT_EQ(
        noPatch.linesStarting("==> WARN"),
        (std::vector<std::string>{
            "==> WARN: ACATool: S/Startup-Sequence has no SetPatch line to follow — MapROM not activated"}));
}

// Without an address for ACATool (as shipped) and no cached copy, an ACA build with a ROM stops
// before it starts, naming the key and the user's file.
TEST(StepsAccelerator, ACAToolWithoutAddressStopsTheBuildBeforeItStarts) {
    StepDownloads downloads;
    downloads.setEndpoint("acatool", "");
    StepImage image(TargetPlatform::classic);
    image.settings.classicAccelerator = "ACA1232";
    OrvaneTesting::writeText(image.dir / "kick.rom", "rom");
    image.settings.kickstartPath = (image.dir / "kick.rom").string();
    const auto missing = image.missingInputs("accelerator");
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_NE(missing[0].what.find("\"acatool\""), std::string::npos) << missing[0].what;
    EXPECT_EQ(missing[0].where, StepEndpoints::userFile().string());
    EXPECT_FALSE(missing[0].warnOnly);
}

// The MMU overlay: once per script, after the CPU library check; nothing without mmu.library or a
// readable User-Startup.
TEST(StepsAccelerator, MMUCardsGetTheOverlayOnce) {
    StepImage image(TargetPlatform::classic);
    image.settings.classicAccelerator = "68040";
    image.seedSystem();
    image.put("Libs/mmu.library", "mmu");
    image.put("Libs/68040.library", "68040");
    ASSERT_TRUE(image.runRow("accelerator"));
    ASSERT_TRUE(image.runRow("accelerator"));
    const std::string version = image.context().scriptVersion;
    EXPECT_EQ(image.read("S/User-Startup"), std::string(StepImage::userStartup) + "\n; MMULibs - Orvane " +
                                                version + " - BEGIN\nFAILAT 30\n" +
                                                AcceleratorStep::mmuBlockBody() +
                                                "FAILAT 21\n; MMULibs - Orvane " + version + " - END\n");
    EXPECT_TRUE(image.logged.has("==> Classic: 68040.library found in SYS:Libs (from ADFs)"));
    EXPECT_TRUE(image.logged.has("==> MMU overlay already in S/User-Startup; skipping"));

    StepImage bare(TargetPlatform::classic);
    bare.settings.classicAccelerator = "68060";
    bare.seedSystem(false);
    bare.put("Libs/mmu.library", "mmu");
    ASSERT_TRUE(bare.runRow("accelerator"));
    EXPECT_EQ(
        bare.linesStarting("==> WARN"),
        (std::vector<std::string>{
            "==> WARN: 68060.library NOT found in SYS:Libs — your 68060 accelerator may not work correctly.",
            "==> WARN: cannot pull S/User-Startup; skipping MMU overlay"}));
    EXPECT_FALSE(bare.has("S/User-Startup"));

    StepImage noMMU(TargetPlatform::classic);
    noMMU.settings.classicAccelerator = "68030";
    noMMU.seedSystem();
    ASSERT_TRUE(noMMU.runRow("accelerator"));
    EXPECT_EQ(noMMU.read("S/User-Startup"), StepImage::userStartup);
}

// The 68080: the MMU payload and the CPU libraries SetPatch would load go; nothing else happens.
TEST(StepsAccelerator, ApolloLosesTheMMUPayloadAndCPULibraries) {
    StepImage image(TargetPlatform::classic);
    image.settings.classicAccelerator = "68080";
    image.seedSystem();
    image.put("Libs/mmu.library", "mmu");
    image.put("Libs/68040.library", "68040");
    image.put("C/MuFastRom", "mu");
    ASSERT_TRUE(image.runRow("accelerator"));
    EXPECT_EQ(image.list("Libs"), std::vector<std::string>{});
    EXPECT_EQ(
        image.logged.lines,
        (std::vector<std::string>{
            "==> Classic: Accelerator = 68080",
            "==> Classic 68080: removed MMULibs payload — Apollo 68080 is not a standard MMU target (2 "
            "item(s))",
            "==> Classic 68080: removed Libs/68040.library (SetPatch would load it and guru on the 68080)"}));
    EXPECT_EQ(image.read("S/User-Startup"), StepImage::userStartup);
}

// Each host call of the 68080 clean-up failed in turn: the row fails with the disk fault, or the
// CPU libraries are gone as in the run without one; never a library the disk kept in place.
TEST(StepsAccelerator, ADiskThatFailsIsNoApolloLibraryLeftInPlace) {
    OrvaneTesting::failEachCallInTurn([&](uint64_t, const std::function<void()>& arm) {
        StepImage image(TargetPlatform::classic);
        image.settings.classicAccelerator = "68080";
        image.seedSystem();
        image.put("Libs/68040.library", "68040");
        image.put("Libs/68060.library", "68060");
        image.context().sessions.flushAll();
        arm();
        if (OrvaneTesting::threwForTheFault([&] { image.runRow("accelerator"); }))
            return;
        EXPECT_EQ(image.list("Libs"), std::vector<std::string>{}) << image.logged.text();
    });
}

// A CPU library the volume refuses to delete (a drawer that is not empty) is told as staying, not
// as removed, and the row goes on.
TEST(StepsAccelerator, AnApolloLibraryThatCannotBeRemovedIsAWarning) {
    StepImage image(TargetPlatform::classic);
    image.settings.classicAccelerator = "68080";
    image.seedSystem();
    image.put("Libs/68060.library/inside", "x");
    ASSERT_TRUE(image.runRow("accelerator"));
    EXPECT_TRUE(image.has("Libs/68060.library/inside"));
    EXPECT_TRUE(image.linesStarting("==> Classic 68080: removed Libs/68060.library").empty())
        << image.logged.text();
    EXPECT_EQ(image.linesStarting("==> WARN: could not remove Libs/68060.library: ").size(), 1u)
        << image.logged.text();
}
