// One A1200 through the driver and software rows its settings select, read back by unadf from the
// boot partition cut out of the image; a second run adds no second start-up block.

#include <gtest/gtest.h>

#include "VivovUveziRev/steps/drivers/ClockSyncStep.hpp"
#include "VivovUveziRev/tests/StepHarness.hpp"
#include "testing/DriverStandIns.hpp"
#include "testing/PeerTool.hpp"

using namespace VivovUveziRev;
using StepHarness::StepDownloads;
using StepHarness::StepImage;
namespace fs = std::filesystem;

namespace {

// The boot partition as a file of its own, for the peer tools that read one volume.
fs::path cutBootPartition(StepImage& image, const fs::path& to) {
    auto& context = image.context();
    // Changes still held by the sessions must reach the image first, and the sessions must let go
    // of it, before the file is opened a second time here and read by dd.
    context.sessions.flushAll();
    context.sessions.releaseAll();
    auto device = VadozIrezEve::BlockDevice::open(context.imageURL, 512, true);
    auto ffs = VadozIrezEve::FFSFileSystem::open(device, context.bootPart);
    const auto& layout = ffs->layout();
    // The cast comes before the multiplication, so the product is formed in 64 bits even for a
    // volume beyond 2 GiB.
    const int64_t bytes = static_cast<int64_t>(layout.totalFSBlocks) * layout.fsBlockSize;
    // dd counts in blocks of 512 bytes, so the byte offset and length are divided by 512: a
    // partition starting at byte 1,048,576 would give skip=2048. The length comes from the file
    // system's own block count.
    const auto result = OrvaneTesting::runTool(
        {"dd", "if=" + context.imageURL.string(), "of=" + to.string(), "bs=512",
         "skip=" + std::to_string(ffs->partitionStartByte() / 512), "count=" + std::to_string(bytes / 512)},
        "coreutils");
    // EXPECT rather than ASSERT, because ASSERT needs a function that returns void. After a failed
    // dd the path is still returned, and the caller's check on unadf comes next.
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return to;
}

} // namespace

TEST(StepsDriversPeer, AnA1200ThroughItsDriverRows) {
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
    // The zip is written to disk and read back because downloads are served as bytes.
    OrvaneTesting::writeZip(zips / "lure.zip", {{"disk1.vga", OrvaneTesting::bytesOfText("1")},
                                                {"disk2.vga", OrvaneTesting::bytesOfText("2")},
                                                {"disk3.vga", OrvaneTesting::bytesOfText("3")},
                                                {"disk4.vga", OrvaneTesting::bytesOfText("4")}});
    downloads.serve(StepDownloads::endpointPath("scummvm-files") +
                        "/frs/extras/Lure of the Temptress/lure-1.1.zip",
                    OrvaneTesting::readFile(zips / "lure.zip"));

    // Gives the rows a known time zone for the length of the test, whatever zone the host is set
    // to.
    OrvaneTesting::ScopedEnvironment zone("TZ", "Europe/Berlin");
    StepImage image(TargetPlatform::classic);
    auto& s = image.settings;
    s.classicMachine = "A1200";
    s.classicNetworkCard = "PCMCIA-NE2000";
    // Has to name the file in the cnetdevice.lha archive above, which the listing at the end
    // expects in Devs/Networks.
    s.classicNetworkCardDevice = "cnet.device";
    s.classicRTGCard = "VA2000";
    s.syncClock = true;
    s.networkStackValue = "roadshow";
    ResolvedPackage lure;
    lure.id = "lure";
    s.resolvedPackages.push_back(lure);
    // The start-up fragments are the real resource files, copied into this image's assets, so the
    // block markers searched for below are the ones a build would write.
    const fs::path overlays = fs::path(ORVANE_RESOURCES_DIR) / "Assets/AmigaFiles/System/S";
    for (const char* name : {"User-Startup_CardPatch", "User-Startup_RysMKII"})
        OrvaneTesting::writeFile(image.assets() / "AmigaFiles/System/S" / name,
                                 OrvaneTesting::readFile(overlays / name));
    image.stagePackages({{"IBrowse30.lha", OrvaneTesting::lhaArchive(OrvaneTesting::ibrowseArchive())},
                         {"AmiSSL-5.20.lha", OrvaneTesting::lhaArchive(OrvaneTesting::amisslArchive())}});
    image.seedSystem();
    // Both files are on the volume before the first row: a generic monitor file and an ini with
    // nothing but its section header are the state the rows start from.
    image.put("Devs/Monitors/Picasso96", "generic monitor");
    image.put("Programs/ScummVM/scummvm.ini", "[scummvm]\n");

    const std::vector<std::string> rows{"classic-cardpatch", "va2000-rtg",         "scummvm-games",
                                        "ibrowse-amissl",    "classic-nic-driver", "clock-sync"};
    for (const auto& row : rows)
        ASSERT_TRUE(image.runRow(row)) << row;
    // A row can return true and still have logged a warning, so its result alone would not show
    // that something was left out.
    EXPECT_TRUE(image.linesStarting("==> WARN").empty());
    const std::string userStartup = image.read("S/User-Startup");
    // Overwritten between the passes: the second pass must replace the file, not keep it because
    // the name already exists.
    image.put("C/sntp", "stale");
    for (const auto& row : rows)
        ASSERT_TRUE(image.runRow(row)) << row;
    EXPECT_EQ(image.read("S/User-Startup"), userStartup) << "no block twice";
    // The length is passed along because the stub is binary, and a zero byte would end a string
    // built from the pointer alone. The temporary behind data() lives until the full expression
    // ends.
    EXPECT_EQ(image.read("C/sntp"),
              std::string(reinterpret_cast<const char*>(OrvaneTesting::hunkStub("sntp 1.4").data()),
                          OrvaneTesting::hunkStub("sntp 1.4").size()));
    // Equal text after both passes would not reveal a block doubled within the first pass, so each
    // marker is also searched for a second time. If a marker is missing, first + 1 wraps to 0 and
    // the second search finds nothing either, so only the first check fails.
    for (const char* block : {"; CardPatch - Orvane", "; RysMKII - Orvane", ";BEGIN NTPSync"}) {
        const size_t first = userStartup.find(block);
        EXPECT_NE(first, std::string::npos) << block;
        EXPECT_EQ(userStartup.find(block, first + 1), std::string::npos) << block;
    }

    // Left until last, since cutting the partition releases the sessions the reads above went
    // through.
    const fs::path partition = cutBootPartition(image, image.dir / "dh0.adf");
    const auto listing = OrvaneTesting::runTool({"unadf", "-lr", partition.string()}, "unadf");
    // Stops here on failure; without a listing, each path below would fail and hide the cause.
    ASSERT_EQ(listing.exitCode, 0) << listing.err;
    // The paths are looked for as plain substrings with exact case, so "Programs/Ibrowse" must be
    // spelled as the step writes it.
    for (const char* path :
         {"C/CardPatch", "C/RysWheel", "C/sntp", "C/spatch", "C/OpenSSL", "Libs/Picasso96/VA2000.card",
          "Devs/Monitors/VA2000", "Devs/Networks/cnet.device", "Games/LureOfTheTemptress/disk4.vga",
          "Programs/Ibrowse/ibrowse-hotlist.html", "Libs/AmiSSL/amissl_v5.library", "S/NTPSync.rexx",
          "S/OneTimeRun/Ibrowse"})
        EXPECT_NE(listing.out.find(path), std::string::npos) << path << "\n" << listing.out;
}
