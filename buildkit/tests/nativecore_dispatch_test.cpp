// Choosing the engine, explaining refusals, running the engine on its own thread.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "buildkit/nativecore/NativeBuildEngineError.hpp"
#include "buildkit/pipeline/FullEmulatorBuildEngine.hpp"
#include "buildkit/pipeline/ImageStaging.hpp"
#include "buildkit/pipeline/NativeBuildDispatch.hpp"
#include "buildkit/tests/NativeCoreSettings.hpp"
#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/device/DiskFault.hpp"
#include "diskkit/device/HostIO.hpp"
#include "diskkit/formats/HostFile.hpp"
#include "testing/FaultSeam.hpp"
#include "testing/KilledProcess.hpp"
#include "testing/ReadOnlyFolder.hpp"
#include "testing/ScopedUmask.hpp"

using namespace BuildKit;
using namespace OrvaneTesting;
using namespace NativeCoreTestSupport;
namespace fs = std::filesystem;

namespace {

constexpr int64_t kDispatchMiB = 1048576;

class FakeEngine : public NativeBuildEngine {
public:
    FakeEngine(std::string name, bool accepts) : name_(std::move(name)), accepts_(accepts) {}
    std::string name() const override { return name_; }
    bool canBuild(const BuildSettings&) const override {
        ++asked;
        return accepts_;
    }
    // What it writes is a few bytes, nothing the room check needs.
    bool plannedWrites(const BuildSettings&, BuildWrites&) const override { return false; }
    fs::path build(const BuildSettings& settings, const BuildLog& log, std::stop_token stop) override {
        builtOn = std::this_thread::get_id();
        log("built by " + name_);
        if (waitForStop) {
            started = true;
            while (!stop.stop_requested())
                // clock-ok: a poll; ends on the stop
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            throwIfStopped(stop);
        }
        if (writes)
            writeText(settings.writtenImagePath(), *writes);
        if (failure)
            throw *failure;
        return settings.writtenImagePath();
    }

    mutable int asked = 0;
    std::thread::id builtOn;
    bool waitForStop = false;
    std::atomic<bool> started = false;
    std::optional<NativeBuildEngineError> failure;
    std::optional<std::string> writes; // what the engine puts in the image it is given

private:
    std::string name_;
    bool accepts_;
};

// Edits its image as a build does: many small writes, each made durable by the device.
class SyncingEngine : public NativeBuildEngine {
public:
    explicit SyncingEngine(int edits) : edits_(edits) {}
    std::string name() const override { return "Syncing"; }
    bool canBuild(const BuildSettings&) const override { return true; }
    bool plannedWrites(const BuildSettings&, BuildWrites&) const override { return false; }
    fs::path build(const BuildSettings& settings, const BuildLog&, std::stop_token) override {
        auto device = DiskKit::BlockDevice::open(settings.writtenImagePath(), 512, false, true);
        for (int i = 0; i < edits_; ++i) {
            device->writeBlock(DiskKit::Bytes(512, uint8_t(i + 1)), i);
            device->sync();
        }
        return settings.writtenImagePath();
    }

private:
    int edits_;
};

// Writes its image, then reads an optional file of its own and goes on without it whatever went
// wrong, as code that catches every failure does; the read is the one host call failed.
class SwallowingEngine : public NativeBuildEngine {
public:
    explicit SwallowingEngine(fs::path optional) : optional_(std::move(optional)) {}
    std::string name() const override { return "Swallowing"; }
    bool canBuild(const BuildSettings&) const override { return true; }
    bool plannedWrites(const BuildSettings&, BuildWrites&) const override { return false; }
    fs::path build(const BuildSettings& settings, const BuildLog&, std::stop_token) override {
        writeText(settings.writtenImagePath(), "built");
        DiskKit::HostIO::armForTest(2);
        try {
            (void)DiskKit::readHostFile(optional_);
        } catch (const std::exception&) {
        }
        DiskKit::HostIO::disarmForTest();
        return settings.writtenImagePath();
    }

private:
    fs::path optional_;
};

template <typename F> std::string refusalOf(F&& f) {
    try {
        f();
    } catch (const BuildRefused& refused) {
        return refused.what();
    }
    return "<not refused>";
}

} // namespace

