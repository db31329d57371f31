// The USB rows: the user's USB driver archive ("usb-driver-install"), the PiStorm xHCI driver
// ("usb-xhci-driver"), the FreeWay CP card's driver ("freewaycp-driver") and Poseidon's
// configuration ("poseidon-usb-config").

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "buildkit/engine/StepGates.hpp"
#include "buildkit/steps/network/Emu68DriverStack.hpp"
#include "buildkit/steps/network/PoseidonConfigStep.hpp"
#include "buildkit/steps/network/USBDriverInstallStep.hpp"
#include "buildkit/tests/StepHarness.hpp"
#include "testing/PeerTool.hpp"

using namespace BuildKit;
using StepHarness::StepDownloads;
using StepHarness::StepImage;
namespace fs = std::filesystem;

namespace {

// Widens raw bytes into a string one for one, zero bytes included, because the images here are
// filled and read back as strings while the stubs and icons are built as bytes.
std::string usbText(const DiskKit::Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// The seeded User-Startup with the PoseidonUSB block at its end.
std::string userStartupWith(const std::string& body, const std::string& version) {
    // The expected file is compared whole, so this builds every byte of it: the seeded text, an
    // empty line, then the block. The version stands in both the BEGIN and the END marker. FAILAT
    // 30 comes before the body and FAILAT 21 after it, so the body runs under a raised failure
    // limit and later lines do not inherit that limit.
    return std::string(StepImage::userStartup) + "\n; PoseidonUSB - Orvane " + version +
           " - BEGIN\nFAILAT 30\n" + body + "FAILAT 21\n; PoseidonUSB - Orvane " + version + " - END\n";
}

// An image whose package list names Poseidon and which, once seeded, holds the stack's library.
// Seeding is a separate call so that a test can change the settings first, or seed the system
// another way.
struct PoseidonImage {
    explicit PoseidonImage(TargetPlatform target) : image(target) {
        // The capital letter and the blanks around the entry are deliberate: the row must still
        // find "poseidon" in the list, so both case and surrounding spaces have to be ignored.
        image.settings.packagesCSV = "lha, Poseidon ";
    }
    // The library is what tells the step that the stack is on the image. Without it the row fails
    // the build, as the test on a missing stack below shows.
    void seed() {
        image.seedSystem();
        image.put("Libs/poseidon.library", usbText(OrvaneTesting::hunkStub("poseidon.library 4.5")));
    }
    StepImage image;
};

// The body of the User-Startup block when USB starts at boot. Its first line is also the whole
// body when USB does not. Each program is wrapped in its own IF EXISTS, so one that is missing
// from the partition is skipped and the ones after it still get their turn.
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
    // The program has to be there before the row runs: its icon is installed only next to it, and
    // the PiStorm test below, which has no Trident, expects no icon.
    build.image.put("Prefs/Trident", usbText(OrvaneTesting::hunkStub("Trident 4.5")));
    OrvaneTesting::writeFile(build.image.assets() / "AmigaFiles/System/Prefs/Trident.info",
                             OrvaneTesting::typedIcon(3));
    ASSERT_TRUE(build.image.runRow("poseidon-usb-config"));
    // The second run meets the block the first one wrote. The comparison of the whole User-Startup
    // further down holds only if one block is left, so a run that merely appended would be caught
    // there.
    ASSERT_TRUE(build.image.runRow("poseidon-usb-config"));
    const std::string script = build.image.read("S/OneTimeRunWB/poseidon/Install");
    EXPECT_EQ(script, PoseidonConfigStep::firstBootScript(false));
    EXPECT_TRUE(build.image.isScript("S/OneTimeRunWB/poseidon/Install"));
    // The search text begins at the semicolon, which tells the two variants apart. The script for
    // a card has "; Registers every DEVS:USBHardware controller driver + the USB classes and",
    // where "; Registers the" does not occur.
    EXPECT_NE(script.find("; Registers the USB classes and\n"), std::string::npos) << script;
    EXPECT_NE(script.find("  ; once in Trident -> Online -> Save; PsdStackloader then restores it.\n"),
              std::string::npos);
    EXPECT_EQ(script.find("PsdAddHW"), std::string::npos);
    // The end matters as much as the text: the message stands inside the last IF, and the closing
    // FailAt 10 puts the limit back to the AmigaDOS default once the script is done.
    EXPECT_TRUE(
        script.ends_with("  Echo \"Orvane: Poseidon USB configured. USB activates on the next reboot.\"\n"
                         "ENDIF\nFailAt 10\n"));
    EXPECT_EQ(build.image.read("S/User-Startup"),
              userStartupWith("Assign >NIL: MOSSYS: SYS:\n", build.image.context().scriptVersion));
    EXPECT_EQ(build.image.read("Prefs/Trident.info"), usbText(OrvaneTesting::typedIcon(3)));
    EXPECT_TRUE(build.image.logged.has("==> Poseidon: installed custom Trident icon (Prefs/Trident.info)"));
    EXPECT_TRUE(
        build.image.logged.has("==> Poseidon: USB stack installed (first-boot driver register; start USB "
                               "after boot via Trident → Online)"));
    // The step has to clear away its working files itself, and after two runs nothing may be left
    // in the staging folder.
    EXPECT_TRUE(fs::is_empty(build.image.context().stageDir));
}

// A PiStorm card registers every controller driver at first boot; with USB at boot the stack
// starts from User-Startup, kept under the name the partition stores it by.
TEST(StepsUSBPoseidon, APiStormCardStartsUSBAtBootWhenAsked) {
    // Both rounds expect the same first-boot script. The setting changes only the block in
    // User-Startup and the closing log line.
    for (const bool atBoot : {false, true}) {
        SCOPED_TRACE(atBoot);
        PoseidonImage build(TargetPlatform::pistorm);
        build.image.settings.pistormUSBAtBoot = atBoot;
        // Passing false leaves out the system's own User-Startup, so the file put below in
        // capitals is the only one. That is why this test does not use the seed method above,
        // which would add the usual one.
        build.image.seedSystem(false);
        build.image.put("Libs/poseidon.library", usbText(OrvaneTesting::hunkStub("poseidon.library 4.5")));
        // The last argument is the protection value, and 0x40 is the AmigaDOS script bit. The step
        // rewrites this file, and the check further down makes sure the bit survives that.
        build.image.put("S/USER-STARTUP", StepImage::userStartup, 0x40);
        ASSERT_TRUE(build.image.runRow("poseidon-usb-config"));
        const std::string script = build.image.read("S/OneTimeRunWB/poseidon/Install");
        EXPECT_EQ(script, PoseidonConfigStep::firstBootScript(true));
        EXPECT_NE(script.find("; Registers every DEVS:USBHardware controller driver + the USB classes and\n"),
                  std::string::npos);
        // The script builds a second script in T: and runs it. Echo creates the file with its
        // FailAt line, then List appends one line per driver, with %p as the path and %n as the
        // name. For xhci.device the line reads "SYS:Tools/AddUSBHardware
        // DEVS:USBHardware/xhci.device ALL". FailAt 21 lets the lines go on after a return code of
        // up to 20, so one driver that fails does not keep the next from being registered.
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
        // The full listing shows that the step wrote into the existing file and did not add a
        // "User-Startup" in its own spelling beside it.
        EXPECT_EQ(build.image.list("S"),
                  (std::vector<std::string>{"OneTimeRunWB", "Startup-Sequence", "USER-STARTUP"}));
        // Comparing with the flag checks both directions: the line is there when USB starts at
        // boot and absent when it does not.
        EXPECT_EQ(build.image.logged.has(
                      "==> Poseidon: USB stack installed; USB starts at boot from S:User-Startup"),
                  atBoot);
        EXPECT_FALSE(build.image.has("Prefs/Trident.info")) << "no Trident on the image, no icon";
    }
}

// The gate, a system without the stack (the build fails before anything is written) and without a
// User-Startup (a warning).
TEST(StepsUSBPoseidon, WithoutTheStackTheBuildFails) {
    // Entries must match as a whole: "poseidondrivers" and "poseidon-usb" both contain the word,
    // yet neither lets the row run. The emulator target is turned away even with the right entry.
    for (const auto& [target, list, runs] : std::vector<std::tuple<TargetPlatform, std::string, bool>>{
             {TargetPlatform::classic, "poseidon", true},
             {TargetPlatform::classic, "poseidondrivers, poseidon-usb", false},
             {TargetPlatform::emulator, "poseidon", false}}) {
        StepImage image(target);
        image.settings.packagesCSV = list;
        image.seedSystem();
        // A row that its gate turns away reports false and does not throw, so the missing stack is
        // an error only for builds that asked for USB.
        if (!runs) {
            EXPECT_FALSE(image.runRow("poseidon-usb-config")) << list;
            continue;
        }
        const auto error = NativeCoreTestSupport::nativeErrorOf([&] { image.runRow("poseidon-usb-config"); });
        EXPECT_EQ(error.detail(),
                  "USB needs the Poseidon 4.5 stack, but it is not on the image: PoseidonV4.lha "
                  "could not be downloaded or failed its checksum. Build once online, or turn USB off.");
        // The missing drawer shows the order inside the step: the look for the stack comes before
        // the first write, so a failed build leaves no first-boot script for a stack that is not
        // there.
        EXPECT_FALSE(image.has("S/OneTimeRunWB/poseidon"));
    }
    // A line break inside an entry is dropped, not taken as a separator, so "pose\nidon" still
    // counts as "poseidon".
    EXPECT_TRUE(packageListIncludesPoseidon("lha,pose\nidon"));
    EXPECT_FALSE(packageListIncludesPoseidon(""));

    PoseidonImage bare(TargetPlatform::classic);
    bare.image.seedSystem(false);
    // The content is plain text and no library at all. It is enough here, since the step asks only
    // whether the file is present.
    bare.image.put("Libs/poseidon.library", "stack");
    ASSERT_TRUE(bare.image.runRow("poseidon-usb-config"));
    EXPECT_TRUE(bare.image.logged.has(
        "==> WARN: Poseidon USB — could not read S/User-Startup; MOSSYS assign not installed"));
    // The step does not create a User-Startup of its own. Only the assign is lost, and the
    // first-boot script checked next is still installed.
    EXPECT_FALSE(bare.image.has("S/User-Startup"));
    EXPECT_TRUE(bare.image.has("S/OneTimeRunWB/poseidon/Install"));
}

// The FreeWay CP driver: fetched once, then from the cache (offline too); offline without a copy
// the build fails; a page that is no Amiga program is never installed; without an address the
// driver is left out with a warning and the build goes on, unless the cache holds a copy.
TEST(StepsUSBFreeWay, TheDriverComesThroughTheCacheAndMustBeAProgram) {
    const std::string path = StepDownloads::endpointPath("freewaycp-driver");
    const auto driver = OrvaneTesting::hunkStub("freewaycpusb.device 1.3");
    const auto classic = [] {
        auto image = std::make_unique<StepImage>(TargetPlatform::classic);
        image->settings.classicUSBCard = "FreeWay-CP";
        return image;
    };
    {
        StepDownloads downloads;
        {
            // This build runs before the driver is served or cached. The policy's first flag turns
            // the cache on and its second means offline, so here the cache is allowed but empty.
            // The pre-build check must report the driver missing, just as the row itself fails.
            auto offline = classic();
            offline->settings.downloadPolicy = BuildDownloadPolicy{true, true};
            offline->seedSystem();
            EXPECT_THROW(offline->runRow("freewaycp-driver"), EngineDownloadError);
            EXPECT_FALSE(offline->missingInputs("freewaycp-driver").empty());
        }
        downloads.serve(path, driver);
        // The first online round fetches the driver and fills the cache, the second is online but
        // must use the copy, and the third is offline. All three end with the same file and the
        // same log line, and the request count after the loop stays at one.
        for (const bool offline : {false, false, true}) {
            auto build = classic();
            build->settings.downloadPolicy = BuildDownloadPolicy{true, offline};
            build->seedSystem();
            ASSERT_TRUE(build->runRow("freewaycp-driver"));
            EXPECT_EQ(build->read("Devs/USBHardware/freewaycpusb.device"), usbText(driver));
            EXPECT_TRUE(build->logged.has(
                "==> USB: installed freewaycpusb.device (FreeWay CP dedicated driver, 127.0.0.1)"));
        }
        EXPECT_EQ(downloads.requests(path), 1);

        // With an empty address there is nowhere to fetch from, but the copy cached above still
        // serves, and the pre-build check reports nothing missing.
        downloads.setEndpoint("freewaycp-driver", "");
        auto cached = classic();
        cached->settings.downloadPolicy = BuildDownloadPolicy{true, true};
        cached->seedSystem();
        EXPECT_TRUE(cached->missingInputs("freewaycp-driver").empty());
        ASSERT_TRUE(cached->runRow("freewaycp-driver"));
        EXPECT_EQ(cached->read("Devs/USBHardware/freewaycpusb.device"), usbText(driver));

        // Turning the cache off is what makes this case differ from the one before: the copy is
        // still there but may not be used. The row still counts as run, and the check before the
        // build names nothing, so the warning in the log is where the user learns of the gap.
        auto unset = classic();
        unset->settings.downloadPolicy = BuildDownloadPolicy{false, false};
        unset->seedSystem();
        EXPECT_TRUE(unset->missingInputs("freewaycp-driver").empty());
        ASSERT_TRUE(unset->runRow("freewaycp-driver"));
        EXPECT_FALSE(unset->has("Devs/USBHardware/freewaycpusb.device"));
        EXPECT_EQ(unset->linesStarting("==> WARN: FreeWay CP:"),
                  std::vector<std::string>{"==> WARN: FreeWay CP: no download address set for "
                                           "\"freewaycp-driver\" in " +
                                           downloads.userEndpointFile().string() +
                                           "; freewaycpusb.device was not installed"});
        // The count has not moved since the first fetch, so neither of the last two builds went
        // back to the earlier address.
        EXPECT_EQ(downloads.requests(path), 1);
    }
    {
        StepDownloads downloads;
        // The page arrives as a successful download, so the refusal has to come from looking at
        // the content and not from the transfer.
        downloads.serve(path, OrvaneTesting::bytesOfText("<html>Download page</html>"));
        auto build = classic();
        build->seedSystem();
        const auto error = NativeCoreTestSupport::nativeErrorOf([&] { build->runRow("freewaycp-driver"); });
        EXPECT_EQ(error.kind(), NativeBuildEngineError::Kind::buildFailed);
        EXPECT_NE(error.detail().find("no Amiga program"), std::string::npos) << error.detail();
        EXPECT_FALSE(build->has("Devs/USBHardware/freewaycpusb.device"));
    }
    // Target and card must both fit: a classic machine with another card is turned away, and so is
    // the right card on a PiStorm.
    for (const auto& [target, card] : std::vector<std::pair<TargetPlatform, std::string>>{
             {TargetPlatform::classic, "Highway"}, {TargetPlatform::pistorm, "FreeWay-CP"}}) {
        StepImage image(target);
        image.settings.classicUSBCard = card;
        EXPECT_FALSE(image.runRow("freewaycp-driver")) << card;
    }
}

namespace {

using OrvaneTesting::hunkStub;

// The path at which the test server is asked for a project's newest release. For "xhci-driver" it
// is /repos/endpoint/xhci-driver/releases/latest.
std::string latestPath(const std::string& key) {
    return "/repos/endpoint/" + key + "/releases/latest";
}

// The driver stack's archive as its release publishes it: an xhci.device of the 4.x line in a
// folder that sorts first, the 5.x one, and the two libraries.
OrvaneTesting::FileMap driverStackFiles() {
    // The order of the entries counts. The fallback test removes the 5.x driver by its position,
    // as the second entry, so a file added before it would make that test remove the wrong one.
    return {{"emu68-drivers/Devs/USBHardware/legacy/xhci.device", hunkStub("xhci.device 4.1 (1.1.2024)")},
            {"emu68-drivers/Devs/USBHardware/xhci.device", hunkStub("xhci.device 5.2 (12.5.2025)")},
            {"emu68-drivers/Libs/gic400.library", hunkStub("gic400.library 1.3")},
            {"emu68-drivers/Libs/bcmpcie.library", hunkStub("bcmpcie.library 1.2")},
            {"emu68-drivers/ReadMe", OrvaneTesting::bytesOfText("Emu68 drivers")}};
}

// The default policy has the cache on and the network allowed. Tests pass {true, true} to work
// from the cache alone and {false, true} to have neither.
std::unique_ptr<StepImage> piStormWithPoseidon(BuildDownloadPolicy policy = {true, false}) {
    auto image = std::make_unique<StepImage>(TargetPlatform::pistorm);
    image->settings.packagesCSV = "lha, Poseidon ";
    image->settings.downloadPolicy = policy;
    image->seedSystem();
    return image;
}

// The single releases of the driver and its libraries; the driver's release lists a file whose
// name only ends in "xhci.device" before the driver.
void serveSingleReleases(StepDownloads& downloads) {
    // The last field of each file is the digest the release states for it, and none is given here.
    // The first file holds a web page, so a match on the end of the name would install something
    // that is no driver.
    downloads.server.addRelease("endpoint/xhci-driver", "v0.5",
                                {{"old-xhci.device", "<html>old</html>", std::nullopt},
                                 {"xhci.device", usbText(hunkStub("xhci.device 0.5")), std::nullopt}});
    downloads.server.addRelease("endpoint/gic400-library", "v1.0",
                                {{"gic400.library", usbText(hunkStub("gic400.library 1.0")), std::nullopt}});
    downloads.server.addRelease(
        "endpoint/bcmpcie-library", "v1.1",
        {{"bcmpcie.library", usbText(hunkStub("bcmpcie.library 1.1")), std::nullopt}});
}

// Adds up the look-ups of all four projects, so a single zero shows that an offline build asked
// none of them.
int releaseLookUps(const StepDownloads& downloads) {
    int count = 0;
    for (const char* key : {"emu68-driver-stack", "xhci-driver", "gic400-library", "bcmpcie-library"})
        count += downloads.requests(latestPath(key));
    return count;
}

} // namespace

TEST(StepsUSBDriverStack, ArchiveNamesAndVersionTexts) {
    // The name has to begin with "emu68-drivers-", go on with a digit and end in ".lha", with case
    // ignored. "emu68-drivers-1.lha" fits, while "-v1.2" fails at the letter and "-.lha" for want
    // of a digit.
    for (const auto& [name, fits] :
         std::vector<std::pair<std::string, bool>>{{"emu68-drivers-1.2.lha", true},
                                                   {"EMU68-DRIVERS-1.2.LHA", true},
                                                   {"emu68-drivers-1.lha", true},
                                                   {"emu68-drivers-.lha", false},
                                                   {"emu68-drivers-v1.2.lha", false},
                                                   {"emu68-drivers-1.2.zip", false},
                                                   {"x-emu68-drivers-1.2.lha", false}})
        EXPECT_EQ(Emu68DriverStack::isArchiveName(name), fits) << name;

    OrvaneTesting::TempDir dir;
    const std::string eighty(80, 'a');
    // The text after "$VER:" loses its leading blanks and ends at a line break, a parenthesis or a
    // zero byte, or after 80 characters. Blanks at the end go too: "xhci.device 5.2 (12.5.2025)"
    // becomes "xhci.device 5.2". A byte that is not valid UTF-8 becomes the replacement character.
    // If nothing is left, as with "(date)" alone, there is no version. The zero-byte case gives
    // its length of 28 because the string would otherwise end at that byte.
    const std::vector<std::pair<std::string, std::optional<std::string>>> texts{
        {"code$VER: xhci.device 5.2 (12.5.2025)\n", "xhci.device 5.2"},
        {"$VER: xhci.device 5.3(test)", "xhci.device 5.3"},
        {std::string("$VER: \t xhci.device 5.1\0tail", 28), "xhci.device 5.1"},
        {"$VER: " + eighty + "bbbb", eighty},
        {"$VER: xhci.device 5.0 \xff\n", "xhci.device 5.0 \xEF\xBF\xBD"},
        {"no marker here", std::nullopt},
        {"$VER:    (date)", std::nullopt}};
    for (const auto& [bytes, version] : texts) {
        OrvaneTesting::writeText(dir / "driver", bytes);
        EXPECT_EQ(Emu68DriverStack::versionString(dir / "driver"), version) << bytes;
    }
    // A path that cannot be read as a file gives no version instead of an exception, so a caller
    // can treat it like a file without a marker.
    EXPECT_EQ(Emu68DriverStack::versionString(dir / "missing"), std::nullopt);
    EXPECT_EQ(Emu68DriverStack::versionString(dir.path()), std::nullopt) << "a folder is no driver";

    // The number after the name must be whole digits up to a dot, a blank or the end. "5x.1" is
    // therefore no version, and a number too large for an int gives none instead of a wrapped
    // value.
    for (const auto& [text, major] :
         std::vector<std::pair<std::string, std::optional<int>>>{{"xhci.device 5.2 beta", 5},
                                                                 {"xhci.device 4.1", 4},
                                                                 {"xhci.device 12", 12},
                                                                 {"xhci.device", std::nullopt},
                                                                 {"xhci.device 5x.1", std::nullopt},
                                                                 {"xhci.device 99999999999.1", std::nullopt}})
        EXPECT_EQ(Emu68DriverStack::majorVersion(text), major) << text;
}

// Of an unpacked archive: the first 5.x driver in path order, the first of each library.
TEST(StepsUSBDriverStack, ThePartsOfAnUnpackedArchive) {
    OrvaneTesting::TempDir dir;
    // Each file tests one rule. The 4.1 driver comes first in path order but is of the wrong line.
    // The capitals in b/ must still match, and b/ wins over c/ by order. Both gic400 libraries
    // would do, so the one in a/ is taken.
    OrvaneTesting::writeTree(dir / "stack", {{"0/xhci.device", hunkStub("xhci.device 4.1")},
                                             {"b/XHCI.DEVICE", hunkStub("xhci.device 5.1")},
                                             {"c/xhci.device", hunkStub("xhci.device 5.0")},
                                             {"a/gic400.library", hunkStub("gic400.library 1")},
                                             {"d/GIC400.LIBRARY", hunkStub("gic400.library 2")},
                                             {"bcmpcie.library", hunkStub("bcmpcie.library 1")}});
    const auto parts = Emu68DriverStack::parts(dir / "stack");
    ASSERT_TRUE(parts);
    // The paths come back in the spelling they have on disk, capitals included, so they can be
    // opened on a file system that tells case apart.
    EXPECT_EQ(*parts,
              (Emu68DriverStack::USBParts{dir / "stack/b/XHCI.DEVICE", "xhci.device 5.1",
                                          dir / "stack/a/gic400.library", dir / "stack/bcmpcie.library"}));

    // The result is all or nothing: with one library gone, the driver and the other library are
    // not offered either, and the caller can turn to the single releases as a whole.
    fs::remove(dir / "stack/bcmpcie.library");
    EXPECT_FALSE(Emu68DriverStack::parts(dir / "stack")) << "a library missing";
    OrvaneTesting::writeTree(dir / "old", {{"xhci.device", hunkStub("xhci.device 4.9")},
                                           {"gic400.library", hunkStub("gic400.library 1")},
                                           {"bcmpcie.library", hunkStub("bcmpcie.library 1")}});
    EXPECT_FALSE(Emu68DriverStack::parts(dir / "old")) << "no driver of the 5.x line";
    EXPECT_FALSE(Emu68DriverStack::parts(dir / "nowhere"));
}

// The driver stack serves: its three files land, one line names the archive, and no single
// release is asked for. A second build takes the archive from the cache.
TEST(StepsUSBxHCI, TheDriverStackGivesAllThreeFiles) {
    StepDownloads downloads;
    // The single releases are served as well, so falling back to them would work. Only the request
    // count at the end shows that the step did not touch them.
    serveSingleReleases(downloads);
    const auto archive = OrvaneTesting::lhaArchive(driverStackFiles());
    // The source archive is listed first, so taking the first file of the release would be wrong.
    // The step has to choose by name, and the count below shows the zip was not downloaded.
    downloads.server.addRelease("endpoint/emu68-driver-stack", "v1.4",
                                {{"emu68-drivers-src.zip", "source", std::nullopt},
                                 {"emu68-drivers-1.4.lha", usbText(archive), std::nullopt}});
    for (const bool offline : {false, true}) {
        SCOPED_TRACE(offline);
        auto image = piStormWithPoseidon({true, offline});
        ASSERT_TRUE(image->runRow("usb-xhci-driver"));
        EXPECT_EQ(image->read("Devs/USBHardware/xhci.device"),
                  usbText(hunkStub("xhci.device 5.2 (12.5.2025)")));
        EXPECT_EQ(image->read("Libs/gic400.library"), usbText(hunkStub("gic400.library 1.3")));
        EXPECT_EQ(image->read("Libs/bcmpcie.library"), usbText(hunkStub("bcmpcie.library 1.2")));
        // The archive is named by project and tag, emu68-driver-stack-v1.4.lha, and not by the
        // name of the file in the release. The version is the driver's own text, cut before the
        // date.
        EXPECT_EQ(image->linesStarting("==> USB: installed"),
                  (std::vector<std::string>{
                      "==> USB: installed xhci.device 5.2 (for Poseidon 4.x) + gic400.library + "
                      "bcmpcie.library from emu68-driver-stack-v1.4.lha"}));
        EXPECT_TRUE(image->linesStarting("==> WARN").empty()) << image->logged.text();
        EXPECT_TRUE(fs::is_empty(image->context().stageDir));
    }
    // Two builds, yet one look-up and one download: the offline round asks for neither.
    EXPECT_EQ(downloads.requests(latestPath("emu68-driver-stack")), 1);
    EXPECT_EQ(downloads.requests("/download/endpoint/emu68-driver-stack/v1.4/emu68-drivers-1.4.lha"), 1);
    EXPECT_EQ(downloads.requests(latestPath("xhci-driver")), 0);
    EXPECT_EQ(downloads.requests("/download/endpoint/emu68-driver-stack/v1.4/emu68-drivers-src.zip"), 0);
}

// Offline nothing is asked, with the cache on or off; online each file comes from its own
// release, by its exact name; later builds take the cached copies offline or when the look-up
// fails.
TEST(StepsUSBxHCI, SingleReleasesOfflineOnlineAndCached) {
    StepDownloads downloads;
    serveSingleReleases(downloads);
    for (const bool cacheEnabled : {true, false}) {
        SCOPED_TRACE(cacheEnabled);
        auto image = piStormWithPoseidon({cacheEnabled, true});
        ASSERT_TRUE(image->runRow("usb-xhci-driver"));
        // The whole log is compared, so the order is fixed too: first the stack, then the single
        // releases, then one warning per file. The wording differs by file, since without the
        // driver there is no USB at all, while a missing library may only keep it from starting.
        EXPECT_EQ(
            image->logged.lines,
            (std::vector<std::string>{
                "==> USB: downloading Emu68 driver stack (endpoint/emu68-driver-stack, Pi4/CM4)",
                "==> USB: downloading Emu68 xHCI driver (endpoint/xhci-driver, Pi4/CM4)",
                "==> WARN: could not obtain xhci.device (no network + not cached); PiStorm USB unavailable",
                "==> WARN: could not obtain gic400.library (no network + not cached); PiStorm USB may not "
                "start",
                "==> WARN: could not obtain bcmpcie.library (no network + not cached); PiStorm USB may not "
                "start"}));
        EXPECT_FALSE(image->has("Devs/USBHardware/xhci.device"));
        EXPECT_EQ(releaseLookUps(downloads), 0);
        EXPECT_EQ(image->missingInputs("usb-xhci-driver").size(), 3u)
            << "each file warned of before the build";
    }

    // No stack release has been added to this server, so even online the stack cannot serve and
    // the three files come from their own releases. This build also fills the cache for the builds
    // below.
    auto online = piStormWithPoseidon();
    ASSERT_TRUE(online->runRow("usb-xhci-driver"));
    EXPECT_EQ(online->read("Devs/USBHardware/xhci.device"), usbText(hunkStub("xhci.device 0.5")));
    EXPECT_EQ(online->read("Libs/gic400.library"), usbText(hunkStub("gic400.library 1.0")));
    EXPECT_EQ(online->read("Libs/bcmpcie.library"), usbText(hunkStub("bcmpcie.library 1.1")));
    const std::vector<std::string> installed{"==> USB: installed xhci.device -> Devs/USBHardware/",
                                             "==> USB: installed gic400.library -> Libs/",
                                             "==> USB: installed bcmpcie.library -> Libs/"};
    EXPECT_EQ(online->linesStarting("==> USB: installed"), installed);
    EXPECT_EQ(downloads.requests("/download/endpoint/xhci-driver/v0.5/old-xhci.device"), 0);
    EXPECT_TRUE(online->missingInputs("usb-xhci-driver").empty());

    auto offline = piStormWithPoseidon({true, true});
    ASSERT_TRUE(offline->runRow("usb-xhci-driver"));
    EXPECT_EQ(offline->linesStarting("==> cache:"),
              (std::vector<std::string>{"==> cache: offline — using cached xhci v0.5",
                                        "==> cache: offline — using cached gic400 v1.0",
                                        "==> cache: offline — using cached bcmpcie v1.1"}));
    EXPECT_EQ(offline->linesStarting("==> USB: installed"), installed);
    EXPECT_TRUE(offline->missingInputs("usb-xhci-driver").empty()) << "the cache holds every file";

    // The driver's project moved: its look-up fails and the cached driver serves.
    const int before = downloads.requests("/download/endpoint/xhci-driver/v0.5/xhci.device");
    // No release exists at the new address, so the look-up fails although the network is there.
    // The cached copy is still found, which shows that it is not tied to the address it came from.
    downloads.setEndpoint("xhci-driver", downloads.url("/endpoint/moved-xhci"));
    auto moved = piStormWithPoseidon();
    ASSERT_TRUE(moved->runRow("usb-xhci-driver"));
    EXPECT_TRUE(moved->logged.has("==> cache: version resolution failed — using cached xhci v0.5"))
        << moved->logged.text();
    EXPECT_EQ(moved->read("Devs/USBHardware/xhci.device"), usbText(hunkStub("xhci.device 0.5")));
    EXPECT_EQ(downloads.requests("/download/endpoint/xhci-driver/v0.5/xhci.device"), before);
}

// What a release may hand out that is never installed: a file that does not match the release's
// digest, a web page saved under the driver's name, a driver only whose name ends alike.
TEST(StepsUSBxHCI, ReleaseFilesThatAreNotTheDriverAreRefused) {
    StepDownloads downloads;
    const std::string zeros(64, '0');
    // The release holds no file named exactly xhci.device. The one that is there is a well-formed
    // stub, so only the exact match of the name keeps it out.
    downloads.server.addRelease("endpoint/xhci-driver", "v0.6",
                                {{"old-xhci.device", usbText(hunkStub("xhci.device 0.1")), std::nullopt}});
    // The file is a proper program under the right name, so only the digest check can turn it
    // away.
    downloads.server.addRelease(
        "endpoint/gic400-library", "v1.0",
        {{"gic400.library", usbText(hunkStub("gic400.library 1.0")), "sha256:" + zeros}});
    downloads.server.addRelease("endpoint/bcmpcie-library", "v1.1",
                                {{"bcmpcie.library", "<html>Not here</html>", std::nullopt}});
    auto image = piStormWithPoseidon();
    ASSERT_TRUE(image->runRow("usb-xhci-driver"));
    // A release without the right file and a file with the wrong digest are both told in the same
    // words as an offline build. The web page gets through the download and is stopped later by
    // the program check, which has a warning of its own.
    EXPECT_TRUE(image->logged.has(
        "==> WARN: could not obtain xhci.device (no network + not cached); PiStorm USB unavailable"));
    EXPECT_TRUE(image->logged.has(
        "==> WARN: could not obtain gic400.library (no network + not cached); PiStorm USB may not start"));
    EXPECT_TRUE(image->logged.has("==> WARN: the downloaded bcmpcie.library is no Amiga program; not "
                                  "installed; PiStorm USB may not start"))
        << image->logged.text();
    EXPECT_FALSE(image->has("Devs/USBHardware/xhci.device"));
    EXPECT_FALSE(image->has("Libs/gic400.library"));
    EXPECT_FALSE(image->has("Libs/bcmpcie.library"));
    EXPECT_EQ(downloads.requests("/download/endpoint/xhci-driver/v0.6/old-xhci.device"), 0);
}

// A driver stack that cannot serve falls back to the single releases; a failed write into the
// image fails the build on either route, so drivers of two releases never end up side by side.
TEST(StepsUSBxHCI, FallingBackAndFailedWrites) {
    OrvaneTesting::FileMap without5 = driverStackFiles();
    // Takes out the 5.2 driver and leaves the 4.1 one in the legacy folder, so the archive unpacks
    // well but has no driver of the wanted line.
    without5.erase(without5.begin() + 1);
    // Each entry is an archive and the start of the warning it must cause. The second text stops
    // at the opening bracket because what follows depends on why the unpacking failed.
    const std::vector<std::pair<std::string, std::string>> unusable{
        {usbText(OrvaneTesting::lhaArchive(without5)),
         "==> WARN: the Emu68 driver stack has no xhci.device 5.x for Poseidon 4.x; using the single driver "
         "releases"},
        {"not an archive at all", "==> WARN: could not unpack the Emu68 driver stack ("}};
    for (const auto& [archive, warning] : unusable) {
        StepDownloads downloads;
        serveSingleReleases(downloads);
        downloads.server.addRelease("endpoint/emu68-driver-stack", "v1.3",
                                    {{"emu68-drivers-1.3.lha", archive, std::nullopt}});
        auto image = piStormWithPoseidon();
        ASSERT_TRUE(image->runRow("usb-xhci-driver"));
        EXPECT_EQ(image->linesStarting(warning).size(), 1u) << image->logged.text();
        // Version 0.5 is that of the single release. Finding it here shows that the 4.1 driver of
        // the incomplete stack was not used as a stopgap.
        EXPECT_EQ(image->read("Devs/USBHardware/xhci.device"), usbText(hunkStub("xhci.device 0.5")));
        EXPECT_EQ(image->linesStarting("==> USB: installed").size(), 3u);
    }
    for (const bool stackServes : {true, false}) {
        SCOPED_TRACE(stackServes);
        StepDownloads downloads;
        serveSingleReleases(downloads);
        if (stackServes)
            downloads.server.addRelease(
                "endpoint/emu68-driver-stack", "v1.5",
                {{"emu68-drivers-1.5.lha", usbText(OrvaneTesting::lhaArchive(driverStackFiles())),
                  std::nullopt}});
        auto image = piStormWithPoseidon();
        // A file where the driver's drawer belongs: no driver can be written.
        image->put("Devs/USBHardware", "in the way");
        EXPECT_ANY_THROW(image->runRow("usb-xhci-driver"));
        EXPECT_TRUE(image->linesStarting("==> USB: installed").empty()) << image->logged.text();
        // The libraries must not be written once the driver has failed, so a broken build leaves
        // no lone library behind.
        EXPECT_FALSE(image->has("Libs/gic400.library"));
        // When the stack serves, a failed write must not lead on to the single releases, so their
        // look-up count stays at zero. Without a stack the driver is looked up once, and its
        // failed write ends the build as well.
        EXPECT_EQ(downloads.requests(latestPath("xhci-driver")), stackServes ? 0 : 1);
    }
}

// The gate: a card with a FAT boot partition and Poseidon in the package list.
TEST(StepsUSBxHCI, OnlyCardsWithPoseidonGetTheDriver) {
    for (const auto& [target, list, runs] : std::vector<std::tuple<TargetPlatform, std::string, bool>>{
             {TargetPlatform::pistorm, "lha, Poseidon ", true},
             {TargetPlatform::pistorm, "lha", false},
             {TargetPlatform::classic, "poseidon", false}}) {
        StepDownloads downloads;
        StepImage image(target);
        image.settings.packagesCSV = list;
        image.settings.downloadPolicy = BuildDownloadPolicy{true, true};
        image.seedSystem();
        EXPECT_EQ(image.runRow("usb-xhci-driver"), runs) << list;
        // Nothing is cached and the build is offline, so the files are missing in every round. The
        // pre-build check may say so only where the row would run, hence the reversed flag.
        EXPECT_EQ(image.missingInputs("usb-xhci-driver").empty(), !runs) << list;
    }
}

namespace {

// A USB card's driver archive: drivers in two folders (one in capitals), a class, libraries, an
// icon and a read-me.
OrvaneTesting::FileMap usbDriverFiles() {
    return {{"USB/Devs/USBHardware/hc.device", hunkStub("hc.device 1.0")},
            {"USB/Devs/USBHardware/hc.device.info", OrvaneTesting::typedIcon(4)},
            {"USB/Extra/FOO.DEVICE", hunkStub("foo.device 2.0")},
            {"USB/Classes/USB/hid.class", hunkStub("hid.class 4.3")},
            {"USB/Libs/older.library", hunkStub("older.library 44.2")},
            {"USB/Libs/newer.library", hunkStub("newer.library 41.10")},
            {"USB/Libs/fresh.library", hunkStub("fresh.library 1.0")},
            {"USB/ReadMe", OrvaneTesting::bytesOfText("USB card drivers")}};
}

// Seeds two libraries that the archive brings as well. The system's older.library is 45.1 against
// the archive's 44.2 and must stay. Its newer.library is 41.9 against 41.10 and must give way. The
// capital in "Newer.library" also makes the step find the installed file regardless of case.
std::unique_ptr<StepImage> classicWithUSBArchive(const fs::path& archive) {
    auto image = std::make_unique<StepImage>(TargetPlatform::classic);
    image->settings.usbDriverArchivePath = archive.string();
    image->seedSystem();
    image->put("Libs/older.library", usbText(hunkStub("older.library 45.1")));
    image->put("Libs/Newer.library", usbText(hunkStub("newer.library 41.9")));
    return image;
}

} // namespace

// Drivers, classes and libraries land by extension; a library replaces the system's only when
// newer; icons and other files stay behind.
TEST(StepsUSBArchive, TheDriversOfAnArchiveLandByKind) {
    OrvaneTesting::TempDir dir;
    OrvaneTesting::writeLha(dir / "usbcard.lha", usbDriverFiles());
    auto image = classicWithUSBArchive(dir / "usbcard.lha");
    ASSERT_TRUE(image->runRow("usb-driver-install"));
    // FOO.DEVICE came from USB/Extra and still lands among the drivers, so the extension decides,
    // whatever its case, and not the folder in the archive. The name keeps its own spelling.
    EXPECT_EQ(image->list("Devs/USBHardware"), (std::vector<std::string>{"FOO.DEVICE", "hc.device"}));
    EXPECT_EQ(image->read("Classes/USB/hid.class"), usbText(hunkStub("hid.class 4.3")));
    EXPECT_EQ(image->read("Libs/older.library"), usbText(hunkStub("older.library 45.1")));
    // Version parts are compared as numbers, so 41.10 is newer than 41.9. Compared as text or as a
    // decimal, it would be the older one and the system's file would stay.
    EXPECT_EQ(image->read("Libs/newer.library"), usbText(hunkStub("newer.library 41.10")));
    EXPECT_EQ(image->read("Libs/fresh.library"), usbText(hunkStub("fresh.library 1.0")));
    // The count in the last line covers the .device files alone: the class and the two libraries
    // that were installed are not part of the 2. A library that was kept is told with both
    // versions.
    EXPECT_EQ(image->logged.lines,
              (std::vector<std::string>{
                  "==> WARN: USB: kept the system's Libs/older.library (45.1; the driver archive's is 44.2)",
                  "==> USB: installed 2 host-controller driver(s) from usbcard.lha → DEVS:USBHardware"}));
    EXPECT_TRUE(fs::is_empty(image->context().stageDir));
    const auto tree = image->reopen();
    EXPECT_EQ(tree.count("Devs/USBHardware/hc.device.info"), 0u);

    // Missing parts and missing versions are settled here too. 45.1.1 is newer than 45.1, equal
    // versions do not replace, and when either version is unknown the system's library stays.
    for (const auto& [candidate, installed, replaces] :
         std::vector<std::tuple<std::optional<std::string>, std::optional<std::string>, bool>>{
             {"41.10", "41.9", true},
             {"41.9", "41.10", false},
             {"41.9", "41.9", false},
             {"45", "44.99", true},
             {"45.1.1", "45.1", true},
             {std::nullopt, "45.1", false},
             {"45.1", std::nullopt, false}})
        EXPECT_EQ(USBDriverInstallStep::replacesLibrary(candidate, installed), replaces)
            << candidate.value_or("?") << " over " << installed.value_or("?");
}

// A driver floppy: its own files and those of the archive on it, also under another extension.
TEST(StepsUSBArchive, ADriverDiskWithAnArchiveOnIt) {
    OrvaneTesting::TempDir dir;
    // The two files take different ways: the class lies on the disk itself, while the driver is
    // found only by unpacking the archive on it. The floppy is named .img and not .adf and must
    // still be read as a disk.
    OrvaneTesting::makeAdf(
        dir / "driverdisk.img", "USBDrivers",
        {{"usb.lha", OrvaneTesting::lhaArchive({{"Devs/disk.device", hunkStub("disk.device 3.0")}})},
         {"Classes/USB/hub.class", hunkStub("hub.class 1.0")}});
    auto image = classicWithUSBArchive(dir / "driverdisk.img");
    ASSERT_TRUE(image->runRow("usb-driver-install"));
    EXPECT_EQ(image->read("Devs/USBHardware/disk.device"), usbText(hunkStub("disk.device 3.0")));
    EXPECT_EQ(image->read("Classes/USB/hub.class"), usbText(hunkStub("hub.class 1.0")));
    EXPECT_TRUE(image->logged.has(
        "==> USB: installed 1 host-controller driver(s) from driverdisk.img → DEVS:USBHardware"));
    EXPECT_TRUE(fs::is_empty(image->context().stageDir));
}

// What is no driver archive fails the build with the reason; what was copied before the check
// stays; nothing lands outside the staging folder.
TEST(StepsUSBArchive, WhatIsNoDriverArchiveFailsTheBuild) {
    OrvaneTesting::TempDir dir;
    fs::create_directories(dir / "folder.lha");
    // Opening a pipe that nobody writes to would block, so the step has to see that this is no
    // regular file before it reads. The test would hang otherwise.
    ASSERT_EQ(::mkfifo((dir / "fifo.lha").c_str(), 0600), 0);
    OrvaneTesting::writeText(dir / "page.lha", "<html>not found</html>");
    // The text begins like an AmigaDOS disk but is far too short to be one, so the failure comes
    // from reading the disk and not from its first bytes.
    OrvaneTesting::writeText(dir / "short.adf", "DOS\x01 and nothing more");
    // The archive unpacks and holds a usable class but no driver, which reaches the last check of
    // the step. Its second member has a path that points out of the folder it is unpacked into.
    OrvaneTesting::writeLha(dir / "classes.lha", {{"Classes/USB/hid.class", hunkStub("hid.class 4.3")},
                                                  {"../escaped.class", hunkStub("escaped 1.0")}});
    const std::string noDevice =
        "The selected USB driver archive (classes.lha) contains no .device. Expected a "
        "Poseidon USB host-controller driver. Choose the correct driver disk/archive, "
        "or change the USB Card selection.";
    // A deleted file, a folder and a pipe share one message with the full path, since none of them
    // is a file to read. The later failures name the file alone.
    for (const auto& [name, message] : std::vector<std::pair<std::string, std::string>>{
             {"deleted.lha", "USB driver archive not found: " + (dir / "deleted.lha").string()},
             {"folder.lha", "USB driver archive not found: " + (dir / "folder.lha").string()},
             {"fifo.lha", "USB driver archive not found: " + (dir / "fifo.lha").string()},
             {"page.lha", "Could not extract the USB driver archive: page.lha"},
             {"short.adf", "Could not read the USB driver .adf: short.adf"},
             {"classes.lha", noDevice}}) {
        SCOPED_TRACE(name);
        auto image = classicWithUSBArchive(dir / name);
        const auto error = NativeCoreTestSupport::nativeErrorOf([&] { image->runRow("usb-driver-install"); });
        EXPECT_EQ(error.kind(), NativeBuildEngineError::Kind::buildFailed);
        EXPECT_EQ(error.detail(), message);
        // Classes are copied before the step finds that there is no .device, and that copy is not
        // undone. In the other cases the build fails before anything reaches the image.
        EXPECT_EQ(image->has("Classes/USB/hid.class"), name == "classes.lha");
        EXPECT_TRUE(fs::is_empty(image->context().stageDir));
        // Together with the check above this covers both places the member could reach: from a
        // folder inside the staging folder it would land in the staging folder, and from the
        // staging folder itself in its parent.
        EXPECT_FALSE(fs::exists(image->context().stageDir.parent_path() / "escaped.class"));
    }
    // The row needs both a classic machine and a chosen archive. Without either it is skipped, and
    // an empty path is not an error.
    for (const auto& [target, path] : std::vector<std::pair<TargetPlatform, std::string>>{
             {TargetPlatform::pistorm, (dir / "classes.lha").string()}, {TargetPlatform::classic, ""}}) {
        StepImage image(target);
        image.settings.usbDriverArchivePath = path;
        EXPECT_FALSE(image.runRow("usb-driver-install"));
    }
}

// The stand-ins are archives other tools read.
TEST(StepsUSBPeer, USBStandInsAreWhatLhasaAndUnadfList) {
    OrvaneTesting::TempDir dir;
    OrvaneTesting::writeLha(dir / "emu68-drivers-1.4.lha", driverStackFiles());
    OrvaneTesting::writeLha(dir / "usbcard.lha", usbDriverFiles());
    // Each member looked for is one the tests above rely on: the older driver in the folder that
    // sorts first, and the driver in capitals outside the usual folder.
    for (const auto& [archive, member] : std::vector<std::pair<std::string, std::string>>{
             {"emu68-drivers-1.4.lha", "emu68-drivers/Devs/USBHardware/legacy/xhci.device"},
             {"usbcard.lha", "USB/Extra/FOO.DEVICE"}}) {
        const auto listing = OrvaneTesting::runTool({"lhasa", "-t", (dir / archive).string()}, "lhasa");
        EXPECT_EQ(listing.exitCode, 0) << listing.err;
        EXPECT_NE(listing.out.find(member), std::string::npos) << listing.out;
    }
    // Here the whole card archive goes onto the floppy, and it is enough that unadf lists it by
    // name. Its contents have been checked with lhasa just above.
    OrvaneTesting::makeAdf(dir / "driverdisk.adf", "USBDrivers",
                           {{"usb.lha", OrvaneTesting::lhaArchive(usbDriverFiles())}});
    const auto floppy = OrvaneTesting::runTool({"unadf", "-l", (dir / "driverdisk.adf").string()}, "unadf");
    EXPECT_EQ(floppy.exitCode, 0) << floppy.err;
    EXPECT_NE(floppy.out.find("usb.lha"), std::string::npos) << floppy.out;
}
