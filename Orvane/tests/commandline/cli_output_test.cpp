// Where a command-line build writes, and what it never copies, run as the program: the output is
// resolved once, so a link at the output that is pointed elsewhere while the build runs changes
// nothing of where the image (or an unfinished image) goes; the build's own files (the earlier
// image, its lock file, its configurations, unfinished images) are never copied into the image
// nor counted by the check before it, and passing over them is no shortfall; the emulator
// configurations go in with the image or the build fails naming the one that could not, keeping
// the earlier image and configurations; and a debug export that fails after the image is in
// place leaves a complete build.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "Orvane/tests/support/AppCoreTestSupport.hpp"
#include "Orvane/tests/support/SmallBootableBuild.hpp"
#include "buildkit/model/BuildProfileFile.hpp"
#include "buildkit/packages/EngineDownloadCache.hpp"
#include "buildkit/tests/StandInBuildInputs.hpp"
#include "diskkit/open/OpenAmigaVolume.hpp"
#include "testing/HangLimit.hpp"
#include "testing/MakeAdf.hpp"
#include "testing/PeerTool.hpp"
#include "testing/SmallFolder.hpp"
#include "testing/StandInArchives.hpp"
#include "testing/TempFiles.hpp"
#include "testing/VolumeTree.hpp"

using namespace BuildKit;
using AppCoreTestSupport::IsolatedUser;
using AppCoreTestSupport::readText;
namespace fs = std::filesystem;

