// The browser, home-automation client and agent rows: "amelinium", "diz2ur" and
// "rovik-autostart". The builds they pick per CPU, the files they write byte for byte, and the
// secrets: tokens reach only the files the Amiga programs read, never the log.

#include <gtest/gtest.h>

#include "buildkit/steps/packages/AmeliniumStep.hpp"
#include "buildkit/steps/packages/Diz2URStep.hpp"
#include "buildkit/steps/packages/RovikAutostartStep.hpp"
#include "buildkit/tests/StepHarness.hpp"
#include "diskkit/formats/IconPatcher.hpp"

using namespace BuildKit;
using StepHarness::StepImage;
namespace fs = std::filesystem;

namespace {

std::string stubText(const std::string& name) {
    const auto bytes = OrvaneTesting::hunkStub(name);
    return std::string(bytes.begin(), bytes.end());
}

struct Target {
    TargetPlatform platform;
    std::optional<EmulatorProfile> profile;
    std::optional<std::string> cpu;
    std::string machine;
    std::string accelerator;
    bool scummvm;
};

void applyTarget(const Target& t, BuildSettings& s) {
    s.targetPlatform = t.platform;
    s.emulatorProfile = t.profile;
    s.emulatorCPU = t.cpu;
    s.classicMachine = t.machine;
    s.classicAccelerator = t.accelerator;
    s.packagesCSV = t.scummvm ? "scummvm" : "";
}

std::string iconFileOf(StepImage& image, const std::string& path) {
    const fs::path host = image.dir / "icon.info";
    OrvaneTesting::writeText(host, image.read(path));
    return host.string();
}

} // namespace

TEST(StepsRemoteAccess, BuildsPerTarget) {
    struct Case {
        Target target;
        std::string amelinium;
        std::string diz2ur;
    };
    const std::vector<Case> cases = {
        {{TargetPlatform::pistorm, std::nullopt, std::nullopt, "", "", false},
         "Amelinium_040_JS",
         "diz2ur.020"},
        {{TargetPlatform::classic, std::nullopt, std::nullopt, "A500", "", false}, "Amelinium", "diz2ur.000"},
        {{TargetPlatform::classic, std::nullopt, std::nullopt, "A500", "68030", false},
         "Amelinium_020_JS",
         "diz2ur.020"},
        {{TargetPlatform::classic, std::nullopt, std::nullopt, "A1200", "none", false},
         "Amelinium_020_JS",
         "diz2ur.020"},
        {{TargetPlatform::emulator, EmulatorProfile::mister, std::nullopt, "", "", false},
         "Amelinium",
         "diz2ur.000"},
        {{TargetPlatform::emulator, EmulatorProfile::uae, "68030", "", "", true},
         "Amelinium_060_JS",
         "diz2ur.020"},
        {{TargetPlatform::emulator, EmulatorProfile::uae, "68040", "", "", true},
         "Amelinium_040_JS",
         "diz2ur.020"},
        {{TargetPlatform::emulator, EmulatorProfile::amiberry, "bogus", "", "", false},
         "Amelinium_020_JS",
         "diz2ur.020"},
    };
    for (const auto& c : cases) {
        StepImage image(c.target.platform);
        applyTarget(c.target, image.settings);
        EXPECT_EQ(AmeliniumStep::variant(image.context()), c.amelinium) << c.amelinium;
        EXPECT_EQ(Diz2URStep::diz2urVariant(image.settings), c.diz2ur) << c.diz2ur;
    }
}

