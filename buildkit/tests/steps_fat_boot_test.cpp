// The card's FAT boot partition step, with the stand-in Emu68 side.

#include <gtest/gtest.h>

#include "buildkit/tests/EngineTestSupport.hpp"
#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/fat32/FAT32Volume.hpp"
#include "testing/PartitionPeers.hpp"
#include "testing/PeerTool.hpp"
#include "testing/StagedEmu68BootFiles.hpp"

using namespace BuildKit;
using namespace EngineTestSupport;
using namespace NativeCoreTestSupport;
using OrvaneTesting::RegisteredEmu68;
using OrvaneTesting::TempDir;

namespace {

// Builds the settings the tests share: a 256 MiB FAT area on a 1 GiB image, followed by DH0 and
// DH1. It also writes the Kickstart file into `dir`, so the folder has to exist and outlive the
// step's run.
BuildSettings cardSettings(const fs::path& dir) {
    BuildSettings settings = fullSettings(dir, TargetPlatform::pistorm);
    settings.fatMiB = 256;
    settings.totalBytes = 1LL << 30;
    settings.partitionArgs = partitionArgs({"DH0:S:256:Pfs3:512:1:0", "DH1:W:remaining:Pfs3:512:0:0"});
    // 524288 bytes is 512 KiB. The first test compares kick.rom with the same length and fill and
    // looks for this file name in the log, so all of these change together.
    OrvaneTesting::writeText(dir / "Kick 3.2.rom", std::string(524288, 'K'));
    settings.kickstartPath = (dir / "Kick 3.2.rom").string();
    return settings;
}

// Picks the step out of the real pipeline by its name and moves it to the caller, so the tests run
// what the engine would run. Gives null when no step carries that name.
FullBuildStepPtr fatStep() {
    for (auto& step : FullEmulatorBuildEngine::pipeline())
        if (step->name() == "pistorm-fat-boot")
            return std::move(step);
    return nullptr;
}

std::string fatText(const fs::path& image, const std::string& path) {
    DiskKit::FAT32Volume volume(DiskKit::BlockDevice::open(image, 512, true), 0);
    const auto bytes = volume.readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// One card's surroundings: its folder and temporary folder, and the Emu68 release it gets, with
// `config` as the release's config.txt (none: the release has none) and `files` beside its kernel.
struct FatCard {
    FatCard(std::optional<std::string> config, std::vector<std::pair<std::string, std::string>> files)
        : tmp(dir / "tmp") {
        emu68.files->stagedConfig = std::move(config);
        emu68.files->extraFiles = std::move(files);
    }
    // Members are built in this order and destroyed in reverse: `tmp` lies inside `dir`, so `dir`
    // has to be declared before it.
    TempDir dir;
    ScopedTemporaryDirectory tmp;
    RegisteredEmu68 emu68;
    Logged logged;
};

} // namespace

TEST(StepsFatBootPeer, FillsTheBootPartitionAndRecordsTheRelease) {
    struct Case {
        const char* label;
        std::optional<std::string> config;
        bool os32;
        std::string expectedConfig;
    };
    // The expected text is the whole file. In the second case CRLF becomes LF and the indented
    // capital line is replaced in full; in the third, the last line lacks a newline, so one is
    // added before initramfs is appended.
    const std::vector<Case> cases = {
        {"no config.txt", std::nullopt, false, "initramfs kick.rom\n"},
        {"an indented capital line naming another file", "arm_64bit=1\r\n   INITRAMFS other.rom\r\n", true,
         "arm_64bit=1\ninitramfs kick.rom\n"},
        {"no initramfs line", "arm_64bit=1", false, "arm_64bit=1\ninitramfs kick.rom\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Built anew for each case, so no files, log lines or staged release carry over from the
        // one before.
        FatCard card(c.config, {{"Emu68-pistorm.gz", "kernel"}});
        const TempDir& dir = card.dir;
        const Logged& logged = card.logged;
        BuildSettings settings = cardSettings(dir.path());
        auto context = formattedContext(settings, card.logged.log());
        // Has to be set before the step runs, since the start of cmdline.txt checked below depends
        // on it.
        context->isOS32Media = c.os32;
        auto step = fatStep();
        ASSERT_TRUE(step->shouldRun(*context));
        step->run(*context);

        EXPECT_EQ(context->emu68ReleaseTag, "v1.1");
        EXPECT_TRUE(context->emu68BundleIsV2);
        EXPECT_TRUE(logged.has("==> FAT: Installed user Kickstart ROM Kick 3.2.rom as kick.rom"));
        // Compares two booleans, so the note must appear when the release has no config.txt and
        // must be absent when it has one.
        EXPECT_EQ(logged.has("==> NOTE: FAT:config.txt not found; creating minimal config.txt with initramfs "
                             "kick.rom"),
                  !c.config);
        EXPECT_EQ(fatText(context->imageURL, "config.txt"), c.expectedConfig);
        EXPECT_EQ(fatText(context->imageURL, "kick.rom"), std::string(524288, 'K'));
        const std::string cmdline = fatText(context->imageURL, "cmdline.txt");
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix, and for its absence when `os32` is false.
        EXPECT_EQ(cmdline.rfind("buptest=512 bupiter=1", 0) == 0, c.os32) << cmdline;

        const fs::path fat = dir / "fat.img";
        // 256 * 2048 is the 256 MiB of `fatMiB` in 512-byte sectors, 524288; less 2047 that leaves
        // 522241. A change to `fatMiB` has to be made here too.
        OrvaneTesting::ddExtract(context->imageURL, 2048, 256 * 2048 - 2047, fat);
        // A second opinion from outside the project's own FAT code; -n keeps fsck.fat from
        // changing the extracted image.
        const auto fsck = OrvaneTesting::runTool({"fsck.fat", "-n", fat.string()}, "dosfstools");
        EXPECT_EQ(fsck.exitCode, 0) << fsck.out << fsck.err;
        // -a includes hidden entries and -b prints bare full paths, with a slash after
        // directories, which the names below rely on.
        const auto listing = OrvaneTesting::runTool({"mdir", "-a", "-b", "-i", fat.string(), "::"}, "mtools");
        for (const char* name : {"::/start4.elf", "::/Emu68-pistorm.gz", "::/kick.rom", "::/config.txt",
                                 "::/.metadata_never_index", "::/.fseventsd/"})
            EXPECT_NE(listing.out.find(name), std::string::npos) << name << "\n" << listing.out;
        // mdir does not descend into subdirectories by itself, so the folder's contents need a
        // listing of their own.
        const auto markers =
            OrvaneTesting::runTool({"mdir", "-a", "-b", "-i", fat.string(), "::/.fseventsd"}, "mtools");
        EXPECT_NE(markers.out.find("no_log"), std::string::npos) << markers.out;
        context->removeStage();
    }
}

TEST(StepsFatBoot, AStagingFailurePassesThroughAndWritesNothing) {
    TempDir dir;
    ScopedTemporaryDirectory tmp(dir / "tmp");
    Logged logged;
    auto context = formattedContext(cardSettings(dir.path()), logged.log());
    RegisteredEmu68 emu68;
    // Set before the step runs, so that staging throws when the step asks for the release.
    emu68.files->failStaging = true;
    try {
        fatStep()->run(*context);
        ADD_FAILURE() << "staging failed, the step must too";
    } catch (const std::runtime_error& error) {
        // The exact text shows that the step passes the error on without wrapping it.
        EXPECT_STREQ(error.what(), "Emu68 release not available offline");
    }
    // The volume must still open and have an empty root: nothing may be written before staging has
    // succeeded.
    DiskKit::FAT32Volume volume(DiskKit::BlockDevice::open(context->imageURL, 512, true), 0);
    EXPECT_TRUE(volume.listDirectory("/").empty());
    EXPECT_FALSE(context->emu68ReleaseTag);
    context->removeStage();
}

// A card whose config.txt loads a kernel the boot partition lacks cannot start: the step fails
// with the kernel's name, whatever else the card holds.
TEST(StepsFatBoot, ACardWithoutTheKernelItsConfigLoadsFails) {
    struct Case {
        const char* label;
        std::string config;
        std::vector<std::pair<std::string, std::string>> files;
        // No value means the step must succeed; otherwise this is the complete message.
        std::optional<std::string> error;
    };
    // The first case drops the indent and the carriage return from the reported name. The second
    // passes because names match regardless of letter case and the later line naming missing.gz
    // does not count. With no kernel line, even a release without extra files passes.
    const std::vector<Case> cases = {
        {"the classic kernel missing, another there",
         "# made\r\n  kernel=Emu68-pistorm-classic.gz\r\n",
         {{"Emu68-pistorm.gz", "kernel"}},
         "Native build engine: build failed: the card could not start: config.txt loads "
         "Emu68-pistorm-classic.gz, which is not on the boot partition"},
        {"the kernel there, in other letter case",
         "kernel=Emu68-PiStorm.gz\nkernel=missing.gz\n",
         {{"Emu68-pistorm.gz", "kernel"}},
         std::nullopt},
        {"no kernel line", "arm_64bit=1\n", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        FatCard card(c.config, c.files);
        auto context = formattedContext(cardSettings(card.dir.path()), card.logged.log());
        try {
            fatStep()->run(*context);
            // Reached only when the step returned normally, which is right just for cases without
            // an expected error.
            EXPECT_FALSE(c.error) << "the card cannot start, the step must fail";
        } catch (const std::exception& error) {
            // The placeholder makes an unexpected exception fail the comparison and show its real
            // message.
            EXPECT_EQ(std::string(error.what()), c.error.value_or("(no error)"));
        }
        context->removeStage();
    }
}
