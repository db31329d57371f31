#pragma once

// The harness of install-step tests: one real pipeline row run on a real image, with the
// archives it downloads served by a loopback server.
//
// StepImage: an image of two FFS partitions (DH0 "Workbench", bootable, and DH1 "Work") made and
// formatted by the pipeline's real format row, in a temporary folder that also holds the assets
// folder ("assets", empty), the package staging folder ("packages", made by stagePackages) and the
// build's staging folder (the temporary directory points into the test's folder while the image
// lives, so leftovers show). Settings are those of a full build for the target; change
// `settings` before the first call that needs the image: the context is made then and keeps them.
//
//     StepImage image(TargetPlatform::classic);
//     image.settings.classicAccelerator = "68040";
//     image.seedSystem();                  // a small AmigaOS on DH0
//     EXPECT_TRUE(image.runRow("accelerator"));
//     const auto tree = image.reopen();    // read back through the kit, bitmap checked
//
// StepDownloads: a loopback HTTP server; a temporary data folder (so the engine download cache and
// the user's endpoint file are the test's own); the Aminet and GitHub addresses of Emu68Endpoints
// and every row of StepEndpoints pointed at the server (row KEY at "/endpoint/KEY"); the
// ORVANE_LOOPBACK_ONLY switch on, so nothing a test runs can reach another machine; short network
// time-outs. Everything is put back when it goes. One at a time per process.
//
//     StepDownloads downloads;
//     downloads.serve("/util/arc/lha_68k.lha", bytes);   // an Aminet path
//     downloads.serve(downloads.endpointPath("a314-amiga"), zip);
//     ... run the row ...
//     EXPECT_EQ(downloads.requests("/util/arc/lha_68k.lha"), 1);

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "buildkit/emu68/Emu68Endpoints.hpp"
#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/engine/FullBuildSteps.hpp"
#include "buildkit/inspect/DataFolder.hpp"
#include "buildkit/packages/EngineDownloadCache.hpp"
#include "buildkit/packages/StepEndpoints.hpp"
#include "buildkit/pipeline/FullEmulatorBuildEngine.hpp"
#include "buildkit/pipeline/PendingBuildStep.hpp"
#include "buildkit/tests/EngineTestSupport.hpp"
#include "buildkit/tests/NativeCoreTestSupport.hpp"
#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/ffs/FFSFileSystem.hpp"
#include "diskkit/open/OpenAmigaVolume.hpp"
#include "testing/FfsBitmapCheck.hpp"
#include "testing/HangLimit.hpp"
#include "testing/IconBuilder.hpp"
#include "testing/ScopedEnvironment.hpp"
#include "testing/StandInArchives.hpp"
#include "testing/TempFiles.hpp"
#include "testing/VolumeTree.hpp"
#include "testing/http/LoopbackHttpServer.hpp"

namespace StepHarness {

namespace fs = std::filesystem;

class StepImage {
public:
    explicit StepImage(BuildKit::TargetPlatform target = BuildKit::TargetPlatform::emulator)
        : tmp_(dir / "tmp"), settings(makeSettings(target)) {}
    ~StepImage() {
        if (context_)
            context_->removeStage();
    }
    StepImage(const StepImage&) = delete;
    StepImage& operator=(const StepImage&) = delete;

    // The context of the build; the first call makes and formats the image (and forgets what the
    // format row logged).
    BuildKit::FullBuildContext& context() {
        if (!context_) {
            context_ = std::make_unique<BuildKit::FullBuildContext>(settings, logged.log());
            BuildKit::FullBuildSteps::makeRDBFormatStep()->run(*context_);
            logged.lines.clear(); // the tests look at what their row logs
        }
        return *context_;
    }
    DiskKit::AmigaVolumeOperations& boot() { return context().sessions.session(context().bootPart); }