// The browser build of the target with its mail client, extras and icons; the drawer icon from the
// system; the receipt lists what the interim tree held.
TEST(StepsRemoteAccess, AmeliniumInstallsTheTargetsBuild) {
    StepImage image;
    image.settings.emulatorCPU = "68040";
    image.settings.packagesCSV = "amelinium";
    image.stagePackages({{"Amelinium.lha", OrvaneTesting::lhaArchive(OrvaneTesting::ameliniumArchive())}});
    image.seedSystem();
    ASSERT_TRUE(image.runRow("amelinium"));
    const auto tree = image.reopen();
    EXPECT_EQ(tree.at("Programs/Amelinium/Amelinium"), stubText("Amelinium 1.2.9 (68040)"));
    EXPECT_EQ(tree.at("Programs/Amelinium/Emalinium"), stubText("Emalinium 1.2.9"));
    for (const char* extra : {"Amelinium.readme", "jsdemo.html", "libavc-LICENSE.txt", "mbedtls-LICENSE.txt"})
        EXPECT_EQ(tree.count(std::string("Programs/Amelinium/") + extra), 1u) << extra;
    EXPECT_EQ(tree.count("Programs/Amelinium/Amelinium_040_JS"), 0u);
    for (const char* program : {"Amelinium", "Emalinium"}) {
        const auto icon = iconFileOf(image, std::string("Programs/Amelinium/") + program + ".info");
        EXPECT_EQ(DiskKit::IconPatcher::infoType(icon) >> 8, 3) << program;
    }
    EXPECT_EQ(DiskKit::IconPatcher::infoType(iconFileOf(image, "Programs/Amelinium.info")) >> 8, 2);
    const auto receipt = image.context().receipts.receipt("amelinium");
    ASSERT_TRUE(receipt);
    EXPECT_EQ(receipt->files.size(), 8u);
    EXPECT_TRUE(image.logged.has("==> Amelinium: installed Amelinium_040_JS as "
                                 "SYS:Programs/Amelinium/Amelinium (+ Emalinium mail client) — 8 files"));

    StepImage none;
    none.settings.packagesCSV = "amelinium";
    none.seedSystem();
    ASSERT_TRUE(none.runRow("amelinium"));
    EXPECT_TRUE(
        none.logged.has("==> WARN: Amelinium requested but no Amelinium archive is staged — not installed."));
}

TEST(StepsRemoteAccess, Diz2urConfigurationTexts) {
    EXPECT_EQ(Diz2URStep::diz2urConfigText("ha.local", 8123, "amiga"),
              "host       ha.local\ntokenfile  SYS:Programs/diz2ur/ha.token\nlabel      amiga\n");
    EXPECT_EQ(Diz2URStep::diz2urConfigText("10.0.0.2", 8124, "  "),
              "host       10.0.0.2\nport       8124\ntokenfile  SYS:Programs/diz2ur/ha.token\n");
}

// Host and token set: configured, the token only in ha.token; either missing, or a host or label
// that could end a line, or a port no server has: unconfigured with the note.
TEST(StepsRemoteAccess, Diz2urConfiguresOnlyWhatIsSafeAndNeverLogsTheToken) {
    struct Case {
        std::string host;
        std::string token;
        std::string label;
        int64_t port;
        std::string cfg; // "" when unconfigured
        std::string note;
    };
    const std::string token = "secret-token-AbC123";
    const std::vector<Case> cases = {
        {" ha.local\t", token + "\n", " Amiga ", 8123,
         "host       ha.local\ntokenfile  SYS:Programs/diz2ur/ha.token\nlabel      Amiga\n",
         "==> diz2ur: configured for ha.local (label \" Amiga \")"},
        {"ha.local\n", token, "", 9000,
         "host       ha.local\nport       9000\ntokenfile  SYS:Programs/diz2ur/ha.token\n",
         "==> diz2ur: configured for ha.local (label \"\")"},
        {"ha.local", "", "x", 8123, "",
         "==> diz2ur: host or token missing — installed UNCONFIGURED (set both in Settings → Remote Access, "
         "or "
         "configure on the Amiga; see diz2ur.guide)."},
        {"", "", "x", 8123, "",
         "==> diz2ur: installed unconfigured — configure on the Amiga (see diz2ur.guide), or set host + "
         "token in "
         "Settings → Remote Access before building."},
        {"ha.local\nport 1", token, "x", 8123, "",
         "==> WARN: diz2ur: the host or label holds a control character, or the port is not between 1 and "
         "65535 — "
         "installed UNCONFIGURED (correct them in Settings → Remote Access, or configure on the Amiga; see "
         "diz2ur.guide)."},
        {"ha.local", token, "a\nhost evil", 8123, "", ""},
        {"ha.local", token, "x", 70000, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host + "|" + c.label);
        StepImage image(TargetPlatform::pistorm);
        image.settings.packagesCSV = "diz2ur";
        image.settings.diz2urHost = c.host;
        image.settings.diz2urToken = c.token;
        image.settings.diz2urLabel = c.label;
        image.settings.diz2urPort = c.port;
        image.stagePackages(
            {{"diz2ur-0.1.1.lha", OrvaneTesting::lhaArchive(OrvaneTesting::diz2urArchive())}});
        image.seedSystem();
        ASSERT_TRUE(image.runRow("diz2ur"));
        EXPECT_EQ(image.read("Programs/diz2ur/diz2ur"), stubText("diz2ur 0.1.1 (68020)"));
        EXPECT_EQ(image.list("Programs/diz2ur"),
                  (c.cfg.empty()
                       ? std::vector<std::string>{"diz2ur", "diz2ur.000", "diz2ur.020", "diz2ur.guide",
                                                  "diz2ur.info"}
                       : std::vector<std::string>{"diz2ur", "diz2ur.000", "diz2ur.020", "diz2ur.cfg",
                                                  "diz2ur.guide", "diz2ur.info", "ha.token"}));
        if (!c.cfg.empty()) {
            EXPECT_EQ(image.read("Programs/diz2ur/diz2ur.cfg"), c.cfg);
            EXPECT_EQ(image.read("Programs/diz2ur/ha.token"), token + "\n");
        }
        if (!c.note.empty())
            EXPECT_TRUE(image.logged.has(c.note)) << image.logged.text();
        for (const auto& line : image.logged.lines)
            EXPECT_EQ(line.find(token), std::string::npos) << line;
        EXPECT_TRUE(image.has("Programs/diz2ur.info"));
        EXPECT_EQ(image.context().receipts.receipt("diz2ur")->files.size(), c.cfg.empty() ? 5u : 7u);
    }
}

