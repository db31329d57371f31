// The "mister-network" row: Roadshow from the user's archive, then the one link of the MiSTer's
// core: the A2065 (its driver from a pinned archive), the BigMig's ZZ9000 network (from the
// pinned guest disk) or PPP over the serial port.

#include <gtest/gtest.h>

#include "buildkit/steps/BigMigGuestDisk.hpp"
#include "buildkit/steps/network/MiSTerNetworkStep.hpp"
#include "buildkit/tests/StepHarness.hpp"
#include "testing/NetworkStandIns.hpp"
#include "testing/PeerTool.hpp"

using namespace BuildKit;
using StepHarness::StepDownloads;
using StepHarness::StepImage;
namespace fs = std::filesystem;

namespace {

std::string netText(const DiskKit::Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// A MiSTer build with Roadshow staged and the A2065 archive served and pinned as served.
struct MiSTerNetworkBuild {
    // The archive must exist before it is served, and the pin is computed from the same bytes, so
    // an unchanged fixture passes the size and digest checks. The address and boot settings keep
    // their defaults, which give DHCP and a start at boot.
    MiSTerNetworkBuild() {
        archive = OrvaneTesting::lhaArchive(OrvaneTesting::a2065Archive());
        downloads.serve(StepDownloads::endpointPath("a2065"), archive);
        pin(archive);
        image.settings.emulatorProfile = EmulatorProfile::mister;
        image.settings.networkStackValue = "roadshow";
        image.settings.misterNetwork = MiSTerNetwork::a2065;
    }
    // Keeps the address and replaces the expected size and SHA-256. It does not change what the
    // server sends, so a test that wants another archive calls serve as well, as the archive
    // without a driver does below.
    void pin(const DiskKit::Bytes& expected) {
        downloads.setEndpoint("a2065", downloads.url(StepDownloads::endpointPath("a2065")),
                              int64_t(expected.size()), OrvaneTesting::sha256Hex(expected));
    }
    // Kept out of the constructor because some tests need Roadshow to be absent: the row then
    // warns and carries on, which the fixed-address test checks.
    void stageRoadshow() {
        image.stagePackages(
            {{"Roadshow-1.15.lha", OrvaneTesting::lhaArchive(OrvaneTesting::roadshowDistribution())}});
    }
    // Declared before the image, so the server and its endpoints are set up first and are torn
    // down after the image is gone.
    StepDownloads downloads;
    // The good bytes as served. Tests copy them to make damaged versions and compare the cache
    // with them.
    DiskKit::Bytes archive;
    StepImage image;
};

// The script names the interface but holds no address, so the same text is expected for DHCP and
// for a fixed address.
const std::string goOnlineA2065 = "; Orvane: Go Online (Roadshow)\nFailAt 21\n"
                                  "C:AddNetInterface DEVS:NetInterfaces/A2065 QUIET\n"
                                  "C:ConfigureNetInterface A2065 UP\nEcho \"Network online.\"\n";

} // namespace

// The row runs for a MiSTer with a network stack only, and the link follows the core.
TEST(StepsNetMiSTerNetwork, TheLinkFollowsTheCore) {
    using Kind = MiSTerNetworkStep::NetworkKind;
    // One combination of settings with the link expected from it. Kind::none means that the row
    // must not apply at all.
    struct Case {
        TargetPlatform target;
        std::optional<EmulatorProfile> profile;
        std::string stack;
        MiSTerCore core;
        MiSTerNetwork network;
        Kind kind;
    };
    // Three cases give a link and four give none. The third shows that the core wins over the
    // chosen network: bigmig with ppp still gives zz9000Net. The last shows that the mister
    // profile counts for nothing when the target is pistorm.
    for (const Case& c : {Case{TargetPlatform::emulator, EmulatorProfile::mister, "roadshow",
                               MiSTerCore::minimig, MiSTerNetwork::a2065, Kind::a2065},
                          Case{TargetPlatform::emulator, EmulatorProfile::mister, "roadshow",
                               MiSTerCore::minimig, MiSTerNetwork::ppp, Kind::ppp},
                          Case{TargetPlatform::emulator, EmulatorProfile::mister, "roadshow",
                               MiSTerCore::bigmig, MiSTerNetwork::ppp, Kind::zz9000Net},
                          Case{TargetPlatform::emulator, EmulatorProfile::mister, "none", MiSTerCore::minimig,
                               MiSTerNetwork::a2065, Kind::none},
                          Case{TargetPlatform::emulator, EmulatorProfile::uae, "roadshow",
                               MiSTerCore::minimig, MiSTerNetwork::a2065, Kind::none},
                          Case{TargetPlatform::emulator, std::nullopt, "roadshow", MiSTerCore::minimig,
                               MiSTerNetwork::a2065, Kind::none},
                          Case{TargetPlatform::pistorm, EmulatorProfile::mister, "roadshow",
                               MiSTerCore::minimig, MiSTerNetwork::a2065, Kind::none}}) {
        StepImage image(c.target);
        image.settings.emulatorProfile = c.profile;
        image.settings.networkStackValue = c.stack;
        image.settings.misterCore = c.core;
        image.settings.misterNetwork = c.network;
        EXPECT_EQ(MiSTerNetworkStep::networkKind(image.settings), c.kind);
        // Starts as false, so a pipeline that lost the row would fail the three cases that expect
        // a link. Asking the row itself checks that isApplicable and networkKind agree on the same
        // settings.
        bool counted = false;
        for (auto& step : FullEmulatorBuildEngine::pipeline())
            if (step->name() == "mister-network")
                counted = step->isApplicable(image.context());
        EXPECT_EQ(counted, c.kind != Kind::none);
    }
}

// The A2065 with DHCP: Roadshow in the 68000 build, the driver found as "A2065.Device" in a
// subfolder, the interface, and the scripts that bring it up at boot and by hand.
TEST(StepsNetMiSTerNetwork, TheA2065WithDHCP) {
    // The constructor's defaults are the subject here: A2065, no fixed address, network on at
    // boot. Roadshow is staged before the image is seeded and the row runs.
    MiSTerNetworkBuild build;
    build.stageRoadshow();
    build.image.seedSystem();
    // The template has to be among the assets before the row runs, because GoOnline.info and
    // Ethernet.info are expected to equal it. Without a template no icon is written, as the
    // fixed-address test shows.
    OrvaneTesting::writeFile(build.image.assets() / "AmigaFiles/System/WBStartup/OnetimeRunWB.info",
                             OrvaneTesting::typedIcon(3));
    ASSERT_TRUE(build.image.runRow("mister-network"));
    const auto tree = build.image.reopen();
    // The archive spells the driver A2065.Device, yet it lands in lower case, matching the device=
    // line of the interface file.
    EXPECT_EQ(tree.at("Devs/Networks/a2065.device"), netText(OrvaneTesting::hunkStub("a2065.device 2.16")));
    EXPECT_EQ(tree.at("Devs/NetInterfaces/A2065"),
              "device=a2065.device\nunit=0\nconfigure=dhcp\nrequiresinitdelay=no\n");
    // With DHCP the row writes no route of its own, and the name_resolution file that came with
    // Roadshow keeps its text.
    EXPECT_EQ(tree.count("Devs/Internet/routes"), 0u);
    EXPECT_EQ(tree.at("Devs/Internet/name_resolution"), "; full\n") << "the archive's, left alone";
    // The interface is added directly and not through Run, so the script waits for it. Started in
    // the background, the commands that follow in S:User-Startup could run before the interface
    // exists.
    EXPECT_EQ(tree.at("S/Network-Startup"), "; Orvane: MiSTer A2065 Ethernet, up at boot.\n"
                                            "; Inline on purpose: everything after this in S:User-Startup\n"
                                            "; (rovik, the clock sync) needs the interface to exist first.\n"
                                            "FailAt 30\nC:AddNetInterface DEVS:NetInterfaces/A2065 QUIET\n");
    EXPECT_EQ(tree.at("S/GoOnline"), goOnlineA2065);
    // Ethernet just calls GoOnline here, so the commands that bring the interface up are kept in
    // one script. With PPP the call goes the other way.
    EXPECT_EQ(tree.at("S/Ethernet"),
              "; Orvane: Ethernet Online (MiSTer)\nFailAt 30\nExecute SYS:S/GoOnline\n");
    EXPECT_EQ(tree.at("S/GoOnline.info"), netText(OrvaneTesting::typedIcon(3)));
    EXPECT_EQ(tree.at("S/Ethernet.info"), netText(OrvaneTesting::typedIcon(3)));
    // The second argument of the stub picks the processor build: false is the 68000 library,
    // matching the log line below, and true is the 68020 one that the BigMig test expects.
    EXPECT_EQ(tree.at("Libs/bsdsocket.library"), netText(OrvaneTesting::bsdsocketStub("full", false)));
    EXPECT_EQ(tree.at("S/User-Startup"), StepImage::userStartup);
    // Compares the complete list of lines with this prefix, so an added, lost or reordered message
    // fails the test. The order also shows that Roadshow is unpacked before the driver is fetched.
    EXPECT_EQ(
        build.image.linesStarting("==> "),
        (std::vector<std::string>{
            "==> MiSTer: Network stack: roadshow (A2065 Ethernet)", "==> Using Roadshow variant: full",
            "==> Extracting Roadshow from: Roadshow-1.15.lha",
            "==> Installed bsdsocket.library (68000) to SYS:Libs/",
            "==> Installed ppp-ethernet.device to SYS:Devs/Networks/",
            "==> Installed ppp-serial.device to SYS:Devs/Networks/",
            "==> Download: obtaining a2065v216a.lha (cache/127.0.0.1)",
            "==> MiSTer: installed Devs/Networks/a2065.device", "==> MiSTer: DEVS:NetInterfaces/A2065 (DHCP)",
            "==> MiSTer: A2065 comes up at boot, from S:User-Startup before rovik and the clock sync",
            "==> MiSTer: A2065 configured. Needs Minimig 20260823 or newer; set OSD System → Ethernet "
            "(eth0/eth1/macvlan/tap0) and Save configuration"}));
    EXPECT_TRUE(build.image.isScript("S/Network-Startup"));
    EXPECT_TRUE(build.image.isScript("S/Ethernet"));
}

// A fixed address typed with a trailing blank: trimmed in the files, as typed in the log; the
// gateway gives the route and the name server; the network off at boot writes no start-up.
TEST(StepsNetMiSTerNetwork, AFixedAddress) {
    // A missing routes value means that the file must not exist, which differs from an empty file.
    struct Case {
        std::string gateway;
        std::optional<std::string> routes;
        std::string nameServers;
        std::string logLine;
    };
    for (const Case& c :
         {Case{"", std::nullopt, "NAMESERVER 8.8.8.8\nNAMESERVER 8.8.4.4\n",
               "==> MiSTer: DEVS:NetInterfaces/A2065 (fixed 192.168.1.50 , gateway none)"},
          Case{"192.168.1.1", "DEFAULT 192.168.1.1\n", "NAMESERVER 192.168.1.1\n",
               "==> MiSTer: DEVS:NetInterfaces/A2065 (fixed 192.168.1.50 , gateway 192.168.1.1)"}}) {
        SCOPED_TRACE(c.gateway);
        MiSTerNetworkBuild build;
        build.image.settings.misterEthernet =
            StaticIPv4Config{"192.168.1.50 ", "255.255.255.0", c.gateway, ""};
        build.image.settings.networkAtBoot = false;
        build.image.seedSystem();
        // Roadshow was not staged, yet the row returns true and the network files are written; the
        // missing library shows up as the warning checked at the end.
        ASSERT_TRUE(build.image.runRow("mister-network"));
        const auto tree = build.image.reopen();
        EXPECT_EQ(tree.at("Devs/NetInterfaces/A2065"), "device=a2065.device\nunit=0\naddress=192.168.1."
                                                       "50\nnetmask=255.255.255.0\nrequiresinitdelay=no\n");
        if (c.routes)
            EXPECT_EQ(tree.at("Devs/Internet/routes"), *c.routes);
        else
            EXPECT_EQ(tree.count("Devs/Internet/routes"), 0u);
        EXPECT_EQ(tree.at("Devs/Internet/name_resolution"), c.nameServers);
        EXPECT_TRUE(build.image.logged.has(c.logLine));
        // With the network off at boot the start-up file is absent, but GoOnline is still written,
        // so the interface can be brought up by hand.
        EXPECT_EQ(tree.count("S/Network-Startup"), 0u);
        EXPECT_TRUE(build.image.logged.has("  -> Network at boot is OFF: no S:Network-Startup written. Bring "
                                           "the interface up with S:GoOnline."));
        EXPECT_EQ(tree.at("S/GoOnline"), goOnlineA2065);
        EXPECT_EQ(tree.count("S/GoOnline.info"), 0u) << "no icon template anywhere";
        EXPECT_TRUE(build.image.logged.has(
            "==> WARN: Roadshow (full) selected but LHA archive not found; bsdsocket.library not extracted"));
    }
}

// Only the pinned archive lands: offline, a cached copy one byte short or with one byte flipped
// fails the build saying how it differs; online a wrong cached copy is fetched again. Without a pin
// the archive is checked and recorded at its download; an archive without the driver fails.
TEST(StepsNetMiSTerNetwork, OnlyThePinnedA2065ArchiveIsUsed) {
    const std::string cacheFile = "a2065v216a.lha";
    {
        // Two kinds of damage are tried. Dropping the last byte changes the size, so the message
        // gives both sizes; flipping one bit in the middle keeps the size, so just the digest can
        // reveal it.
        MiSTerNetworkBuild build;
        auto shorter = build.archive;
        shorter.pop_back();
        auto flipped = build.archive;
        flipped[flipped.size() / 2] ^= 0x01;
        build.image.settings.downloadPolicy = BuildDownloadPolicy{true, true};
        build.image.seedSystem();
        // Placed straight into the cache under the name the row looks for, since an offline build
        // has no other source for the archive.
        OrvaneTesting::writeFile(build.downloads.cacheDir() / cacheFile, shorter);
        auto error = NativeCoreTestSupport::nativeErrorOf([&] { build.image.runRow("mister-network"); });
        EXPECT_EQ(error.kind(), NativeBuildEngineError::Kind::buildFailed);
        const std::string size = std::to_string(build.archive.size());
        EXPECT_EQ(
            error.detail(),
            "a2065v216a.lha is not the archive Orvane was tested with (" + std::to_string(shorter.size()) +
                " bytes, expected " + size +
                "). It is pinned so an unknown driver never lands on the image. Build online to fetch it "
                "again; if it still differs, the file on 127.0.0.1 has changed.");
        // Overwrites the short copy, and the same image runs the row again. The checks after it
        // therefore cover both failed attempts: no driver on the image and no request sent.
        OrvaneTesting::writeFile(build.downloads.cacheDir() / cacheFile, flipped);
        error = NativeCoreTestSupport::nativeErrorOf([&] { build.image.runRow("mister-network"); });
        EXPECT_NE(error.detail().find("(SHA-256 " + OrvaneTesting::sha256Hex(flipped) + ")"),
                  std::string::npos)
            << error.detail();
        EXPECT_FALSE(build.image.has("Devs/Networks/a2065.device"));
        EXPECT_EQ(build.downloads.requests(StepDownloads::endpointPath("a2065")), 0) << "offline: no request";
    }
    {
        MiSTerNetworkBuild online;
        auto flipped = online.archive;
        // The size still matches the pin, so the digest must expose the bad copy. Being online,
        // the build recovers, and the cache must end up holding the good bytes as well.
        flipped[10] ^= 0x01;
        OrvaneTesting::writeFile(online.downloads.cacheDir() / cacheFile, flipped);
        online.image.seedSystem();
        ASSERT_TRUE(online.image.runRow("mister-network"));
        EXPECT_EQ(online.image.read("Devs/Networks/a2065.device"),
                  netText(OrvaneTesting::hunkStub("a2065.device 2.16")));
        EXPECT_EQ(OrvaneTesting::readFile(online.downloads.cacheDir() / cacheFile), online.archive);
    }
    {
        // No pin, as shipped: the download is checked and its digest recorded; a cached copy that
        // changed afterwards fails an offline build saying so.
        MiSTerNetworkBuild unpinned;
        // Setting the endpoint without a size and digest removes the pin made by the constructor.
        // The pre-flight must not report the archive as missing for that reason.
        unpinned.downloads.setEndpoint("a2065", unpinned.downloads.url(StepDownloads::endpointPath("a2065")));
        EXPECT_TRUE(unpinned.image.missingInputs("mister-network").empty());
        unpinned.image.seedSystem();
        ASSERT_TRUE(unpinned.image.runRow("mister-network"));
        EXPECT_EQ(unpinned.image.read("Devs/Networks/a2065.device"),
                  netText(OrvaneTesting::hunkStub("a2065.device 2.16")));
        const std::string digest = OrvaneTesting::sha256Hex(unpinned.archive);
        EXPECT_TRUE(unpinned.image.logged.has("==> a2065v216a.lha: SHA-256 " + digest +
                                              " (no pinned digest; recorded to check the cached copy)"));
        // The record sits beside the cached archive, with .sha256 added to its name, and holds the
        // digest and one line feed. The next block writes the same form by hand.
        EXPECT_EQ(OrvaneTesting::readFile(unpinned.downloads.cacheDir() / (cacheFile + ".sha256")),
                  OrvaneTesting::bytesOfText(digest + "\n"));
    }
    {
        MiSTerNetworkBuild offline;
        offline.downloads.setEndpoint("a2065", offline.downloads.url(StepDownloads::endpointPath("a2065")));
        offline.image.settings.downloadPolicy = BuildDownloadPolicy{true, true};
        auto flipped = offline.archive;
        flipped[flipped.size() / 2] ^= 0x01;
        // The cached file is altered while the record holds the digest of the good archive. With
        // no pin to compare against, that record is what exposes the change.
        OrvaneTesting::writeFile(offline.downloads.cacheDir() / cacheFile, flipped);
        OrvaneTesting::writeText(offline.downloads.cacheDir() / (cacheFile + ".sha256"),
                                 OrvaneTesting::sha256Hex(offline.archive) + "\n");
        offline.image.seedSystem();
        const auto error =
            NativeCoreTestSupport::nativeErrorOf([&] { offline.image.runRow("mister-network"); });
        EXPECT_EQ(error.detail(),
                  "a2065v216a.lha in the download cache is not the copy that was checked when it "
                  "was downloaded (SHA-256 " +
                      OrvaneTesting::sha256Hex(flipped) +
                      ", not the one recorded when it was checked), so an unknown driver could "
                      "land on the image. Build online to fetch and check it again.");
    }
    {
        MiSTerNetworkBuild empty;
        empty.archive =
            OrvaneTesting::lhaArchive({{"a2065v216a/a2065.readme", OrvaneTesting::bytesOfText("x")}});
        // The new archive has to be served and pinned together. With the old pin the build would
        // stop at the digest check and never reach the extraction error expected here.
        empty.downloads.serve(StepDownloads::endpointPath("a2065"), empty.archive);
        empty.pin(empty.archive);
        empty.image.seedSystem();
        const auto error =
            NativeCoreTestSupport::nativeErrorOf([&] { empty.image.runRow("mister-network"); });
        EXPECT_EQ(error.detail(), "a2065.device could not be extracted from a2065v216a.lha.");
    }
}

// PPP: the six files whatever the address and boot settings, replacing what the image held.
TEST(StepsNetMiSTerNetwork, PPPOverTheSerialPort) {
    MiSTerNetworkBuild build;
    build.image.settings.misterNetwork = MiSTerNetwork::ppp;
    build.image.settings.misterEthernet = StaticIPv4Config{"10.0.0.2", "255.0.0.0", "10.0.0.1", "10.0.0.53"};
    build.image.settings.networkAtBoot = false;
    build.image.seedSystem();
    build.image.put("S/GoOnline", "; the image's own\n");
    // An empty address makes the A2065 archive unobtainable, so the pre-flight below would
    // complain if PPP still asked for it.
    build.downloads.setEndpoint("a2065", "");
    EXPECT_TRUE(build.image.missingInputs("mister-network").empty()) << "PPP needs no download";
    ASSERT_TRUE(build.image.runRow("mister-network"));
    const auto tree = build.image.reopen();
    EXPECT_EQ(tree.at("Devs/NetInterfaces/PPP"), "device=ppp-serial.device\nrequiresinitdelay=no\n");
    EXPECT_EQ(tree.at("Devs/Internet/name_resolution"), "NAMESERVER 8.8.8.8\nNAMESERVER 8.8.4.4\n");
    EXPECT_EQ(tree.count("Devs/Internet/routes"), 0u);
    const std::string dialer = tree.at("S/PPP-Configurations/PPP");
    // Just the start and end of the dialer file are fixed, so the commented diagnostics between
    // them may be reworded without breaking the test.
    EXPECT_TRUE(dialer.starts_with("interface=PPP\ndevice=serial.device\nspeed=115200\nrtscts=yes\n"
                                   "checkcarrier=no\nnullmodem=yes\n# Diagnostics (disabled)"))
        << dialer;
    EXPECT_TRUE(dialer.ends_with("back = \"Link is looped back\"). Valid keywords (from ppp-serial.device):\n"
                                 "# LINK AUTH IPCP FRAMESIN FRAMESOUT DATAIN.\n"
                                 "#log=LINK,AUTH,IPCP,FRAMESIN,FRAMESOUT\n#logfile=RAM:Roadshow-PPP.log\n"))
        << dialer;
    // At boot the dialer goes through Run and the start-up carries on; S:Ethernet calls it
    // directly and waits for it.
    EXPECT_NE(tree.at("S/Network-Startup").find("  Run >NIL: C:ppp_dialer S:PPP-Configurations/PPP\nENDIF\n"),
              std::string::npos);
    EXPECT_NE(tree.at("S/Ethernet").find("  C:ppp_dialer S:PPP-Configurations/PPP\nENDIF\n"),
              std::string::npos);
    EXPECT_EQ(tree.at("S/GoOnline"),
              "; Orvane: GoOnline compatibility wrapper\nFailAt 30\nExecute SYS:S/Ethernet\n");
    // The shared prefix 10.0.0. covers the address, gateway and name server set above in one
    // search, over each file of the reopened image.
    for (const auto& [path, bytes] : tree)
        EXPECT_EQ(bytes.find("10.0.0."), std::string::npos) << path;
    EXPECT_TRUE(build.image.linesStarting("  -> Network at boot is OFF").empty());
    EXPECT_TRUE(
        build.image.logged.has("==> MiSTer: PPP networking configured (set OSD: UART=PPP, Baud=115200)"));
    EXPECT_EQ(build.downloads.requests(StepDownloads::endpointPath("a2065")), 0);
}

// The BigMig core: the ZZ9000 driver from the pinned guest disk, Roadshow in its 68020 build; a
// guest disk the row cannot use fails the build.
TEST(StepsNetMiSTerNetwork, TheBigMigTakesItsDriverFromTheGuestDisk) {
    MiSTerNetworkBuild build;
    // The disk is written first and read back, because the endpoint needs the exact size and
    // digest of the bytes that are served.
    OrvaneTesting::writeBigMigGuestDisk(
        build.image.dir / "guest.hdf",
        {{"Devs/Networks/ZZ9000Net.device", OrvaneTesting::hunkStub("ZZ9000Net 1.9")}});
    const auto disk = OrvaneTesting::readFile(build.image.dir / "guest.hdf");
    build.downloads.serve("/guest.hdf", disk);
    build.downloads.setEndpoint("bigmig-guest", build.downloads.url("/guest.hdf"), int64_t(disk.size()),
                                OrvaneTesting::sha256Hex(disk));
    // The network setting stays at a2065 from the constructor. The core alone switches the row to
    // the ZZ9000 driver, which is why no A2065 request is expected at the end.
    build.image.settings.misterCore = MiSTerCore::bigmig;
    build.stageRoadshow();
    build.image.seedSystem();
    EXPECT_TRUE(build.image.missingInputs("mister-network").empty());
    ASSERT_TRUE(build.image.runRow("mister-network"));
    EXPECT_EQ(build.image.read("Devs/Networks/ZZ9000Net.device"),
              netText(OrvaneTesting::hunkStub("ZZ9000Net 1.9")));
    EXPECT_EQ(build.image.read("Devs/NetInterfaces/ZZ9000Net"),
              "device=ZZ9000Net.device\nunit=0\nconfigure=dhcp\nrequiresinitdelay=no\n");
    EXPECT_EQ(build.image.read("Libs/bsdsocket.library"),
              netText(OrvaneTesting::bsdsocketStub("full", true)));
    EXPECT_EQ(build.image.read("Devs/Networks/ppp-serial.device"),
              netText(OrvaneTesting::hunkStub("ppp-serial.device 1.40 (68020, full)")));
    EXPECT_TRUE(build.image.logged.has("==> Installed bsdsocket.library (68020+) to SYS:Libs/"));
    EXPECT_TRUE(build.image.logged.has(
        "==> MiSTer: ZZ9000Net configured. Set BigMig OSD System → Zorro Boards → ZZ9000 Network = ON"));
    EXPECT_EQ(build.downloads.requests(StepDownloads::endpointPath("a2065")), 0);
}

TEST(StepsNetPeer, A2065StandInIsWhatLhasaLists) {
    OrvaneTesting::TempDir dir;
    OrvaneTesting::writeLha(dir / "a2065v216a.lha", OrvaneTesting::a2065Archive());
    const auto listing = OrvaneTesting::runTool({"lhasa", "-t", (dir / "a2065v216a.lha").string()}, "lhasa");
    EXPECT_EQ(listing.exitCode, 0) << listing.err;
    EXPECT_NE(listing.out.find("a2065v216a/Devs/Networks/A2065.Device"), std::string::npos) << listing.out;
}
