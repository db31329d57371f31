// A whole emulator build from stand-in install disks, rows not built yet left out: every file the
// disks carry is on the boot partition, byte for byte, unless a build step changes it.
// With ORVANE_E2E_ADF_DIR (and optionally ORVANE_E2E_ASSETS_DIR, ORVANE_E2E_PROFILE) the same
// build runs on other media; ORVANE_E2E_OUTPUT keeps the image and the log.

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "VivovUveziRev/model/BuildProfileFile.hpp"
#include "VivovUveziRev/steps/system/ExtractionPlanBuilder.hpp"
#include "VivovUveziRev/tests/EngineTestSupport.hpp"
#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/ffs/FFSFileSystem.hpp"
#include "diskkit/open/OpenAmigaVolume.hpp"
#include "testing/FfsBitmapCheck.hpp"
#include "testing/MakeAdf.hpp"
#include "testing/PeerTool.hpp"
#include "testing/StandInArchives.hpp"

using namespace VivovUveziRev;
using namespace EngineTestSupport;
using namespace NativeCoreTestSupport;
using OrvaneTesting::TempDir;

namespace {

std::optional<std::string> environmentVariable(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value)
        return std::nullopt;
    return std::string(value);
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// Host files below `root` by lower-cased relative path.
std::map<std::string, fs::path> hostFiles(const fs::path& root) {
    std::map<std::string, fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            files[lower(entry.path().lexically_relative(root).generic_string())] = entry.path();
    return files;
}

BuildSettings settingsFor(const fs::path& dir) {
    BuildSettings settings = fullSettings(dir, TargetPlatform::emulator);
    if (const auto profilePath = environmentVariable("ORVANE_E2E_PROFILE")) {
        const auto bytes = OrvaneTesting::readFile(*profilePath);
        const auto profile = BuildProfileFile::decodeV2(std::string(bytes.begin(), bytes.end()), "e2e");
        if (!profile)
            throw std::runtime_error("cannot read the profile " + *profilePath);
        BuildEnvironment environmentForBuild;
        environmentForBuild.builtImageURL = dir / "out.hdf";
        environmentForBuild.assetsRootURL =
            environmentVariable("ORVANE_E2E_ASSETS_DIR").value_or((dir / "assets").string());
        const auto configuration = profile->configuration.applyingProfile(BuildConfiguration{});
        settings = configuration.makeBuildSettings(environmentForBuild, AmigaOSVersion::unknown);
    }
    if (const auto assets = environmentVariable("ORVANE_E2E_ASSETS_DIR"))
        settings.assetsRootPath = *assets;
    if (const auto adf = environmentVariable("ORVANE_E2E_ADF_DIR"))
        settings.adfDirPath = *adf;
    else
        OrvaneTesting::writeStandInSet(dir / "adf", OrvaneTesting::standIn32Set());
    return settings;
}

} // namespace

