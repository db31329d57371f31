// The Vampire board's three driver rows, all from Aminet's SAGADriver.lha: the SD card slot
// ("vampire-sagasd"), SAGA audio ("vampire-saga-ahi") and the Apollo tools with the Kickstart ROM
// ("vampire-apollo-tools").

#include <gtest/gtest.h>

#include "buildkit/tests/StepHarness.hpp"
#include "testing/NetworkStandIns.hpp"
#include "testing/PeerTool.hpp"

using namespace BuildKit;
using StepHarness::StepDownloads;
using StepHarness::StepImage;
namespace fs = std::filesystem;

namespace {

// The tests both register the archive and count its requests under this one path, so a count of 1
// or 0 refers to exactly the file that was served.
const char* const sagaPath = "/driver/other/SAGADriver.lha";

// Expected file contents come as bytes, while the image hands back text. Copying by iterator range
// keeps zero bytes, which a conversion from a C string would cut at.
std::string sagaText(const DiskKit::Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// A baseline on which all three rows run: 68080 on a classic target, both options on, no ROM
// ("-"). As an A600 without a network card it takes the V4 driver. Tests change settings after
// construction and before running a row.
struct VampireImage {
    VampireImage() {
        image.settings.classicMachine = "A600";
        image.settings.classicAccelerator = "68080";
        image.settings.vampireSDAutoMount = true;
        image.settings.vampireApolloTools = true;
        image.settings.kickstartPath = "-";
    }
    // The order matters: the V4 test compares the log line by line in this sequence. A failed
    // ASSERT leaves only this function, not the calling test, so the caller's own checks still run
    // afterwards.
    void runAll() {
        for (const char* row : {"vampire-sagasd", "vampire-saga-ahi", "vampire-apollo-tools"})
            ASSERT_TRUE(image.runRow(row)) << row;
    }
    StepImage image{TargetPlatform::classic};
};

} // namespace

// A 68080 or the SAGA graphics on a classic machine makes a Vampire; the SD and Apollo rows also
// need their options. The SD driver's release follows the board.
TEST(StepsVampire, RowsRunForAVampireOnly) {
    StepDownloads downloads;
    downloads.serve(sagaPath, OrvaneTesting::lhaArchive(OrvaneTesting::sagaDriverArchive()));
    // The three flags in runs stand in the order in which the loop below calls the rows.
    struct Case {
        TargetPlatform target;
        std::string accelerator, rtg;
        bool sd, apollo;
        std::vector<bool> runs; // sagasd, saga-ahi, apollo-tools
    };
    // Each case isolates one condition. The 68030 has no Vampire processor but qualifies through
    // its graphics card, and with apollo off gives true, true, false. The 68060 has both options
    // on yet runs nothing, and pistorm refuses even when the processor, card and options would all
    // fit.
    for (const Case& c :
         {Case{TargetPlatform::classic, "68080", "", true, true, {true, true, true}},
          Case{TargetPlatform::classic, "68030", "VampireSAGA", true, false, {true, true, false}},
          Case{TargetPlatform::classic, "68080", "", false, true, {false, true, true}},
          Case{TargetPlatform::classic, "68060", "", true, true, {false, false, false}},
          Case{TargetPlatform::pistorm, "68080", "VampireSAGA", true, true, {false, false, false}}}) {
        SCOPED_TRACE(c.accelerator + "/" + c.rtg);
        StepImage image(c.target);
        image.settings.classicAccelerator = c.accelerator;
        image.settings.classicRTGCard = c.rtg;
        image.settings.vampireSDAutoMount = c.sd;
        image.settings.vampireApolloTools = c.apollo;
        image.settings.kickstartPath = "-";
        // A braced list is evaluated left to right, so the rows run in the order of the flags. The
        // extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        EXPECT_EQ((std::vector<bool>{image.runRow("vampire-sagasd"), image.runRow("vampire-saga-ahi"),
                                     image.runRow("vampire-apollo-tools")}),
                  c.runs);
    }

    // Default settings are no V2. The network card is then tested alone and cleared again before
    // the A2000 is set, so each of the two signs is shown to be enough by itself.
    BuildSettings s;
    EXPECT_FALSE(s.isVampireV2Board());
    s.classicNetworkCard = "V2ExpEth";
    EXPECT_TRUE(s.isVampireV2Board());
    s.classicNetworkCard = std::nullopt;
    s.classicMachine = "A2000";
    EXPECT_TRUE(s.isVampireV2Board());
}

