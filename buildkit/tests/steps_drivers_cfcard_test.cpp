// The "cfcard-device" row: compactflash.device with its CF0 mount entry and icon from CFD133.lha,
// a copy in the assets before Aminet's.

#include <gtest/gtest.h>

#include "buildkit/tests/StepHarness.hpp"

using namespace BuildKit;
using StepHarness::StepDownloads;
using StepHarness::StepImage;
namespace fs = std::filesystem;

namespace {

const char* const cfdPath = "/driver/media/CFD133.lha";

// Copies by range, so zero bytes in the device stub are kept for the comparison.
std::string cfText(const DiskKit::Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// The tag becomes part of the device stub's text, so a test can tell from the installed file which
// archive it came from. The mount entry and the icon can be left out separately, and the icon can
// have another name.
DiskKit::Bytes cfdArchive(const std::string& tag, bool mountEntry = true,
                          const std::string& icon = "CF0.info") {
    OrvaneTesting::FileMap files{
        {"CFD/Devs/COMPACTFLASH.DEVICE", OrvaneTesting::hunkStub("compactflash.device " + tag)}};
    if (mountEntry) {
        // This entry must be added before the one in Storage: their texts differ, and the test
        // expects the text of the first.
        files.push_back(
            {"CFD/Devs/DOSDrivers/CF0", OrvaneTesting::bytesOfText("Device = compactflash.device\n")});
        files.push_back({"CFD/Storage/CF0", OrvaneTesting::bytesOfText("second copy\n")});
    }
    if (!icon.empty())
        files.push_back({"CFD/Devs/DOSDrivers/" + icon, OrvaneTesting::typedIcon(4)});
    return OrvaneTesting::lhaArchive(files);
}

} // namespace

// PiStorm passes even with an A500, while a classic machine must be an A600 or A1200. Case does
// not matter here: "a1200" passes, though the CardPatch row refuses it. The emulator is refused
// even as an A1200.
TEST(StepsDriversCFCard, GateByTargetAndMachine) {
    for (const auto& [target, machine, runs] : std::vector<std::tuple<TargetPlatform, std::string, bool>>{
             {TargetPlatform::pistorm, "A500", true},
             {TargetPlatform::classic, "A600", true},
             {TargetPlatform::classic, "a1200", true},
             {TargetPlatform::classic, "A500", false},
             {TargetPlatform::classic, "A4000T", false},
             {TargetPlatform::classic, "CD32", false},
             {TargetPlatform::emulator, "A1200", false}}) {
        StepImage image(target);
        image.settings.classicMachine = machine;
        auto step = FullBuildSteps::makeCFCardDeviceStep();
        EXPECT_EQ(step->shouldRun(image.context()), runs) << machine;
        EXPECT_EQ(step->isApplicable(image.context()), runs) << machine;
    }
}

// The device stored in capitals lands as Devs/compactflash.device; of two CF0 files the first in
// the walk serves; a local copy in the assets (the capitalised name first) means no download.
TEST(StepsDriversCFCard, LocalCopyBeforeAminet) {
    StepDownloads downloads;
    downloads.serve(cfdPath, cfdArchive("aminet"));
    {
        StepImage image(TargetPlatform::classic);
        image.settings.classicMachine = "A1200";
        image.seedSystem();
        ASSERT_TRUE(image.runRow("cfcard-device"));
        const auto tree = image.reopen();
        EXPECT_EQ(tree.at("Devs/compactflash.device"),
                  cfText(OrvaneTesting::hunkStub("compactflash.device aminet")));
        EXPECT_EQ(tree.at("Devs/DOSDrivers/CF0"), "Device = compactflash.device\n");
        EXPECT_EQ(tree.at("Devs/DOSDrivers/CF0.info"), cfText(OrvaneTesting::typedIcon(4)));
        EXPECT_EQ(image.linesStarting("==> cfcard:"),
                  (std::vector<std::string>{
                      "==> cfcard: downloading CFD133.lha (compactflash.device) from Aminet",
                      "==> cfcard: installed Devs/compactflash.device (A600/A1200 PCMCIA CompactFlash)",
                      "==> cfcard: installed Devs/DOSDrivers/CF0 (auto-mounts at boot, fat95)"}));
        EXPECT_TRUE(fs::is_empty(image.context().stageDir));
    }
    // Each case lists the files laid in the assets and the one that should be used. With both
    // spellings there, "CFD133.lha" must win; "cfd133.lha" serves when it is alone.
    for (const auto& [names, used] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"CFD133.lha", "cfd133.lha"}, "CFD133.lha"}, {{"cfd133.lha"}, "cfd133.lha"}}) {
        StepImage image(TargetPlatform::pistorm);
        // The file's own name is the tag, so the device text read back names the archive that was
        // chosen. These archives have no mount entry, and their icon is called def_CF0.info.
        for (const auto& name : names)
            OrvaneTesting::writeFile(image.assets() / "AmigaFiles/LocalAmigaPackages" / name,
                                     cfdArchive(name, false, "def_CF0.info"));
        image.seedSystem();
        ASSERT_TRUE(image.runRow("cfcard-device"));
        EXPECT_EQ(image.read("Devs/compactflash.device"),
                  cfText(OrvaneTesting::hunkStub("compactflash.device " + used)));
        // The icon is installed without a mount entry beside it, so the two do not depend on each
        // other.
        EXPECT_FALSE(image.has("Devs/DOSDrivers/CF0"));
        EXPECT_TRUE(image.has("Devs/DOSDrivers/CF0.info")) << "the default icon serves";
        EXPECT_TRUE(image.linesStarting("==> cfcard: downloading").empty());
    }
    // Counts over the whole test: the one request belongs to the first build, and the three local
    // copies laid down since have added none.
    EXPECT_EQ(downloads.requests(cfdPath), 1);
}