namespace {

struct WritesRun {
    int status = -1;
    std::string out, err;
    std::string text() const { return out + err; }
};

bool writesContain(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// A blank emulator image of 2 GB with two FFS partitions, and the UAE configurations beside it;
// `source` (none: nothing) is copied onto DH0. `platform` classic makes a Classic-Amiga image.
std::string writesBlankProfile(const std::optional<fs::path>& source,
                               TargetPlatform platform = TargetPlatform::emulator) {
    BuildConfiguration c;
    c.build.mode = BuildMode::buildBlank;
    c.hardware.targetPlatform = platform;
    c.hardware.emulatorProfile = EmulatorProfile::uae;
    c.partitions.totalImageGB = 2;
    c.partitions.sizeReductionMB = 0;
    AmigaPartition work = AmigaPartition::make("DH0", "Work", 300, AmigaFileSystem::ffs, true, 0, false);
    if (source)
        work.sourceDirectoryPath = source->string();
    c.partitions.amigaPartitions = {
        work, AmigaPartition::make("DH1", "Rest", 0, AmigaFileSystem::ffs, false, 0, true)};
    return BuildProfileFile("own files", c, {}).encoded();
}

std::vector<std::string> writesArguments(const fs::path& profile, const fs::path& output,
                                         const std::vector<std::string>& more = {}) {
    std::vector<std::string> args{ORVANE_EXECUTABLE, "--build-profile", profile.string(), "--output",
                                  output.string()};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// The program as a terminal without a desktop starts it, with `environment` ("NAME=VALUE") added.
WritesRun writesRun(const std::vector<std::string>& args, const std::vector<std::string>& environment = {}) {
    std::vector<std::string> argv{
        "env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM", "ORVANE_LOOPBACK_ONLY=1"};
    argv.insert(argv.end(), environment.begin(), environment.end());
    argv.insert(argv.end(), args.begin(), args.end());
    const auto result = OrvaneTesting::runTool(argv, "orvane (build the Orvane target)", 600);
    return {result.exitCode, result.out, result.err};
}

// A build that stops at the first open of the file named `heldName` (the fault seam's
// ORVANE_HOLD_OPEN) until the test lets it go on.
struct WritesHeldRun {
    pid_t pid = -1;
    fs::path out, err, note;

    bool waitUntilHeld() const {
        const OrvaneTesting::HangDeadline deadline(std::chrono::minutes(10));
        while (!fs::exists(note)) {
            int status = 0;
            if (deadline.expired() || ::waitpid(pid, &status, WNOHANG) == pid)
                return false;
            // clock-ok: only paces the look for a file; what is decided is whether it appeared
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    WritesRun finish() const {
        fs::remove(note);
        int status = 0;
        WritesRun run;
        if (::waitpid(pid, &status, 0) == pid)
            run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        run.out = readText(out);
        run.err = readText(err);
        return run;
    }
};

WritesHeldRun writesStartHeld(const fs::path& folder, const std::vector<std::string>& args,
                              const std::string& heldName) {
    WritesHeldRun run{-1, folder / "held.out", folder / "held.err", folder / "held.note"};
    run.pid = ::fork();
    if (run.pid == 0) {
        const int out = ::open(run.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(run.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        ::unsetenv("QT_QPA_PLATFORM");
        ::setenv("ORVANE_LOOPBACK_ONLY", "1", 1);
        ::setenv("ORVANE_HOLD_OPEN", (heldName + ":" + run.note.string()).c_str(), 1);
        std::vector<std::string> arguments = args;
        ::execv(arguments[0].c_str(), OrvaneTesting::spawnArguments(arguments).data());
        ::_exit(127);
    }
    return run;
}

std::set<std::string> writesNamesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// The files of a partition of an image, by path.
std::set<std::string> writesFilesOn(const fs::path& image, const std::string& partition) {
    const auto volume = DiskKit::openAmigaVolume(image, partition, std::nullopt, true);
    std::set<std::string> paths;
    for (const auto& [path, content] : OrvaneTesting::volumeTree(*volume))
        paths.insert(path);
    return paths;
}

// An image an earlier build left: taken for one by its Rigid Disk Block mark.
const std::string& writesEarlierImage() {
    static const std::string bytes = [] {
        auto made = OrvaneTesting::pseudoRandomBytes(65536, 5);
        std::copy_n("RDSK", 4, made.begin());
        return std::string(made.begin(), made.end());
    }();
    return bytes;
}

// What a file of the test's own holds; one the size of an image (which a build may have put in
// its place) is told by its size, never read whole.
std::string writesContent(const fs::path& file) {
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    if (ec)
        return "<no file>";
    if (size > (1u << 20))
        return "<a file of " + std::to_string(size) + " bytes>";
    return readText(file);
}

bool writesAmigaImage(const fs::path& image) {
    std::ifstream in(image, std::ios::binary);
    char mark[4] = {};
    in.read(mark, 4);
    return std::string(mark, 4) == "RDSK";
}

} // namespace

// The output is a link to an earlier image; while the build copies (held at a file of its source
// folder) the link is pointed at a text document. The build still writes where it resolved the
// output as it began: the first target gets the image and its configurations, the document stays
// as it was. The same for a build that fails after that point: its unfinished image is set aside
// beside the first target, never beside the document.
TEST(CliOutputPeer, ALinkPointedElsewhereWhileTheBuildRunsChangesNothingOfWhereItWrites) {
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "a build that fails" : "a build that completes");
        IsolatedUser user;
        const fs::path source = user.dir / "source";
        OrvaneTesting::writeText(source / "held.txt", "the build waits here");
        // Larger than DH0: the copy fails once it is past the held file.
        if (fails) {
            OrvaneTesting::writeText(source / "zz-large.bin", "");
            fs::resize_file(source / "zz-large.bin", 1ull << 30);
        }
        const fs::path first = user.dir / "first";
        const fs::path second = user.dir / "second";
        OrvaneTesting::writeText(first / "earlier.hdf", writesEarlierImage());
        OrvaneTesting::writeText(second / "letter.txt", "a document of the user's");
        fs::create_directories(user.dir / "out");
        const fs::path output = user.dir / "out" / "card.hdf";
        fs::create_symlink(first / "earlier.hdf", output);
        const fs::path profile = user.dir / "profile.json";
        OrvaneTesting::writeText(profile, writesBlankProfile(source));
        ASSERT_TRUE(user.defaults->synchronize());

        const WritesHeldRun held =
            writesStartHeld(user.dir.path(), writesArguments(profile, output), "held.txt");
        ASSERT_TRUE(held.waitUntilHeld()) << readText(held.out) << readText(held.err);
        fs::remove(output);
        fs::create_symlink(second / "letter.txt", output);
        const WritesRun run = held.finish();

        EXPECT_EQ(writesContent(second / "letter.txt"), "a document of the user's");
        EXPECT_EQ(writesNamesIn(second), std::set<std::string>{"letter.txt"}) << run.text();
        EXPECT_EQ(fs::read_symlink(output), second / "letter.txt");
        if (!fails) {
            EXPECT_EQ(run.status, 0) << run.text();
            EXPECT_TRUE(writesAmigaImage(first / "earlier.hdf"));
            EXPECT_GT(fs::file_size(first / "earlier.hdf"), 1'000'000'000u);
            EXPECT_EQ(writesNamesIn(first),
                      (std::set<std::string>{"earlier.hdf", "earlier.uae", "earlier.fs-uae"}));
            EXPECT_EQ(writesFilesOn(first / "earlier.hdf", "DH0"), std::set<std::string>{"held.txt"});
        } else {
            EXPECT_EQ(run.status, 1) << run.text();
            EXPECT_TRUE(writesContent(first / "earlier.hdf") == writesEarlierImage());
            EXPECT_EQ(writesNamesIn(first), (std::set<std::string>{"earlier.hdf", "earlier-unfinished.hdf"}))
                << run.text();
            EXPECT_TRUE(writesContain(run.out, "NOTE: earlier-unfinished.hdf (")) << run.text();
        }
    }
}

// A blank build whose output lies in the source folder of its first partition, built twice: the
// first build finds its working and lock files there, the second also the earlier image and its
// configurations. Both complete, and neither copies anything of the build's own onto the image,
// nor names it as left out.
TEST(CliOutputPeer, ABlankBuildIntoItsOwnSourceFolderCopiesNoneOfItsFiles) {
    IsolatedUser user;
    const fs::path source = user.dir / "source";
    OrvaneTesting::writeText(source / "readme.txt", "the user's file");
    const fs::path output = source / "card.hdf";
    const fs::path profile = user.dir / "profile.json";
    OrvaneTesting::writeText(profile, writesBlankProfile(source));
    ASSERT_TRUE(user.defaults->synchronize());
    for (int build = 1; build <= 2; ++build) {
        SCOPED_TRACE("build " + std::to_string(build));
        const WritesRun run = writesRun(writesArguments(profile, output));
        ASSERT_EQ(run.status, 0) << run.text();
        EXPECT_FALSE(writesContain(run.text(), "not copied")) << run.text();
        EXPECT_TRUE(writesContain(run.out, "✅ Build complete: card.hdf [")) << run.text();
        EXPECT_EQ(writesFilesOn(output, "DH0"), std::set<std::string>{"readme.txt"});
        EXPECT_EQ(writesNamesIn(source),
                  (std::set<std::string>{"card.fs-uae", "card.hdf", "card.uae", "readme.txt"}));
        if (build == 2)
            for (const std::string name : {"card.hdf", "card.uae", "card.fs-uae"})
                EXPECT_TRUE(writesContain(run.out, "==> Passed over " + (source / name).string() + ": "))
                    << name;
    }
}

// A bootable build whose transfer folder is the folder of its output, on a disk with little room:
// the folder holds the earlier image (a sparse file of 2 GB), the lock file a killed build left
// beside it, an unfinished image and the earlier configurations. The check before the build counts
// none of them, the build copies none of them, and it completes with the user's own file copied.
TEST(CliOutputPeer, ATransferFolderHoldingTheOutputCopiesAndCountsNoneOfTheBuildsFiles) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a disk with little room is a tmpfs of its own, which only root can mount";
    IsolatedUser user;
    user.defaults->setBool("emu68.offlinePackageMode", true);
    const fs::path adfs = user.dir / "adf";
    OrvaneTesting::writeStandInSet(adfs, StandInBuildInputs::installMedia());
    OrvaneTesting::writeCachedBuildTools(EngineDownloadCache::directory());
    const OrvaneTesting::SmallFolder out(user.dir / "out", 192ll << 20);
    const fs::path output = out.path() / "amiga.hdf";
    const auto sparse = [](const fs::path& file) {
        OrvaneTesting::writeText(file, "RDSK");
        fs::resize_file(file, 2ull << 30);
    };
    sparse(output);
    sparse(out.path() / "amiga-unfinished.hdf");
    OrvaneTesting::writeText(out.path() / ".amiga.hdf.build-lock", "999999\n");
    OrvaneTesting::writeText(out.path() / "amiga.uae", "config_description=the earlier one\n");
    OrvaneTesting::writeText(out.path() / "amiga.fs-uae", "# the earlier one\n");
    OrvaneTesting::writeText(out.path() / "notes.txt", "the user's notes");

    BuildConfiguration c = AppCoreTestSupport::smallBootableUae();
    c.transfer.transferFolderURL = out.path();
    c.transfer.transferTargetPartitionName = "DH1";
    const fs::path profile = user.dir / "profile.json";
    OrvaneTesting::writeText(profile, BuildProfileFile("transfer", c, {}).encoded());
    ASSERT_TRUE(user.defaults->synchronize());

    const WritesRun run = writesRun(writesArguments(profile, output, {"--adf-dir", adfs.string()}));
    ASSERT_EQ(run.status, 0) << run.text();
    EXPECT_FALSE(writesContain(run.text(), "Not enough room")) << run.text();
    EXPECT_FALSE(writesContain(run.text(), "not copied")) << run.text();
    std::set<std::string> transferred;
    for (const std::string& path : writesFilesOn(output, "DH1"))
        if (path.starts_with("Transfer/"))
            transferred.insert(path);
    EXPECT_EQ(transferred, std::set<std::string>{"Transfer/notes.txt"});
    EXPECT_EQ(writesNamesIn(out.path()), (std::set<std::string>{"amiga.hdf", "amiga.uae", "amiga.fs-uae",
                                                                "amiga-unfinished.hdf", "notes.txt"}));
}

// The disk fails (the fault seam's EIO) at each call on the files and the folder that the end of a
// blank emulator build puts in place (the image's last calls, every call on each configuration):
// where the fault struck a configuration's write or move, the build fails naming that
// configuration, with the earlier image and configurations as they were; no run ends with a new
// image beside old configurations or the other way round. The calls are struck by the file's
// name: how many calls a whole build makes varies by one or two from run to run (the threads'
// calls fall differently), so a call numbered from the build's start is not always the same call.
TEST(CliOutputPeer, AConfigurationThatCannotBeWrittenFailsTheBuildAndKeepsTheEarlierFiles) {
    IsolatedUser user;
    const fs::path folder = user.dir / "out";
    const fs::path output = folder / "card.hdf";
    const fs::path profile = user.dir / "profile.json";
    OrvaneTesting::writeText(profile, writesBlankProfile(std::nullopt));
    ASSERT_TRUE(user.defaults->synchronize());
    const std::map<std::string, std::string> earlier{{"card.uae", "the earlier uae"},
                                                     {"card.fs-uae", "the earlier fs-uae"}};
    const auto putBackEarlier = [&] {
        fs::remove_all(folder);
        OrvaneTesting::writeText(output, writesEarlierImage());
        for (const auto& [name, text] : earlier)
            OrvaneTesting::writeText(folder / name, text);
    };
    // The `failAt`th call on a file or folder called `name` fails (0: none); answers the run, the
    // calls on `name` and the kind of the call that failed.
    const auto faultRun = [&](const std::string& name, uint64_t failAt) {
        const fs::path count = user.dir / "fault-count.txt";
        fs::remove(count);
        WritesRun run = writesRun(writesArguments(profile, output),
                                  {"ORVANE_FAULT_NAME=" + name, "ORVANE_FAULT_AT=" + std::to_string(failAt),
                                   "ORVANE_FAULT_COUNT=" + count.string()});
        std::ifstream counted(count);
        std::string word, kind = "none";
        uint64_t named = 0, number = 0;
        while (counted >> word) {
            if (word == "failed")
                counted >> number >> kind;
            else if (word == "named")
                counted >> named;
        }
        return std::tuple{run, named, kind};
    };
    // The first build of a user makes its folders and caches, which later builds find made.
    putBackEarlier();
    (void)faultRun("card.hdf", 0);
    putBackEarlier();
    const auto [whole, imageCalls, none] = faultRun("card.hdf", 0);
    ASSERT_EQ(whole.status, 0) << whole.text();
    ASSERT_GT(imageCalls, 6u);
    const std::string newUae = readText(folder / "card.uae");
    const std::string newFsUae = readText(folder / "card.fs-uae");

    std::set<std::string> namedFaults;
    const auto strike = [&](const std::string& name, uint64_t n) {
        putBackEarlier();
        const auto [run, made, kind] = faultRun(name, n);
        SCOPED_TRACE("call " + std::to_string(n) + " on " + name + " (" + kind + ")");
        if (run.status == 0) {
            EXPECT_TRUE(writesAmigaImage(output));
            EXPECT_EQ(writesContent(folder / "card.uae"), newUae);
            EXPECT_EQ(writesContent(folder / "card.fs-uae"), newFsUae);
            return;
        }
        EXPECT_EQ(run.status, 1) << run.text();
        EXPECT_TRUE(writesContent(output) == writesEarlierImage());
        for (const auto& [config, text] : earlier)
            EXPECT_EQ(writesContent(folder / config), text) << config;
        for (const std::string config : {"card.uae", "card.fs-uae"})
            if (writesContain(run.err, "Build failed: ") &&
                writesContain(run.err.substr(run.err.find("Build failed: ")), (folder / config).string()))
                namedFaults.insert(kind + " " + config);
    };
    // The image's last calls: its flush and its move into place.
    for (uint64_t n = imageCalls - 5; n <= imageCalls; ++n)
        strike("card.hdf", n);
    for (const std::string name : {"card.uae", "card.fs-uae", "out"}) {
        putBackEarlier();
        const auto [run, calls, kind] = faultRun(name, 0);
        ASSERT_EQ(run.status, 0) << run.text();
        ASSERT_GT(calls, 0u) << name;
        for (uint64_t n = 1; n <= calls; ++n)
            strike(name, n);
    }
    EXPECT_EQ(namedFaults, (std::set<std::string>{"open card.uae", "write card.uae", "flush card.uae",
                                                  "rename card.uae", "open card.fs-uae", "write card.fs-uae",
                                                  "flush card.fs-uae", "rename card.fs-uae"}));
}

// A Classic-Amiga build with the debug export asked for, whose export cannot be made (a folder
// of the user's has the export's name): the image is in place, so the build is complete and the
// export's failure is told in the log.
TEST(CliOutputPeer, ADebugExportThatFailsAfterTheImageIsInPlaceLeavesACompleteBuild) {
    IsolatedUser user;
    const fs::path folder = user.dir / "out";
    OrvaneTesting::writeText(folder / "card.hdf" / "kept.txt", "the user's folder");
    const fs::path profile = user.dir / "profile.json";
    OrvaneTesting::writeText(profile, writesBlankProfile(std::nullopt, TargetPlatform::classic));
    ASSERT_TRUE(user.defaults->synchronize());
    const WritesRun run = writesRun(writesArguments(profile, folder / "card.img"), {"BRENLOW_DEBUG=1"});
    EXPECT_EQ(run.status, 0) << run.text();
    EXPECT_TRUE(writesContain(run.out, "Debug: HDF export error: ")) << run.text();
    EXPECT_TRUE(writesContain(run.out, "✅ Build complete: card.img [")) << run.text();
    EXPECT_FALSE(writesContain(run.text(), "Build failed")) << run.text();
    EXPECT_TRUE(writesAmigaImage(folder / "card.img"));
    EXPECT_EQ(writesContent(folder / "card.hdf" / "kept.txt"), "the user's folder");
}
