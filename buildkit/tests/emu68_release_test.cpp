// Release selection and boot-bundle staging against a loopback release host.

#include <gtest/gtest.h>

#include "buildkit/emu68/Emu68BootConfig.hpp"
#include "buildkit/emu68/Emu68Inspect.hpp"
#include "buildkit/emu68/Emu68Release.hpp"
#include "buildkit/emu68/Emu68Staging.hpp"
#include "buildkit/nativecore/NativeBuildEngineError.hpp"
#include "buildkit/packages/EngineDownloadCache.hpp"
#include "buildkit/tests/Emu68TestSupport.hpp"

using namespace BuildKit;
using namespace OrvaneTesting;
using namespace Emu68TestSupport;

namespace {

// Checks how an Emu68 release tag is chosen and how its zips become a staged boot folder, with a
// loopback host in place of GitHub. A test sets up the host's documents and zips, runs the look-up
// or the staging, then compares the tag, the staged files, the log lines and the exact refusal
// text. The log collector hands the code under test a callback, and failureOf turns an expected
// build error into its detail text. Tests share state outside their own objects, namely the
// endpoint settings and the download cache's metadata file, so the host is set up before anything
// is looked up.
struct Log {
    std::vector<std::string> lines;
    // The callback keeps a pointer to this object, so the Log must outlive the call it is passed
    // to and must not be moved meanwhile.
    BuildLog fn() {
        return [this](const std::string& l) { lines.push_back(l); };
    }
    // The text has to lie within one logged line; a match across two lines is not found.
    bool has(const std::string& needle) const {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.find(needle) != std::string::npos; });
    }
    std::string all() const {
        std::string out;
        for (const auto& l : lines)
            out += l + "\n";
        return out;
    }
};

// Only the engine's own error type is caught, so any other exception fails the calling test. If
// nothing is thrown, the failure is recorded and an empty text returned, which the callers'
// comparisons then reject as well.
std::string failureOf(const std::function<void()>& run) {
    try {
        run();
    } catch (const NativeBuildEngineError& e) {
        EXPECT_EQ(e.kind(), NativeBuildEngineError::Kind::buildFailed);
        return e.detail();
    }
    ADD_FAILURE() << "did not fail";
    return "";
}

// Seeds the download cache's record of the last boot bundle.
void seedCachedBundleTag(const std::string& tag) {
    // Starts from empty metadata and overwrites the file, so a second call replaces the earlier
    // record instead of adding to it. Only the record is written, no zip, so an entry can name a
    // bundle that was not downloaded.
    EngineDownloadCache::Metadata metadata;
    EngineDownloadCache::LogicalEntry entry;
    entry.logicalID = "emu68-boot-bundle";
    entry.lastKnownVersion = tag;
    // For v1.0.5 this gives emu68-boot-v1.0.5-v1.zip, the same form of name that the staging
    // refusal for a damaged zip reports.
    entry.cacheKey = "emu68-boot-" + tag + "-v1.zip";
    metadata.logical[entry.logicalID] = entry;
    writeText(EngineDownloadCache::metadataURL(), EngineDownloadCache::encodeMetadata(metadata));
}

// The prerelease look-up has to pass over a stable entry and one with an empty tag before it
// reaches v1.1-alpha.2, which is listed ahead of the older alpha.
const char* releaseList = R"([
  {"tag_name": "v1.0.5", "prerelease": false},
  {"tag_name": "", "prerelease": true},
  {"tag_name": "v1.1-alpha.2", "prerelease": true},
  {"tag_name": "v1.1-alpha.1", "prerelease": true}])";

} // namespace