TEST(EngineDispatch, TheEarliestAcceptingEngineBuildsOnItsOwnThread) {
    TempDir dir;
    // Its own: the folders a build killed elsewhere on this computer left would be swept, and said.
    const ScopedTemporaryDirectory temporary(dir / "tmp");
    auto first = std::make_shared<FakeEngine>("First", false);
    auto second = std::make_shared<FakeEngine>("Second", true);
    auto third = std::make_shared<FakeEngine>("Third", true);
    auto settings = blankSettings(dir / "x.hdf", 600 * kDispatchMiB, {});
    std::vector<std::string> lines;
    std::mutex linesMutex;
    const auto image = dispatchNativeBuild(settings,
                                           [&](const std::string& line) {
                                               std::lock_guard lock(linesMutex);
                                               lines.push_back(line);
                                           },
                                           {}, {first, second, third});
    EXPECT_EQ(image, dir / "x.hdf");
    EXPECT_EQ(third->asked, 0);
    EXPECT_NE(second->builtOn, std::this_thread::get_id());
    EXPECT_EQ(lines,
              (std::vector<std::string>{"==> Native build engine (Second): handling this configuration",
                                        "built by Second"}));

    // An engine's own failure passes unchanged.
    second->failure = NativeBuildEngineError::layoutError("boom");
    EXPECT_THROW(dispatchNativeBuild(settings, [](const std::string&) {}, {}, {second}),
                 NativeBuildEngineError);
}

namespace {

std::string fileText(const fs::path& file) {
    const auto bytes = readFile(file);
    return {bytes.begin(), bytes.end()};
}

std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

} // namespace

TEST(EngineDispatch, OnlyACompleteImageReplacesTheOutput) {
    TempDir dir;
    const fs::path output = dir / "x.hdf";
    writeText(output, "earlier");
    auto engine = std::make_shared<FakeEngine>("Writer", true);
    auto settings = blankSettings(output, 600 * kDispatchMiB, {});
    const auto quiet = [](const std::string&) {};

    // A failure after writing: the earlier image stays, and the working file the dispatch named goes.
    engine->writes = "partial";
    engine->failure = NativeBuildEngineError::buildFailed("stage 2");
    EXPECT_THROW(dispatchNativeBuild(settings, quiet, {}, {engine}), NativeBuildEngineError);
    EXPECT_EQ(fileText(output), "earlier");
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"x.hdf"});

    // A working file the caller named is left to the caller after a failure.
    settings.workingImagePath = (dir / ".x.hdf.mine").string();
    EXPECT_THROW(dispatchNativeBuild(settings, quiet, {}, {engine}), NativeBuildEngineError);
    EXPECT_EQ(fileText(output), "earlier");
    EXPECT_EQ(fileText(dir / ".x.hdf.mine"), "partial");

    // Success moves the working image over the output.
    settings.workingImagePath = (dir / ".x.hdf.mine-2").string();
    engine->failure.reset();
    engine->writes = "complete";
    EXPECT_EQ(dispatchNativeBuild(settings, quiet, {}, {engine}), output);
    EXPECT_EQ(fileText(output), "complete");
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{".x.hdf.mine", "x.hdf"}));
    fs::remove(dir / ".x.hdf.mine");
    settings.workingImagePath.reset();
    engine->writes = "again";
    EXPECT_EQ(dispatchNativeBuild(settings, quiet, {}, {engine}), output);
    EXPECT_EQ(fileText(output), "again");
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"x.hdf"});
}