    // A file on the boot partition, its drawers made; protection bits as the Amiga stores them.
    void put(const std::string& path, const std::string& bytes, uint32_t protection = 0) {
        const fs::path host = dir / "put";
        OrvaneTesting::writeText(host, bytes);
        if (const size_t slash = path.rfind('/'); slash != std::string::npos)
            context().fs().makeDirectory(context().bootPart, path.substr(0, slash));
        boot().copyFromHost(host, path, false);
        if (protection)
            boot().setProtection(path, protection);
    }
    void putIcon(const std::string& path, const OrvaneTesting::IconSpec& spec) {
        const auto bytes = OrvaneTesting::buildIcon(spec);
        put(path, std::string(bytes.begin(), bytes.end()));
    }
    void putIcon(const std::string& path, uint8_t type) {
        const auto bytes = OrvaneTesting::typedIcon(type);
        put(path, std::string(bytes.begin(), bytes.end()));
    }
    std::string read(const std::string& path) {
        const auto bytes = boot().readFile(path);
        return std::string(bytes.begin(), bytes.end());
    }
    bool has(const std::string& path) { return context().fs().exists(context().bootPart, path); }
    // Names in a drawer, sorted.
    std::vector<std::string> list(const std::string& folder) {
        std::vector<std::string> names;
        for (const auto& entry : boot().listEntries(folder))
            names.push_back(entry.name);
        std::sort(names.begin(), names.end());
        return names;
    }
    uint32_t protection(const std::string& path) {
        const size_t slash = path.rfind('/');
        const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash);
        const std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
        for (const auto& entry : boot().listEntries(folder))
            if (entry.name == name)
                return entry.protection;
        throw std::runtime_error(path + " is not on the image");
    }
    bool isScript(const std::string& path) { return (protection(path) & 0x40) != 0; }

    // A small installed AmigaOS: a Startup-Sequence that runs SetPatch, BindDrivers and LoadWB, an
    // optional User-Startup, the default drawer, tool and hard-disk icons, and the C and Libs drawers.
    void seedSystem(bool withUserStartup = true) {
        put("S/Startup-Sequence", startupSequence, 0x40);
        if (withUserStartup)
            put("S/User-Startup", userStartup, 0x40);
        putIcon("Prefs/Env-Archive/Sys/def_drawer.info", 2);
        putIcon("Prefs/Env-Archive/Sys/def_tool.info", 3);
        putIcon("Prefs/Env-Archive/Sys/def_harddisk.info", 1);
        context().fs().makeDirectory(context().bootPart, "C");
        context().fs().makeDirectory(context().bootPart, "Libs");
    }
    static constexpr const char* startupSequence = "; Startup-Sequence\n"
                                                   "SetPatch QUIET\n"
                                                   "BindDrivers\n"
                                                   "LoadWB\n"
                                                   "EndCLI >NIL:\n";
    static constexpr const char* userStartup = "; User-Startup\nAssign Work: DH1:\n";

    // Archives in the package staging folder (made on first use; the settings name it already).
    fs::path stagePackages(const std::vector<std::pair<std::string, DiskKit::Bytes>>& archives) {
        const fs::path folder = dir / "packages";
        fs::create_directories(folder);
        for (const auto& [name, bytes] : archives)
            OrvaneTesting::writeFile(folder / name, bytes);
        return folder;
    }
    fs::path assets() const { return dir / "assets"; }

    // Runs the pipeline's row of that name as the engine would: false when its gate does not hold.
    // A row that is not built yet, or a name the pipeline does not have, fails the test.
    bool runRow(const std::string& name) {
        for (auto& step : BuildKit::FullEmulatorBuildEngine::pipeline()) {
            if (step->name() != name)
                continue;
            if (dynamic_cast<BuildKit::PendingBuildStep*>(step.get()))
                throw std::logic_error("row " + name + " is not built yet");
            if (!step->shouldRun(context()))
                return false;
            step->run(context());
            context().sessions.flushAll();
            return true;
        }
        throw std::logic_error("the pipeline has no row " + name);
    }
    // What the row of that name says it lacks before a build.
    std::vector<BuildKit::MissingInput> missingInputs(const std::string& name) {
        for (auto& step : BuildKit::FullEmulatorBuildEngine::pipeline())
            if (step->name() == name)
                return step->missingInputs(context());
        throw std::logic_error("the pipeline has no row " + name);
    }

    // Closes the partitions and reads the boot partition back through the kit from the image
    // file, with its block bitmap checked. The context opens the partitions again when used.
    OrvaneTesting::VolumeTree reopen() {
        context().sessions.flushAll();
        context().sessions.releaseAll();
        auto device = DiskKit::BlockDevice::open(context().imageURL, 512, true);
        auto ffs = DiskKit::FFSFileSystem::open(device, context().bootPart);
        const auto& l = ffs->layout();
        OrvaneTesting::expectBitmapConsistent(*device, ffs->partitionStartByte(), l.fsBlockSize,
                                              l.totalFSBlocks, l.reserved, ffs->rootBlock(), false);
        auto volume = DiskKit::openAmigaVolume(device, context().bootPart, std::nullopt, false);
        return OrvaneTesting::volumeTree(*volume);
    }

