// The "classic-cardpatch" row: the CardPatch block of S:User-Startup from the assets and the
// CardPatch program from Aminet, for an A1200 with a PCMCIA network card.

#include <gtest/gtest.h>

#include "buildkit/tests/StepHarness.hpp"

using namespace BuildKit;
using StepHarness::StepDownloads;
using StepHarness::StepImage;
namespace fs = std::filesystem;

namespace {

const char* const cardPatchPath = "/util/boot/CardPatch.lha";
const char* const cardPatchOverlay = "System/S/User-Startup_CardPatch";

// Copies by range, so zero bytes and bytes above 127 in a program stay as they are and can be
// compared as text.
std::string cpText(const DiskKit::Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// The readme's name begins like the program's, so the row has to match the whole name, without
// regard to case, to pick the right member.
DiskKit::Bytes cardPatchArchive() {
    return OrvaneTesting::lhaArchive(
        {{"CardPatch/CARDPATCH", OrvaneTesting::hunkStub("CardPatch 1.2")},
         {"CardPatch/CardPatch.readme", OrvaneTesting::bytesOfText("read me\n")}});
}

// An image whose settings already pass the row's gate. The overlay is written when the build is
// made, so a test chooses its text in the constructor and not later.
struct CardPatchBuild {
    // An empty text writes no overlay file at all, which is how a test gets the missing asset.
    explicit CardPatchBuild(const std::string& overlayText = "C:CardPatch >NIL:\n")
        : image(TargetPlatform::classic) {
        image.settings.classicMachine = "A1200";
        image.settings.classicNetworkCard = "PCMCIA-NE2000";
        if (!overlayText.empty())
            OrvaneTesting::writeText(image.assets() / "AmigaFiles" / cardPatchOverlay, overlayText);
    }
    // The block expected for the default overlay line, with the version taken from this build's
    // own context. FAILAT 30 lets the script go on when a command in the overlay returns 20, and
    // FAILAT 21 sets the limit again after it.
    std::string block() {
        const std::string& version = image.context().scriptVersion;
        return "; CardPatch - Orvane " + version + " - BEGIN\nFAILAT 30\nC:CardPatch >NIL:\nFAILAT 21\n" +
               "; CardPatch - Orvane " + version + " - END\n";
    }
    StepImage image;
};

} // namespace

// Machine and card are compared with regard to case: "a1200" and "pcmcia-ne2000" are refused. Two
// different PCMCIA cards pass, and both gate methods must give the same answer.
TEST(StepsDriversCardPatch, OnlyAnA1200WithAPCMCIACard) {
    for (const auto& [target, machine, card, runs] :
         std::vector<std::tuple<TargetPlatform, std::string, std::string, bool>>{
             {TargetPlatform::classic, "A1200", "PCMCIA-NE2000", true},
             {TargetPlatform::classic, "A1200", "PCMCIA-3Com", true},
             {TargetPlatform::classic, "A600", "PCMCIA-NE2000", false},
             {TargetPlatform::classic, "a1200", "PCMCIA-NE2000", false},
             {TargetPlatform::classic, "A1200", "X-Surf", false},
             {TargetPlatform::classic, "A1200", "pcmcia-ne2000", false},
             {TargetPlatform::pistorm, "A1200", "PCMCIA-NE2000", false}}) {
        StepImage image(target);
        image.settings.classicMachine = machine;
        image.settings.classicNetworkCard = card;
        auto step = FullBuildSteps::makeCardPatchStep();
        EXPECT_EQ(step->shouldRun(image.context()), runs) << machine << "/" << card;
        EXPECT_EQ(step->isApplicable(image.context()), runs) << machine << "/" << card;
    }
}

// The block's exact bytes at the end of the script (its Latin-1 text and missing last line feed
// kept), once only; the program stored in capitals lands as C/CardPatch.
TEST(StepsDriversCardPatch, BlockOnceAndTheProgram) {
    StepDownloads downloads;
    downloads.serve(cardPatchPath, cardPatchArchive());
    // The overlay has a carriage return here, but block() expects a bare line feed, so the row has
    // to drop it.
    CardPatchBuild build("C:CardPatch >NIL:\r\n");
    build.image.seedSystem(false);
    // 0x40 is the AmigaDOS script bit, which must still be set after the row has rewritten the
    // file.
    build.image.put("S/User-Startup", "; Benutzer \xE4nderungen\r\nAssign Work: DH1:", 0x40);
    ASSERT_TRUE(build.image.runRow("classic-cardpatch"));
    // One line feed stands between the old text and the block. Here it ends the line "DH1:"; where
    // there was no script it leaves an empty first line.
    const std::string expected = "; Benutzer \xE4nderungen\nAssign Work: DH1:\n" + build.block();
    EXPECT_EQ(build.image.read("S/User-Startup"), expected);
    EXPECT_TRUE(build.image.isScript("S/User-Startup"));
    EXPECT_EQ(build.image.read("C/CardPatch"), cpText(OrvaneTesting::hunkStub("CardPatch 1.2")));
    EXPECT_EQ(build.image.linesStarting("==> "),
              (std::vector<std::string>{"==> Classic: injected CardPatch User-Startup overlay (A1200 PCMCIA)",
                                        "==> Download: obtaining CardPatch.lha (cache/127.0.0.1)",
                                        "==> Classic: Installed C:CardPatch"}));
    // Emptied so that the count below covers the second run alone.
    build.image.logged.lines.clear();
    ASSERT_TRUE(build.image.runRow("classic-cardpatch"));
    EXPECT_EQ(build.image.read("S/User-Startup"), expected) << "no second block";
    // The second run logs the line again although the script does not change, so the line is no
    // proof that a block was added.
    EXPECT_EQ(build.image.linesStarting("==> Classic: injected").size(), 1u);
    // One request over both runs: the second takes the archive from the cache.
    EXPECT_EQ(downloads.requests(cardPatchPath), 1);
    EXPECT_TRUE(fs::is_empty(build.image.context().stageDir));
    const auto tree = build.image.reopen();
    EXPECT_EQ(tree.at("S/User-Startup"), expected);
}

// No User-Startup: one is made. One that cannot be read (a drawer of that name) is left alone
// with a warning, as is everything when the asset is missing; the program comes all the same.
// Offline without the archive only the block is written.
TEST(StepsDriversCardPatch, MissingOrUnreadablePieces) {
    StepDownloads downloads;
    downloads.serve(cardPatchPath, cardPatchArchive());
    {
        CardPatchBuild build;
        build.image.seedSystem(false);
        ASSERT_TRUE(build.image.runRow("classic-cardpatch"));
        EXPECT_EQ(build.image.read("S/User-Startup"), "\n" + build.block());
    }
    {
        CardPatchBuild build;
        build.image.seedSystem(false);
        // A drawer takes the script's name, so the path exists but cannot be read as a file.
        build.image.context().fs().makeDirectory(build.image.context().bootPart, "S/User-Startup");
        ASSERT_TRUE(build.image.runRow("classic-cardpatch"));
        EXPECT_EQ(
            build.image.linesStarting("==> WARN:"),
            (std::vector<std::string>{
                "==> WARN: CardPatch: S/User-Startup cannot be read; the CardPatch block was not added"}));
        EXPECT_TRUE(build.image.has("C/CardPatch"));
    }
    {
        CardPatchBuild build("");
        build.image.seedSystem();
        ASSERT_TRUE(build.image.runRow("classic-cardpatch"));
        EXPECT_EQ(build.image.read("S/User-Startup"), StepImage::userStartup);
        EXPECT_EQ(build.image.linesStarting("==> WARN:"),
                  (std::vector<std::string>{"==> WARN: CardPatch: User-Startup_CardPatch asset missing"}));
        EXPECT_TRUE(build.image.has("C/CardPatch"));
    }
    // The builds above left the archive in the shared cache. It has to go, or the offline build
    // would find it there and install the program.
    fs::remove(downloads.cacheDir() / "CardPatch.lha");
    CardPatchBuild offline;
    offline.image.settings.downloadPolicy = BuildDownloadPolicy{true, true};
    offline.image.seedSystem();
    ASSERT_TRUE(offline.image.runRow("classic-cardpatch"));
    EXPECT_EQ(offline.image.read("S/User-Startup"),
              std::string(StepImage::userStartup) + "\n" + offline.block());
    EXPECT_FALSE(offline.image.has("C/CardPatch"));
    // Unlike a missing asset, a program that cannot be had offline gives no warning in this row.
    EXPECT_TRUE(offline.image.linesStarting("==> WARN:").empty());
}

// The overlays that ship: AmigaDOS lines that run the program the row installs, each ending in a
// line feed (the block's "FAILAT 21" follows directly).
TEST(StepsDriversCardPatch, ShippedOverlaysEndWithALineFeed) {
    const fs::path folder = fs::path(ORVANE_RESOURCES_DIR) / "Assets/AmigaFiles/System/S";
    for (const auto& [name, program] : std::vector<std::pair<std::string, std::string>>{
             {"User-Startup_CardPatch", "C:CardPatch"}, {"User-Startup_RysMKII", "C:RysWheel"}}) {
        const std::string text = cpText(OrvaneTesting::readFile(folder / name));
        EXPECT_TRUE(text.ends_with("\n")) << name;
        EXPECT_EQ(text.find('\r'), std::string::npos) << name;
        // The guard matters because the block can go in without its program, as in the offline
        // build above; the start-up then passes over the command.
        EXPECT_NE(text.find("IF EXISTS " + program), std::string::npos) << name;
    }
}
