// The engine's own first steps: creating and formatting the image, and the C:EMU68INFO stub.

#include <gtest/gtest.h>

#include "buildkit/tests/EngineTestSupport.hpp"

using namespace BuildKit;
using namespace EngineTestSupport;
using namespace NativeCoreTestSupport;
using OrvaneTesting::TempDir;

// The cases share one temporary directory, so each takes settings, log and context of its own, and
// drops its stage before the next one starts.
TEST(StepsFormat, TheFormatLineNamesTheTargetAndCountsEveryPartition) {
    TempDir dir;
    ScopedTemporaryDirectory tmp(dir / "tmp");
    struct Case {
        TargetPlatform target;
        std::optional<EmulatorProfile> profile;
        bool bigmig;
        std::vector<std::string> partitions;
        std::string line;
    };
    // The name in the line comes from the target and, for an emulator, from the profile; without a
    // profile it is plainly "emulator". The count picks the noun: one entry gives "1 partition",
    // three give "3 partitions".
    const std::vector<Case> cases = {
        {TargetPlatform::pistorm,
         std::nullopt,
         false,
         {"DH0:S:256:Pfs3:512:1:0", "DH1:W:remaining:Pfs3:512:0:0"},
         "==> [native-engine] Full PiStorm build: RDB + format (2 partitions)"},
        {TargetPlatform::classic,
         std::nullopt,
         false,
         {"DH0:S:remaining:Ffs:512:1:0"},
         "==> [native-engine] Full Classic build: RDB + format (1 partition)"},
        {TargetPlatform::emulator,
         EmulatorProfile::mister,
         true,
         {"DH0:S:256:Ffs:512:1:0", "DH1:W:256:Pfs3:512:0:0", "DH2:X:remaining:Pfs3:512:0:0"},
         "==> [native-engine] Full MiSTer (Minimig) build: RDB + format (3 partitions)"},
        {TargetPlatform::emulator,
         EmulatorProfile::uae,
         false,
         {"DH0:S:remaining:Ffs:512:1:0"},
         "==> [native-engine] Full UAE (FS-UAE / WinUAE / vAmiga) build: RDB + format (1 partition)"},
        {TargetPlatform::emulator,
         EmulatorProfile::amiberry,
         false,
         {"DH0:S:remaining:Ffs:512:1:0"},
         "==> [native-engine] Full Amiberry build: RDB + format (1 partition)"},
        {TargetPlatform::emulator,
         std::nullopt,
         false,
         {"DH0:S:remaining:Ffs:512:1:0"},
         "==> [native-engine] Full emulator build: RDB + format (1 partition)"},
    };
    for (const auto& c : cases) {
        BuildSettings settings = fullSettings(dir.path(), c.target);
        settings.emulatorProfile = c.profile;
        if (c.bigmig)
            settings.misterCore = MiSTerCore::bigmig;
        // Emptied first, so that the count in the log can come only from the case. Each partition
        // adds two arguments, the flag and its description: three partitions make six entries.
        settings.partitionArgs.clear();
        for (const auto& p : c.partitions)
            settings.partitionArgs.insert(settings.partitionArgs.end(), {"--partition", p});
        Logged logged;
        auto context = formattedContext(settings, logged.log());
        EXPECT_TRUE(logged.has(c.line)) << logged.text();
        // A last partition of size "remaining" takes what is left, so the file must be exactly as
        // long as the settings ask for.
        EXPECT_EQ(fs::file_size(context->imageURL), static_cast<uintmax_t>(settings.totalBytes));
        // Every partition is formatted and opens.
        for (const auto& partition : context->partitions)
            EXPECT_NO_THROW(context->sessions.session(partition.name).listEntries("")) << partition.name;
        context->removeStage();
    }
}

TEST(StepsFormat, CardsGetTheEmu68InfoStubAsAScript) {
    TempDir dir;
    ScopedTemporaryDirectory tmp(dir / "tmp");
    BuildSettings settings = fullSettings(dir.path(), TargetPlatform::pistorm);
    settings.partitionArgs = partitionArgs({"DH0:S:256:Pfs3:512:1:0", "DH1:W:remaining:Pfs3:512:0:0"});
    Logged logged;
    auto context = formattedContext(settings, logged.log());
    const auto steps = FullEmulatorBuildEngine::pipeline();
    // The result is dereferenced at once, so the pipeline must hold a row of this name. The
    // reference points into steps, which therefore has to live until the last use of stub.
    auto& stub = *std::find_if(steps.begin(), steps.end(),
                               [](const auto& s) { return s->name() == "emu68info-stub"; });
    ASSERT_TRUE(stub->shouldRun(*context));
    stub->run(*context);
    EXPECT_TRUE(logged.has("==> Installed C:EMU68INFO stub"));
    const auto entries = context->sessions.session("DH0").listEntries("C");
    ASSERT_EQ(entries.size(), 1u);
    // The three lines below with their line ends: 31 + 84 + 7 = 122 bytes. A change to the text
    // has to change this number too.
    EXPECT_EQ(entries[0].byteSize, 122);
    // Bit 6 is the AmigaDOS script flag, which lets the Shell run a text file by its name.
    EXPECT_NE(entries[0].protection & 0x40, 0u) << "runs as a script";
    const auto bytes = context->sessions.session("DH0").readFile("C/EMU68INFO");
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
              "; EMU68INFO stub (macOS build)\n"
              "; Upstream environments may call C:EMU68INFO. This stub prevents \"Unknown command\".\n"
              "QUIT 0\n");
    context->removeStage();

    // The same step object is asked again with another context, so the answer hangs on the
    // settings alone. Nothing is formatted here, as the gate needs no image.
    FullBuildContext classic(fullSettings(dir.path(), TargetPlatform::classic), logged.log());
    EXPECT_FALSE(stub->shouldRun(classic));
    EXPECT_FALSE(stub->isApplicable(classic));
    classic.removeStage();
}