// The launcher, line for line, and which tokens and ports go onto its command line.
TEST(StepsRemoteAccess, RovikLauncherAndTokens) {
    const std::string launcher = RovikAutostartStep::rovikLauncherScript("tok-EN_1", " PORT=7000");
    std::vector<std::string> lines;
    for (size_t start = 0, end; start < launcher.size(); start = end + 1) {
        end = launcher.find('\n', start);
        lines.push_back(launcher.substr(start, end - start));
    }
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "; Orvane: delayed rovik launcher",
                         "; Waits for the backgrounded network, then starts rovik. rovik",
                         "; exits with rc 20 when bsdsocket.library is not there yet; it is then",
                         "; started again every 10s, at most 30 times. QUIT ends it.",
                         "FailAt 30",
                         "Wait 20",
                         "Set roviktries 0",
                         "Lab again",
                         "SYS:Programs/rovik/rovik TOKEN=tok-EN_1 PORT=7000",
                         "If NOT FAIL",
                         "  Skip done",
                         "EndIf",
                         "Set roviktries `Eval $roviktries + 1`",
                         "If $roviktries GE 30 VAL",
                         "  Skip done",
                         "EndIf",
                         "Wait 10",
                         "Skip again BACK",
                         "Lab done",
                         "UnSet roviktries"}));
    for (const std::string ok : {"abc", "a-b_c=d#e!f", "A1"})
        EXPECT_EQ(RovikAutostartStep::tokenProblem(ok), std::nullopt) << ok;
    for (const std::string bad : {"a b", "a$b", "a(b", "a]b", "a{b", "a\"b", "a;b", "a\\b", "a\tb",
                                  "a\x01"
                                  "b"})
        EXPECT_NE(RovikAutostartStep::tokenProblem(bad), std::nullopt) << bad;
    EXPECT_NE(RovikAutostartStep::tokenProblem("caf\xC3\xA9"), std::nullopt);
}