// A working image is removed or set aside unless the build completes, so flushing it after every
// edit only makes the build wait for the disk; it is flushed once, as a whole, before it replaces
// the output. A working image the caller names is the same.
TEST(EngineDispatch, AWorkingImageIsFlushedWhenFinishedNotAtEachEdit) {
    TempDir dir;
    const fs::path output = dir / "x.hdf";
    auto settings = blankSettings(output, 600 * kDispatchMiB, {});
    const auto quiet = [](const std::string&) {};
    // Every flush of the build, and those of the image file itself (told by what the flushed
    // descriptor is: the file that ends at the output).
    struct Flushes {
        uint64_t all = 0;
        uint64_t ofTheImage = 0;
        bool operator==(const Flushes&) const = default;
    };
    const auto flushesOfABuild = [&](int edits) {
        std::mutex lock;
        std::vector<std::pair<dev_t, ino_t>> flushed;
        DiskKit::HostIO::watchFlushesForTest([&](int fd) {
            struct stat st {};
            std::lock_guard guard(lock);
            if (::fstat(fd, &st) == 0)
                flushed.emplace_back(st.st_dev, st.st_ino);
        });
        const uint64_t before = DiskKit::HostIO::flushesSoFar();
        EXPECT_EQ(dispatchNativeBuild(settings, quiet, {}, {std::make_shared<SyncingEngine>(edits)}), output);
        Flushes counted{DiskKit::HostIO::flushesSoFar() - before, 0};
        DiskKit::HostIO::watchFlushesForTest({});
        struct stat image {};
        EXPECT_EQ(::stat(output.c_str(), &image), 0);
        counted.ofTheImage = uint64_t(
            std::count(flushed.begin(), flushed.end(), std::pair<dev_t, ino_t>{image.st_dev, image.st_ino}));
        return counted;
    };
    const Flushes withoutEdits = flushesOfABuild(0);
    EXPECT_EQ(withoutEdits.ofTheImage, 1u) << "the finished image, flushed whole once";
    EXPECT_EQ(flushesOfABuild(40), withoutEdits);
    DiskKit::Bytes edited;
    for (int i = 0; i < 40; ++i)
        edited.insert(edited.end(), 512, uint8_t(i + 1));
    EXPECT_EQ(readFile(output), edited);

    settings.workingImagePath = (dir / ".x.hdf.mine").string();
    EXPECT_EQ(flushesOfABuild(40), withoutEdits);
}

