// The Emu68 companion steps of a full build on a PiStorm card that the engine lays out and
// formats, with a loopback release host; the card is read back with the kit afterwards.

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

#include "buildkit/emu68/Emu68VideoCoreCard.hpp"
#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/nativecore/NativeBuildEngineError.hpp"
#include "buildkit/pipeline/FullEmulatorBuildEngine.hpp"
#include "buildkit/steps/emu68/Emu68RecordStep.hpp"
#include "buildkit/steps/emu68/EmuToolsStep.hpp"
#include "buildkit/tests/Emu68TestSupport.hpp"
#include "buildkit/tests/EngineTestSupport.hpp"
#include "diskkit/device/DiskFault.hpp"
#include "diskkit/device/HostIO.hpp"
#include "diskkit/fat32/FAT32Volume.hpp"
#include "diskkit/open/OpenAmigaVolume.hpp"
#include "testing/FaultSeam.hpp"
#include "testing/JLha.hpp"

using namespace BuildKit;
using namespace OrvaneTesting;
using namespace Emu68TestSupport;

namespace {

// An Amiga load file holding a marker text.
Bytes amigaProgram(const std::string& marker, size_t size = 1200) {
    // Apart from the marker the buffer is zero, so its first long word reads 0x000003F3, the
    // header of an AmigaDOS load file. The marker lands at offset 32 and the copy doesn't grow the
    // buffer, so size must be at least 32 plus the marker's length. Different markers make the
    // programs differ in bytes, which lets a test tell which source was installed.
    Bytes bytes(size, 0);
    bytes[2] = 0x03;
    bytes[3] = 0xF3;
    std::copy(marker.begin(), marker.end(), bytes.begin() + 32);
    return bytes;
}

// A formatted image, its build context and its log, held together for one test. Members are
// destroyed in reverse order: the context goes first, then the log its callback writes to, and the
// folder with the image last. The callback keeps a pointer to this object, so a Card has to stay
// where it was made.
struct Card {
    TempDir dir;
    std::vector<std::string> log;
    std::unique_ptr<FullBuildContext> context;

    // `adjust` runs after the size defaults and before the image is formatted, so a test can
    // override any setting here, but later changes to its settings object have no effect on the
    // layout.
    explicit Card(TargetPlatform target = TargetPlatform::pistorm,
                  const std::function<void(BuildSettings&)>& adjust = {}) {
        auto settings = EngineTestSupport::fullSettings(dir.path(), target);
        settings.totalBytes = 1024LL * 1024 * 1024;
        settings.fatMiB = 256;
        if (adjust)
            adjust(settings);
        NativeCoreTestSupport::adfFolder(dir / "adf");
        context =
            EngineTestSupport::formattedContext(settings, [this](const std::string& l) { log.push_back(l); });
    }
    // The stage is removed through the context, so this has to happen here in the destructor's
    // body, before the members are destroyed.
    ~Card() { context->removeStage(); }

