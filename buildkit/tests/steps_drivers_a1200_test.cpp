// One A1200 through the driver and software rows its settings select, read back through the kit
// from the closed image with its block bitmap checked (unadf reads FFS of 512-byte blocks only, and
// builds format theirs with blocks of 2048); a second run adds no second start-up block.

#include <gtest/gtest.h>

#include "buildkit/tests/StepHarness.hpp"
#include "testing/DriverStandIns.hpp"

using namespace BuildKit;
using StepHarness::StepDownloads;
using StepHarness::StepImage;
namespace fs = std::filesystem;

// Runs the six rows twice on one open image. User-Startup as it stands after the first pass is the
// yardstick for the second pass and for the closed image, so it has to be read between the two
// loops.
TEST(StepsDrivers, AnA1200ThroughItsDriverRows) {
    StepDownloads downloads;
    OrvaneTesting::TempDir zips;
    downloads.serve(
        "/util/boot/CardPatch.lha",
        OrvaneTesting::lhaArchive({{"CardPatch/CardPatch", OrvaneTesting::hunkStub("CardPatch 1.2")}}));
    downloads.serve(
        "/driver/net/cnetdevice.lha",
        OrvaneTesting::lhaArchive({{"cnet/Devs/Networks/cnet.device", OrvaneTesting::hunkStub("cnet 1.9")}}));
    downloads.serve(
        StepDownloads::endpointPath("va2000-drivers"),
        OrvaneTesting::lhaArchive(OrvaneTesting::va2000Drivers("VA2000.card", {"Picasso96Settings"})));
    downloads.serve(StepDownloads::endpointPath("ryswheel"),
                    OrvaneTesting::lhaArchive(OrvaneTesting::rysWheelInstaller()));
    downloads.serve("/comm/net/sntp.lha",
                    OrvaneTesting::lhaArchive({{"sntp/sntp", OrvaneTesting::hunkStub("sntp 1.4")}}));
    OrvaneTesting::writeZip(zips / "lure.zip", {{"disk1.vga", OrvaneTesting::bytesOfText("1")},
                                                {"disk2.vga", OrvaneTesting::bytesOfText("2")},
                                                {"disk3.vga", OrvaneTesting::bytesOfText("3")},
                                                {"disk4.vga", OrvaneTesting::bytesOfText("4")}});
    downloads.serve(StepDownloads::endpointPath("scummvm-files") +
                        "/frs/extras/Lure of the Temptress/lure-1.1.zip",
                    OrvaneTesting::readFile(zips / "lure.zip"));

    // A fixed zone, set before the image is made and its rows run, so the result does not hang on
    // the zone of the host.
    OrvaneTesting::ScopedEnvironment zone("TZ", "Europe/Berlin");
    StepImage image(TargetPlatform::classic);
    // A reference, so what is set below changes the image's own settings before the rows run.
    auto& s = image.settings;
    s.classicMachine = "A1200";
    s.classicNetworkCard = "PCMCIA-NE2000";
    s.classicNetworkCardDevice = "cnet.device";
    s.classicRTGCard = "VA2000";
    s.syncClock = true;
    s.networkStackValue = "roadshow";
    ResolvedPackage lure;
    lure.id = "lure";
    s.resolvedPackages.push_back(lure);
    const fs::path overlays = fs::path(ORVANE_RESOURCES_DIR) / "Assets/AmigaFiles/System/S";
    // The block rows read their overlay from the image's assets folder. Without these copies they
    // would warn of a missing asset, and the check for no warnings would fail.
    for (const char* name : {"User-Startup_CardPatch", "User-Startup_RysMKII"})
        OrvaneTesting::writeFile(image.assets() / "AmigaFiles/System/S" / name,
                                 OrvaneTesting::readFile(overlays / name));
    image.stagePackages({{"IBrowse30.lha", OrvaneTesting::lhaArchive(OrvaneTesting::ibrowseArchive())},
                         {"AmiSSL-5.20.lha", OrvaneTesting::lhaArchive(OrvaneTesting::amisslArchive())}});
    image.seedSystem();
    // The VA2000 row makes Devs/Monitors/VA2000 from a generic monitor. No monitor cache is set
    // here, so it has to find this one in the image; with neither it warns.
    image.put("Devs/Monitors/Picasso96", "generic monitor");
    image.put("Programs/ScummVM/scummvm.ini", "[scummvm]\n");

    const std::vector<std::string> rows{"classic-cardpatch", "va2000-rtg",         "scummvm-games",
                                        "ibrowse-amissl",    "classic-nic-driver", "clock-sync"};
    for (const auto& row : rows)
        ASSERT_TRUE(image.runRow(row)) << row;
    EXPECT_TRUE(image.linesStarting("==> WARN").empty());
    const std::string userStartup = image.read("S/User-Startup");
    // The second pass must replace a program that is already there while it leaves the script's
    // blocks alone; the stale text shows whether the copy was made again.
    image.put("C/sntp", "stale");
    for (const auto& row : rows)
        ASSERT_TRUE(image.runRow(row)) << row;
    EXPECT_EQ(image.read("S/User-Startup"), userStartup) << "no block twice";
    // The length is passed with the pointer, so a zero byte in the stub would not cut the string
    // short.
    EXPECT_EQ(image.read("C/sntp"),
              std::string(reinterpret_cast<const char*>(OrvaneTesting::hunkStub("sntp 1.4").data()),
                          OrvaneTesting::hunkStub("sntp 1.4").size()));
    // The first two texts begin both the BEGIN and the END line, so one block counts 2 and a
    // second block would make it 4. The NTPSync text holds the word BEGIN itself, so one block
    // counts 1.
    for (const auto& [line, times] : std::vector<std::pair<std::string, size_t>>{
             {"; CardPatch - Orvane ", 2}, {"; RysMKII - Orvane ", 2}, {";BEGIN NTPSync", 1}}) {
        size_t found = 0;
        for (size_t at = userStartup.find(line); at != std::string::npos; at = userStartup.find(line, at + 1))
            ++found;
        EXPECT_EQ(found, times) << line << " (the BEGIN and END lines of one block)";
    }

    const auto tree = image.reopen();
    // At least one file from each of the six rows; disk4.vga is the last of the zip's four
    // members.
    for (const char* path :
         {"C/CardPatch", "C/RysWheel", "C/sntp", "C/spatch", "C/OpenSSL", "Libs/Picasso96/VA2000.card",
          "Devs/Monitors/VA2000", "Devs/Networks/cnet.device", "Games/LureOfTheTemptress/disk4.vga",
          "Programs/Ibrowse/ibrowse-hotlist.html", "Libs/AmiSSL/amissl_v5.library", "S/NTPSync.rexx",
          "S/OneTimeRun/Ibrowse"})
        EXPECT_EQ(tree.count(path), 1u) << path;
    EXPECT_EQ(tree.at("S/User-Startup"), userStartup);
    EXPECT_NE(tree.at("Programs/ScummVM/scummvm.ini").find("[lure]\n"), std::string::npos);
}
