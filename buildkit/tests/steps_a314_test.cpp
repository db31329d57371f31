// The "a314" row: the bundle from the staging folder or the loopback release, its drivers, the
// MountList merge, the start-up script and the User-Startup hook; and the check before a build
// that stops an A314 build without a bundle.

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

#include "buildkit/steps/packages/A314Step.hpp"
#include "buildkit/tests/StepHarness.hpp"
#include "diskkit/device/DiskFault.hpp"
#include "diskkit/device/HostIO.hpp"
#include "testing/FaultSeam.hpp"

using namespace BuildKit;
using OrvaneTesting::FileMap;
using StepHarness::StepDownloads;
using StepHarness::StepImage;
namespace fs = std::filesystem;

namespace {

DiskKit::Bytes zipOf(const FileMap& files, const fs::path& scratch) {
    OrvaneTesting::writeZip(scratch, files);
    return OrvaneTesting::readFile(scratch);
}

std::string stub(const std::string& name) {
    const auto bytes = OrvaneTesting::hunkStub(name);
    return std::string(bytes.begin(), bytes.end());
}

struct A314Build {
    A314Build() : image(TargetPlatform::classic) { image.settings.classicNetworkCard = "A314-CP"; }
    void stage(const FileMap& bundle = OrvaneTesting::a314Bundle()) {
        image.stagePackages({{"a314-amiga.zip", zipOf(bundle, image.dir / "bundle.zip")}});
    }
    StepImage image;
};

} // namespace

TEST(StepsA314, MountListEntriesAreFoundAndTakenWhole) {
    const std::string text = "  PI0:\n  Handler = x\n#\npi1:\nPD0:\n   Unit = 0\n";
    EXPECT_TRUE(A314Step::mountListHasEntry(text, "PI0:"));
    EXPECT_FALSE(A314Step::mountListHasEntry(text, "PI1:"));
    EXPECT_EQ(A314Step::mountListEntry(text, "PI0:"), "  PI0:\n  Handler = x\n#\n\n");
    EXPECT_EQ(A314Step::mountListEntry(text, "PD0:"), "PD0:\n   Unit = 0\n\n\n") << "no # line: to the end";
    EXPECT_EQ(A314Step::mountListEntry(text, "PD9:"), std::nullopt);
    EXPECT_EQ(A314Step::configText(std::nullopt, std::string("6")), "Interrupt = 6\n");
    EXPECT_EQ(A314Step::configText(std::string(""), std::string("")), std::nullopt);
    EXPECT_EQ(A314Step::configText(std::string("0xD80001"), std::string("2")),
              "ClockportAddress = 0xD80001\nInterrupt = 2\n");
}

// A staged bundle needs no download; drivers in nested folders, in any case, are installed; an
// image without a MountList gets the bundle's byte for byte; the hook goes to User-Startup once.
TEST(StepsA314, AStagedBundleInstallsWithoutAnyRequest) {
    StepDownloads downloads;
    A314Build build;
    build.stage();
    build.image.seedSystem();
    EXPECT_TRUE(build.image.missingInputs("a314").empty());
    ASSERT_TRUE(build.image.runRow("a314"));
    ASSERT_TRUE(build.image.runRow("a314"));
    EXPECT_EQ(downloads.requests(StepDownloads::endpointPath("a314-amiga")), 0);
    const auto tree = build.image.reopen();
    EXPECT_EQ(tree.at("Devs/a314.device"), stub("a314.device 1.2.3 (clockport)"));
    EXPECT_EQ(tree.at("Devs/a314eth.device"), stub("a314eth.device 1.2.3"));
    EXPECT_EQ(tree.at("Devs/a314disk.device"), stub("a314disk.device 1.2.3"));
    EXPECT_EQ(tree.at("L/a314fs"), stub("a314fs 1.2.3"));
    EXPECT_EQ(tree.at("C/Pi"), stub("pi 1.2.3"));
    EXPECT_EQ(tree.at("Devs/MountList"), OrvaneTesting::a314MountList());
    EXPECT_EQ(tree.at("S/A314-Startup"), "; Orvane: A314 startup services\nFailAt 30\nWait 15 sec\n"
                                         "IF EXISTS C:Mount\n  C:Mount PI0: >NIL:\nENDIF\n");
    EXPECT_TRUE(build.image.isScript("S/A314-Startup"));
    EXPECT_EQ(tree.count("Devs/a314.config"), 0u);
    const std::string version = build.image.context().scriptVersion;
    EXPECT_EQ(tree.at("S/User-Startup"),
              std::string(StepImage::userStartup) + "\n; A314Startup - Orvane " + version +
                  " - BEGIN\nFAILAT 30\nIF EXISTS S:A314-Startup\n  Execute S:A314-Startup\n"
                  "ENDIF\nFAILAT 21\n; A314Startup - Orvane " +
                  version + " - END\n");
    EXPECT_TRUE(build.image.logged.has("==> Classic: A314 bundle from staging dir"));
    EXPECT_TRUE(fs::is_empty(build.image.context().stageDir));
}