// A build killed half-way leaves a hidden working image as large as the image; the next build into
// the folder removes it, and leaves alone what a running build holds and what is no such file. A
// rebuild keeps the permissions of the image it replaces, whose files can be keys, also when the
// engine writes the image under a name of its own and moves it over the working one.
TEST(EngineDispatch, ARebuildKeepsTheImagesModeAndRemovesWhatKilledBuildsLeft) {
    TempDir dir;
    const fs::path output = dir / "x.hdf";
    const auto workingImages = [&] {
        std::set<std::string> names;
        for (const auto& name : namesIn(dir.path()))
            if (name.find(".building-") != std::string::npos)
                names.insert(name);
        return names;
    };
    // The killed build: a process of its own, ended with SIGKILL while it writes.
    ASSERT_TRUE(runThenKill([&] {
        static const auto held = ImageStaging::claim(ImageStaging::target(output));
        writeText(held.target->workingPath(), std::string(1 << 20, 'w'));
    }));
    ASSERT_EQ(workingImages().size(), 1u) << "a killed build leaves its working image";

    // A build that runs in this process meanwhile, and a file of the user's that only looks alike.
    const auto runningHold = ImageStaging::claim(ImageStaging::target(dir / "y.hdf"));
    const fs::path running = runningHold.target->workingPath();
    writeText(dir / ".x.hdf.building-draft", "the user's own");

    writeText(output, "earlier");
    ASSERT_EQ(::chmod(output.c_str(), 0600), 0);
    const auto settings =
        blankSettings(output, 600 * kDispatchMiB,
                      partitionArgs({"DH0:Workbench:64:Ffs:512:1:0", "DH1:Work:remaining:Ffs:512:0:0"}));
    EXPECT_EQ(dispatchNativeBuild(settings, [](const std::string&) {}, {}), output);
    EXPECT_EQ(namesIn(dir.path()),
              (std::set<std::string>{".x.hdf.building-draft", running.filename().string(),
                                     ".y.hdf.build-lock", "x.hdf"}));
    struct stat st {};
    ASSERT_EQ(::stat(output.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(fs::file_size(output), uint64_t(600 * kDispatchMiB));

    // A new image follows the user's umask, as every tool's new file does.
    for (const mode_t mask : {mode_t(002), mode_t(077)}) {
        const ScopedUmask umask(mask);
        auto fresh = settings;
        fresh.imagePath = (dir / ("new-" + std::to_string(mask) + ".hdf")).string();
        EXPECT_EQ(dispatchNativeBuild(fresh, [](const std::string&) {}, {}), fs::path(fresh.imagePath));
        ASSERT_EQ(::stat(fresh.imagePath.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, umask.newFileMode()) << "umask " << mask;
    }
}

// Every file a rebuild of a 0600 image writes has that mode from its first byte to its last,
// under any umask: the working file, the one the disk builder writes and moves over it, and what a
// cancelled or failed build leaves as NAME-unfinished.EXT. Each stage of the build is seen by its
// log line, on the build's own thread.
TEST(EngineDispatch, EveryFileOfARebuildHasTheEarlierImagesModeAtEveryStage) {
    enum class Ending { complete, cancelled, failed };
    for (const mode_t mask : {mode_t(002), mode_t(077)}) {
        const ScopedUmask umask(mask);
        for (const Ending ending : {Ending::complete, Ending::cancelled, Ending::failed}) {
            SCOPED_TRACE("umask " + std::to_string(mask) + ", ending " + std::to_string(int(ending)));
            TempDir dir;
            const fs::path output = dir / "x.hdf";
            writeText(output, "earlier");
            ASSERT_EQ(::chmod(output.c_str(), 0600), 0);
            auto settings = blankSettings(
                output, 600 * kDispatchMiB,
                partitionArgs({"DH0:Workbench:64:Ffs:512:1:0", "DH1:Work:remaining:Ffs:512:0:0"}));
            // As the window's build names it, so that what a failed build wrote stays to be set aside.
            const auto target = ImageStaging::target(output);
            settings.workingImagePath = target->workingPath().string();
            std::stop_source stop;
            std::vector<std::string> wrongModes;
            int stages = 0;
            const auto lookAtEveryFile = [&](const std::string& when) {
                for (const auto& entry : fs::directory_iterator(dir.path())) {
                    struct stat st {};
                    if (::lstat(entry.path().c_str(), &st) == 0 && (st.st_mode & 0777) != 0600)
                        wrongModes.push_back(entry.path().filename().string() + " is " +
                                             std::to_string(st.st_mode & 0777) + " at " + when);
                }
            };
            const auto log = [&](const std::string& line) {
                ++stages;
                lookAtEveryFile("'" + line + "'");
                if (line.find("formatted DH1") == std::string::npos)
                    return;
                if (ending == Ending::cancelled)
                    stop.request_stop();
                if (ending == Ending::failed)
                    throw NativeBuildEngineError::buildFailed("No space left on device");
            };
            if (ending == Ending::complete) {
                EXPECT_EQ(dispatchNativeBuild(settings, log, stop.get_token(), defaultBuildEngines(), target),
                          output);
                EXPECT_EQ(fs::file_size(output), uint64_t(600 * kDispatchMiB));
            } else {
                // Asserted: a build that went on would leave its whole image for the next check.
                ASSERT_ANY_THROW(
                    dispatchNativeBuild(settings, log, stop.get_token(), defaultBuildEngines(), target));
                EXPECT_EQ(fileText(output), "earlier");
                EXPECT_EQ(ImageStaging::setAside(*target), fs::canonical(dir.path()) / "x-unfinished.hdf");
            }
            lookAtEveryFile("the end");
            EXPECT_GT(stages, 4);
            EXPECT_EQ(wrongModes, std::vector<std::string>{});
        }
    }
}

// A link the user made at the output stays a link, and the image it names is replaced, with that
// image's mode, as `cp` writes through a link; the working file lies beside that image, where the
// move is a rename. A link that leads nowhere, and an output that is a device, are refused before
// the engine runs, never replaced by a file.
TEST(EngineDispatch, AnOutputThatIsALinkStaysOneAndTheImageItNamesIsReplaced) {
    TempDir dir;
    fs::create_directory(dir / "store");
    writeText(dir / "store" / "real.hdf", "earlier");
    ASSERT_EQ(::chmod((dir / "store" / "real.hdf").c_str(), 0600), 0);
    fs::create_symlink("store/real.hdf", dir / "x.hdf");
    auto engine = std::make_shared<FakeEngine>("Writer", true);
    engine->writes = "complete";
    const auto quiet = [](const std::string&) {};

    EXPECT_EQ(dispatchNativeBuild(blankSettings(dir / "x.hdf", 600 * kDispatchMiB, {}), quiet, {}, {engine}),
              dir / "x.hdf");
    EXPECT_TRUE(fs::is_symlink(dir / "x.hdf"));
    EXPECT_EQ(fs::read_symlink(dir / "x.hdf"), "store/real.hdf");
    EXPECT_EQ(fileText(dir / "store" / "real.hdf"), "complete");
    struct stat st {};
    ASSERT_EQ(::stat((dir / "store" / "real.hdf").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(namesIn(dir / "store"), std::set<std::string>{"real.hdf"});
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"store", "x.hdf"}));

    fs::create_symlink("gone/none.hdf", dir / "dangling.hdf");
    fs::create_symlink("/dev/null", dir / "device.hdf");
    struct Case {
        const char* output;
        std::string refusal;
    };
    const Case cases[] = {
        {"dangling.hdf", "cannot write " + (dir / "dangling.hdf").string() + ": " +
                             (dir / "dangling.hdf").string() + " is a link to gone/none.hdf: "},
        {"device.hdf", "cannot write " + (dir / "device.hdf").string() + ": it is a device or special file"},
    };
    auto refused = std::make_shared<FakeEngine>("Refused", true);
    refused->writes = "never";
    for (const auto& c : cases) {
        try {
            dispatchNativeBuild(blankSettings(dir / c.output, 600 * kDispatchMiB, {}), quiet, {}, {refused});
            ADD_FAILURE() << c.output << " was written";
        } catch (const NativeBuildEngineError& error) {
            EXPECT_NE(std::string(error.what()).find(c.refusal), std::string::npos) << error.what();
        }
        EXPECT_TRUE(fs::is_symlink(dir / c.output));
    }
    EXPECT_EQ(refused->builtOn, std::thread::id()) << "the engine never ran";
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"dangling.hdf", "device.hdf", "store", "x.hdf"}));
}