// A V4 with the Kickstart ROM chosen: the archive is fetched once for the three rows, and every
// file lands where the board looks for it.
TEST(StepsVampire, AV4GetsItsDriversFromOneDownload) {
    StepDownloads downloads;
    downloads.serve(sagaPath, OrvaneTesting::lhaArchive(OrvaneTesting::sagaDriverArchive()));
    VampireImage build;
    const fs::path rom = build.image.dir / "kick.rom";
    OrvaneTesting::writeText(rom, "a Kickstart ROM image");
    // Replaces the "-" of the baseline, so the Apollo row has a real file to copy into the image.
    build.image.settings.kickstartPath = rom.string();
    build.image.seedSystem();
    build.runAll();
    EXPECT_EQ(downloads.requests(sagaPath), 1);
    // Read once after all three rows, so the checks below see the finished system and would notice
    // a later row damaging an earlier one's files.
    const auto tree = build.image.reopen();
    EXPECT_EQ(tree.at("Devs/sagasd.device"), sagaText(OrvaneTesting::hunkStub("sagasd.device 2.8")));
    EXPECT_EQ(tree.at("L/fat95"), sagaText(OrvaneTesting::hunkStub("fat95 3.18")));
    // The two mount files differ in unit and drawer: unit 0 goes to Devs and mounts at boot, unit
    // 1 goes to Storage and waits for a manual Mount.
    EXPECT_EQ(tree.at("Devs/DOSDrivers/SD0"), "FileSystem = L:fat95\nDevice = sagasd.device\nUnit = 0\n");
    EXPECT_EQ(tree.at("Devs/DOSDrivers/SD0.info"), sagaText(OrvaneTesting::typedIcon(4)));
    EXPECT_EQ(tree.at("Storage/DOSDrivers/SD1"), "FileSystem = L:fat95\nDevice = sagasd.device\nUnit = 1\n");
    EXPECT_EQ(tree.at("Storage/DOSDrivers/SD1.info"), sagaText(OrvaneTesting::typedIcon(4)));
    EXPECT_EQ(tree.at("Prefs/Env-Archive/Sys/def_SD0.info"), sagaText(OrvaneTesting::typedIcon(1)));
    EXPECT_EQ(tree.at("Devs/AHI/arne.audio"), sagaText(OrvaneTesting::hunkStub("arne.audio 1.6")));
    EXPECT_EQ(tree.at("Devs/AudioModes/ARNE"), "FORM AHIM ARNE");
    for (const char* tool : {"ApolloControl", "ApolloMap", "ApolloFlash"})
        EXPECT_EQ(tree.at(std::string("C/") + tool),
                  sagaText(OrvaneTesting::hunkStub(std::string(tool) + " 1.9")));
    EXPECT_EQ(tree.at("Apollo/kick.rom"), "a Kickstart ROM image");
    // The comparison is exact, so an extra, missing or reordered line fails, including any
    // warning. Every row announces the download, but only the second and third add the "reusing"
    // line, which matches the single request counted above.
    EXPECT_EQ(
        build.image.linesStarting("==> "),
        (std::vector<std::string>{
            "==> Download: obtaining SAGADriver.lha (cache/127.0.0.1)",
            "==> Vampire SD: installed Devs/sagasd.device (V4 2.8)",
            "==> Vampire SD: installed L/fat95 (from SAGADriver)",
            "==> Vampire SD: installed Devs/DOSDrivers/SD0 (auto-mounts at boot, fat95)",
            "==> Vampire SD: staged Storage/DOSDrivers/SD1 (second unit, manual Mount)",
            "==> Download: obtaining SAGADriver.lha (cache/127.0.0.1)", "==> cache: reusing SAGADriver.lha",
            "==> SAGA AHI: installed Devs/AHI/arne.audio (16-bit SAGA audio)",
            "==> SAGA AHI: installed Devs/AudioModes/ARNE",
            "==> Download: obtaining SAGADriver.lha (cache/127.0.0.1)", "==> cache: reusing SAGADriver.lha",
            "==> Apollo tools: installed C/ApolloControl + C/ApolloMap + C/ApolloFlash",
            "==> Apollo tools: staged SYS:Apollo/kick.rom — run `ApolloMap SYS:Apollo/kick.rom` (or "
            "ApolloFlash) on the Amiga to activate it"}));
    // The unpacked archive must not be left behind once the rows are done.
    EXPECT_TRUE(fs::is_empty(build.image.context().stageDir));
}