TEST(Emu68Release, LooksUpStableAndPrereleaseTags) {
    ReleaseHost host;
    host.releaseDocuments(releaseList, R"({"tag_name": "v1.0.5", "prerelease": false})");
    Log log;
    // With true the answer comes from the release list, with false from the document for the
    // latest release.
    EXPECT_EQ(Emu68Boot::selectTag(true, log.fn()), "v1.1-alpha.2");
    EXPECT_TRUE(log.has("==> Emu68: prerelease selected: v1.1-alpha.2"));
    EXPECT_EQ(Emu68Boot::selectTag(false, log.fn()), "v1.0.5");
    EXPECT_TRUE(log.has("==> Emu68: stable selected: v1.0.5"));
}

TEST(Emu68Release, BadReleaseDocumentsGiveNoTag) {
    struct Case {
        std::string list;
        std::string latest;
    };
    // Each case pairs a bad list with a bad latest document: the wrong outer type, a "prerelease"
    // that is text or a missing tag name, tags that climb out of a path, a number or an empty tag,
    // and a cut-off list. The last latest document is valid JSON behind 17 MiB of blanks, so only
    // its size can rule it out.
    for (const auto& c : std::vector<Case>{
             {R"({"tag_name": "v1.1"})", R"(["v1.0"])"},
             {R"([{"tag_name": "v1.1", "prerelease": "true"}])", R"({"name": "v1.0"})"},
             {R"([{"tag_name": "../../x", "prerelease": true}])", R"({"tag_name": "v1.0/../../etc"})"},
             {R"([{"tag_name": 11, "prerelease": true}])", R"({"tag_name": ""})"},
             {"[", std::string(17 * 1024 * 1024, ' ') + R"({"tag_name": "v1.0"})"}}) {
        ReleaseHost host;
        host.releaseDocuments(c.list, c.latest);
        EXPECT_EQ(Emu68Boot::latestPrereleaseTag(), std::nullopt) << c.list;
        // The message shows only the first 40 characters, as one of these documents is 17 MiB
        // long.
        EXPECT_EQ(Emu68Boot::latestStableTag(), std::nullopt) << c.latest.substr(0, 40);
    }
}

TEST(Emu68Release, OneOneRefusalNamesTheStableTag) {
    ReleaseHost host;
    host.releaseDocuments("[]", R"({"tag_name": "v1.0.5"})");
    auto s = pistormSettings("pistorm16");
    // Together with the PiStorm16 board this setting makes 1.1 a requirement. The empty list
    // offers no prerelease, the fallback finds v1.0.5, and that is then refused for being too old.
    s.unicamEnabled = true;
    Log log;
    EXPECT_EQ(
        failureOf([&] { Emu68Boot::releaseCandidates(s, log.fn()); }),
        "PiStorm16 + FrameThrower needs Emu68 1.1, but only v1.0.5 is available. Without 1.1 the PiStorm "
        "shows only the Emu68 logo.");
    EXPECT_TRUE(
        log.has("==> Emu68: PiStorm16 + FrameThrower needs Emu68 1.1 — looking for a 1.1 prerelease"));
    EXPECT_TRUE(log.has("==> WARN: No Emu68 prerelease found; falling back to latest stable"));
}