// Two builds to one output at once would both write it and both end as complete. While one holds it
// (a process of its own here, as another command-line build is), a second one is refused before its
// engine runs, naming that build's process, whatever link it names the output through; once that
// process is gone, however it ended, the output is free again.
TEST(EngineDispatch, ASecondBuildToAnOutputAnotherBuildWritesIsRefused) {
    TempDir dir;
    fs::create_directory(dir / "store");
    const fs::path image = dir / "store" / "real.hdf";
    writeText(image, "earlier");
    fs::create_symlink("store/real.hdf", dir / "link.hdf");
    auto engine = std::make_shared<FakeEngine>("Writer", true);
    engine->writes = "image";
    const auto quiet = [](const std::string&) {};
    ASSERT_TRUE(runThenKill(
        [&] { static const auto held = ImageStaging::holdOutput(image); },
        [&] {
            for (const fs::path& asked : {image, dir / "link.hdf"}) {
                try {
                    dispatchNativeBuild(blankSettings(asked, 600 * kDispatchMiB, {}), quiet, {}, {engine});
                    ADD_FAILURE() << asked << " was built";
                } catch (const ImageStaging::OutputBusy& error) {
                    EXPECT_EQ(std::string(error.what())
                                  .rfind("another build is writing " + asked.string() + " (process ", 0),
                              0u)
                        << error.what();
                }
            }
        }));
    EXPECT_EQ(engine->builtOn, std::thread::id()) << "the engine never ran";
    EXPECT_EQ(fileText(image), "earlier");

    EXPECT_EQ(
        dispatchNativeBuild(blankSettings(dir / "link.hdf", 600 * kDispatchMiB, {}), quiet, {}, {engine}),
        dir / "link.hdf");
    EXPECT_EQ(fileText(image), "image");
    EXPECT_EQ(namesIn(dir / "store"), std::set<std::string>{"real.hdf"});
}

