// The system copy into the boot partition and the binary Workbench preferences.

#include <gtest/gtest.h>

#include "buildkit/steps/system/SystemPrefs.hpp"
#include "buildkit/tests/EngineTestSupport.hpp"

using namespace BuildKit;
using namespace EngineTestSupport;
using namespace NativeCoreTestSupport;
using OrvaneTesting::TempDir;

namespace {

// A PREF form: the header chunk and one more.
std::string prefForm(const std::string& chunkID, const std::string& chunk) {
    const auto be32 = [](uint32_t v) {
        return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    };
    std::string body =
        "PREFPRHD" + be32(6) + std::string(6, '\0') + chunkID + be32(uint32_t(chunk.size())) + chunk;
    if (chunk.size() % 2)
        body.push_back('\0');
    return "FORM" + be32(uint32_t(body.size())) + body;
}

const std::string wbConfig = "Prefs/Env-Archive/Sys/WBConfig.prefs";
const std::string wbPattern = "Prefs/Env-Archive/Sys/WBPattern.prefs";
const std::string input = "Prefs/Env-Archive/Sys/input.prefs";

struct PrefsCase {
    const char* label;
    TargetPlatform target;
    std::string workbench;
    bool backdrop;
    bool resolutionBackdrop;
    std::string locales;
    size_t wbConfigSize;
    std::optional<std::string> pattern; // PTRN name expected; nothing: pattern untouched or emptied
    bool emptiedPattern;
    std::optional<std::string> keymap;
};

} // namespace

TEST(StepsPrefs, BackdropPatternAndKeymapFollowTargetVersionAndLocales) {
    const std::vector<PrefsCase> cases = {
        {"card, backdrop off", TargetPlatform::pistorm, "3.2.2", false, false, "", 60, std::nullopt, false,
         std::nullopt},
        {"resolution backdrop on a card", TargetPlatform::pistorm, "3.2.2", true, true, "en,de", 52,
         "Sys:Prefs/Presets/Backdrops/backdrop.png", false, "d"},
        {"emulator 3.9 with backdrop", TargetPlatform::emulator, "3.9", true, false, "nl", 52,
         "Sys:Prefs/Presets/Backdrops/AOS.jpg", false, "n"},
        {"emulator 3.2 without resolution backdrop", TargetPlatform::emulator, "3.2", true, false, "us,en",
         51, std::nullopt, true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        ScopedTemporaryDirectory tmp(dir / "tmp");
        BuildSettings settings = fullSettings(dir.path(), c.target);
        settings.partitionArgs = partitionArgs({"DH0:S:256:Pfs3:512:1:0", "DH1:W:remaining:Pfs3:512:0:0"});
        settings.backdropEnabled = c.backdrop;
        settings.localesCSV = c.locales;
        Logged logged;
        auto context = formattedContext(settings, logged.log());
        context->detectedWBVersion = c.workbench;
        context->rtgBackdropPNGInstalled = c.resolutionBackdrop;
        auto& volume = context->sessions.session("DH0");
        const std::string pattern = prefForm("PTRN", std::string(24, '\0'));
        const std::string inputPrefs = prefForm("INPT", std::string("\0\x03usa\0\0\0", 8));
        volume.makeDirectory("Prefs/Env-Archive/Sys");
        volume.writeFile(wbConfig, DiskKit::Bytes(c.wbConfigSize, 7), {});
        volume.writeFile(wbPattern, DiskKit::Bytes(pattern.begin(), pattern.end()), {});
        volume.writeFile(input, DiskKit::Bytes(inputPrefs.begin(), inputPrefs.end()), {});

        PrefsStep().run(*context);
        const auto read = [&](const std::string& path) {
            const auto bytes = context->sessions.session("DH0").readFile(path);
            return std::string(bytes.begin(), bytes.end());
        };
        const std::string config = read(wbConfig);
        if (c.wbConfigSize > 51) {
            EXPECT_EQ(config[51], c.backdrop ? 1 : 0);
            EXPECT_EQ(config.size(), c.wbConfigSize);
            EXPECT_TRUE(logged.has(std::string("==> Patched WBConfig.prefs byte 51 = 0x") +
                                   (c.backdrop ? "01 (backdrop=enabled)" : "00 (backdrop=disabled)")));
        } else {
            EXPECT_EQ(config, std::string(c.wbConfigSize, 7));
            EXPECT_TRUE(logged.has("==> WARN: WBConfig.prefs too small (51 bytes) — cannot patch backdrop"));
        }
        const std::string newPattern = read(wbPattern);
        if (c.pattern) {
            EXPECT_NE(newPattern.find(*c.pattern), std::string::npos);
            EXPECT_TRUE(logged.has("==> Patched WBPattern.prefs: PTRN[0] → " + *c.pattern));
        } else if (c.emptiedPattern) {
            EXPECT_EQ(newPattern, SystemPrefs::emptyWBPatternPrefs());
            EXPECT_EQ(newPattern.size(), 26u);
        } else {
            EXPECT_EQ(newPattern, pattern);
        }
        const std::string newInput = read(input);
        if (c.keymap)
            EXPECT_NE(newInput.find(std::string("INPT\0\0\0\x06\0\x01", 10) + *c.keymap), std::string::npos);
        else
            EXPECT_EQ(newInput, inputPrefs);
        context->removeStage();
    }
}

TEST(StepsPrefs, MissingPreferenceFilesAreWarningsOnly) {
    TempDir dir;
    ScopedTemporaryDirectory tmp(dir / "tmp");
    BuildSettings settings = fullSettings(dir.path(), TargetPlatform::classic);
    settings.localesCSV = "de";
    settings.backdropEnabled = true;
    Logged logged;
    auto context = formattedContext(settings, logged.log());
    context->rtgBackdropPNGInstalled = true;
    PrefsStep().run(*context);
    EXPECT_TRUE(logged.has("==> WARN: WBConfig.prefs not found on image — cannot set backdrop"));
    EXPECT_TRUE(logged.has("==> WARN: WBPattern.prefs not found on image — cannot set backdrop path"));
    EXPECT_TRUE(logged.has("==> NOTE: input.prefs not present — keymap left at default"));
    context->removeStage();
}

TEST(StepsPrefs, KeymapsByLocaleCode) {
    EXPECT_EQ(SystemPrefs::keymapFor("en, DE"), "d");
    EXPECT_EQ(SystemPrefs::keymapFor("uk"), "gb");
    EXPECT_EQ(SystemPrefs::keymapFor("se,fr"), "s");
    EXPECT_EQ(SystemPrefs::keymapFor("us,en,"), std::nullopt);
}