// A V2 (an A2000, or the V2's network card) with an archive holding only the plain driver, fat95
// already on the system, no SD1, no ApolloMap, and no ROM ("-", or a file deleted since).
TEST(StepsVampire, AV2AndAThinArchive) {
    {
        StepDownloads downloads;
        downloads.serve(sagaPath, OrvaneTesting::lhaArchive(
                                      OrvaneTesting::sagaDriverArchive(false, false, {"ApolloMap"})));
        // Both passes must end alike: the first keeps "-", the second names a file that was never
        // created.
        for (const bool deletedROM : {false, true}) {
            SCOPED_TRACE(deletedROM ? "deleted ROM" : "no ROM");
            VampireImage build;
            // Only the machine changes. The 68080 stays, so the rows still run, but the driver is
            // now the V2 one.
            build.image.settings.classicMachine = "A2000";
            if (deletedROM)
                build.image.settings.kickstartPath = (build.image.dir / "gone.rom").string();
            build.image.seedSystem();
            // The capitals are deliberate. Amiga file names ignore case, so the row must recognise
            // this as L/fat95 and leave it alone.
            build.image.put("L/FAT95", "the system's own fat95");
            build.runAll();
            EXPECT_EQ(build.image.read("Devs/sagasd.device"),
                      sagaText(OrvaneTesting::hunkStub("sagasd.device 2.5")));
            EXPECT_TRUE(build.image.logged.has("==> Vampire SD: installed Devs/sagasd.device (V2 2.5)"));
            EXPECT_EQ(build.image.read("L/FAT95"), "the system's own fat95");
            EXPECT_TRUE(build.image.linesStarting("==> Vampire SD: installed L/fat95").empty());
            EXPECT_TRUE(build.image.list("Storage/DOSDrivers").empty())
                << "the drawer is made, nothing in it";
            EXPECT_TRUE(build.image.linesStarting("==> Vampire SD: staged").empty());
            EXPECT_FALSE(build.image.has("C/ApolloMap"));
            // One missing tool is a warning, not a failure: runAll still expects the row to return
            // true, and the other two tools are installed.
            EXPECT_TRUE(
                build.image.logged.has("==> WARN: Apollo tools: ApolloMap not found in SAGADriver package"));
            EXPECT_TRUE(build.image.logged.has("==> Apollo tools: installed C/ApolloControl + C/ApolloFlash"))
                << "the summary names what was installed";
            EXPECT_FALSE(build.image.has("Apollo/kick.rom"));
            EXPECT_TRUE(build.image.logged.has(
                "==> Apollo tools: no Kickstart ROM selected — tools installed without SYS:Apollo/kick.rom"));
        }
    }

    StepDownloads plain;
    plain.serve(sagaPath, OrvaneTesting::lhaArchive(OrvaneTesting::sagaDriverArchive(true)));
    VampireImage v2;
    // Here the card alone makes the V2, since the machine is still the A600. The log line matches
    // the one in the loop above, so the content check on the device is what tells the two archives
    // apart.
    v2.image.settings.classicNetworkCard = "V2ExpEth";
    v2.image.seedSystem();
    ASSERT_TRUE(v2.image.runRow("vampire-sagasd"));
    EXPECT_EQ(v2.image.read("Devs/sagasd.device"), sagaText(OrvaneTesting::hunkStub("sagasd.device 2.0")));
    EXPECT_TRUE(v2.image.logged.has("==> Vampire SD: installed Devs/sagasd.device (V2 2.5)"));
}