// An output in a folder that takes no new file is refused before the engine runs, in the words of
// the user's own path.
TEST(EngineDispatch, AnOutputInAReadOnlyFolderIsNamedInTheRefusal) {
    TempDir dir;
    OrvaneTesting::ReadOnlyFolder locked(dir / "locked");
    ORVANE_REQUIRE_READ_ONLY_FOLDER(locked);
    auto engine = std::make_shared<FakeEngine>("Writer", true);
    engine->writes = "image";
    const fs::path output = locked.path() / "x.hdf";
    try {
        dispatchNativeBuild(blankSettings(output, 600 * kDispatchMiB, {}), [](const std::string&) {}, {},
                            {engine});
        ADD_FAILURE() << "not refused";
    } catch (const NativeBuildEngineError& error) {
        const std::string text = error.what();
        EXPECT_NE(text.find("cannot write " + output.string() + " in its folder: "), std::string::npos)
            << text;
        EXPECT_EQ(text.find(".building-"), std::string::npos) << text;
    }
    EXPECT_EQ(engine->builtOn, std::thread::id()) << "the engine never ran";
}

TEST(EngineDispatch, StopReachesTheEngineAndEndsInCancellation) {
    TempDir dir;
    auto engine = std::make_shared<FakeEngine>("Slow", true);
    engine->waitForStop = true;
    std::stop_source stop;
    std::thread canceller([&] {
        while (!engine->started)
            std::this_thread::sleep_for(std::chrono::milliseconds(1)); // clock-ok: a poll; ends on the start
        stop.request_stop();
    });
    EXPECT_THROW(dispatchNativeBuild(blankSettings(dir / "x.hdf", 600 * kDispatchMiB, {}),
                                     [](const std::string&) {}, stop.get_token(), {engine}),
                 BuildCancelled);
    canceller.join();
}

TEST(EngineDispatch, RefusalsExplainTheRuleOfTheTarget) {
    TempDir dir;
    writeText(dir / "out.img", "previous image");
    struct Case {
        const char* what;
        std::function<void(BuildSettings&)> change;
        std::vector<std::string> lines;
        std::string message;
    };
    const std::string blankFix =
        "Blank FFS partitions need an ADF folder or CD ISO for the filesystem handler, or "
        "switch the Amiga partitions to PFS3.";
    const Case cases[] = {
        {"blank FFS card without media",
         [&](BuildSettings& s) {
             s.targetPlatform = TargetPlatform::pistorm;
             s.fatMiB = 256;
             writeText(dir / "kick.rom", "rom");
             s.kickstartPath = (dir / "kick.rom").string();
         },
         {"==> BlankPiStormBuildEngine declined: no ADF folder or CD image for the FastFileSystem handler",
          "==> Build engine: can't build this configuration (blank partitions). " + blankFix},
         blankFix},
        {"blank card without Kickstart",
         [](BuildSettings& s) { s.targetPlatform = TargetPlatform::pistorm; },
         {"==> BlankPiStormBuildEngine declined: Kickstart ROM file missing: -",
          "==> Build engine: can't build this configuration (blank partitions). " + blankFix},
         blankFix},
        {"blank image with a layout error",
         [](BuildSettings& s) { s.partitionArgs = partitionArgs({"DH0:S:1:Ffs:512:0:0"}); },
         {"==> BlankImageNativeBuildEngine declined: Native build engine: layout error: first partition must "
          "be "
          "bootable",
          "==> Build engine: can't build this configuration (blank partitions). " + blankFix},
         blankFix},
        {"a bootable emulator build without install media",
         [](BuildSettings& s) { s.blankAmigaPartitions = false; },
         {"==> Build engine: can't build this configuration (no OS source (ADF folder or CD ISO)). Select an "
          "AmigaOS source: a folder of ADF files or a CD ISO."},
         "Select an AmigaOS source: a folder of ADF files or a CD ISO."},
        {"an emulator build without profile",
         [](BuildSettings& s) {
             s.blankAmigaPartitions = false;
             s.emulatorProfile = std::nullopt;
         },
         {"==> Build engine: can't build this configuration (emulator profile nil). Choose the target again "
          "(PiStorm, Classic Amiga or an emulator) and try again."},
         "Choose the target again (PiStorm, Classic Amiga or an emulator) and try again."},
    };
    for (const auto& c : cases) {
        auto settings = blankSettings(dir / "out.img", 1024 * kDispatchMiB,
                                      partitionArgs({"DH0:S:remaining:Ffs:512:1:0"}));
        c.change(settings);
        Logged logged;
        EXPECT_EQ(refusalOf([&] { dispatchNativeBuild(settings, logged.log(), {}); }), c.message) << c.what;
        EXPECT_EQ(logged.lines, c.lines) << c.what;
        EXPECT_EQ(readFile(dir / "out.img"),
                  (Bytes{'p', 'r', 'e', 'v', 'i', 'o', 'u', 's', ' ', 'i', 'm', 'a', 'g', 'e'}));
    }
}

