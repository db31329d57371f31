// The "classic-nic-driver" row: a classic Amiga's network card driver from its archive (Aminet or
// the endpoint table), the extra files some drivers need, and the libraries the archive carries.

#include <gtest/gtest.h>

#include "buildkit/steps/drivers/NICDriverStep.hpp"
#include "buildkit/tests/StepHarness.hpp"
#include "testing/DriverStandIns.hpp"
#include "testing/NetworkStandIns.hpp"

using namespace BuildKit;
using StepHarness::StepDownloads;
using StepHarness::StepImage;
namespace fs = std::filesystem;

namespace {

// Copies byte by byte with the iterator constructor, so a zero byte inside a stub does not cut the
// text short, as building it from a C string would. The result can be compared directly with what
// image.read() returns.
std::string nicText(const DiskKit::Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// A classic A2000 build with one network card chosen. The constructor only fills in settings and
// runs nothing, so a test can still change the settings, seed the system or put files on the image
// before it calls runRow().
struct NICBuild {
    NICBuild(const std::string& card, const std::string& device) : image(TargetPlatform::classic) {
        image.settings.classicMachine = "A2000";
        image.settings.classicNetworkCard = card;
        image.settings.classicNetworkCardDevice = device;
    }
    StepImage image;
};

} // namespace

// Passing the gate and having a driver to fetch are separate matters. The first half checks which
// card names let the step run at all; the second shows a name that passes the gate, finds no
// download source and ends in a warning with the build still succeeding.
TEST(StepsDriversNIC, GateAndCardsWithoutARow) {
    // "none" switches the step off in either spelling, but "A314-CP" does so only in capitals:
    // "a314-cp" counts as an ordinary card name. An unset card and an empty one both mean that
    // there is no card.
    for (const auto& [card, runs] :
         std::vector<std::pair<std::optional<std::string>, bool>>{{std::nullopt, false},
                                                                  {"", false},
                                                                  {"none", false},
                                                                  {"NONE", false},
                                                                  {"A314-CP", false},
                                                                  {"a314-cp", true},
                                                                  {"Hydra", true}}) {
        StepImage image(TargetPlatform::classic);
        image.settings.classicNetworkCard = card;
        auto step = FullBuildSteps::makeNICDriverStep();
        // shouldRun() and isApplicable() have to agree for a given card; a gate changed in one of
        // them alone fails here.
        EXPECT_EQ(step->shouldRun(image.context()), runs) << card.value_or("(none)");
        EXPECT_EQ(step->isApplicable(image.context()), runs) << card.value_or("(none)");
    }
    // "Hydra" passed the gate on the classic target above, so here the target platform alone keeps
    // the step from running.
    StepImage pistorm(TargetPlatform::pistorm);
    pistorm.settings.classicNetworkCard = "Hydra";
    EXPECT_FALSE(FullBuildSteps::makeNICDriverStep()->shouldRun(pistorm.context()));

    StepDownloads downloads;
    // The whole log is compared below, not just its warnings, so a download attempt that logged
    // anything would fail this check too. The device name in the warning comes from the settings,
    // as there is no driver row to take it from.
    NICBuild unknown("a314-cp", "a314eth.device");
    ASSERT_TRUE(unknown.image.runRow("classic-nic-driver"));
    EXPECT_EQ(
        unknown.image.logged.lines,
        (std::vector<std::string>{
            "==> WARN: no driver download source for NIC 'a314-cp' — user must supply a314eth.device"}));
    EXPECT_EQ(NICDriverStep::driver("LanRover")->lha, "eb920-sanaII.lha");
    // Two card names may share one archive; which device is taken out of it then depends on the
    // settings' device name, as the X-Surf100 case of the next test shows.
    EXPECT_EQ(NICDriverStep::driver("X-Surf100")->lha, NICDriverStep::driver("X-Surf")->lha);
}

// Each card's archive from where its row says, the device found in any case and installed under
// the settings' name, with the archive's digest logged (no maker publishes one).
TEST(StepsDriversNIC, DriversLandUnderTheSettingsName) {
    // servedAt is the path at which the loopback server offers the archive, archiveName the name
    // that the log gives it. They are separate because an endpoint path need not end in the
    // archive's file name.
    struct Case {
        std::string card, device, servedAt, archiveName;
        OrvaneTesting::FileMap files;
    };
    // The stub's text is a device name and a version. The check below rebuilds the expected file
    // from c.device + " 1.9", so a stub that is to be installed must be made from exactly that
    // text, such as "cnet.device 1.9", whatever the spelling of its path in the archive.
    const auto stub = [](const char* name) { return OrvaneTesting::hunkStub(name); };
    // The first case has the device in capitals, the second has it outside any Devs/Networks
    // folder, and the third has two devices side by side. In the third, x-surf.device comes first
    // but must be passed over, because the settings ask for x-surf-100.device.
    for (const Case& c :
         std::vector<Case>{{"PCMCIA-NE2000",
                            "cnet.device",
                            "/driver/net/cnetdevice.lha",
                            "cnetdevice.lha",
                            {{"cnet/DEVS/NETWORKS/CNET.DEVICE", stub("cnet.device 1.9")}}},
                           {"LanRover",
                            "eb920.device",
                            "/driver/net/eb920-sanaII.lha",
                            "eb920-sanaII.lha",
                            {{"eb920/eb920.device", stub("eb920.device 1.9")}}},
                           {"X-Surf100",
                            "x-surf-100.device",
                            StepDownloads::endpointPath("nic-xsurf"),
                            "X-surf-1.16.lha",
                            {{"xsurf/Devs/Networks/x-surf.device", stub("x-surf.device 1.9")},
                             {"xsurf/Devs/Networks/X-Surf-100.device", stub("x-surf-100.device 1.9")}}}}) {
        SCOPED_TRACE(c.card);
        StepDownloads downloads;
        // Kept in a variable because the same bytes are needed twice: to be served, and to work
        // out the digest that the log must show.
        const auto archive = OrvaneTesting::lhaArchive(c.files);
        downloads.serve(c.servedAt, archive);
        NICBuild build(c.card, c.device);
        build.image.seedSystem();
        ASSERT_TRUE(build.image.runRow("classic-nic-driver"));
        // Comparing the full folder listing checks two things at once: the name has the settings'
        // spelling (cnet.device, not CNET.DEVICE), and no second device of the archive was copied
        // along.
        EXPECT_EQ(build.image.list("Devs/Networks"), std::vector<std::string>{c.device});
        EXPECT_EQ(build.image.read("Devs/Networks/" + c.device), nicText(stub((c.device + " 1.9").c_str())));
        EXPECT_EQ(build.image.linesStarting("==> Installed NIC driver:"),
                  std::vector<std::string>{"==> Installed NIC driver: Devs/Networks/" + c.device});
        // The digest is part of the prefix searched for, so a count of 1 means that the right
        // digest was logged, and logged once.
        EXPECT_EQ(
            build.image
                .linesStarting("==> " + c.archiveName + ": SHA-256 " + OrvaneTesting::sha256Hex(archive))
                .size(),
            1u);
        EXPECT_TRUE(fs::is_empty(build.image.context().stageDir));
    }
}

// The A2065 archive is the one the MiSTer rows pin: with the pin set, only that file serves.
TEST(StepsDriversNIC, TheA2065ArchiveKeepsItsPin) {
    StepDownloads downloads;
    const auto archive = OrvaneTesting::lhaArchive(OrvaneTesting::a2065Archive());
    downloads.serve("/driver/net/a2065v216a.lha", archive);
    // The endpoint gives the true address and the true size, which leaves the digest as the only
    // thing that can make the step refuse the archive.
    downloads.setEndpoint("a2065", downloads.url("/driver/net/a2065v216a.lha"),
                          static_cast<int64_t>(archive.size()), std::string(64, '0'));
    NICBuild wrong("A2065", "a2065.device");
    wrong.image.seedSystem();
    // A failed pin ends the build with an exception, unlike a missing device or a broken archive,
    // which only cost a warning. The check after it makes sure that nothing of the refused archive
    // reached the image.
    EXPECT_THROW(wrong.image.runRow("classic-nic-driver"), std::exception);
    EXPECT_FALSE(wrong.image.has("Devs/Networks/a2065.device"));

    // Replaces the endpoint entry set above. It has to come before the second run, which must meet
    // the matching digest. That run uses a new image, so the device found there can only come from
    // this run.
    downloads.setEndpoint("a2065", downloads.url("/driver/net/a2065v216a.lha"),
                          static_cast<int64_t>(archive.size()), OrvaneTesting::sha256Hex(archive));
    NICBuild pinned("A2065", "a2065.device");
    pinned.image.seedSystem();
    ASSERT_TRUE(pinned.image.runRow("classic-nic-driver"));
    EXPECT_EQ(pinned.image.read("Devs/Networks/a2065.device"),
              nicText(OrvaneTesting::hunkStub("a2065.device 2.16")));
    // The digest line is for archives without a pin, as in the test above; with a pin that matched
    // there is nothing to report.
    EXPECT_TRUE(pinned.image.linesStarting("==> a2065v216a.lha: SHA-256").empty()) << "pinned, so checked";
}

// PicoWiFy's extras, one of them missing; libraries directly in a "Libs" folder (any case) or
// one level below it are installed, deeper ones not, and one the system has in a newer or the
// same version stays.
TEST(StepsDriversNIC, ExtrasAndLibraries) {
    StepDownloads downloads;
    const auto stub = [](const std::string& name) { return OrvaneTesting::hunkStub(name); };
    // The entries under Libs stand for one rule each: wifi.LIBRARY lies directly in the folder,
    // fast.library one level below it and deeper.library two levels below it, while bsdsocket, old
    // and plain meet a copy that the system already has.
    downloads.serve(
        StepDownloads::endpointPath("picowyfy"),
        OrvaneTesting::lhaArchive({{"picowyfy/devs/networks/picowyfy.device", stub("picowyfy.device 1.3")},
                                   {"picowyfy/devs/picowyfy.config", OrvaneTesting::bytesOfText("ssid=\n")},
                                   {"picowyfy/LIBS/wifi.LIBRARY", stub("wifi.library 2.1")},
                                   {"picowyfy/LIBS/020/fast.library", stub("fast.library 1.0")},
                                   {"picowyfy/LIBS/020/deep/deeper.library", stub("deeper.library 1.0")},
                                   {"picowyfy/Libs/bsdsocket.library", stub("bsdsocket.library 4.300")},
                                   {"picowyfy/Libs/old.library", stub("old.library 1.9")},
                                   {"picowyfy/Libs/plain.library", OrvaneTesting::bytesOfText("x")}}));
    NICBuild build("PicoWiFy", "picowyfy.device");
    build.image.seedSystem();
    build.image.put("Libs/bsdsocket.library", nicText(stub("bsdsocket.library 4.364")));
    // Versions compare as two whole numbers, not as a decimal fraction: 1.10 is newer than 1.9
    // because revision 10 is above 9. Read as decimals, 1.9 would win and the system's newer
    // library would be overwritten.
    build.image.put("Libs/old.library", nicText(stub("old.library 1.10")));
    // Neither this text nor the archive's "x" holds a version, so there is nothing to compare and
    // the archive's copy wins.
    build.image.put("Libs/plain.library", "no version here");
    ASSERT_TRUE(build.image.runRow("classic-nic-driver"));
    EXPECT_EQ(build.image.read("Devs/picowyfy.config"), "ssid=\n");
    // The extra that the archive lacks is not created. The driver and the other extra are still
    // installed, and the first warning below names the missing file.
    EXPECT_FALSE(build.image.has("C/PicoWyfyCtl"));
    // fast.library lands directly in Libs, without its 020 folder, and deeper.library is absent.
    // wifi.LIBRARY keeps the archive's spelling, unlike the device, which takes its name from the
    // settings.
    EXPECT_EQ(build.image.list("Libs"),
              (std::vector<std::string>{"bsdsocket.library", "fast.library", "old.library", "plain.library",
                                        "wifi.LIBRARY"}));
    EXPECT_EQ(build.image.read("Libs/bsdsocket.library"), nicText(stub("bsdsocket.library 4.364")));
    EXPECT_EQ(build.image.read("Libs/old.library"), nicText(stub("old.library 1.10")));
    EXPECT_EQ(build.image.read("Libs/plain.library"), "x") << "an unversioned library is replaced";
    // The order matters in this comparison: the extras are dealt with before the libraries. wifi,
    // fast and plain are installed without a warning.
    EXPECT_EQ(build.image.linesStarting("==> WARN:"),
              (std::vector<std::string>{
                  "==> WARN: PicoWyfyCtl is not in picowyfy-amiga.lha; picowyfy.device may not open",
                  "==> WARN: kept Libs/bsdsocket.library 4.364 of the system; the driver archive's is 4.300",
                  "==> WARN: kept Libs/old.library 1.10 of the system; the driver archive's is 1.9"}));
}

// The archive that cannot be had ends the build; an archive without the device, or none at all,
// is a warning. One SAGADriver.lha serves the Vampire's graphics and its network row.
TEST(StepsDriversNIC, FailuresAndTheSharedSAGAArchive) {
    StepDownloads downloads;
    NICBuild offline("Hydra", "hydra.device");
    // The policy must be set before the run. Nothing has been served for this card yet either, so
    // the row finds no archive and throws EngineDownloadError.
    offline.image.settings.downloadPolicy = BuildDownloadPolicy{true, true};
    offline.image.seedSystem();
    EXPECT_THROW(offline.image.runRow("classic-nic-driver"), EngineDownloadError);

    // A sound archive that holds only a read-me: extraction succeeds and the search for the device
    // fails, which gives a different warning from the broken archive below.
    downloads.serve("/driver/net/HydraDriver144.lha",
                    OrvaneTesting::lhaArchive({{"Hydra/readme", OrvaneTesting::bytesOfText("no driver")}}));
    NICBuild empty("Hydra", "hydra.device");
    empty.image.seedSystem();
    ASSERT_TRUE(empty.image.runRow("classic-nic-driver"));
    EXPECT_EQ(empty.image.linesStarting("==> WARN:"),
              std::vector<std::string>{"==> WARN: Could not find hydra.device in HydraDriver144.lha"});

    // The bytes begin like a ZIP file, so the download works and only the LHA extraction fails.
    // The space after \x04 also ends the hex escape; a hex digit there would be read as part of
    // it.
    downloads.serve("/driver/net/3c589.lha", OrvaneTesting::bytesOfText("PK\x03\x04 not lha"));
    NICBuild broken("PCMCIA-3Com", "3c589.device");
    broken.image.seedSystem();
    ASSERT_TRUE(broken.image.runRow("classic-nic-driver"));
    EXPECT_EQ(broken.image.linesStarting("==> WARN:"),
              std::vector<std::string>{"==> WARN: Failed to extract NIC driver 3c589.lha"});
    // The staging folder has to be emptied on the failure path as well, not only after a
    // successful install.
    EXPECT_TRUE(fs::is_empty(broken.image.context().stageDir));

    auto saga = OrvaneTesting::sagaDriverArchive();
    saga.push_back({"SAGADriver/Devs/Networks/v4net.device", OrvaneTesting::hunkStub("v4net.device 1.1")});
    for (auto& file : OrvaneTesting::sagaGraphicsFiles({"Picasso96Settings"}))
        saga.push_back(std::move(file));
    downloads.serve("/driver/other/SAGADriver.lha", OrvaneTesting::lhaArchive(saga));
    NICBuild vampire("V4Net", "v4net.device");
    vampire.image.settings.classicAccelerator = "68080";
    vampire.image.settings.classicRTGCard = "VampireSAGA";
    vampire.image.seedSystem();
    // The graphics row runs first and fetches the archive, and the network row then finds it in
    // the cache. The request count of 1 below fails if either row downloads a copy of its own.
    ASSERT_TRUE(vampire.image.runRow("vampiresaga-rtg"));
    ASSERT_TRUE(vampire.image.runRow("classic-nic-driver"));
    EXPECT_EQ(downloads.requests("/driver/other/SAGADriver.lha"), 1);
    EXPECT_TRUE(vampire.image.has("Devs/Networks/v4net.device"));
    EXPECT_TRUE(vampire.image.has("Libs/Picasso96/vampiregfx.card"));
}

// An archive hosted where the product knows no address stops the build before it starts, named
// with where to set it; a copy in the cache serves without one.
TEST(StepsDriversNIC, AnUnknownAddressIsNamedBeforeTheBuild) {
    StepDownloads downloads;
    downloads.setEndpoint("nic-ariadne", "");
    NICBuild build("Ariadne", "ariadne.device");
    // missingInputs() is asked without running the row, so a user learns of the missing address
    // before any work is done. The entry's "what" names the endpoint and its "where" gives the
    // file in which to set it.
    const auto missing = build.image.missingInputs("classic-nic-driver");
    // Has to be an ASSERT: missing[0] is read next, and on an empty list that would be undefined
    // behaviour.
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_NE(missing[0].what.find("nic-ariadne"), std::string::npos);
    EXPECT_EQ(missing[0].where, downloads.userEndpointFile().string());
    // Nothing has been downloaded in this test, so the cache folder may not exist yet;
    // create_directories() does no harm if it does.
    fs::create_directories(downloads.cacheDir());
    OrvaneTesting::writeFile(
        downloads.cacheDir() / "Ariadne_v150.lha",
        OrvaneTesting::lhaArchive({{"Ariadne/ariadne.device", OrvaneTesting::hunkStub("ariadne 1.5")}}));
    // The endpoint still has no address. The archive in the cache, found by its file name, is the
    // only change since the first query, and it is enough to empty the list.
    EXPECT_TRUE(build.image.missingInputs("classic-nic-driver").empty());
}
