// A whole emulator build from stand-in install disks, rows not built yet left out: every file the
// disks carry is on the boot partition, byte for byte, unless a build step changes it.
// With ORVANE_E2E_ADF_DIR (and optionally ORVANE_E2E_ASSETS_DIR, ORVANE_E2E_PROFILE) the same
// build runs on other media; ORVANE_E2E_ENDPOINTS gives download addresses and pins for it (see
// EndpointOverrides); ORVANE_E2E_OUTPUT keeps the image and the log. A MiSTer build comes up on the
// network with its shared folder and mouse wheel, its files served by a loopback server.

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include <nlohmann/json.hpp>

#include "buildkit/model/BuildProfileFile.hpp"
#include "buildkit/nativecore/BuildWrites.hpp"
#include "buildkit/steps/network/MiSTerShareStep.hpp"
#include "buildkit/steps/network/MiSTerWheelStep.hpp"
#include "buildkit/steps/system/ExtractionPlanBuilder.hpp"
#include "buildkit/tests/EngineTestSupport.hpp"
#include "buildkit/tests/StandInBuildInputs.hpp"
#include "buildkit/tests/StepHarness.hpp"
#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/ffs/FFSFileSystem.hpp"
#include "diskkit/open/OpenAmigaVolume.hpp"
#include "testing/FfsBitmapCheck.hpp"
#include "testing/MakeAdf.hpp"
#include "testing/NetworkStandIns.hpp"
#include "testing/PeerTool.hpp"
#include "testing/StandInArchives.hpp"
#include "testing/VolumeTree.hpp"

using namespace BuildKit;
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

// Download addresses and pins of ORVANE_E2E_ENDPOINTS laid over the shipped table while the test
// runs: a JSON object of rows, given inline or as the path of a file, such as
// {"a2065": {"address": "https://...", "size": 12345, "sha256": "<64 hex digits>"}}. A row replaces
// the shipped row of its key whole.
class EndpointOverrides {
public:
    EndpointOverrides() {
        const auto value = environmentVariable("ORVANE_E2E_ENDPOINTS");
        if (!value)
            return;
        std::string text = *value;
        if (!text.starts_with("{")) {
            const auto bytes = OrvaneTesting::readFile(text);
            text.assign(bytes.begin(), bytes.end());
        }
        const auto json = nlohmann::json::parse(text);
        StepEndpoints rows;
        for (const auto& [key, row] : json.items()) {
            StepEndpoint endpoint{key, row.value("address", ""), std::nullopt, std::nullopt,
                                  "ORVANE_E2E_ENDPOINTS"};
            if (row.contains("size"))
                endpoint.size = row.at("size").get<int64_t>();
            if (row.contains("sha256"))
                endpoint.sha256 = row.at("sha256").get<std::string>();
            rows.entries[key] = endpoint;
        }
        StepEndpoints::override(StepEndpoints::current().overlaidWith(rows));
        active_ = true;
    }
    ~EndpointOverrides() {
        if (active_)
            StepEndpoints::override(std::nullopt);
    }
    EndpointOverrides(const EndpointOverrides&) = delete;
    EndpointOverrides& operator=(const EndpointOverrides&) = delete;

private:
    bool active_ = false;
};

} // namespace