TEST(EngineDispatch, RuleGroupsUpToTheBlankRule) {
    TempDir dir;
    auto settings = blankSettings(dir / "x.hdf", 600 * kDispatchMiB, {});
    settings.targetPlatform = TargetPlatform::classic;
    // The PiStorm group explains a classic configuration as the wrong target, whatever else holds.
    EXPECT_EQ(FullEmulatorBuildEngine::pistormRejectReason(settings), "not pistorm");
    EXPECT_EQ(FullEmulatorBuildEngine::classicRejectReason(settings), "blank partitions");
    EXPECT_EQ(FullEmulatorBuildEngine::emulatorRejectReason(settings), "not emulator");
    EXPECT_EQ(FullEmulatorBuildEngine::rejection(settings), BuildRejection::blankPartitions());
    settings.blankAmigaPartitions = false;
    EXPECT_EQ(FullEmulatorBuildEngine::rejection(settings), BuildRejection::unknownMachine(std::nullopt));
    EXPECT_FALSE(FullEmulatorBuildEngine().canBuild(settings));
}

// An engine that swallows the error of a read the disk failed, on the build's own thread, still
// fails the build with the disk's error naming the file, and leaves the earlier image alone with
// no working image beside it.
TEST(NativeCoreDispatchFaults, ADiskFaultTheEngineSwallowedFailsTheBuild) {
    const TempDir dir;
    const fs::path output = dir / "x.hdf";
    writeText(output, "earlier");
    const TempDir inputs;
    writeText(inputs / "Extras.lha", "extras");
    const auto engine = std::make_shared<SwallowingEngine>(inputs / "Extras.lha");
    const auto settings = blankSettings(output, 600 * kDispatchMiB, {});
    std::string error;
    try {
        dispatchNativeBuild(settings, [](const std::string&) {}, {}, {engine});
    } catch (const std::exception& e) {
        EXPECT_TRUE(DiskKit::isDiskFault(e)) << e.what();
        error = e.what();
    }
    EXPECT_EQ(error, "The disk failed while " + fs::canonical(inputs / "Extras.lha").string() +
                         " was read: Input/output error");
    EXPECT_EQ(fileText(output), "earlier");
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"x.hdf"});
}

// Taking the output's lock fails with the disk at each of its calls in turn: it either holds the
// lock or throws, and once nothing holds it the folder is as it was, with no lock file left.
TEST(NativeCoreDispatchFaults, AnOutputLockThatFailsLeavesNoLockFile) {
    const TempDir dir;
    const fs::path image = dir / "out.hdf";
    OrvaneTesting::failEachCallInTurn([&](uint64_t, const std::function<void()>& arm) {
        arm();
        try {
            const auto held = ImageStaging::holdOutput(image);
        } catch (const std::exception&) {
        }
        DiskKit::HostIO::disarmForTest();
        EXPECT_TRUE(fs::is_empty(dir.path())) << (*fs::directory_iterator(dir.path())).path();
    });
}