TEST(StepsRemoteAccess, RovikStartsAtBootOnlyWithASafeToken) {
    struct Case {
        std::string token;
        int64_t port;
        bool written;
        std::string line; // the log line of the row (the warning, or the success line)
    };
    const std::vector<Case> cases = {
        {"  \t ", 7846, false,
         "==> WARN: rovik auto-start SKIPPED — no token set. An agent started without one lets anything on "
         "the "
         "network run any command on this Amiga, so the boot line was not written. Set a token in Settings "
         "and "
         "rebuild."},
        {"to$ken", 7846, false,
         "==> WARN: rovik auto-start SKIPPED — the token contains a space or shell character. Use letters, "
         "digits, - "
         "or _ ."},
        {"tok\nen", 7846, false,
         "==> WARN: rovik auto-start SKIPPED — the token contains a space or shell character. Use letters, "
         "digits, - "
         "or _ ."},
        {"caf\xC3\xA9", 7846, false,
         "==> WARN: rovik auto-start SKIPPED — the token contains a letter outside plain ASCII, which the "
         "agent would "
         "never match. Use letters, digits, - or _ ."},
        {"Good-Token_1\n", 0, false,
         "==> WARN: rovik auto-start SKIPPED — port 0 is not between 1 and 65535."},
        {"Good-Token_1\n", 7846, true, "==> rovik: starts at boot on port 7846 (token set, 12 chars)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.token);
        StepImage image;
        image.settings.packagesCSV = "rovik";
        image.settings.rovikAutostart = true;
        image.settings.rovikToken = c.token;
        image.settings.rovikPort = c.port;
        image.seedSystem();
        ASSERT_TRUE(image.runRow("rovik-autostart"));
        EXPECT_EQ(image.logged.lines, std::vector<std::string>{c.line});
        EXPECT_EQ(image.has("S/StartRovik"), c.written);
        if (c.written)
            for (const auto& line : image.logged.lines)
                EXPECT_EQ(line.find("Good-Token_1"), std::string::npos) << line;
        if (c.written) {
            EXPECT_NE(image.read("S/StartRovik").find("TOKEN=Good-Token_1\nIf NOT FAIL"), std::string::npos);
            EXPECT_TRUE(image.isScript("S/StartRovik"));
            EXPECT_EQ(image.read("S/User-Startup"),
                      std::string(StepImage::userStartup) + RovikAutostartStep::userStartupBlock());
            ASSERT_TRUE(image.runRow("rovik-autostart"));
            EXPECT_EQ(image.read("S/User-Startup"),
                      std::string(StepImage::userStartup) + RovikAutostartStep::userStartupBlock())
                << "no second block";
        }
    }
}

// A User-Startup that is missing or cannot be read gets no block; one without a final line feed
// gets one before the block.
TEST(StepsRemoteAccess, RovikLeavesUserStartupsItCannotRead) {
    StepImage missing;
    missing.settings.packagesCSV = "rovik";
    missing.settings.rovikAutostart = true;
    missing.settings.rovikToken = "token";
    missing.settings.rovikPort = 9000;
    missing.seedSystem(false);
    ASSERT_TRUE(missing.runRow("rovik-autostart"));
    EXPECT_EQ(
        missing.logged.lines,
        std::vector<std::string>{"==> WARN: cannot read S/User-Startup; rovik auto-start not written."});
    EXPECT_NE(missing.read("S/StartRovik").find("TOKEN=token PORT=9000\n"), std::string::npos);
    EXPECT_FALSE(missing.has("S/User-Startup"));

    StepImage drawer;
    drawer.settings.packagesCSV = "rovik";
    drawer.settings.rovikAutostart = true;
    drawer.settings.rovikToken = "token";
    drawer.seedSystem(false);
    drawer.context().fs().makeDirectory(drawer.context().bootPart, "S/User-Startup");
    ASSERT_TRUE(drawer.runRow("rovik-autostart"));
    EXPECT_EQ(
        drawer.logged.lines,
        std::vector<std::string>{"==> WARN: cannot read S/User-Startup; rovik auto-start not written."});

    StepImage unterminated;
    unterminated.settings.packagesCSV = "rovik";
    unterminated.settings.rovikAutostart = true;
    unterminated.settings.rovikToken = "token";
    unterminated.seedSystem(false);
    unterminated.put("S/User-Startup", "; mine", 0x40);
    ASSERT_TRUE(unterminated.runRow("rovik-autostart"));
    EXPECT_EQ(unterminated.read("S/User-Startup"), "; mine\n" + RovikAutostartStep::userStartupBlock());
}
