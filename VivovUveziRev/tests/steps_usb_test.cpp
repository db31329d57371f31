// The USB rows built so far: the FreeWay CP card's driver ("freewaycp-driver") and Poseidon's
// configuration ("poseidon-usb-config").

#include <gtest/gtest.h>

#include "VivovUveziRev/engine/StepGates.hpp"
#include "VivovUveziRev/steps/network/PoseidonConfigStep.hpp"
#include "VivovUveziRev/tests/StepHarness.hpp"

using namespace VivovUveziRev;
using StepHarness::StepDownloads;
using StepHarness::StepImage;
namespace fs = std::filesystem;

namespace {

// Copies each byte as it is, zeros included, so a binary can be handed to put() and compared with
// what read() gives back.
std::string usbText(const VadozIrezEve::Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// The seeded User-Startup with the PoseidonUSB block at its end.
std::string userStartupWith(const std::string& body, const std::string& version) {
    // The body is pasted between the two FAILAT lines with nothing added, so it has to end with
    // its own line break. The version appears in both marker lines, and callers pass the
    // scriptVersion of the build under test.
    return std::string(StepImage::userStartup) + "\n; PoseidonUSB - Orvane " + version +
           " - BEGIN\nFAILAT 30\n" + body + "FAILAT 21\n; PoseidonUSB - Orvane " + version + " - END\n";
}

// The list entry has a capital and a space on either side, so every test that runs the row through
// this fixture also depends on the gate ignoring both.
struct PoseidonImage {
    explicit PoseidonImage(TargetPlatform target) : image(target) {
        image.settings.packagesCSV = "lha, Poseidon ";
    }
    // The library is what the row looks for to decide that the stack is present;
    // WithoutTheStackTheBuildFails leaves it out and gets an error. Tests that need a different
    // User-Startup do these steps by hand instead.
    void seed() {
        image.seedSystem();
        image.put("Libs/poseidon.library", usbText(OrvaneTesting::hunkStub("poseidon.library 4.5")));
    }
    StepImage image;
};

// Expected block body when USB starts at boot. The assign runs unconditionally and is also the
// whole body of the short variant; each tool call has its own IF EXISTS, so a tool that is absent
// is skipped without ending the script.
const std::string fullBlock = "Assign >NIL: MOSSYS: SYS:\n"
                              "IF EXISTS C:PsdStackloader\n"
                              "  C:PsdStackloader\n"
                              "ENDIF\n"
                              "IF EXISTS SYS:Tools/AddUSBHardware\n"
                              "  SYS:Tools/AddUSBHardware DEVS:USBHardware/xhci.device ALL\n"
                              "ENDIF\n"
                              "IF EXISTS SYS:Tools/AddUSBClasses\n"
                              "  SYS:Tools/AddUSBClasses >NIL:\n"
                              "ENDIF\n";

} // namespace

// A classic machine: no controller probe at first boot, only the MOSSYS assign at every boot, the
// assets' Trident icon; a second build adds no second block.
TEST(StepsUSBPoseidon, AClassicMachineRegistersItsControllerByHand) {
    PoseidonImage build(TargetPlatform::classic);
    build.seed();
    // The icon needs both halves, the program on the image and the icon among the assets. The
    // PiStorm test puts neither in place and expects no icon.
    build.image.put("Prefs/Trident", usbText(OrvaneTesting::hunkStub("Trident 4.5")));
    OrvaneTesting::writeFile(build.image.assets() / "AmigaFiles/System/Prefs/Trident.info",
                             OrvaneTesting::typedIcon(3));
    ASSERT_TRUE(build.image.runRow("poseidon-usb-config"));
    ASSERT_TRUE(build.image.runRow("poseidon-usb-config"));
    const std::string script = build.image.read("S/OneTimeRunWB/poseidon/Install");
    // This ties the file to the generator only. The searches below pin pieces of the wording
    // itself, which would otherwise change along with the generator and still compare equal.
    EXPECT_EQ(script, PoseidonConfigStep::firstBootScript(false));
    EXPECT_TRUE(build.image.isScript("S/OneTimeRunWB/poseidon/Install"));
    EXPECT_NE(script.find("; Registers the USB classes and\n"), std::string::npos) << script;
    EXPECT_NE(script.find("  ; once in Trident -> Online -> Save; PsdStackloader then restores it.\n"),
              std::string::npos);
    // PsdAddHW is the temporary script the PiStorm variant writes to register each driver it
    // finds, so its absence shows that this variant leaves the controllers alone.
    EXPECT_EQ(script.find("PsdAddHW"), std::string::npos);
    EXPECT_TRUE(
        script.ends_with("  Echo \"Orvane: Poseidon USB configured. USB activates on the next reboot.\"\n"
                         "ENDIF\nFailAt 10\n"));
    // The whole file is compared, so a doubled block, a lost marker or a change to the seeded
    // lines all fail here.
    EXPECT_EQ(build.image.read("S/User-Startup"),
              userStartupWith("Assign >NIL: MOSSYS: SYS:\n", build.image.context().scriptVersion));
    EXPECT_EQ(build.image.read("Prefs/Trident.info"), usbText(OrvaneTesting::typedIcon(3)));
    EXPECT_TRUE(build.image.logged.has("==> Poseidon: installed custom Trident icon (Prefs/Trident.info)"));
    EXPECT_TRUE(
        build.image.logged.has("==> Poseidon: USB stack installed (first-boot driver register; start USB "
                               "after boot via Trident → Online)"));
    // Two successful runs must leave no working files behind in the stage folder.
    EXPECT_TRUE(fs::is_empty(build.image.context().stageDir));
}

// A PiStorm card registers every controller driver at first boot; with USB at boot the stack
// starts from User-Startup, kept under the name the partition stores it by.
TEST(StepsUSBPoseidon, APiStormCardStartsUSBAtBootWhenAsked) {
    // The setting may change only the User-Startup block and the log line; the first-boot script
    // is expected to be the same for both values.
    for (const bool atBoot : {false, true}) {
        SCOPED_TRACE(atBoot);
        PoseidonImage build(TargetPlatform::pistorm);
        build.image.settings.pistormUSBAtBoot = atBoot;
        // Passing false leaves User-Startup out, which makes room for the copy stored in capitals
        // below. The usual seed() would put a second spelling of the same name beside it.
        build.image.seedSystem(false);
        build.image.put("Libs/poseidon.library", usbText(OrvaneTesting::hunkStub("poseidon.library 4.5")));
        build.image.put("S/USER-STARTUP", StepImage::userStartup, 0x40);
        ASSERT_TRUE(build.image.runRow("poseidon-usb-config"));
        const std::string script = build.image.read("S/OneTimeRunWB/poseidon/Install");
        EXPECT_EQ(script, PoseidonConfigStep::firstBootScript(true));
        EXPECT_NE(script.find("; Registers every DEVS:USBHardware controller driver + the USB classes and\n"),
                  std::string::npos);
        EXPECT_NE(
            script.find(
                "  Echo >T:PsdAddHW \"FailAt 21\"\n  List >>T:PsdAddHW FILES DEVS:USBHardware/#?.device "
                "LFORMAT \"SYS:Tools/AddUSBHardware %p%n ALL\"\n  Execute T:PsdAddHW\n"
                "  Delete >NIL: T:PsdAddHW\n"),
            std::string::npos)
            << script;
        EXPECT_EQ(build.image.read("S/USER-STARTUP"),
                  userStartupWith(atBoot ? fullBlock : "Assign >NIL: MOSSYS: SYS:\n",
                                  build.image.context().scriptVersion));
        EXPECT_TRUE(build.image.isScript("S/USER-STARTUP"));
        // The full listing matters: a new "User-Startup" written beside the stored file would not
        // show when only USER-STARTUP is read.
        EXPECT_EQ(build.image.list("S"),
                  (std::vector<std::string>{"OneTimeRunWB", "Startup-Sequence", "USER-STARTUP"}));
        // Comparing with atBoot checks both directions, so the message has to be missing when USB
        // does not start at boot.
        EXPECT_EQ(build.image.logged.has(
                      "==> Poseidon: USB stack installed; USB starts at boot from S:User-Startup"),
                  atBoot);
        EXPECT_FALSE(build.image.has("Prefs/Trident.info")) << "no Trident on the image, no icon";
    }
}

// The gate, a system without the stack (the build fails before anything is written) and without a
// User-Startup (a warning).
TEST(StepsUSBPoseidon, WithoutTheStackTheBuildFails) {
    // The last value says whether the gate opens, not whether the build succeeds. The first case
    // passes the gate and then throws, because no library was put on the image. The second shows
    // that an entry must match as a whole: "poseidondrivers" and "poseidon-usb" do not count. The
    // third has the right entry on the wrong platform.
    for (const auto& [target, list, runs] : std::vector<std::tuple<TargetPlatform, std::string, bool>>{
             {TargetPlatform::classic, "poseidon", true},
             {TargetPlatform::classic, "poseidondrivers, poseidon-usb", false},
             {TargetPlatform::emulator, "poseidon", false}}) {
        StepImage image(target);
        image.settings.packagesCSV = list;
        image.seedSystem();
        if (!runs) {
            // A closed gate is a plain false, not an error, which keeps a skipped row apart from a
            // failed one.
            EXPECT_FALSE(image.runRow("poseidon-usb-config")) << list;
            continue;
        }
        const auto error = NativeCoreTestSupport::nativeErrorOf([&] { image.runRow("poseidon-usb-config"); });
        EXPECT_EQ(error.detail(),
                  "USB needs the Poseidon 4.5 stack, but it is not on the image: PoseidonV4.lha "
                  "could not be downloaded or failed its checksum. Build once online, or turn USB off.");
        EXPECT_FALSE(image.has("S/OneTimeRunWB/poseidon"));
    }
    // A line break inside an entry is dropped, so "pose" and "idon" join up to the wanted name.
    // Treating it as a separator would give two unknown entries.
    EXPECT_TRUE(packageListIncludesPoseidon("lha,pose\nidon"));
    EXPECT_FALSE(packageListIncludesPoseidon(""));

    PoseidonImage bare(TargetPlatform::classic);
    bare.image.seedSystem(false);
    // Plain text is enough for this row, which asks for the library's presence and not for a real
    // program.
    bare.image.put("Libs/poseidon.library", "stack");
    ASSERT_TRUE(bare.image.runRow("poseidon-usb-config"));
    EXPECT_TRUE(bare.image.logged.has(
        "==> WARN: Poseidon USB — could not read S/User-Startup; MOSSYS assign not installed"));
    // The missing file is not created just to hold the assign, and the first-boot script is still
    // installed.
    EXPECT_FALSE(bare.image.has("S/User-Startup"));
    EXPECT_TRUE(bare.image.has("S/OneTimeRunWB/poseidon/Install"));
}

// The FreeWay CP driver: fetched once, then from the cache (offline too); offline without a copy
// the build fails; a page that is no Amiga program is never installed; an unset address stops the
// build before it starts.
TEST(StepsUSBFreeWay, TheDriverComesThroughTheCacheAndMustBeAProgram) {
    const std::string path = StepDownloads::endpointPath("freewaycp-driver");
    const auto driver = OrvaneTesting::hunkStub("freewaycpusb.device 1.3");
    // Each build gets a new image, so a driver found there was put there by that build. Only the
    // download cache carries over from one build to the next.
    const auto classic = [] {
        auto image = std::make_unique<StepImage>(TargetPlatform::classic);
        image->settings.classicUSBCard = "FreeWay-CP";
        return image;
    };
    {
        StepDownloads downloads;
        {
            // Has to come before the first successful fetch: once a copy is cached, an offline
            // build succeeds, as the last pass of the loop below shows.
            auto offline = classic();
            offline->settings.downloadPolicy = BuildDownloadPolicy{true, true};
            offline->seedSystem();
            EXPECT_THROW(offline->runRow("freewaycp-driver"), EngineDownloadError);
            EXPECT_FALSE(offline->missingInputs("freewaycp-driver").empty());
        }
        downloads.serve(path, driver);
        // The first pass downloads, the second is online but finds the cached copy, and the third
        // has no network to use. All three must install the same bytes.
        for (const bool offline : {false, false, true}) {
            auto build = classic();
            build->settings.downloadPolicy = BuildDownloadPolicy{true, offline};
            build->seedSystem();
            ASSERT_TRUE(build->runRow("freewaycp-driver"));
            EXPECT_EQ(build->read("Devs/USBHardware/freewaycpusb.device"), usbText(driver));
            EXPECT_TRUE(build->logged.has(
                "==> USB: installed freewaycpusb.device (FreeWay CP dedicated driver, 127.0.0.1)"));
        }
        // Counts over all three passes, so a second online build that asked the server again would
        // make it two.
        EXPECT_EQ(downloads.requests(path), 1);

        downloads.setEndpoint("freewaycp-driver", "");
        auto unset = classic();
        unset->settings.downloadPolicy = BuildDownloadPolicy{false, false};
        const auto missing = unset->missingInputs("freewaycp-driver");
        ASSERT_EQ(missing.size(), 1u);
        // A problem that is not warnOnly stops the build; the text must also name the endpoint, so
        // the user can tell which address is absent.
        EXPECT_FALSE(missing[0].warnOnly);
        EXPECT_NE(missing[0].what.find("\"freewaycp-driver\""), std::string::npos) << missing[0].what;
    }
    {
        // A separate StepDownloads keeps the driver cached in the block above from standing in for
        // the page served here.
        StepDownloads downloads;
        downloads.serve(path, OrvaneTesting::bytesOfText("<html>Download page</html>"));
        auto build = classic();
        build->seedSystem();
        const auto error = NativeCoreTestSupport::nativeErrorOf([&] { build->runRow("freewaycp-driver"); });
        // The transfer itself works and the content is refused, so this is a build failure and not
        // the EngineDownloadError of the offline case.
        EXPECT_EQ(error.kind(), NativeBuildEngineError::Kind::buildFailed);
        EXPECT_NE(error.detail().find("no Amiga program"), std::string::npos) << error.detail();
        EXPECT_FALSE(build->has("Devs/USBHardware/freewaycpusb.device"));
    }
    // Each case breaks one condition of the gate and keeps the other: the right platform with
    // another card, then the right card on another platform.
    for (const auto& [target, card] : std::vector<std::pair<TargetPlatform, std::string>>{
             {TargetPlatform::classic, "Highway"}, {TargetPlatform::pistorm, "FreeWay-CP"}}) {
        StepImage image(target);
        image.settings.classicUSBCard = card;
        EXPECT_FALSE(image.runRow("freewaycp-driver")) << card;
    }
}