// The finished image and the configurations beside it replace the earlier ones with the disk
// failing at each call of the move in turn, with EIO and with EPERM (which a filesystem without hard
// links gives: the earlier configuration then moves aside instead): until the image is in place the
// move fails naming the file, and the earlier image and configurations (or none) stay as they were,
// with nothing of the move left in the folder; once it is in place nothing can bring the earlier one
// back, so a folder the disk then fails to flush is a warning, never a failed build that replaced
// the image it promised to keep. Never a new image beside old configurations, nor old beside new.
TEST(NativeCoreDispatchFaults, TheFinishedImageAndItsConfigurationsReplaceTheEarlierOnesOrAllStay) {
    const std::vector<CompanionFile> companions{{"uae", "new uae\n"}, {"fs-uae", "new fs-uae\n"}};
    for (const int error : {EIO, EPERM}) {
        for (const bool earlierConfigurations : {true, false}) {
            SCOPED_TRACE(std::string(error == EIO ? "EIO" : "EPERM") +
                         (earlierConfigurations ? ", earlier configurations" : ", none before"));
            int warned = 0, failed = 0, completed = 0;
            uint64_t calls = 0;
            for (uint64_t n = 0; n == 0 || n <= calls; ++n) {
                const TempDir dir;
                const fs::path output = dir / "x.hdf";
                writeText(output, "earlier");
                if (earlierConfigurations) {
                    writeText(dir / "x.uae", "old uae\n");
                    writeText(dir / "x.fs-uae", "old fs-uae\n");
                }
                const auto held = ImageStaging::claim(ImageStaging::target(output));
                writeText(held.target->workingPath(), "complete");
                const std::string working = held.target->workingPath().filename().string();
                std::optional<std::string> warning;
                std::string failure;
                DiskKit::HostIO::armForTest(n, error);
                try {
                    warning = ImageStaging::commit(held, companions);
                } catch (const std::exception& e) {
                    failure = e.what();
                }
                const bool faulted = DiskKit::HostIO::injectedKind().has_value();
                if (n == 0)
                    calls = DiskKit::HostIO::callsSoFar();
                DiskKit::HostIO::disarmForTest();
                SCOPED_TRACE("call " + std::to_string(n));
                std::set<std::string> expected{"x.hdf", ".x.hdf.build-lock"};
                if (!failure.empty()) {
                    ++failed;
                    EXPECT_TRUE(faulted) << failure;
                    const fs::path folder = fs::canonical(dir.path());
                    EXPECT_TRUE(failure.find(output.string()) != std::string::npos ||
                                failure.find((folder / "x.uae").string()) != std::string::npos ||
                                failure.find((folder / "x.fs-uae").string()) != std::string::npos)
                        << failure;
                    EXPECT_EQ(failure.find("could not be put back"), std::string::npos) << failure;
                    EXPECT_EQ(fileText(output), "earlier");
                    expected.insert(working);
                    if (earlierConfigurations) {
                        EXPECT_EQ(fileText(dir / "x.uae"), "old uae\n");
                        EXPECT_EQ(fileText(dir / "x.fs-uae"), "old fs-uae\n");
                    }
                } else {
                    ++completed;
                    EXPECT_EQ(fileText(output), "complete");
                    EXPECT_EQ(fileText(dir / "x.uae"), "new uae\n");
                    EXPECT_EQ(fileText(dir / "x.fs-uae"), "new fs-uae\n");
                }
                if (earlierConfigurations || failure.empty())
                    expected.insert({"x.uae", "x.fs-uae"});
                EXPECT_EQ(namesIn(dir.path()), expected);
                if (warning) {
                    ++warned;
                    EXPECT_NE(warning->find("may be lost by a power cut"), std::string::npos) << *warning;
                }
            }
            EXPECT_GT(failed, 0);
            EXPECT_GT(completed, 0);
            if (error == EIO) {
                EXPECT_GT(warned, 0);
            }
        }
    }
}