TEST(EngineBuildPeer, AnEmulatorBuildCarriesEveryFileOfTheInstallDisks) {
    TempDir dir;
    ScopedTemporaryDirectory tmp(dir / "tmp");
    const bool standIns = !environmentVariable("ORVANE_E2E_ADF_DIR");
    BuildSettings settings = settingsFor(dir.path());
    if (standIns) {
        // Offline, with the Aminet LhA staged and the package list row that installs it, and the
        // package manager in the assets: the package rows run without the network.
        settings.downloadPolicy = BuildDownloadPolicy{true, true};
        fs::create_directories(dir / "packages");
        OrvaneTesting::writeLha(dir / "packages" / "lha_68k.lha", OrvaneTesting::lha68kArchive());
        settings.packagesStagingDirPath = (dir / "packages").string();
        OrvaneTesting::writeText(
            dir / "assets" / "ListofPackagestoInstall.CSV",
            "Source;PackageName;FileDownloadName;FilesToInstall;DriveToInstall;"
            "LocationToInstall;NewFileName\nWeb;LhA;lha_68k.lha;LhA/lha_68k;SYS;C;lha\n");
        fs::create_directories(dir / "assets" / "AmigaFiles" / "PkgManager");
        OrvaneTesting::writeText(dir / "assets" / "AmigaFiles" / "PkgManager" / "bundra", "bundra");
    }

    // Rows not built yet are left out and named, so the test says what it does not cover.
    std::vector<std::string> leftOut;
    std::vector<FullBuildStepPtr> steps = builtRows(&leftOut);
    Logged logged;
    FullEmulatorBuildEngine engine([](const std::vector<std::string>&) {});
    const auto image = engine.build(settings, logged.log(), {}, std::move(steps));
    if (const auto output = environmentVariable("ORVANE_E2E_OUTPUT")) {
        fs::create_directories(*output);
        fs::copy_file(image, fs::path(*output) / image.filename(), fs::copy_options::overwrite_existing);
        std::ofstream(fs::path(*output) / "build.log") << logged.text();
    }
    EXPECT_EQ(logged.lines.back(), "==> [native-engine] Full build complete: " + image.string());
    EXPECT_TRUE(fs::is_empty(dir / "tmp")) << "the staging folder is gone";

    // What the install disks hold, as unadf extracts them, laid over each other in build order.
    const fs::path expected = dir / "unadf";
    fs::create_directories(expected);
    const auto plan = ExtractionPlanBuilder::build(*settings.adfDirPath, settings, false);
    for (const auto& adf : plan.extractionOrder()) {
        const fs::path one = dir / "unadf-one" / adf.filename();
        fs::create_directories(one);
        const auto result = OrvaneTesting::runTool({"unadf", adf.string(), "-d", one.string()}, "unadf");
        ASSERT_EQ(result.exitCode, 0) << adf << result.err;
        for (const auto& [relative, file] : hostFiles(one)) {
            fs::create_directories((expected / relative).parent_path());
            fs::copy_file(file, expected / relative, fs::copy_options::overwrite_existing);
        }
    }

    // The boot partition, read back through the kit after the image was closed.
    auto device = VadozIrezEve::BlockDevice::open(image, 512, true);
    auto volume = VadozIrezEve::openAmigaVolume(device, "DH0", std::nullopt, false);
    std::map<std::string, std::string> onImage;
    for (const auto& path : volume->listRecursive(""))
        onImage[lower(path)] = path;
    std::vector<std::string> missing;
    std::vector<std::string> changed;
    size_t same = 0;
    for (const auto& [relative, file] : hostFiles(expected)) {
        const auto found = onImage.find(relative);
        if (found == onImage.end()) {
            missing.push_back(relative);
            continue;
        }
        if (volume->readFile(found->second) == OrvaneTesting::readFile(file))
            ++same;
        else
            changed.push_back(relative);
    }
    // Files the staging fixes moved (keymaps into Devs, fonts into Fonts, preferences into
    // Env-Archive) are elsewhere on the image with the same name and bytes.
    std::vector<std::string> removed;
    for (const auto& relative : missing) {
        const auto bytes = OrvaneTesting::readFile(expected / relative);
        const bool moved = std::any_of(onImage.begin(), onImage.end(), [&](const auto& entry) {
            if (fs::path(entry.first).filename() != fs::path(relative).filename())
                return false;
            try {
                return volume->readFile(entry.second) == bytes;
            } catch (const std::exception&) {
                return false; // a folder of that name
            }
        });
        if (!moved)
            removed.push_back(relative);
    }
    if (standIns) {
        EXPECT_GT(same, 40u);
        // The root clean-up removes what the Install and Extras disks leave at the top level, and
        // the backdrop presets take the stock pictures; the assigns step extends the
        // Startup-Sequence, and icon passes may rewrite icons.
        EXPECT_EQ(removed, (std::vector<std::string>{"background_pal.png", "cli", "default.pal.iff",
                                                     "deficons/readme.txt", "format", "hdsetup", "hdtools",
                                                     "iconupdate.info", "iconupdate/iconupdate",
                                                     "install.info", "keymaps.info", "lha_68k", "liesmich",
                                                     "monitors.info", "programs/shell-startup", "readme",
                                                     "readme.info", "shell", "tools/iconupdate/readme"}));
        for (const auto& relative : changed)
            EXPECT_TRUE(relative == "s/startup-sequence" || relative.ends_with(".info")) << relative;
        EXPECT_EQ(volume->readFile("C/lha"), OrvaneTesting::hunkStub("LhA 2.15 (68000)"));
        EXPECT_EQ(volume->readFile("Tools/Orvane/bundra"), OrvaneTesting::bytesOfText("bundra"));
        for (const auto& name : leftOut)
            ADD_FAILURE() << name << " is reached by this build but not built";
    }
    auto ffs = VadozIrezEve::FFSFileSystem::open(device, "DH0");
    const auto& l = ffs->layout();
    OrvaneTesting::expectBitmapConsistent(*device, ffs->partitionStartByte(), l.fsBlockSize, l.totalFSBlocks,
                                          l.reserved, ffs->rootBlock(), false);
}

