// The "roadshow" row: the stack from the user's archive in the CPU's build, and the interface of
// each target with its start-up scripts: a network card (PicoWyfy's Wi-Fi join among them), the
// A314, and a PiStorm card's Wi-Fi tools and preferences from the prism2v2 archive.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "buildkit/steps/network/RoadshowStep.hpp"
#include "buildkit/tests/StepHarness.hpp"
#include "testing/NetworkStandIns.hpp"
#include "testing/PeerTool.hpp"

using namespace BuildKit;
using StepHarness::StepDownloads;
using StepHarness::StepImage;
namespace fs = std::filesystem;

namespace {

std::string netStubText(const DiskKit::Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// One machine image with the roadshow stack already chosen. Each instance has its own image,
// settings and log, so a test can hold several builds without one affecting another. The archive
// is staged separately because some tests need the step to run without it.
struct RoadshowBuild {
    explicit RoadshowBuild(TargetPlatform target = TargetPlatform::classic) : image(target) {
        image.settings.networkStackValue = "roadshow";
    }
    // Call this before runRow in tests that expect library files. A classic or PiStorm build
    // without it still gets its interface files, but no bsdsocket.library.
    void stageDistribution() {
        image.stagePackages(
            {{"Roadshow-1.15.lha", OrvaneTesting::lhaArchive(OrvaneTesting::roadshowDistribution())}});
    }
    StepImage image;
};

// The opening lines of every expected S/StartNetwork, to which each test appends the commands of
// its own target. The comparison is exact, comments included, so a change of wording in the step
// has to be made here too. Wait 15 is the same delay that the step's log line gives as "15s after
// boot".
const std::string startNetworkHead = "; Orvane: delayed network bring-up (detached).\n"
                                     "; The delay is what keeps a cableless machine bootable: opening the\n"
                                     "; interface during early boot wedges DOS and hangs on the splash.\n"
                                     "Wait 15\n"
                                     "FailAt 30\n";
// The entire expected S/Network-Startup for cards that use the delayed start. Run makes Execute a
// background process, so the calling script goes on at once while the 15 seconds pass elsewhere.
// FailAt 30 keeps an ordinary AmigaDOS failure code of 20 from ending the script.
const std::string handOff = "; Orvane: bring the network up at boot, detached and delayed.\n"
                            "; S:User-Startup Executes this file SYNCHRONOUSLY, so nothing here may\n"
                            "; block. The delay lives in S:StartNetwork, which this hands off to.\n"
                            "; Same shape as StartWBDock.\n"
                            "FailAt 30\n"
                            "Run >NIL: Execute SYS:S/StartNetwork\n";

} // namespace

// The 68000 build only for a plain 68000 machine; the edition, not the update or compact archive
// nested beside it; the archive's own User-Startup and Network-Startup never land.
TEST(StepsNetRoadshow, TheStackGoesOnInTheBuildOfTheCPU) {
    // The first two members are inputs and cpu020 is the expected choice. An empty accelerator
    // means the setting is left unset, which is a different input from the explicit word "none".
    struct Case {
        std::string machine;
        std::optional<std::string> accelerator;
        bool cpu020;
    };
    // The accelerator outranks the machine: a bare A500 takes the 68000 files, the same A500 with
    // a 68030 takes the 68020+ files, and an A1200 takes those with no accelerator named at all.
    for (const Case& c :
         {Case{"A500", "none", false}, Case{"A500", "68030", true}, Case{"A1200", std::nullopt, true}}) {
        SCOPED_TRACE(c.machine + " " + c.accelerator.value_or("-"));
        RoadshowBuild build;
        build.image.settings.classicMachine = c.machine;
        build.image.settings.classicAccelerator = c.accelerator;
        build.stageDistribution();
        build.image.seedSystem();
        ASSERT_TRUE(build.image.runRow("roadshow"));
        const auto tree = build.image.reopen();
        const std::string label = c.cpu020 ? "68020+" : "68000";
        const std::string cpu = c.cpu020 ? "68020" : "68000";
        EXPECT_EQ(tree.at("Libs/bsdsocket.library"),
                  netStubText(OrvaneTesting::bsdsocketStub("full", c.cpu020)));
        EXPECT_EQ(tree.at("Devs/Networks/ppp-serial.device"),
                  netStubText(OrvaneTesting::hunkStub("ppp-serial.device 1.40 (" + cpu + ", full)")));
        // The commands have no CPU in their version text, so here only the edition is told apart.
        EXPECT_EQ(tree.at("C/AddNetInterface"),
                  netStubText(OrvaneTesting::hunkStub("AddNetInterface 4.19 (full)")));
        EXPECT_EQ(tree.at("Locale/Catalogs/deutsch/roadshow.catalog"), "catalog full");
        EXPECT_EQ(tree.at("S/Roadshow-Startup"), "; start Roadshow (full)\n");
        EXPECT_EQ(tree.at("S/Examples/dialer"), "; dialer (full)\n");
        // The seeded User-Startup has to survive unchanged, although the archive brings a file of
        // that name.
        EXPECT_EQ(tree.at("S/User-Startup"), StepImage::userStartup);
        EXPECT_EQ(tree.count("S/Network-Startup"), 0u) << "no card: nothing writes it";
        // Files in S/Examples do land, as dialer above shows, so Network-Startup is left out by
        // name and not because of its folder.
        EXPECT_EQ(tree.count("S/Examples/Network-Startup"), 0u);
        // This is the full list in order, so an extra warning with the same prefix, a missing
        // driver or a changed sequence fails the test.
        EXPECT_EQ(build.image.linesStarting("==> "),
                  (std::vector<std::string>{
                      "==> Using Roadshow variant: full", "==> Roadshow: selecting " + label + " variant",
                      "==> Installed bsdsocket.library (" + label + ") to SYS:Libs/",
                      "==> Installed ppp-ethernet.device (" + label + ") to SYS:Devs/Networks/",
                      "==> Installed ppp-serial.device (" + label + ") to SYS:Devs/Networks/"}));
    }
}

// A network card with the network off at boot: its interface and the Online script with the
// assets' icon, no start at boot.
TEST(StepsNetRoadshow, ACardWithTheNetworkOffAtBootIsBroughtUpByHand) {
    RoadshowBuild build;
    build.image.settings.classicNetworkCard = "X-Surf";
    build.image.settings.classicNetworkCardDevice = "xsurf.device";
    build.image.settings.networkAtBoot = false;
    // The icon is put in the assets folder and not in the image, and the same bytes are expected
    // below as S/GoOnline.info. The A314 test covers the other source, an icon already in the
    // image.
    OrvaneTesting::writeFile(build.image.assets() / "AmigaFiles/System/WBStartup/OnetimeRunWB.info",
                             OrvaneTesting::typedIcon(3));
    build.stageDistribution();
    build.image.seedSystem();
    ASSERT_TRUE(build.image.runRow("roadshow"));
    const auto tree = build.image.reopen();
    // This card gets just the three basic lines. PicoWyfy's file has a fourth,
    // requiresinitdelay=no.
    EXPECT_EQ(tree.at("Devs/NetInterfaces/Ethernet"), "device=xsurf.device\nunit=0\nconfigure=dhcp\n");
    EXPECT_EQ(tree.at("S/GoOnline"), "; Orvane: Go Online (Roadshow)\nFailAt 21\n"
                                     "C:AddNetInterface DEVS:NetInterfaces/Ethernet QUIET\n"
                                     "C:ConfigureNetInterface Ethernet UP\nEcho \"Network online.\"\n");
    EXPECT_TRUE(build.image.isScript("S/GoOnline"));
    EXPECT_EQ(tree.at("S/GoOnline.info"), netStubText(OrvaneTesting::typedIcon(3)));
    // Both files must be missing: S/Network-Startup is the hand-off and S/StartNetwork the script
    // it would launch, so one without the other would be a half-configured start.
    EXPECT_EQ(tree.count("S/Network-Startup"), 0u);
    EXPECT_EQ(tree.count("S/StartNetwork"), 0u);
    EXPECT_TRUE(build.image.logged.has("==> Classic: Wrote Roadshow interface config: "
                                       "DEVS:NetInterfaces/Ethernet (xsurf.device unit=0 dhcp)"));
    EXPECT_TRUE(build.image.logged.has("  -> Network at boot is OFF: no S:Network-Startup written. Bring the "
                                       "interface up by hand (the Online dock icon)."));
    EXPECT_TRUE(build.image.logged.has("==> Classic: Created S:GoOnline script + icon for WBDock"));
    EXPECT_TRUE(fs::is_empty(build.image.context().stageDir)) << "the scratch folders are gone";
}

// PicoWyfy joins the network first; the name and passphrase reach the card's tool exactly as typed,
// quoted as AmigaDOS reads them, and the passphrase never reaches the log. A line break in either
// stops the build before the step writes anything.
TEST(StepsNetRoadshow, PicoWyfyJoinsWithTheNameAndPassphraseAsTyped) {
    RoadshowBuild build;
    build.image.settings.classicNetworkCard = "PicoWyfy";
    build.image.settings.classicNetworkCardDevice = "PicoWyfy.device";
    // The name mixes UTF-8 with the two characters that are special inside an AmigaDOS quoted
    // string. In the script é becomes the single byte E9, each quote becomes *" and the asterisk
    // becomes **, so "Net" *2 is written as *"Net*" **2. The log keeps the UTF-8 form.
    build.image.settings.wifiSSID = "Caf\xC3\xA9 \"Net\" *2";
    // Only the asterisk and the quote are escaped for AmigaDOS, and the dollar sign and backtick
    // pass through untouched. The PiStorm preferences follow other rules and escape those two as
    // well.
    build.image.settings.wifiPassword = "pa*ss\"word$`";
    build.stageDistribution();
    build.image.seedSystem();
    ASSERT_TRUE(build.image.runRow("roadshow"));
    EXPECT_EQ(build.image.read("Devs/NetInterfaces/Ethernet"),
              "device=PicoWyfy.device\nunit=0\nconfigure=dhcp\nrequiresinitdelay=no\n");
    EXPECT_EQ(build.image.read("S/Network-Startup"), handOff);
    // The join has to come before AddNetInterface, because the interface asks for its address by
    // DHCP and needs a connected network for that. The If EXISTS guard lets the script go on to
    // the interface when the tool is not in C:.
    EXPECT_EQ(build.image.read("S/StartNetwork"),
              startNetworkHead +
                  "; Join the wireless network before the interface is added.\nIf EXISTS C:PicoWyfyCtl\n"
                  "  C:PicoWyfyCtl connect \"Caf\xE9 *\"Net*\" **2\" KEY \"pa**ss*\"word$`\"\nEndIf\n"
                  "C:AddNetInterface DEVS:NetInterfaces/Ethernet QUIET\n");
    EXPECT_TRUE(build.image.isScript("S/StartNetwork"));
    EXPECT_TRUE(
        build.image.logged.has("  -> PicoWyfy joins Caf\xC3\xA9 \"Net\" *2 before the interface is added"));
    EXPECT_TRUE(build.image.logged.has(
        "  -> S:StartNetwork holds the Wi-Fi passphrase, which the card's tool reads at boot"));
    EXPECT_TRUE(build.image.logged.has(
        "  -> Created S:Network-Startup + S:StartNetwork (Ethernet, detached, 15s after boot)"));
    for (const auto& line : build.image.logged.lines)
        EXPECT_EQ(line.find("pa*ss"), std::string::npos) << line;
    EXPECT_FALSE(build.image.has("S/GoOnline.info")) << "no icon anywhere: none, and no error";

    // Without a passphrase the command ends in AUTH open instead of KEY. The block has no line
    // break after EndIf, so the caller adds one when it builds the script. The device is written
    // in lower case here and in mixed case above, and both are recognised.
    EXPECT_EQ(RoadshowStep::picoWyfyJoinBlock("picowyfy.device", std::string("Open"), std::nullopt),
              "; Join the wireless network before the interface is added.\nIf EXISTS C:PicoWyfyCtl\n"
              "  C:PicoWyfyCtl connect \"Open\" AUTH open\nEndIf");
    // An empty name counts as no name even when a passphrase is given, so there is no block to
    // write.
    EXPECT_EQ(RoadshowStep::picoWyfyJoinBlock("picowyfy.device", std::string(""), std::string("x")),
              std::nullopt);
    // The device decides too: a network name alone does not give another card a join block.
    EXPECT_EQ(RoadshowStep::picoWyfyJoinBlock("xsurf.device", std::string("Net"), std::nullopt),
              std::nullopt);

    // A line feed inside the quoted text would end the command there and turn the rest, such as
    // Wait 9999, into a script line of its own. The third pair shows that the control character 7F
    // is refused as well, and that an empty passphrase does not prevent the check of the name.
    for (const auto& [ssid, password] : std::vector<std::pair<std::string, std::string>>{
             {"Net\nWait 9999", "secret"}, {"Net", "secret\nEcho x"}, {"Net\x7F", ""}}) {
        RoadshowBuild refused;
        refused.image.settings.classicNetworkCard = "PicoWyfy";
        refused.image.settings.classicNetworkCardDevice = "picowyfy.device";
        refused.image.settings.wifiSSID = ssid;
        refused.image.settings.wifiPassword = password;
        refused.stageDistribution();
        refused.image.seedSystem();
        const auto error = NativeCoreTestSupport::nativeErrorOf([&] { refused.image.runRow("roadshow"); });
        EXPECT_EQ(error.kind(), NativeBuildEngineError::Kind::buildFailed);
        // The archive is staged in these builds, so the missing library shows that the texts are
        // checked before the stack is unpacked and not just before the script is written.
        EXPECT_FALSE(refused.image.has("Libs/bsdsocket.library")) << "nothing was written";
        EXPECT_FALSE(refused.image.has("S/StartNetwork"));
    }
}

// The A314 interface comes up from S:Network-Startup whatever the boot setting; without the Pi
// drive it does not start the A314 services first.
TEST(StepsNetRoadshow, TheA314InterfaceHasFixedAddresses) {
    RoadshowBuild build;
    build.image.settings.classicNetworkCard = "A314-CP";
    build.image.settings.a314PiDriveAutoMount = false;
    // Off at boot suppresses the start-up file for an ordinary card, but the A314 assertions below
    // still expect S/Network-Startup.
    build.image.settings.networkAtBoot = false;
    build.image.seedSystem();
    // The icon goes into the image itself, and nothing is placed in the assets folder. No archive
    // is staged either, which is why the missing-archive warning is expected further down.
    build.image.putIcon("WBStartup/OnetimeRunWB.info", 3);
    ASSERT_TRUE(build.image.runRow("roadshow"));
    const auto tree = build.image.reopen();
    EXPECT_EQ(tree.at("Devs/NetInterfaces/A314Eth"),
              "device=DEVS:a314eth.device\naddress=192.168.2.2\nnetmask=255.255.255.0\n");
    EXPECT_EQ(tree.at("Devs/Internet/routes"), "default 192.168.2.1\n");
    EXPECT_EQ(tree.at("Devs/Internet/name_resolution"), "nameserver 8.8.8.8\n");
    // The interface is added directly in this file, with no delay and no hand-off to
    // S/StartNetwork.
    EXPECT_EQ(tree.at("S/Network-Startup"), "; Orvane: A314 Roadshow auto-connect\nFailAt "
                                            "30\nAddNetInterface DEVS:NetInterfaces/A314Eth QUIET\n");
    EXPECT_EQ(tree.at("S/GoOnline"), "; Orvane: Go Online (A314 / Roadshow)\nFailAt 21\n"
                                     "C:AddNetInterface DEVS:NetInterfaces/A314Eth QUIET\n"
                                     "Echo \"A314 network online.\"\n");
    EXPECT_EQ(tree.at("S/GoOnline.info"), netStubText(OrvaneTesting::typedIcon(3))) << "the image's own icon";
    // The summary line is absent from this build, although the files it describes were written.
    // The second build below does log it.
    EXPECT_TRUE(build.image.linesStarting("==> Classic: Wrote A314").empty());
    EXPECT_TRUE(build.image.logged.has(
        "==> WARN: Roadshow selected but LHA archive not found; bsdsocket.library not extracted"));

    // Here the Pi drive and boot settings keep their defaults, and the expected script gains a
    // call to S:A314-Startup. It must stand before AddNetInterface, since it starts the services
    // the interface depends on, and the IF EXISTS guard skips it when the file is not there.
    RoadshowBuild mounted;
    mounted.image.settings.classicNetworkCard = "A314-CP";
    mounted.image.seedSystem();
    ASSERT_TRUE(mounted.image.runRow("roadshow"));
    EXPECT_EQ(mounted.image.read("S/Network-Startup"),
              "; Orvane: A314 Roadshow auto-connect\nFailAt 30\nIF EXISTS S:A314-Startup\n"
              "  Execute S:A314-Startup\nENDIF\nAddNetInterface DEVS:NetInterfaces/A314Eth QUIET\n");
    EXPECT_TRUE(mounted.image.logged.has(
        "==> Classic: Wrote A314 Roadshow config: 192.168.2.2/24 via 192.168.2.1, DNS 8.8.8.8"));
}

// A PiStorm card with a network: the Wi-Fi tools from prism2v2 (found in capitals in a subfolder),
// the preferences with the name and passphrase escaped as WirelessManager reads them, Wi-Fi first
// and the wired port detached; a second build finds the tools and downloads nothing.
TEST(StepsNetRoadshow, APiStormCardWithWiFiGetsItsToolsAndPreferences) {
    StepDownloads downloads;
    downloads.serve("/driver/net/prism2v2.lha", OrvaneTesting::lhaArchive(OrvaneTesting::prism2v2Archive()));
    RoadshowBuild build(TargetPlatform::pistorm);
    // In the preferences each quote, dollar sign, backtick and backslash gets a backslash in
    // front. The name ends in a backslash on purpose: left single, it would escape the closing
    // quote of the ssid line, so it has to come out as two.
    build.image.settings.wifiSSID = "Home \"5G\" $HOME `id` \\";
    build.image.settings.wifiPassword = "s3cr\"t$";
    build.stageDistribution();
    build.image.seedSystem();
    ASSERT_TRUE(build.image.runRow("roadshow"));
    // The second run works on the same image, so the assertions below describe the state after
    // both. The files must come out the same, and the request count must stay at one.
    ASSERT_TRUE(build.image.runRow("roadshow"));
    EXPECT_EQ(downloads.requests("/driver/net/prism2v2.lha"), 1);
    const auto tree = build.image.reopen();
    // No machine or accelerator is set, yet the 68020+ library is expected: for this target the
    // platform itself decides the build.
    EXPECT_EQ(tree.at("Libs/bsdsocket.library"), netStubText(OrvaneTesting::bsdsocketStub("full", true)));
    EXPECT_EQ(tree.at("C/wirelessmanager"), netStubText(OrvaneTesting::hunkStub("WirelessManager 1.7")));
    EXPECT_EQ(tree.at("C/wpa_passphrase"), netStubText(OrvaneTesting::hunkStub("wpa_passphrase 1.2")));
    EXPECT_EQ(
        tree.at("Prefs/Env-Archive/Sys/wireless.prefs"),
        "network={\n   ssid=\"Home \\\"5G\\\" \\$HOME \\`id\\` \\\\\"\n   scan_ssid=1\n   key_mgmt=WPA-PSK\n"
        "   proto=RSN WPA\n   pairwise=CCMP TKIP\n   psk=\"s3cr\\\"t\\$\"\n}\n");
    EXPECT_EQ(tree.at("Prefs/Env-Archive/genet_Roadshow.prefs"),
              "UNIT_TASK_PRIORITY=5\nUNIT_STACK_SIZE=65536\nUSE_DMA=0\nUSE_MIAMI_WORKAROUND=0\nBUDGET=32\n"
              "PERIODIC_TASK_MS=200\nRX_COALESCE_USECS=500\nRX_COALESCE_FRAMES=10\nTX_COALESCE_FRAMES=10\n");
    // These four files hold the bare number without a line break, and the exact comparison would
    // catch one being added.
    EXPECT_EQ(tree.at("Prefs/Env-Archive/roadshow/tcp/recvspace"), "220000");
    EXPECT_EQ(tree.at("Prefs/Env-Archive/roadshow/tcp/sendspace"), "32768");
    EXPECT_EQ(tree.at("Prefs/Env-Archive/roadshow/udp/recvspace"), "220000");
    EXPECT_EQ(tree.at("Prefs/Env-Archive/roadshow/udp/sendspace"), "32768");
    EXPECT_EQ(tree.at("S/Network-Startup"), handOff);
    // Wi-Fi is added in the foreground and comes first. The wired add follows under Run because it
    // may never return, and in the foreground ahead of Wi-Fi it would keep the wireless interface
    // from being reached.
    EXPECT_EQ(tree.at("S/StartNetwork"),
              startNetworkHead + "C:AddNetInterface DEVS:NetInterfaces/wifipi QUIET\n"
                                 "; The wired port too, in the background: without a cable this add\n"
                                 "; never returns.\n"
                                 "Run >NIL: C:AddNetInterface DEVS:NetInterfaces/genet QUIET\n");
    EXPECT_EQ(tree.count("S/GoOnline"), 0u);
    EXPECT_TRUE(build.image.logged.has("==> WirelessManager: already present in C/"));
    EXPECT_TRUE(build.image.logged.has("  -> The wired port (genet) is tried as well, after WiFi"));
    for (const auto& line : build.image.logged.lines)
        EXPECT_EQ(line.find("s3cr"), std::string::npos) << line;

    // With no passphrase the block is reduced to key_mgmt=NONE, without the proto, pairwise and
    // psk lines that belong to WPA.
    EXPECT_EQ(RoadshowStep::wirelessPrefs("Open", std::nullopt),
              "network={\n   ssid=\"Open\"\n   scan_ssid=1\n   key_mgmt=NONE\n}\n");
}

// Without a network name the wired port alone; prism2v2 is then optional, and offline without a
// cached copy only a warning. With a name, that is the end of the build.
TEST(StepsNetRoadshow, OfflineWithoutPrism2v2OnlyAWiFiBuildFails) {
    StepDownloads downloads;
    RoadshowBuild wired(TargetPlatform::pistorm);
    // Under this policy the step must not contact the server at all. The two request counts at the
    // end check that for both builds, the mirror included.
    wired.image.settings.downloadPolicy = BuildDownloadPolicy{true, true};
    wired.image.seedSystem();
    ASSERT_TRUE(wired.image.runRow("roadshow"));
    EXPECT_TRUE(
        wired.image.logged.has("==> WARN: prism2v2 unavailable; Wi-Fi would not work (Ethernet unaffected)"));
    // The wired port is the only interface here, so it is added without Run: no later command is
    // waiting behind it, and the script itself already runs detached from the boot.
    EXPECT_EQ(wired.image.read("S/StartNetwork"),
              startNetworkHead + "C:AddNetInterface DEVS:NetInterfaces/genet QUIET\n");
    EXPECT_TRUE(wired.image.has("Prefs/Env-Archive/genet_Roadshow.prefs"));
    EXPECT_FALSE(wired.image.has("Prefs/Env-Archive/Sys/wireless.prefs"));
    EXPECT_TRUE(wired.image.linesStarting("  -> The wired port").empty());

    RoadshowBuild wifi(TargetPlatform::pistorm);
    wifi.image.settings.downloadPolicy = BuildDownloadPolicy{true, true};
    // The name alone turns the missing download from a warning into an exception. No passphrase is
    // set, so an open network needs the tools just as much.
    wifi.image.settings.wifiSSID = "Home";
    wifi.image.seedSystem();
    EXPECT_THROW(wifi.image.runRow("roadshow"), EngineDownloadError);
    EXPECT_EQ(downloads.requests("/driver/net/prism2v2.lha"), 0);
    EXPECT_EQ(downloads.requests(StepDownloads::endpointPath("prism2v2-mirror")), 0);
}

// What the user points at or stages that is no Roadshow archive: a warning, nothing copied, the
// interface configured all the same, nothing outside the staging folder.
TEST(StepsNetRoadshow, ArchivesThatAreNoRoadshowOnlyWarn) {
    OrvaneTesting::TempDir dir;
    fs::create_directories(dir / "folder.lha");
    // Opening a FIFO for reading blocks until a writer appears, and there is none here. A step
    // that opened the path without checking its type would hang instead of failing.
    ASSERT_EQ(::mkfifo((dir / "fifo.lha").c_str(), 0600), 0);
    OrvaneTesting::writeText(dir / "page.lha", "<html>not found</html>");
    OrvaneTesting::writeLha(dir / "hostile.lha", {{"../escaped", OrvaneTesting::bytesOfText("x")}});
    // A valid archive cut after 300 bytes begins correctly and breaks off later, unlike the HTML
    // page, which is wrong from its first byte. The full archive must be longer than 300 bytes for
    // this range to be valid.
    const auto truncated = OrvaneTesting::lhaArchive(OrvaneTesting::roadshowDistribution());
    OrvaneTesting::writeFile(dir / "truncated.lha",
                             DiskKit::Bytes(truncated.begin(), truncated.begin() + 300));
    const std::string unreadable = "==> WARN: Failed to extract Roadshow LHA";
    // Names that would leave the folder unpack inside it, where no Workbench folder is.
    const std::string noStack = "==> WARN: Roadshow Workbench folder not found after extraction";
    for (const auto& [name, warning] :
         std::vector<std::pair<std::string, std::string>>{{"folder.lha", unreadable},
                                                          {"fifo.lha", unreadable},
                                                          {"page.lha", unreadable},
                                                          {"hostile.lha", noStack},
                                                          {"truncated.lha", unreadable}}) {
        SCOPED_TRACE(name);
        RoadshowBuild build;
        // Nothing is staged in this loop, so the warning can only come from the path set here and
        // no second archive can hide the failure.
        build.image.settings.roadshowArchivePath = (dir / name).string();
        build.image.settings.classicNetworkCard = "X-Surf";
        build.image.settings.classicNetworkCardDevice = "xsurf.device";
        build.image.seedSystem();
        ASSERT_TRUE(build.image.runRow("roadshow"));
        EXPECT_TRUE(build.image.logged.has(warning));
        EXPECT_FALSE(build.image.has("Libs/bsdsocket.library"));
        EXPECT_TRUE(build.image.has("Devs/NetInterfaces/Ethernet"));
        // The two checks belong together: the first looks for the entry beside the staging folder,
        // where "../" would lead from it, and the second makes sure that nothing unpacked is left
        // inside.
        EXPECT_FALSE(fs::exists(build.image.context().stageDir.parent_path() / "escaped"));
        EXPECT_TRUE(fs::is_empty(build.image.context().stageDir));
    }
    // A path with nothing at it: the staged archive is used instead.
    RoadshowBuild fallback;
    // This file was never created. A missing path falls back to the staged archive, whereas the
    // paths above exist, cannot be used and end in a warning.
    fallback.image.settings.roadshowArchivePath = (dir / "deleted.lha").string();
    fallback.stageDistribution();
    fallback.image.seedSystem();
    ASSERT_TRUE(fallback.image.runRow("roadshow"));
    EXPECT_TRUE(fallback.image.has("Libs/bsdsocket.library"));
}

// The stand-ins are archives other tools read.
TEST(StepsNetPeer, RoadshowStandInsAreWhatLhasaLists) {
    // The other tests read archives built by the project's own helper, so a mistake shared by its
    // writer and reader would go unnoticed there. A separate LHA tool gives an independent
    // judgement.
    OrvaneTesting::TempDir dir;
    OrvaneTesting::writeLha(dir / "Roadshow-1.15.lha", OrvaneTesting::roadshowDistribution());
    OrvaneTesting::writeLha(dir / "prism2v2.lha", OrvaneTesting::prism2v2Archive());
    for (const char* name : {"Roadshow-1.15.lha", "prism2v2.lha"}) {
        const auto listing = OrvaneTesting::runTool({"lhasa", "-t", (dir / name).string()}, "lhasa");
        EXPECT_EQ(listing.exitCode, 0) << name << listing.out << listing.err;
    }
    // The distribution is an archive within an archive, so the outer one is unpacked to disk first
    // to let the tool test the inner roadshow.lha as well.
    const auto extracted = OrvaneTesting::runTool(
        {"lhasa", "-xw=" + (dir / "x").string(), (dir / "Roadshow-1.15.lha").string()}, "lhasa");
    ASSERT_EQ(extracted.exitCode, 0) << extracted.err;
    const auto nested = OrvaneTesting::runTool({"lhasa", "-t", (dir / "x/roadshow.lha").string()}, "lhasa");
    EXPECT_EQ(nested.exitCode, 0) << nested.err;
    EXPECT_NE(nested.out.find("Roadshow/Workbench/Libs/020/bsdsocket.library"), std::string::npos)
        << nested.out;
}