    // Puts a text file on the FAT partition without going through the context's sessions.
    // copyFromHost takes a host path, so the text passes through one scratch file that each call
    // overwrites. The volume is a temporary that ends with the statement.
    void fatText(const std::string& name, const std::string& text) {
        writeText(dir / "fat-file", text);
        DiskKit::FAT32Volume(DiskKit::BlockDevice::open(context->imageURL, 512, false), 0)
            .copyFromHost(dir / "fat-file", name);
    }
    // Runs the pipeline's own step of that name when its gate lets it.
    bool runStep(const std::string& name) {
        // Steps are looked up by name in the production pipeline, so a renamed or dropped step
        // fails the test here instead of leaving it checking nothing.
        for (auto& step : FullEmulatorBuildEngine::pipeline())
            if (step->name() == name) {
                // A closed gate gives false without a recorded failure. An unknown name gives
                // false too, but adds one, so a test expecting false can still tell the two apart.
                if (!step->shouldRun(*context))
                    return false;
                step->run(*context);
                // An error thrown by the flush reaches the caller just as one from the step itself
                // would. When the step throws, this flush is not reached.
                context->sessions.flushAll();
                return true;
            }
        ADD_FAILURE() << "no step " << name;
        return false;
    }
    // Reads a file back through a volume of its own, opened on the image, and not through the
    // session that wrote it. Opening the volume stands outside the try, so an image that can't be
    // opened throws, while a file that can't be read becomes nullopt.
    std::optional<std::string> amigaFile(const std::string& path) {
        // The sessions have to let go of the image first, otherwise this second volume would read
        // a partition that a session still works on. Later steps ask the context for a session
        // again.
        context->sessions.releaseAll();
        const auto volume = DiskKit::openAmigaVolume(context->imageURL, "DH0", std::nullopt, true);
        try {
            const auto bytes = volume->readFile(path);
            return std::string(bytes.begin(), bytes.end());
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    // Compares whole lines, leading "==> " or blanks included. The log isn't cleared between
    // steps, so a line from an earlier step of the same Card counts as well.
    bool logged(const std::string& line) const {
        return std::find(log.begin(), log.end(), line) != log.end();
    }
};

// The tools' release v1.3 as the release host lists it, its zip holding `zip`.
void publishToolsZip(ReleaseHost& host, const Bytes& zip) {
    // The same path is served and named in the listing, so the two can't drift apart. The tag v1.3
    // matters too: it returns in the name Emu68-tools-v1.3.zip that a later test expects in a
    // message.
    const std::string zipPath = "/emu/Emu68-tools/releases/download/v1.3/emu68-tools.zip";
    host.server.addFile(zipPath, text(zip));
    host.server.addFile("/repos/emu/Emu68-tools/releases/latest",
                        "{\"tag_name\": \"v1.3\", \"assets\": [{\"name\": \"emu68-tools.zip\",\n"
                        "  \"browser_download_url\": \"" +
                            host.server.url(zipPath) + "\"}]}");
}

void publishTools(ReleaseHost& host, const fs::path& scratch) {
    // The zip is made from the parent of this folder, so its members start with "Emu68-tools/" and
    // the step has to find its files below that top folder.
    const fs::path root = scratch / "tools" / "Emu68-tools";
    writeFile(root / "C" / "Emu68Info", amigaProgram("Emu68Info"));
    // Version 1.4 here and 1.5 in the release's own card: the version left on the card shows which
    // of the two was installed last.
    writeFile(root / "Libs" / "Picasso96" / "VideoCore.card", videoCoreCard("1.4"));
    writeFile(root / "Libs" / "Picasso96" / "uaegfx.card", amigaProgram("uaegfx"));
    writeFile(root / "Devs" / "Networks" / "wifipi.device", amigaProgram("wifipi"));
    // Two files share this firmware name, which gives the count of 2 in the step's log line.
    writeText(root / "Devs" / "Firmware" / "brcmfmac43455-sdio.txt", "firmware text");
    writeFile(root / "Devs" / "Firmware" / "brcmfmac43455-sdio.bin", Bytes(3000, 7));
    // Published under Tools but expected in C, unlike ReadMe beside it, which stays in Tools and
    // has its CRLF turned into LF.
    writeFile(root / "Tools" / "WaitUntilConnected", amigaProgram("wait"));
    writeText(root / "Tools" / "ReadMe", "tools\r\n");
    publishToolsZip(host, zipFolder(root.parent_path(), scratch / "tools.zip"));
}

// The network driver's release v0.3, one device file.
void publishGenet(ReleaseHost& host) {
    // A plain "url" stands before "browser_download_url". The driver is served at the second
    // address, so a reader that took the first one would come back without it. The file is spelled
    // Genet.Device here and expected as genet.device on the card.
    host.server.addFile("/repos/genet/emu68-genet-driver/releases/latest",
                        "{\"assets\": [{\"url\": \"https://api/x\", \"browser_download_url\": \"" +
                            host.server.url("/genet/emu68-genet-driver/releases/download/v0.3/Genet.Device") +
                            "\"}]}");
    host.server.addFile("/genet/emu68-genet-driver/releases/download/v0.3/Genet.Device",
                        text(amigaProgram("genet")));
}

// The Aminet archive: the handler at its top and in an L folder below.
void publishFat95(ReleaseHost& host, const fs::path& scratch) {
    const fs::path base = scratch / "fat95";
    // The two handlers differ in their marker, and the one at the top is packed first. A step that
    // took the first match would install "top", while the test expects "from L".
    writeFile(base / "fat95" / "fat95", amigaProgram("top"));
    writeFile(base / "fat95" / "L" / "fat95", amigaProgram("from L"));
    jlhaPack(base, {"fat95/fat95", "fat95/L/fat95"}, {{scratch / "fat95.lha", "-lh5-", 1}});
    host.server.addFile("/aminet/disk/misc/fat95.lha", text(readFile(scratch / "fat95.lha")));
}

} // namespace

TEST(StepsEmu68Peer, CompanionStepsOnAPiStormCard) {
    // Release documents name https addresses only.
    ReleaseHost host(LoopbackHttpServer::Scheme::https);
    Card card;
    publishTools(host, card.dir / "scratch");
    publishFat95(host, card.dir / "scratch");
    publishGenet(host);
    host.server.addFile(host.downloadPath("v1.1-alpha.2", "VideoCore.card"), text(videoCoreCard("1.5")));
    writeText(card.dir / "assets" / "AmigaFiles" / "System" / "Devs" / "Picasso96Settings", "P96 settings");
    // Three cases in one file: a comment line, an indented kernel= line and a second kernel= line.
    // The first kernel= line counts, and its value Emu68-pistorm.gz loses prefix and suffix,
    // leaving the variant "pistorm".
    card.fatText("config.txt", "# card\n  kernel=Emu68-pistorm.gz\nkernel=other\n");
    // Set by hand because the steps that obtain the boot bundle don't run in this test. The tag
    // must be there before the loop: the tools step names it in its log, the release card is
    // fetched by it and the record writes it down.
    card.context->emu68ReleaseTag = "v1.1-alpha.2";
    card.context->emu68BundleIsV2 = true;
    // A drawer without an icon, next to a Tools.info whose bytes are known. The steps are expected
    // to give the drawer an Emu68.info with those same bytes.
    card.context->fs().makeDirectory("DH0", "Emu68");
    writeText(card.dir / "tools.info", "drawer icon");
    card.context->sessions.session("DH0").copyFromHost(card.dir / "tools.info", "Tools.info", false);

    // The order carries meaning. The tools bring card 1.4 and the release step replaces it with
    // 1.5, so swapping them would leave 1.4; the record comes last because it reports the
    // VideoCore version that ended up installed.
    for (const char* step : {"fat95", "emu68-tools", "emu68-release-videocore-card", "genet-driver",
                             "pistorm-p96-settings", "emu68-record"})
        EXPECT_TRUE(card.runStep(step)) << step;

    // The comparison sits inside EXPECT_TRUE, so a failure prints the short label and not a
    // kilobyte of binary.
    EXPECT_TRUE(card.amigaFile("L/fat95") == text(amigaProgram("from L"))) << "L/fat95";
    EXPECT_TRUE(card.logged("==> fat95: installing -> SYS:L/fat95 (from Aminet fat95.lha)"));
    EXPECT_TRUE(card.amigaFile("Libs/Picasso96/VideoCore.card") == text(videoCoreCard("1.5")))
        << "Libs/Picasso96/VideoCore.card";
    EXPECT_TRUE(
        card.logged("==> Emu68-tools: installing VideoCore.card (superseded by the Emu68 v1.1-alpha.2 "
                    "release card installed later)"));
    EXPECT_TRUE(card.amigaFile("Libs/Picasso96/Uaegfx.card") == text(amigaProgram("uaegfx")))
        << "Libs/Picasso96/Uaegfx.card";
    // The file was published as Emu68Info. Amiga file names are matched without regard to case, so
    // this spelling has to find it too.
    EXPECT_TRUE(card.amigaFile("C/EMU68INFO") == text(amigaProgram("Emu68Info"))) << "C/EMU68INFO";
    EXPECT_TRUE(card.amigaFile("Devs/Networks/wifipi.device") == text(amigaProgram("wifipi")))
        << "Devs/Networks/wifipi.device";
    EXPECT_TRUE(card.amigaFile("C/WaitUntilConnected") == text(amigaProgram("wait")))
        << "C/WaitUntilConnected";
    EXPECT_TRUE(card.amigaFile("Devs/Firmware/brcmfmac43455-sdio.bin") == std::string(3000, 7));
    EXPECT_TRUE(card.logged("==> Emu68-tools: installed 2 Wi-Fi firmware file(s) -> Devs/Firmware/"));
    EXPECT_EQ(card.amigaFile("Tools/ReadMe"), "tools\n");
    EXPECT_TRUE(card.amigaFile("Devs/Networks/genet.device") == text(amigaProgram("genet")))
        << "Devs/Networks/genet.device";
    EXPECT_EQ(card.amigaFile("Devs/Picasso96Settings"), "P96 settings");
    EXPECT_EQ(card.amigaFile("Emu68.info"), "drawer icon");
    EXPECT_EQ(card.amigaFile("Prefs/Env-Archive/PistormVariant"), "pistorm");
    // The record's board is not the kernel variant: config.txt yields "pistorm" for PistormVariant
    // while the record says pistorm32lite. The "-alpha.2" tag is recorded under the prerelease
    // channel.
    EXPECT_EQ(card.amigaFile("Tools/Orvane/db/emu68.txt"),
              "tag=v1.1-alpha.2\nchannel=prerelease\nboard=pistorm32lite\nformat=v2\nvideocore=1.5\n");
    EXPECT_TRUE(card.logged("==> Emu68 record: v1.1-alpha.2 (prerelease, pistorm32lite, VideoCore 1.5)"));
    // Whatever a step downloaded or unpacked must be gone by now. Each entry still in the folder
    // is reported by its path.
    for (const auto& entry : fs::directory_iterator(card.context->stageDir))
        ADD_FAILURE() << "left in the staging folder: " << entry.path();

    // Already there: left alone.
    EXPECT_TRUE(card.runStep("fat95"));
    // The gate still opens on this second run, as runStep returned true. It is the step that finds
    // L/fat95 and leaves it.
    EXPECT_TRUE(card.logged("==> fat95: already present"));
}

TEST(StepsEmu68, DownloadsThatAreNoAmigaFilesAreNotInstalled) {
    ReleaseHost host(LoopbackHttpServer::Scheme::https);
    Card card;
    // A bare key and value with no JSON object around them. The warning expected below speaks of
    // the downloaded file, so the address must have been found even in this form.
    host.server.addFile("/repos/genet/emu68-genet-driver/releases/latest",
                        "\"browser_download_url\": \"" +
                            host.server.url("/genet/emu68-genet-driver/releases/download/v0.3/genet.device") +
                            "\"");
    // The server delivers this page like any good file, so the refusal has to come from looking at
    // the bytes.
    host.server.addFile("/genet/emu68-genet-driver/releases/download/v0.3/genet.device",
                        "<html>not found</html>");
    host.server.addFile(host.downloadPath("v1.1-alpha.2", "VideoCore.card"), std::string(999, 'x'));
    writeText(card.dir / "assets" / "AmigaFiles" / "LocalAmigaPackages" / "fat95.lha", "broken archive");
    card.context->emu68ReleaseTag = "v1.1-alpha.2";
    card.context->emu68BundleIsV2 = true;

    // A bad driver is a warning and the step still completes, since the build can do without it.
    // The release card below is treated differently: there the step throws.
    EXPECT_TRUE(card.runStep("genet-driver"));
    EXPECT_TRUE(card.logged("==> WARN: genet.device download is not an Amiga driver; skipped"));
    EXPECT_EQ(card.amigaFile("Devs/Networks/genet.device"), std::nullopt);
    try {
        // A throw is the expected result. ADD_FAILURE doesn't throw, so reaching the next line
        // records a failure and the test carries on.
        card.runStep("emu68-release-videocore-card");
        ADD_FAILURE() << "a broken card was installed";
    } catch (const NativeBuildEngineError& e) {
        EXPECT_EQ(e.detail(),
                  "The VideoCore.card from Emu68 v1.1-alpha.2 is only 999 bytes — the download is "
                  "broken. Without a working card the PiStorm has no RTG.");
    }
    // Unpacking junk may end in an error or in an archive without members, so either warning is
    // accepted. What must hold is that no handler reaches the L drawer.
    EXPECT_TRUE(card.runStep("fat95"));
    EXPECT_TRUE(card.logged("==> WARN: fat95 extract failed") ||
                card.logged("==> WARN: fat95 not found after extraction"));
    EXPECT_EQ(card.amigaFile("L/fat95"), std::nullopt);
    EXPECT_EQ(host.server.requestCount("/aminet/disk/misc/fat95.lha"), 0)
        << "a local archive is never replaced";
    // This host publishes no tools release, so the step warns and returns normally, leaving the
    // build able to go on.
    EXPECT_TRUE(card.runStep("emu68-tools"));
    EXPECT_TRUE(card.logged("==> WARN: Emu68-tools unavailable (no network + not cached); skipping"));

    // Without a release tag the variant is still written, the record is not; no kernel= line
    // writes no variant.
    card.context->emu68ReleaseTag.reset();
    // The first value is empty and the second doesn't have the Emu68 name form, so neither yields
    // a variant. The step reports both of these as having no kernel= line.
    card.fatText("config.txt", "kernel=\nkernel=x\n");
    EXPECT_TRUE(card.runStep("emu68-record"));
    EXPECT_TRUE(card.logged("==> Emu68: no kernel= line in config.txt — ENVARC:PistormVariant not written"));
    EXPECT_TRUE(card.logged(
        "==> Emu68 record: boot bundle not from a release tag (assets / explicit URL) — not recorded"));
    EXPECT_EQ(card.amigaFile("Tools/Orvane/db/emu68.txt"), std::nullopt);
}

// Emu68-tools without its Wi-Fi pieces: Wi-Fi, when chosen (a network to join), is named as left
// out; without it their absence is the log alone. Emu68-tools itself is installed either way.
TEST(StepsEmu68Peer, ToolsWithoutTheirWiFiPiecesLeaveOutWiFiOnlyWhenItIsChosen) {
    for (const bool wifi : {false, true}) {
        SCOPED_TRACE(wifi ? "Wi-Fi chosen" : "no Wi-Fi");
        ReleaseHost host(LoopbackHttpServer::Scheme::https);
        // The lambda captures `wifi` by reference, which is fine because Card calls it during
        // construction and doesn't keep it.
        Card card(TargetPlatform::pistorm, [&](BuildSettings& settings) {
            if (wifi)
                settings.wifiSSID = "home";
        });
        const fs::path root = card.dir / "scratch" / "tools" / "Emu68-tools";
        writeFile(root / "C" / "Emu68Info", amigaProgram("Emu68Info"));
        publishToolsZip(host, zipFolder(root.parent_path(), card.dir / "scratch" / "tools.zip"));
        ASSERT_TRUE(card.runStep("emu68-tools"));
        EXPECT_EQ(card.amigaFile("C/EMU68INFO"), text(amigaProgram("Emu68Info")));
        EXPECT_TRUE(card.logged("==> WARN: wifipi.device not found in Emu68-tools archive"));
        const auto account = card.context->outcome.account();
        std::vector<std::string> named;
        for (const auto& item : account.leftOut)
            named.push_back(item.name);
        // The same missing device gives an empty list or "Wi-Fi" depending on the SSID alone. The
        // warning checked above is logged in both rounds.
        EXPECT_EQ(named, wifi ? std::vector<std::string>{"Wi-Fi"} : std::vector<std::string>{});
        EXPECT_EQ(account.installed, std::vector<std::string>{"Emu68-tools"});
    }
}

// A member of the tools' archive that climbs out of the folder is not unpacked: Emu68-tools, the
// build's own part, is named as left out with it, and the member lands nowhere.
TEST(StepsEmu68Peer, AToolsMemberNotUnpackedLeavesTheToolsOut) {
    ReleaseHost host(LoopbackHttpServer::Scheme::https);
    Card card;
    const fs::path scratch = card.dir / "scratch";
    // The folder is first zipped as usual, then the climbing member is added to that finished zip,
    // so a good member and a refused one travel in the same archive.
    writeFile(scratch / "tools" / "Emu68-tools" / "C" / "Emu68Info", amigaProgram("Emu68Info"));
    zipFolder(scratch / "tools", scratch / "tools.zip");
    publishToolsZip(host, withZipMember(scratch / "tools.zip", "../../escape.txt"));
    ASSERT_TRUE(card.runStep("emu68-tools"));
    // Refusing one member doesn't stop the rest: the program is installed, yet the account below
    // lists nothing as installed, because the tools as a whole count as left out.
    EXPECT_EQ(card.amigaFile("C/EMU68INFO"), text(amigaProgram("Emu68Info")));
    const std::string reason = "not unpacked from Emu68-tools-v1.3.zip: ../../escape.txt: its path holds "
                               "\"..\", which could lead outside the folder";
    EXPECT_TRUE(card.logged("    WARN: Emu68-tools: " + reason));
    const auto account = card.context->outcome.account();
    EXPECT_EQ(account.leftOutByBuild, (std::vector<BuildOutcome::LeftOut>{{"Emu68-tools", reason}}));
    EXPECT_TRUE(account.installed.empty());
    // Two levels up from an unpack folder may still be inside the temporary folder, so the whole
    // tree is walked and not just the stage.
    for (const auto& entry : fs::recursive_directory_iterator(card.dir.path()))
        EXPECT_NE(entry.path().filename(), "escape.txt") << entry.path();
}

TEST(StepsEmu68, VariantsAndGates) {
    // Covers the parts a value may carry: a folder before the name is dropped, ".gz" goes in
    // either case, and the rest keeps its spelling. "/boot/Emu68-PiStorm32Lite" gives
    // "PiStorm32Lite", and the indented CRLF line ending in ".GZ" gives "pistorm-classic".
    for (const auto& [config, variant] : std::vector<std::pair<std::string, std::optional<std::string>>>{
             {"kernel=emu68-pistorm16.gz", "pistorm16"},
             {"kernel=/boot/Emu68-PiStorm32Lite", "PiStorm32Lite"},
             {"KERNEL = x", std::nullopt},
             {"# x\r\n kernel=Emu68-pistorm-classic.GZ \r\n", "pistorm-classic"}})
        EXPECT_EQ(Emu68RecordStep::pistormVariant(config), variant) << config;
    // On an emulator target each of these gates must stay shut, so runStep returns false before
    // the step does any work.
    Card emulator(TargetPlatform::emulator);
    for (const char* step : {"fat95", "emu68-tools", "genet-driver", "pistorm-p96-settings", "emu68-record"})
        EXPECT_FALSE(emulator.runStep(step)) << step;
}

// The board's name for tools is the build's own part: the card boots without it, but an image the
// disk kept it from is not called whole without saying so.
TEST(StepsEmu68, AVariantTheDiskKeptFromTheCardIsNamedAsTheBuildsOwn) {
    failEachCallInTurn([&](uint64_t n, const std::function<void()>& arm) {
        SCOPED_TRACE("failed call " + std::to_string(n));
        Card card;
        // The card and its config.txt are complete before arm(), so the failing host call falls
        // into the step and not into the setup.
        card.fatText("config.txt", "kernel=Emu68-pistorm\n");
        arm();
        bool threw = false;
        try {
            card.runStep("emu68-record");
        } catch (const std::exception&) {
            threw = true;
        }
        // Disarmed on both paths, thrown or not, before the read-back makes host calls of its own.
        DiskKit::HostIO::disarmForTest();
        // A throw is a good outcome here: the build fails openly. The rounds that matter are those
        // where the step returned normally.
        if (threw)
            return;
        card.context->sessions.flushAll();
        // The failed call did no harm to the variant, so there is nothing to name.
        if (card.amigaFile("Prefs/Env-Archive/PistormVariant") == "pistorm")
            return;
        const auto account = card.context->outcome.account();
        EXPECT_TRUE(std::any_of(account.leftOutByBuild.begin(), account.leftOutByBuild.end(),
                                [](const auto& left) { return left.name == "ENVARC:PistormVariant"; }))
            << "the variant is missing and nothing names it";
        // Leaving out one of the build's own parts is reported, but the account still counts as
        // complete.
        EXPECT_TRUE(account.complete());
    });
}

// The genet driver as an offline build takes it from the download cache, each host call of the
// step failed in turn: the step takes a copy it cannot have for a download that failed and goes on
// without the driver, so a disk failing under the cache must still fail the build, with its error.
TEST(StepsEmu68, ACachedDriverTheDiskFailsToReadFailsTheBuild) {
    ReleaseHost host(LoopbackHttpServer::Scheme::https);
    publishGenet(host);
    {
        // Fills the download cache through an ordinary online run. The block ends this card before
        // the rounds start, and what they share is the cached copy.
        Card online;
        ASSERT_TRUE(online.runStep("genet-driver"));
    }
    failEachCallInTurn([&](uint64_t n, const std::function<void()>& arm) {
        Card card(TargetPlatform::pistorm, [](BuildSettings& s) { s.downloadPolicy = {true, true}; });
        // The step is moved into a list of its own before arm(), so building the pipeline isn't
        // part of what gets failed.
        std::vector<FullBuildStepPtr> steps;
        for (auto& step : FullEmulatorBuildEngine::pipeline())
            if (step->name() == "genet-driver")
                steps.push_back(std::move(step));
        arm();
        try {
            // This goes through the engine's runner and not Card::runStep, so what the runner does
            // with a step's error is tested along with the step.
            FullEmulatorBuildEngine::runSteps(steps, *card.context);
            DiskKit::HostIO::disarmForTest();
            // Returning without an error is accepted on one condition: the driver is on the card.
            // A quiet skip would show up here as nullopt.
            EXPECT_EQ(card.amigaFile("Devs/Networks/genet.device"), text(amigaProgram("genet")))
                << "failed call " << n << " left the driver out";
        } catch (const std::exception& e) {
            DiskKit::HostIO::disarmForTest();
            // Round 0 has no failed call to blame, so any error in it is a real one. In the other
            // rounds the error must still be recognisable as a disk fault after passing through
            // the step and the runner.
            EXPECT_NE(n, 0u) << e.what();
            EXPECT_TRUE(DiskKit::isDiskFault(e)) << e.what();
        }
    });
}

// The release's VideoCore.card fetched into the cache, each host call failed in turn: a disk that
// fails is no card that "could not be downloaded", which would send the user online to mend it.
TEST(StepsEmu68, ADiskThatFailsUnderTheReleaseCardIsNoMissingCard) {
    // Plain http is enough here: the card is fetched from its download path, with no release
    // document that would have to name an https address.
    ReleaseHost host;
    host.server.addFile(host.downloadPath("v1.1-alpha.2", "VideoCore.card"), text(videoCoreCard("1.5")));
    const BuildLog quiet = [](const std::string&) {};
    failEachCallInTurn([&](uint64_t n, const std::function<void()>& arm) {
        // Cleared in each round and before arming. A card left in the cache by an earlier round
        // could be handed back without the fetch this test wants to fail.
        EngineDownloadCache::clear();
        arm();
        try {
            const fs::path card = Emu68Boot::obtainVideoCoreCard("v1.1-alpha.2", {}, quiet);
            DiskKit::HostIO::disarmForTest();
            // A call may fail and the fetch still succeed, but then the card has to be whole.
            EXPECT_TRUE(readFile(card) == videoCoreCard("1.5")) << "failed call " << n;
        } catch (const std::exception& e) {
            DiskKit::HostIO::disarmForTest();
            EXPECT_NE(n, 0u) << e.what();
            EXPECT_TRUE(DiskKit::isDiskFault(e)) << "failed call " << n << ": " << e.what();
        }
    });
}