namespace {

// Makes every write of the boot partition's device fail once the step starts.
class FailingWrites : public FullBuildStep {
public:
    explicit FailingWrites(FullBuildStepPtr real) : real_(std::move(real)) {}
    const std::string& name() const override { return real_->name(); }
    void run(FullBuildContext& context) override {
        auto& volume = dynamic_cast<VadozIrezEve::FFSFileSystem&>(context.sessions.session(context.bootPart));
        volume.device()->setWriteHook([](int64_t offset, int64_t length) -> bool {
            if (length > 0)
                throw VadozIrezEve::AmigaDiskError::writeFailed(offset, length, "card removed");
            return true;
        });
        real_->run(context);
    }

private:
    FullBuildStepPtr real_;
};

} // namespace

TEST(EngineBuildPeer, CancelAndWriteFailuresEndTheBuildAndKeepTheFinishedSteps) {
    TempDir dir;
    ScopedTemporaryDirectory tmp(dir / "tmp");
    BuildSettings settings = fullSettings(dir.path(), TargetPlatform::emulator);
    OrvaneTesting::writeStandInSet(dir / "adf", OrvaneTesting::standIn32Set());

    // Cancel asked while stage 4 is logged: that step ends, no later one starts.
    std::stop_source stop;
    Logged logged;
    FullEmulatorBuildEngine engine([](const std::vector<std::string>&) {});
    EXPECT_THROW(engine.build(
                     settings,
                     [&](const std::string& line) {
                         logged.lines.push_back(line);
                         if (line.starts_with("==> [native-engine] stage: 4/"))
                             stop.request_stop();
                     },
                     stop.get_token(), builtRows()),
                 BuildCancelled);
    for (const auto& line : logged.lines) {
        EXPECT_FALSE(line.starts_with("==> [native-engine] stage: 5/")) << line;
        EXPECT_EQ(line.find("Full build complete"), std::string::npos) << line;
    }
    EXPECT_TRUE(fs::is_empty(dir / "tmp"));
    {
        auto device = VadozIrezEve::BlockDevice::open(settings.imagePath, 512, true);
        auto volume = VadozIrezEve::openAmigaVolume(device, "DH0", std::nullopt, false);
        EXPECT_FALSE(volume->readFile("S/Startup-Sequence").empty())
            << "the system copy of stage 4 is on the image";
    }

    // A device error inside the system copy reaches the caller as the kit threw it.
    Logged failing;
    try {
        engine.build(settings, failing.log(), {},
                     builtRows(nullptr, [](FullBuildStepPtr step) -> FullBuildStepPtr {
                         if (step->name() == "sys-bulk-copy")
                             return std::make_unique<FailingWrites>(std::move(step));
                         return step;
                     }));
        ADD_FAILURE() << "the build must fail";
    } catch (const VadozIrezEve::AmigaDiskError& error) {
        EXPECT_EQ(error.kind(), VadozIrezEve::AmigaDiskError::Kind::writeFailed);
        EXPECT_NE(std::string(error.what()).find("card removed"), std::string::npos) << error.what();
    }
    EXPECT_TRUE(std::any_of(failing.lines.begin(), failing.lines.end(),
                            [](const std::string& l) { return l.ends_with(" sys-bulk-copy"); }));
    EXPECT_FALSE(std::any_of(failing.lines.begin(), failing.lines.end(), [](const std::string& l) {
        return l.find("Full build complete") != std::string::npos;
    }));
    EXPECT_TRUE(fs::is_empty(dir / "tmp"));
}