    // Log lines that begin with the text.
    std::vector<std::string> linesStarting(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const auto& line : logged.lines)
            if (line.starts_with(prefix))
                out.push_back(line);
        return out;
    }

    OrvaneTesting::TempDir dir;

private:
    NativeCoreTestSupport::ScopedTemporaryDirectory tmp_;

public:
    NativeCoreTestSupport::Logged logged;
    BuildKit::BuildSettings settings;

private:
    std::unique_ptr<BuildKit::FullBuildContext> context_;

    BuildKit::BuildSettings makeSettings(BuildKit::TargetPlatform target) {
        auto s = EngineTestSupport::fullSettings(dir.path(), target);
        s.totalBytes = 400LL << 20;
        if (target == BuildKit::TargetPlatform::pistorm) {
            // A card's FAT boot partition (256 MiB at least) comes first.
            s.fatMiB = 256;
            s.totalBytes += s.fatMiB << 20;
        }
        s.partitionArgs = NativeCoreTestSupport::partitionArgs(
            {"DH0:Workbench:64:Ffs:512:1:0", "DH1:Work:remaining:Ffs:512:0:0"});
        s.adfDirPath = NativeCoreTestSupport::adfFolder(dir / "adf").string();
        s.packagesStagingDirPath = (dir / "packages").string();
        s.downloadPolicy = BuildKit::BuildDownloadPolicy{true, false};
        return s;
    }
};

class StepDownloads {
public:
    StepDownloads() : confined_("ORVANE_LOOPBACK_ONLY", "1") {
        BuildKit::overrideApplicationSupportDirectory(data.path());
        BuildKit::Emu68Endpoints endpoints;
        endpoints.gitHubAPI = endpoints.gitHubWeb = server.baseURL();
        endpoints.aminetMain = endpoints.aminetGermany = endpoints.aminetUSA = server.baseURL();
        BuildKit::Emu68Endpoints::override(endpoints);
        BuildKit::StepEndpoints::override(std::nullopt);
        table_ = BuildKit::StepEndpoints::current();
        for (auto& [key, entry] : table_.entries)
            entry.address = server.url(endpointPath(key));
        BuildKit::StepEndpoints::override(table_);
        BuildKit::URLSessionOptions session;
        session.idleTimeout = OrvaneTesting::hangLimitSeconds();
        BuildKit::EngineDownloadCache::setURLSessionOptions(session);
        BuildKit::CurlEngineHTTPTransport::Limits limits;
        limits.connectTimeout = OrvaneTesting::hangLimit();
        limits.maxTime = OrvaneTesting::hangLimit();
        limits.retries = 0;
        BuildKit::EngineDownloadCache::setHTTPTransport(
            std::make_shared<BuildKit::CurlEngineHTTPTransport>(limits));
    }
    ~StepDownloads() {
        BuildKit::EngineDownloadCache::setHTTPTransport(nullptr);
        BuildKit::EngineDownloadCache::setURLSessionOptions({});
        BuildKit::StepEndpoints::override(std::nullopt);
        BuildKit::Emu68Endpoints::override(std::nullopt);
        BuildKit::overrideApplicationSupportDirectory(std::nullopt);
    }
    StepDownloads(const StepDownloads&) = delete;
    StepDownloads& operator=(const StepDownloads&) = delete;

    static std::string endpointPath(const std::string& key) { return "/endpoint/" + key; }
    void serve(const std::string& path, const DiskKit::Bytes& bytes) {
        server.addFile(path, std::string(bytes.begin(), bytes.end()));
    }
    int requests(const std::string& path) const { return server.requestCount(path); }
    std::string url(const std::string& path) const { return server.url(path); }

    // Replaces one row of the endpoint table the build sees (an empty address: not known).
    void setEndpoint(const std::string& key, const std::string& address,
                     std::optional<int64_t> size = std::nullopt,
                     std::optional<std::string> sha256 = std::nullopt) {
        table_.entries[key] = BuildKit::StepEndpoint{key, address, size, sha256, "test"};
        BuildKit::StepEndpoints::override(table_);
    }
    fs::path cacheDir() const { return data.path() / "Orvane" / "EngineDownloadCache"; }
    // The user's endpoint file in the temporary data folder.
    fs::path userEndpointFile() const { return BuildKit::StepEndpoints::userFile(); }

    OrvaneTesting::TempDir data;
    OrvaneTesting::LoopbackHttpServer server;

private:
    OrvaneTesting::ScopedEnvironment confined_;
    BuildKit::StepEndpoints table_;
};

} // namespace StepHarness