// An existing MountList keeps its entries and gains only the missing ones, LF only; one that cannot
// be read is left as it is.
TEST(StepsA314, MountListsAreMergedNeverReplaced) {
    A314Build build;
    build.image.settings.networkStackValue = "roadshow";
    build.stage();
    build.image.seedSystem();
    build.image.put("Devs/MountList",
                    "DF1:\r\n  Device = trackdisk.device\r\n#\r\n   PI0:\r\n  Handler = mine\r\n#\r\n"
                    "PD2:\r\n  Unit = 2\r\n#");
    ASSERT_TRUE(build.image.runRow("a314"));
    const std::string mountList = OrvaneTesting::a314MountList();
    const auto entry = [&](const std::string& name) { return *A314Step::mountListEntry(mountList, name); };
    EXPECT_EQ(build.image.read("Devs/MountList"),
              "DF1:\n  Device = trackdisk.device\n#\n   PI0:\n  Handler = mine\n#\nPD2:\n  Unit = 2\n#\n\n" +
                  entry("PD0:") + entry("PD1:") + entry("PD3:"));
    EXPECT_EQ(build.image.read("S/User-Startup"), StepImage::userStartup)
        << "a TCP/IP stack starts A314 itself";

    A314Build drawer;
    drawer.stage();
    drawer.image.seedSystem();
    drawer.image.context().fs().makeDirectory(drawer.image.context().bootPart, "Devs/MountList");
    ASSERT_TRUE(drawer.image.runRow("a314"));
    EXPECT_TRUE(
        drawer.image.logged.has("==> WARN: Devs/MountList cannot be read; the A314 entries were not added"));
    EXPECT_EQ(drawer.image.list("Devs/MountList"), std::vector<std::string>{});
}

// The bundle from the release address, once, then from the cache; options that change the files.
TEST(StepsA314, TheReleaseBundleIsFetchedOnceAndTheOptionsApply) {
    StepDownloads downloads;
    A314Build build;
    downloads.serve(StepDownloads::endpointPath("a314-amiga"),
                    zipOf(OrvaneTesting::a314Bundle(), build.image.dir / "bundle.zip"));
    build.image.settings.a314PiDriveAutoMount = false;
    build.image.settings.a314Interrupt = "6";
    build.image.seedSystem();
    ASSERT_TRUE(build.image.runRow("a314"));
    ASSERT_TRUE(build.image.runRow("a314"));
    EXPECT_EQ(downloads.requests(StepDownloads::endpointPath("a314-amiga")), 1);
    EXPECT_EQ(build.image.read("S/A314-Startup"),
              "; Orvane: A314 startup services\n; PI0: auto-mount disabled in app settings\n");
    EXPECT_EQ(build.image.read("Devs/a314.config"), "Interrupt = 6\n");
    EXPECT_EQ(build.image.read("S/User-Startup"), StepImage::userStartup);
    EXPECT_TRUE(fs::exists(downloads.cacheDir() / "a314-amiga-v1.2.3.zip"));
}

// Bundles that lack parts: the Part's warnings, and nothing installed without both drivers.
TEST(StepsA314, BundlesWithoutTheirPartsWarn) {
    FileMap noPi = OrvaneTesting::a314Bundle();
    std::erase_if(noPi,
                  [](const auto& f) { return f.first.ends_with("/c/pi") || f.first.ends_with("MountList"); });
    A314Build partial;
    partial.stage(noPi);
    partial.image.seedSystem();
    ASSERT_TRUE(partial.image.runRow("a314"));
    EXPECT_EQ(partial.image.linesStarting("==> WARN"),
              (std::vector<std::string>{"==> WARN: A314 PiDisk support files missing from bundle",
                                        "==> WARN: A314 MountList missing from bundle"}));
    EXPECT_FALSE(partial.image.has("L/a314fs"));

    A314Build noDrivers;
    noDrivers.stage({{"a314-amiga/README.md", OrvaneTesting::bytesOfText("empty")}});
    noDrivers.image.seedSystem();
    ASSERT_TRUE(noDrivers.image.runRow("a314"));
    EXPECT_TRUE(noDrivers.image.logged.has("==> WARN: Required A314 drivers not found in bundle (skipping)"));
    EXPECT_FALSE(noDrivers.image.has("S/A314-Startup"));

    // A driver stored as a link (zip -y) to a file outside is no driver.
    A314Build linked;
    FileMap withoutEthernet = OrvaneTesting::a314Bundle();
    std::erase_if(withoutEthernet, [](const auto& f) { return f.first.ends_with("a314eth.device"); });
    OrvaneTesting::writeZip(linked.image.dir / "linked.zip", withoutEthernet,
                            {{"a314-amiga/devs/a314eth.device", "/etc/passwd"}});
    linked.image.stagePackages(
        {{"a314-amiga.zip", OrvaneTesting::readFile(linked.image.dir / "linked.zip")}});
    linked.image.seedSystem();
    ASSERT_TRUE(linked.image.runRow("a314"));
    EXPECT_TRUE(linked.image.logged.has("==> WARN: Required A314 drivers not found in bundle (skipping)"));
    EXPECT_FALSE(linked.image.has("Devs/a314.device"));

    A314Build broken;
    broken.image.stagePackages({{"a314-amiga.zip", OrvaneTesting::bytesOfText("PK not really")}});
    broken.image.seedSystem();
    ASSERT_TRUE(broken.image.runRow("a314"));
    EXPECT_TRUE(broken.image.logged.has("==> WARN: Failed to extract A314 bundle (skipping)"));
}