TEST(Emu68Release, RateLimitAndOfflineFallBackToTheCachedTag) {
    ReleaseHost host;
    host.server.addReplies("/repos/emu/Emu68/releases", {{403, "rate limited"}});
    host.server.addReplies("/repos/emu/Emu68/releases/latest", {{403, "rate limited"}});
    // The zips stay available while both look-ups answer 403, so knowing a tag from the cache is
    // enough to fetch the bundle.
    host.publishV11("v1.1-alpha.2", "1.1.0-alpha.2");
    TempDir work;
    auto s = pistormSettings("pistorm16");

    // No cached tag at all: the unresolved-release refusal, nothing staged.
    EXPECT_NE(failureOf([&] {
                  Emu68Boot::obtainReleaseBundle(s, work / "stage", work.path(), [](auto&) {});
              }).find("Could not resolve the Emu68 release from GitHub"),
              std::string::npos);

    // From here on the record names a tag, so the same call that was refused above can succeed.
    seedCachedBundleTag("v1.1-alpha.2");
    Log log;
    fs::create_directories(work / "stage");
    EXPECT_EQ(Emu68Boot::obtainReleaseBundle(s, work / "stage", work.path(), log.fn()), "v1.1-alpha.2");
    EXPECT_TRUE(log.has("==> Emu68: GitHub API unavailable (GitHub refused the look-up with HTTP 403: it "
                        "allows 60 look-ups an hour from one address) — using the cached release tag "
                        "v1.1-alpha.2"))
        << log.all();
    EXPECT_TRUE(fs::exists(work / "stage" / "Emu68-pistorm.gz"));

    // A cached prerelease is not taken online for a stable 32-lite build, but is offline.
    s.pistormBoard = "pistorm32lite";
    // The tag in the cache has not changed; the board has, and this one does not need 1.1, so a
    // stable build must not be handed a prerelease without being told.
    EXPECT_NE(failureOf([&] {
                  Emu68Boot::obtainReleaseBundle(s, work / "stage", work.path(), [](auto&) {});
              }).find("Could not resolve"),
              std::string::npos);
    // The settings are otherwise the same as in the refusal just above. The bundle itself comes
    // from the online staging earlier in this test, so the order of these steps matters.
    s.downloadPolicy.offline = true;
    Log offline;
    EXPECT_EQ(Emu68Boot::obtainReleaseBundle(s, work / "stage", work.path(), offline.fn()), "v1.1-alpha.2");
    EXPECT_TRUE(offline.has("==> Emu68: offline — using cached boot bundle v1.1-alpha.2"));

    // Offline, a 1.1 build refuses a cached 1.0 bundle; the update's look-up answers by channel.
    seedCachedBundleTag("v1.0.5");
    s.pistormBoard = "pistorm16";
    // The refusal rests on the recorded tag alone: this test has fetched no v1.0.5 zip.
    EXPECT_EQ(
        failureOf([&] { Emu68Boot::obtainReleaseBundle(s, work / "stage", work.path(), [](auto&) {}); }),
        "Offline: PiStorm16 needs Emu68 1.1, but the cached boot bundle is v1.0.5. Build once online with "
        "the Emu68 prerelease.");
    // Offline, the cached tag answers only for its own channel: v1.0.5 serves stable, while a
    // prerelease look-up gets nothing.
    EXPECT_EQ(Emu68Update::latestTag(Emu68Channel::stable, false, s.downloadPolicy, [](auto&) {}), "v1.0.5");
    EXPECT_EQ(Emu68Update::latestTag(Emu68Channel::prerelease, false, s.downloadPolicy, [](auto&) {}),
              std::nullopt);
    // A tag becomes part of paths and file names, so one that holds path steps is ignored even
    // when it comes from the local cache record.
    seedCachedBundleTag("v1.0.5/../../x");
    EXPECT_EQ(Emu68Update::latestTag(Emu68Channel::stable, false, s.downloadPolicy, [](auto&) {}),
              std::nullopt);
}