// A device already there ends the row; offline without a copy, a broken archive, or one without
// the device: a warning and the build goes on.
TEST(StepsDriversCFCard, WarningsOnly) {
    StepDownloads downloads;
    StepImage present(TargetPlatform::pistorm);
    present.seedSystem();
    present.put("Devs/compactflash.device", "mine");
    ASSERT_TRUE(present.runRow("cfcard-device"));
    // Compares the whole log and not just the warnings, so the row must stop at its first check
    // without looking for an archive.
    EXPECT_EQ(present.logged.lines,
              std::vector<std::string>{"==> cfcard: compactflash.device already present"});
    EXPECT_EQ(present.read("Devs/compactflash.device"), "mine");
    EXPECT_TRUE(fs::is_empty(present.context().stageDir));

    StepImage offline(TargetPlatform::pistorm);
    offline.settings.downloadPolicy = BuildDownloadPolicy{true, true};
    offline.seedSystem();
    ASSERT_TRUE(offline.runRow("cfcard-device"));
    EXPECT_EQ(offline.linesStarting("==> WARN:"),
              std::vector<std::string>{"==> WARN: CFD133 not available — skipping cfcard.device"});
    // Still no request: the policy keeps the row from asking at all, which is not the same as
    // asking and getting nothing.
    EXPECT_EQ(downloads.requests(cfdPath), 0);

    // Two different failures: the first file cannot be unpacked, the second unpacks but lacks the
    // device. Each has its own warning, and the row returns true for both.
    for (const auto& [bytes, warning] : std::vector<std::pair<DiskKit::Bytes, std::string>>{
             {OrvaneTesting::bytesOfText("not an archive"),
              "==> WARN: CFD133 extract failed — skipping cfcard.device"},
             {OrvaneTesting::lhaArchive({{"CFD/readme", OrvaneTesting::bytesOfText("x")}}),
              "==> WARN: compactflash.device not found in CFD133 — skipping"}}) {
        StepImage image(TargetPlatform::pistorm);
        OrvaneTesting::writeFile(image.assets() / "AmigaFiles/LocalAmigaPackages/CFD133.lha", bytes);
        image.seedSystem();
        ASSERT_TRUE(image.runRow("cfcard-device"));
        EXPECT_EQ(image.linesStarting("==> WARN:"), std::vector<std::string>{warning});
        EXPECT_FALSE(image.has("Devs/compactflash.device"));
        // The stage folder must be emptied on the failing paths too, or the leftovers would be
        // there for the rows that follow.
        EXPECT_TRUE(fs::is_empty(image.context().stageDir));
    }
}