TEST(EngineBuildPeer, AnEmulatorBuildCarriesEveryFileOfTheInstallDisks) {
    TempDir dir;
    ScopedTemporaryDirectory tmp(dir / "tmp");
    const EndpointOverrides endpoints;
    const bool standIns = !environmentVariable("ORVANE_E2E_ADF_DIR");
    BuildSettings settings = settingsFor(dir.path());
    if (standIns) {
        // Offline, with the Aminet LhA staged and the package list row that installs it, and the
        // package manager in the assets: the package rows run without the network.
        settings.downloadPolicy = BuildDownloadPolicy{true, true};
        fs::create_directories(dir / "packages");
        OrvaneTesting::writeLha(dir / "packages" / "lha_68k.lha", OrvaneTesting::lha68kArchive());
        settings.packagesStagingDirPath = (dir / "packages").string();
        StandInBuildInputs::writeLhAPackageList(dir / "assets");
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
    auto device = DiskKit::BlockDevice::open(image, 512, true);
    auto volume = DiskKit::openAmigaVolume(device, "DH0", std::nullopt, false);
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
    auto ffs = DiskKit::FFSFileSystem::open(device, "DH0");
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
    void plannedWrites(FullBuildContext& context, BuildWrites& writes) const override {
        real_->plannedWrites(context, writes);
    }
    void run(FullBuildContext& context) override {
        auto& volume = dynamic_cast<DiskKit::FFSFileSystem&>(context.sessions.session(context.bootPart));
        volume.device()->setWriteHook([](int64_t offset, int64_t length) -> bool {
            if (length > 0)
                throw DiskKit::AmigaDiskError::writeFailed(offset, length, "card removed");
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
        auto device = DiskKit::BlockDevice::open(settings.imagePath, 512, true);
        auto volume = DiskKit::openAmigaVolume(device, "DH0", std::nullopt, false);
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
    } catch (const DiskKit::AmigaDiskError& error) {
        EXPECT_EQ(error.kind(), DiskKit::AmigaDiskError::Kind::writeFailed);
        EXPECT_NE(std::string(error.what()).find("card removed"), std::string::npos) << error.what();
    }
    EXPECT_TRUE(std::any_of(failing.lines.begin(), failing.lines.end(),
                            [](const std::string& l) { return l.ends_with(" sys-bulk-copy"); }));
    EXPECT_FALSE(std::any_of(failing.lines.begin(), failing.lines.end(), [](const std::string& l) {
        return l.find("Full build complete") != std::string::npos;
    }));
    EXPECT_TRUE(fs::is_empty(dir / "tmp"));
}

namespace {

// A row run as it is, noting whether it changed S/User-Startup.
class UserStartupWatch : public FullBuildStep {
public:
    UserStartupWatch(FullBuildStepPtr real, std::vector<std::string>& changedBy)
        : real_(std::move(real)), changedBy_(changedBy) {}
    const std::string& name() const override { return real_->name(); }
    bool shouldRun(const FullBuildContext& context) const override { return real_->shouldRun(context); }
    bool isApplicable(const FullBuildContext& context) const override { return real_->isApplicable(context); }
    std::vector<MissingInput> missingInputs(const FullBuildContext& context) const override {
        return real_->missingInputs(context);
    }
    void plannedWrites(FullBuildContext& context, BuildWrites& writes) const override {
        real_->plannedWrites(context, writes);
    }
    void run(FullBuildContext& context) override {
        const auto before = userStartup(context);
        real_->run(context);
        if (userStartup(context) != before)
            changedBy_.push_back(name());
    }

private:
    static std::optional<DiskKit::Bytes> userStartup(FullBuildContext& context) {
        try {
            return context.sessions.session(context.bootPart).readFile("S/User-Startup");
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    FullBuildStepPtr real_;
    std::vector<std::string>& changedBy_;
};

std::string textOf(const DiskKit::Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

} // namespace

// A MiSTer build with the A2065 at a fixed address, the shared folder and the mouse wheel, its
// Roadshow staged and the other files served by a loopback server: the boot partition holds the
// interface, scripts and drivers; the network rows leave S/User-Startup as it was.
TEST(EngineBuildPeer, AMiSTerBuildComesUpOnTheNetworkWithItsShareAndWheel) {
    StepHarness::StepDownloads downloads;
    TempDir dir;
    ScopedTemporaryDirectory tmp(dir / "tmp");
    BuildSettings settings = fullSettings(dir.path(), TargetPlatform::emulator);
    settings.emulatorProfile = EmulatorProfile::mister;
    settings.totalBytes = 400LL << 20;
    settings.partitionArgs =
        partitionArgs({"DH0:Workbench:64:Ffs:512:1:0", "DH1:Work:remaining:Ffs:512:0:0"});
    settings.networkStackValue = "roadshow";
    settings.misterNetwork = MiSTerNetwork::a2065;
    settings.misterEthernet = StaticIPv4Config{"192.168.1.50 ", "255.255.255.0", "192.168.1.1", ""};
    settings.misterSharedFolderEnabled = true;
    settings.misterMouseWheelEnabled = true;
    OrvaneTesting::writeStandInSet(dir / "adf", OrvaneTesting::standIn32Set());
    fs::create_directories(dir / "packages");
    OrvaneTesting::writeLha(dir / "packages/Roadshow-1.15.lha", OrvaneTesting::roadshowDistribution());
    OrvaneTesting::writeLha(dir / "packages/lha_68k.lha", OrvaneTesting::lha68kArchive());
    StandInBuildInputs::writeLhAPackageList(dir / "assets");
    settings.packagesStagingDirPath = (dir / "packages").string();

    const auto a2065 = OrvaneTesting::lhaArchive(OrvaneTesting::a2065Archive());
    downloads.serve(downloads.endpointPath("a2065"), a2065);
    downloads.setEndpoint("a2065", downloads.url(downloads.endpointPath("a2065")), int64_t(a2065.size()),
                          OrvaneTesting::sha256Hex(a2065));
    downloads.serve(downloads.endpointPath("mister-share"),
                    OrvaneTesting::lhaArchive(OrvaneTesting::misterShareArchive()));
    OrvaneTesting::makeAdf(dir / "wheel.adf", "WheelDriver", OrvaneTesting::wheelFloppyFiles());
    downloads.serve(downloads.endpointPath("mister-wheel"), OrvaneTesting::readFile(dir / "wheel.adf"));

    std::vector<std::string> leftOut;
    std::vector<std::string> changedUserStartup;
    Logged logged;
    FullEmulatorBuildEngine engine([](const std::vector<std::string>&) {});
    const auto image = engine.build(
        settings, logged.log(), {}, builtRows(&leftOut, [&](FullBuildStepPtr step) -> FullBuildStepPtr {
            if (step->name().starts_with("mister-"))
                return std::make_unique<UserStartupWatch>(std::move(step), changedUserStartup);
            return step;
        }));
    ASSERT_EQ(logged.lines.back(), "==> [native-engine] Full build complete: " + image.string())
        << logged.text();
    EXPECT_TRUE(leftOut.empty()) << leftOut.front();
    EXPECT_TRUE(changedUserStartup.empty()) << changedUserStartup.front();
    for (const char* line :
         {"==> MiSTer: DEVS:NetInterfaces/A2065 (fixed 192.168.1.50 , gateway 192.168.1.1)",
          "==> MiSTer shared folder: installed SHARE: support",
          "==> MiSTer wheel: installed WheelDriver + FreeWheel startup support"})
        EXPECT_TRUE(logged.has(line)) << line;

    // The boot partition read back through the kit from the closed image (unadf reads FFS of
    // 512-byte blocks only; builds format theirs with blocks of 2048), its bitmap checked.
    auto device = DiskKit::BlockDevice::open(image, 512, true);
    {
        auto ffs = DiskKit::FFSFileSystem::open(device, "DH0");
        const auto& l = ffs->layout();
        OrvaneTesting::expectBitmapConsistent(*device, ffs->partitionStartByte(), l.fsBlockSize,
                                              l.totalFSBlocks, l.reserved, ffs->rootBlock(), false);
    }
    const auto volume = DiskKit::openAmigaVolume(device, "DH0", std::nullopt, false);
    const auto tree = OrvaneTesting::volumeTree(*volume);
    const auto file = [&](const std::string& path) {
        const auto found = tree.find(path);
        return found == tree.end() ? "<missing " + path + ">" : found->second;
    };

    EXPECT_EQ(
        file("Devs/NetInterfaces/A2065"),
        "device=a2065.device\nunit=0\naddress=192.168.1.50\nnetmask=255.255.255.0\nrequiresinitdelay=no\n");
    EXPECT_EQ(file("Devs/Internet/routes"), "DEFAULT 192.168.1.1\n");
    EXPECT_EQ(file("Devs/Internet/name_resolution"), "NAMESERVER 192.168.1.1\n");
    EXPECT_EQ(file("Devs/Networks/a2065.device"), textOf(OrvaneTesting::hunkStub("a2065.device 2.16")));
    EXPECT_EQ(file("S/Network-Startup"), "; Orvane: MiSTer A2065 Ethernet, up at boot.\n"
                                         "; Inline on purpose: everything after this in S:User-Startup\n"
                                         "; (rovik, the clock sync) needs the interface to exist first.\n"
                                         "FailAt 30\nC:AddNetInterface DEVS:NetInterfaces/A2065 QUIET\n");
    EXPECT_EQ(file("S/GoOnline"), "; Orvane: Go Online (Roadshow)\nFailAt 21\n"
                                  "C:AddNetInterface DEVS:NetInterfaces/A2065 QUIET\n"
                                  "C:ConfigureNetInterface A2065 UP\nEcho \"Network online.\"\n");
    EXPECT_EQ(file("S/MountMiSTerShare"), MiSTerShareStep::mountScript());
    EXPECT_EQ(file("S/StartMiSTerWheel"), MiSTerWheelStep::startScript());
    const std::string startup = file("S/Startup-Sequence");
    for (const char* script : {"MountMiSTerShare", "StartMiSTerWheel"})
        EXPECT_NE(startup.find(std::string("  Run >NIL: Execute SYS:S/") + script + "\n"), std::string::npos)
            << startup;
    EXPECT_EQ(file("L/MiSTerFileSystem"), textOf(OrvaneTesting::hunkStub("MiSTerFileSystem 1.3")));
    EXPECT_EQ(file("C/WheelDriver"), textOf(OrvaneTesting::hunkStub("WheelDriver 1.4")));
}