// The refusal names why the look-up failed, and where the address that avoids it is set: a
// computer without a network is not told about GitHub's hourly limit.
TEST(Emu68Release, AnUnresolvedReleaseNamesTheRealCause) {
    // Each text in said must appear in the refusal and none in notSaid may, so a message that
    // lists every possible cause would fail.
    struct Case {
        std::string name;
        std::optional<int> status; // the release host's answer; none: a host name that never resolves
        std::vector<std::string> said;
        std::vector<std::string> notSaid;
    };
    // Expected in all three refusals, since setting the boot URL avoids the look-up whatever made
    // it fail.
    const std::string settingsPlace = "set the Emu68 boot URL in Settings → PiStorm → Boot Bundle";
    const std::vector<Case> cases{
        {"no network",
         std::nullopt,
         {"Could not resolve the Emu68 release from GitHub: this computer could not resolve the host "
          "emu68-api.invalid (no network connection?). Connect this computer to the network",
          settingsPlace},
         {"rate", "60 look-ups", "Try again later"}},
        {"rate limit",
         403,
         {"GitHub refused the look-up with HTTP 403: it allows 60 look-ups an hour from one address. "
          "Try again later",
          settingsPlace},
         {"resolve the host", "network"}},
        {"server error",
         500,
         {"127.0.0.1 answered HTTP 500. Try again later", settingsPlace},
         {"60 look-ups"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReleaseHost host;
        if (c.status) {
            host.server.addReplies("/repos/emu/Emu68/releases/latest", {{*c.status, "refused"}});
        } else {
            // Starts from the current endpoints and changes only the API address, so the rest
            // still point at the loopback host. Names under .invalid are reserved and never
            // resolve, so the case behaves the same on a computer with a network.
            auto endpoints = Emu68Endpoints::current();
            endpoints.gitHubAPI = "http://emu68-api.invalid";
            Emu68Endpoints::override(endpoints);
        }
        TempDir work;
        const std::string failure = failureOf([&] {
            Emu68Boot::obtainReleaseBundle(pistormSettings(), work / "stage", work.path(), [](auto&) {});
        });
        for (const auto& text : c.said)
            EXPECT_NE(failure.find(text), std::string::npos) << failure;
        for (const auto& text : c.notSaid)
            EXPECT_EQ(failure.find(text), std::string::npos) << text << " in: " << failure;
    }
}

TEST(Emu68Staging, StagesAOneOneReleaseFromItsZips) {
    ReleaseHost host;
    host.releaseDocuments(releaseList, R"({"tag_name": "v1.0.5"})");
    host.publishV11("v1.1-alpha.2", "1.1.0-alpha.2");
    TempDir work;
    auto s = pistormSettings("classic");
    // Without this the look-up would take v1.0.5 from the latest document, and this host has no
    // zips published for that tag.
    s.emu68UsePrereleases = true;
    Log log;
    const auto result = Emu68Boot::stageBundle(s, work.path(), log.fn());
    EXPECT_EQ(result.releaseTag, "v1.1-alpha.2");
    EXPECT_EQ(result.format, Emu68Format::v2);
    EXPECT_TRUE(result.usedAssetsTemplate);
    const auto stage = result.stageDir;
    // The classic board's stage holds two kernels because two zips are unpacked into it, the
    // classic one and the plain pistorm one.
    for (const char* name : {"Emu68-pistorm-classic.gz", "Emu68-pistorm.gz", "bootcode.bin", "fixup4.dat",
                             "overlays/emu68.dtbo"})
        EXPECT_TRUE(fs::exists(stage / name)) << name;
    // The Kickstart ROM is no part of a release, so the stage must not contain one.
    EXPECT_FALSE(fs::exists(stage / "kick.rom"));
    // Both zips carry this file, so its content shows which of them was unpacked last.
    EXPECT_EQ(text(readFile(stage / "start4.elf")), std::string(3000, 'T')) << "the later zip wins";
    const auto config = text(readFile(stage / "config.txt"));
    EXPECT_EQ(config, Emu68Boot::v11ConfigText(s, stage));
    // Checked on its own because the comparison above uses the generator on both sides and would
    // not notice a wrong kernel name.
    EXPECT_NE(config.find("kernel=Emu68-pistorm-classic.gz"), std::string::npos);
    EXPECT_TRUE(log.has("==> Emu68 zip (2): " +
                        host.server.url(host.downloadPath("v1.1-alpha.2", "Emu68-pistorm.zip"))));
    EXPECT_TRUE(log.has("==> Staging Emu68 boot payload from: Emu68-classic"));
    EXPECT_TRUE(log.has("==> Generating v1.1.x config.txt for board: classic"));
}

TEST(Emu68Staging, AReleaseThatCannotBootIsRefused) {
    ReleaseHost host;
    host.releaseDocuments(releaseList, R"({"tag_name": "v1.0.5"})");
    TempDir work;
    auto s = pistormSettings();
    // Both zips missing: nothing was staged, so no tag and no card without kernel.
    Log log;
    // The host knows the tag but serves no zip for it. The failed downloads are only warnings, and
    // the refusal comes from the check of the finished stage.
    EXPECT_EQ(failureOf([&] { Emu68Boot::stageBundle(s, work.path(), log.fn()); }),
              "Emu68 boot bundle incomplete: no Emu68-pistorm kernel");
    EXPECT_TRUE(log.has("==> WARN: failed to download"));

    // An HTML page saved as a 1.1 kernel.
    const fs::path payload = work / "payload";
    // The name is that of a real kernel, so only a look at the content can tell that this is not
    // gzip data.
    writeText(payload / "Emu68-pistorm.gz", "<html>rate limited</html>");
    writeText(payload / "start4.elf", "S");
    // The other variant's zip is still missing here, which is tolerated: the refusal that follows
    // is about the kernel's content, not the absent download.
    host.server.addFile(host.downloadPath("v1.0.5", "Emu68-pistorm.zip"),
                        text(zipFolder(payload, work / "p.zip")));
    EXPECT_EQ(failureOf([&] { Emu68Boot::stageBundle(s, work.path(), [](auto&) {}); }),
              "Emu68 boot bundle incomplete: Emu68-pistorm.gz is not a gzip kernel");

    // A variant the host serves that does not unpack: the other variant does not stand in for it,
    // as the card would lack that variant's kernel.
    host.server.addFile(host.downloadPath("v1.0.5", "Emu68-pistorm32lite.zip"), "PK\x03\x04 cut short");
    // Unlike a missing zip, one that is served but damaged stops the staging, even though the
    // plain variant's zip is there. A fresh work folder keeps the earlier stage out of the result.
    const auto damaged = failureOf([&] { Emu68Boot::stageBundle(s, work / "w1", [](auto&) {}); });
    // Finding the text at position 0 means the message starts with it. The rest, which gives the
    // reason the unpacking failed, is left open.
    EXPECT_EQ(
        damaged.rfind("Emu68 boot bundle incomplete: emu68-boot-v1.0.5-v1.zip could not be unpacked: ", 0),
        0u)
        << damaged;

    // A zip with hostile names (Python's zipfile writes what it is told): nothing leaves the
    // folder, and a name with a line break is refused before config.txt is written.
    const auto r = runTool({"python3", "-c",
                            "import zipfile,sys\n"
                            "z=zipfile.ZipFile(sys.argv[1],'w')\n"
                            "z.writestr('../escape.txt','x')\n"
                            "z.writestr('/abs.txt','x')\n"
                            "z.writestr('Emu68-pistorm32lite','k')\n"
                            "z.writestr('start4.elf','s')\n"
                            "z.writestr('bad\\nname.dtb','x')\n"
                            "z.close()\n",
                            (work / "hostile.zip").string()},
                           "python3");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The override takes the bundle straight from this file, so the tags on the release host play
    // no part.
    s.emu68BootURLOverride = "file://" + (work / "hostile.zip").string();
    const auto message = failureOf([&] { Emu68Boot::stageBundle(s, work / "w2", [](auto&) {}); });
    // This zip also holds a climbing path, yet the message is about control characters, so that
    // check comes first. A line break in a file name could otherwise start a line of its own in
    // config.txt.
    EXPECT_EQ(message, "Emu68 boot bundle incomplete: a file name holds control characters");
    EXPECT_FALSE(fs::exists(work / "w2" / "escape.txt"));
    EXPECT_FALSE(fs::exists("/abs.txt"));
    // The refusal has to come before the config is generated, as that text is built from what the
    // stage contains.
    EXPECT_FALSE(fs::exists(work / "w2" / "boot-bundle-clean" / "config.txt"));
}

// A member that climbs out of the folder is never written, and the bundle lacks it.
TEST(Emu68Staging, AMemberLeftOutOfItsZipMakesTheBundleIncomplete) {
    ReleaseHost host;
    host.releaseDocuments(releaseList, R"({"tag_name": "v1.0.5"})");
    TempDir work;
    auto s = pistormSettings();
    // The archive has a kernel and start4.elf, so the climbing member is the only thing that can
    // make the bundle incomplete.
    const auto climbing = runTool({"python3", "-c",
                                   "import zipfile,sys\n"
                                   "z=zipfile.ZipFile(sys.argv[1],'w')\n"
                                   "z.writestr('Emu68-pistorm32lite','k')\n"
                                   "z.writestr('start4.elf','s')\n"
                                   "z.writestr('../escape.txt','x')\n"
                                   "z.close()\n",
                                   (work / "climbing.zip").string()},
                                  "python3");
    ASSERT_EQ(climbing.exitCode, 0) << climbing.err;
    s.emu68BootURLOverride = "file://" + (work / "climbing.zip").string();
    EXPECT_EQ(failureOf([&] { Emu68Boot::stageBundle(s, work / "w3", [](auto&) {}); }),
              "Emu68 boot bundle incomplete: left out ../escape.txt: its path holds \"..\", which could "
              "lead outside the folder");
}

TEST(Emu68Staging, AssetsTemplateOfAOneZeroBundle) {
    TempDir assets;
    const fs::path boot = assets / "AmigaFiles" / "EMU68Boot";
    // The only kernel in the folder is for another board, so the stage has to make the names it
    // needs from this one.
    writeText(boot / "Emu68-pistorm16", "kernel16");
    writeText(boot / "start.elf", "s");
    // Two ROMs under different names, neither of them kick.rom, show that ROM files are recognised
    // by more than a single fixed name.
    writeText(boot / "KICK31.ROM", "rom");
    writeText(boot / "kickstart.rom", "rom");
    writeText(boot / "ps32lite-stealth-firmware.gz", "fw");
    // The bracketed words are placeholders to be filled in: [ROMPATH] becomes the initramfs line
    // and [videomodes] becomes the two display lines, while the other lines stay as they are.
    writeText(boot / "config.txt", "# pistorm\n[ROMPATH]\n[videomodes]\nkernel=Emu68-pistorm32lite\n");
    auto s = pistormSettings();
    // In this mode a complete assets folder is used as it stands. No release host is set up, and
    // the result carries no release tag.
    s.emu68BootMode = "auto";
    s.assetsRootPath = assets.path().string();
    TempDir work;
    Log log;
    const auto result = Emu68Boot::stageBundle(s, work.path(), log.fn());
    EXPECT_EQ(result.format, Emu68Format::v1);
    EXPECT_TRUE(result.usedAssetsTemplate);
    EXPECT_EQ(result.releaseTag, std::nullopt);
    EXPECT_EQ(
        text(readFile(result.stageDir / "config.txt")),
        "# pistorm\ninitramfs kick.rom\nhdmi_group=0\ndisable_overscan=1\nkernel=Emu68-pistorm32lite\n");
    // The content shows that the alias was made from the kernel and not from the firmware file,
    // whose name also contains 32lite.
    EXPECT_EQ(text(readFile(result.stageDir / "Emu68-pistorm32lite")), "kernel16");
    EXPECT_EQ(text(readFile(result.stageDir / "Emu68-pistorm")), "kernel16");
    EXPECT_FALSE(fs::exists(result.stageDir / "KICK31.ROM"));
    EXPECT_FALSE(fs::exists(result.stageDir / "kickstart.rom"));
    EXPECT_TRUE(
        log.has("==> Boot payload: missing Emu68-pistorm32lite, creating alias from Emu68-pistorm16"));
    EXPECT_TRUE(log.has("==> FAT boot bundle: using Assets/AmigaFiles/EMU68Boot (looks complete)"));
}