// The check before a build: without the bundle's address (as shipped), no staged bundle and no
// cached copy, the build stops before the image is made, naming the key and the user's file; staged,
// the same build runs.
TEST(StepsA314, ABuildWithoutTheBundleStopsBeforeTheImageExists) {
    StepDownloads downloads;
    downloads.setEndpoint("a314-amiga", "");
    A314Build build;
    FullEmulatorBuildEngine engine([](const std::vector<std::string>&) {});
    const auto rows = [] {
        std::vector<FullBuildStepPtr> steps;
        for (auto& step : FullEmulatorBuildEngine::pipeline())
            if (step->name() == "rdb+format" || step->name() == "a314")
                steps.push_back(std::move(step));
        return steps;
    };
    const auto error = NativeCoreTestSupport::nativeErrorOf(
        [&] { engine.build(build.image.settings, build.image.logged.log(), {}, rows()); });
    EXPECT_EQ(error.kind(), NativeBuildEngineError::Kind::refused);
    EXPECT_NE(error.detail().find("a314: the download address of \"a314-amiga\""), std::string::npos)
        << error.detail();
    EXPECT_NE(error.detail().find(StepEndpoints::userFile().string()), std::string::npos) << error.detail();
    EXPECT_FALSE(fs::exists(build.image.settings.imagePath));

    build.stage();
    build.image.logged.lines.clear();
    const auto image = engine.build(build.image.settings, build.image.logged.log(), {}, rows());
    EXPECT_TRUE(build.image.logged.has("==> Classic: A314 bundle from staging dir"));
    auto volume = DiskKit::openAmigaVolume(image, "DH0", std::nullopt, true);
    EXPECT_EQ(volume->readFile("Devs/a314eth.device"), OrvaneTesting::hunkStub("a314eth.device 1.2.3"));
}

// The staged bundle, each host call of the step failed in turn: a bundle the disk fails to read
// is no bundle that "could not be unpacked", which would leave A314 out of a build said to be
// nearly whole. Either the drivers are all on the image or the build fails with the disk's error,
// which names the bundle when its read failed.
TEST(StepsA314, ABundleTheDiskFailsToReadFailsTheBuild) {
    std::vector<std::string> errors;
    OrvaneTesting::failEachCallInTurn([&](uint64_t n, const std::function<void()>& arm) {
        A314Build build;
        build.stage();
        build.image.seedSystem();
        std::vector<FullBuildStepPtr> steps;
        for (auto& step : FullEmulatorBuildEngine::pipeline())
            if (step->name() == "a314")
                steps.push_back(std::move(step));
        arm();
        try {
            FullEmulatorBuildEngine::runSteps(steps, build.image.context());
            DiskKit::HostIO::disarmForTest();
            EXPECT_TRUE(build.image.context().outcome.account().complete()) << "failed call " << n;
            EXPECT_EQ(build.image.read("Devs/a314eth.device"), stub("a314eth.device 1.2.3"))
                << "failed call " << n << " left A314 out";
        } catch (const std::exception& error) {
            DiskKit::HostIO::disarmForTest();
            EXPECT_NE(n, 0u) << error.what();
            EXPECT_TRUE(DiskKit::isDiskFault(error)) << "failed call " << n << ": " << error.what();
            errors.emplace_back(error.what());
        }
    });
    const std::string bundleRead = "/packages/a314-amiga.zip was read: Input/output error";
    EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [&](const std::string& error) {
        return error.starts_with("The disk failed while ") && error.ends_with(bundleRead);
    })) << "no error names the bundle whose read failed";
}
