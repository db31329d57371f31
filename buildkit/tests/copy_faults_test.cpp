// Host copies the build makes of files it means to ship: each call failed in turn, as a failing
// disk would, either fails the work or leaves every file in place. A copy whose error was ignored
// left the file out without a word.

#include <functional>
#include <gtest/gtest.h>
#include <string>

#include "buildkit/emu68/Emu68Staging.hpp"
#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/steps/drivers/IBrowseAmiSSLStep.hpp"
#include "buildkit/steps/system/BackdropPresets.hpp"
#include "buildkit/tests/Emu68TestSupport.hpp"
#include "buildkit/tests/EngineTestSupport.hpp"
#include "buildkit/tests/OSStagingTestSupport.hpp"
#include "buildkit/tests/StepHarness.hpp"
#include "diskkit/device/HostIO.hpp"
#include "testing/FaultSeam.hpp"
#include "testing/MakeAdf.hpp"
#include "testing/TempFiles.hpp"

using namespace BuildKit;
namespace fs = std::filesystem;

namespace {

// Runs `work` with the seam armed on each of its calls in turn; `check` looks at what a run that
// did not fail left behind. Some run must fail, or the sweep reached none of the copies.
void sweepEachCall(const std::function<void()>& setUp, const std::function<void()>& work,
                   const std::function<void(uint64_t n)>& check) {
    int failedRuns = 0;
    OrvaneTesting::failEachCallInTurn([&](uint64_t n, const std::function<void()>& arm) {
        setUp();
        arm();
        if (OrvaneTesting::threwForTheFault(work))
            ++failedRuns;
        else
            check(n);
    });
    EXPECT_GT(failedRuns, 0);
}

std::string copiedText(const fs::path& path) {
    const auto bytes = OrvaneTesting::readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

} // namespace

// On an emulator the browser's 8-bit pictures replace the true-colour ones, and the animation
// frames join them; the picture in place is removed before its copy is made.
TEST(CopyFaults, IBrowsePicturesAreNeverLeftOut) {
    const OrvaneTesting::TempDir dir;
    StepHarness::StepImage image(TargetPlatform::emulator);
    const fs::path root = dir / "IBrowse";
    sweepEachCall(
        [&] {
            fs::remove_all(root);
            OrvaneTesting::writeText(root / "images" / "button.gif", "true-colour button");
            OrvaneTesting::writeText(root / "images-8bit" / "button.gif", "8-bit button");
            OrvaneTesting::writeText(root / "anims" / "spinner.gif", "spinner");
        },
        [&] { IBrowseAmiSSLStep::prepareTree(root, image.context()); },
        [&](uint64_t n) {
            for (const auto& [name, contents] : std::vector<std::pair<std::string, std::string>>{
                     {"button.gif", "8-bit button"}, {"spinner.gif", "spinner"}}) {
                const fs::path file = root / "images" / name;
                EXPECT_EQ(fs::exists(file) ? copiedText(file) : "", contents)
                    << name << ", failed call " << n;
            }
        });
}

// The stock backdrops stashed aside, the presets installed from the first that is there, and the
// picture for the screen's resolution.
TEST(CopyFaults, BackdropsAreNeverLeftOut) {
    const OrvaneTesting::TempDir dir;
    NativeCoreTestSupport::ScopedTemporaryDirectory tmp(dir / "tmp");
    OrvaneTesting::makeAdf(dir / "adf" / "Backdrops3.2.adf", "Backdrops",
                           {{"background_1280_800.png", DiskKit::Bytes{'8'}}});
    BuildSettings settings = EngineTestSupport::fullSettings(dir.path(), TargetPlatform::emulator);
    settings.screenModeIDHex = "50031000";
    settings.screenWidth = 1280;
    settings.screenHeight = 720;
    NativeCoreTestSupport::Logged logged;
    std::unique_ptr<FullBuildContext> context;
    sweepEachCall(
        [&] {
            context = std::make_unique<FullBuildContext>(settings, logged.log());
            context->effectiveADFDir = dir / "adf";
            context->detectedWBVersion = "3.2.2";
            fs::remove_all(context->backdropStash);
            OSStagingTestSupport::writeStaged(*context->systemTree, "default.pal.iff", "pal");
        },
        [&] {
            BackdropPresets::stashStockBackdrops(*context);
            ResolutionBackdrop::install(*context);
        },
        [&](uint64_t n) {
            const fs::path presets = OSStagingTestSupport::onHost(*context->systemTree, dir / "staged") /
                                     "Prefs" / "Presets" / "Backdrops";
            for (const fs::path& file : {context->backdropStash / "default.pal.iff",
                                         presets / "default_pal.iff", presets / "default_ntsc.iff"})
                EXPECT_EQ(fs::exists(file) ? copiedText(file) : "", "pal") << file << ", failed call " << n;
            // A Backdrops disk the host failed to read leaves no picture to copy; one that was
            // copied is told as installed, and only then.
            const bool installed =
                fs::exists(presets / "backdrop.png") && copiedText(presets / "backdrop.png") == "8";
            EXPECT_EQ(context->rtgBackdropPNGInstalled, installed) << "failed call " << n;
        });
}

// A 1.0 boot bundle from the Assets template: the firmware beside it and the kernels the bundle
// lacks, made as copies of the one it has.
TEST(CopyFaults, AnEmu68TemplateBundleIsNeverShortOfAFile) {
    const OrvaneTesting::TempDir assets;
    const fs::path boot = assets / "AmigaFiles" / "EMU68Boot";
    OrvaneTesting::writeText(boot / "Emu68-pistorm16", "kernel16");
    OrvaneTesting::writeText(boot / "start.elf", "s");
    OrvaneTesting::writeText(boot / "ps32lite-stealth-firmware.gz", "fw");
    OrvaneTesting::writeText(boot / "config.txt", "[ROMPATH]\n");
    auto settings = Emu68TestSupport::pistormSettings();
    settings.emu68BootMode = "auto";
    settings.assetsRootPath = assets.path().string();
    std::unique_ptr<OrvaneTesting::TempDir> work;
    Emu68Boot::StageResult result;
    sweepEachCall([&] { work = std::make_unique<OrvaneTesting::TempDir>(); },
                  [&] { result = Emu68Boot::stageBundle(settings, work->path(), [](const std::string&) {}); },
                  [&](uint64_t n) {
                      for (const auto& [name, contents] : std::vector<std::pair<std::string, std::string>>{
                               {"ps32lite-stealth-firmware.gz", "fw"},
                               {"Emu68-pistorm32lite", "kernel16"},
                               {"Emu68-pistorm", "kernel16"}}) {
                          const fs::path file = result.stageDir / name;
                          EXPECT_EQ(fs::exists(file) ? copiedText(file) : "", contents)
                              << name << ", failed call " << n;
                      }
                  });
}

// With no icon set but the system's default drawer icon, and no hard disk icon of the system's
// own, the later volume's icon is the copy made of the drawer icon.
TEST(CopyFaults, TheDefaultDrawerIconIsNeverLeftOffAVolume) {
    StepHarness::StepDownloads downloads; // the Aminet tools are asked of a loopback server that has none
    std::unique_ptr<StepHarness::StepImage> image;
    sweepEachCall(
        [&] {
            image = std::make_unique<StepHarness::StepImage>();
            image->seedSystem();
            image->boot().deleteItem("Prefs/Env-Archive/Sys/def_harddisk.info");
        },
        [&] { image->runRow("disk-icons"); },
        [&](uint64_t n) {
            if (image->linesStarting("==> Installing disk icon files (source: def_drawer fallback)").empty())
                return; // the icon was not there to copy, and the step says so
            EXPECT_TRUE(image->context().fs().exists("DH1", "Disk.info")) << "failed call " << n;
        });
}