// An archive that cannot be had stops the build at the first row; one that is no archive, or
// lacks the drivers, is a warning for each row.
TEST(StepsVampire, ArchivesThatCannotServe) {
    {
        StepDownloads downloads;
        VampireImage offline;
        offline.image.settings.downloadPolicy = BuildDownloadPolicy{true, true};
        offline.image.seedSystem();
        // Unlike the cases below, this one throws instead of warning, and the zero count shows
        // that it gives up before asking the server.
        EXPECT_THROW(offline.image.runRow("vampire-sagasd"), EngineDownloadError);
        EXPECT_EQ(downloads.requests(sagaPath), 0);
    }
    {
        StepDownloads downloads;
        // The download itself succeeds here, so the trouble only shows at extraction. Each row
        // must still return true and log its own warning.
        downloads.serve(sagaPath, OrvaneTesting::bytesOfText("<html>Aminet</html>"));
        VampireImage page;
        page.image.seedSystem();
        page.runAll();
        for (const char* label : {"Vampire SD", "SAGA AHI", "Apollo tools"})
            EXPECT_TRUE(page.image.logged.has(std::string("==> WARN: ") + label +
                                              ": failed to extract SAGADriver.lha"));
        EXPECT_FALSE(page.image.has("Devs/sagasd.device"));
        // Failed extraction has to clean up after itself as well.
        EXPECT_TRUE(fs::is_empty(page.image.context().stageDir));
    }

    StepDownloads empty;
    // A valid archive without any driver gets past extraction, so the warnings name the missing
    // files instead. The baseline is no V2, hence the 2.8 in the first one.
    empty.serve(sagaPath,
                OrvaneTesting::lhaArchive({{"SAGADriver/ReadMe", OrvaneTesting::bytesOfText("x")}}));
    VampireImage bare;
    bare.image.seedSystem();
    bare.runAll();
    EXPECT_TRUE(
        bare.image.logged.has("==> WARN: Vampire SD: sagasd.device_2.8 not found in SAGADriver package"));
    EXPECT_TRUE(bare.image.logged.has("==> WARN: SAGA AHI: arne.audio not found in SAGADriver package"));
    EXPECT_FALSE(bare.image.has("Devs/DOSDrivers/SD0")) << "no driver: nothing else of the SD row";
    // With none of the tools found there is no summary line at all, whereas two out of three still
    // gave one in the V2 test.
    EXPECT_TRUE(bare.image.linesStarting("==> Apollo tools: installed").empty());
}

TEST(StepsVampirePeer, SagaDriverStandInIsWhatLhasaLists) {
    OrvaneTesting::TempDir dir;
    OrvaneTesting::writeLha(dir / "SAGADriver.lha", OrvaneTesting::sagaDriverArchive());
    const auto listing = OrvaneTesting::runTool({"lhasa", "-t", (dir / "SAGADriver.lha").string()}, "lhasa");
    EXPECT_EQ(listing.exitCode, 0) << listing.err;
    EXPECT_NE(listing.out.find("SAGADriver/Devs/V4/sagasd.device_2.8"), std::string::npos) << listing.out;
}
