// A file of the user's that changes while the build copies it (a download still running, a file on
// a share): cut short, rewritten with the same size or grown between its open and its last read.
// Run as the program, the build is held at the file's first read (ORVANE_HOLD_OPEN), the file is
// changed from outside and the build let go. The image never holds the file; the build names it
// "changed while it was copied", copies the rest, counts what it wrote and ends with status 3.
// Offline, with stand-in AmigaOS 3.2 disks for the bootable build's transfer folder, and with the
// shipped blank profile for a blank build's source folder.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <thread>

#include <nlohmann/json.hpp>

#include "Orvane/tests/support/AppCoreTestSupport.hpp"
#include "Orvane/tests/support/SmallBootableBuild.hpp"
#include "buildkit/model/BuildProfileFile.hpp"
#include "buildkit/packages/EngineDownloadCache.hpp"
#include "buildkit/tests/StandInBuildInputs.hpp"
#include "diskkit/open/OpenAmigaVolume.hpp"
#include "testing/HangLimit.hpp"
#include "testing/StandInArchives.hpp"
#include "testing/TempFiles.hpp"
#include "testing/VolumeTree.hpp"

using namespace BuildKit;
namespace fs = std::filesystem;

namespace {

// How the file changes while the build is held at its first read.
struct ChangedFileCase {
    const char* name;
    std::function<void(const fs::path&)> apply;
};

void changedFileAppend(const fs::path& file) {
    std::ofstream(file, std::ios::binary | std::ios::app) << std::string(70000, 'g');
}

void changedFileRewrite(const fs::path& file) {
    // In place, as a program that writes over a file it keeps open does: the same size.
    const auto size = fs::file_size(file);
    std::fstream(file, std::ios::binary | std::ios::in | std::ios::out) << std::string(size, 'r');
}

const ChangedFileCase changedFileCases[] = {
    {"cut short", [](const fs::path& file) { fs::resize_file(file, 1 << 20); }},
    {"rewritten with the same size", changedFileRewrite},
    {"grown", changedFileAppend},
};

// A folder of the user's to copy: a large file that changes, larger than what the copy reads ahead
// (so the copy reads it itself, as a 200 MB download), and two that stay as they are.
struct ChangedFileFolder {
    fs::path root;
    const std::string later = std::string(3000, 'l');
    const std::string last = std::string(7000, 'z');

    explicit ChangedFileFolder(fs::path folder) : root(std::move(folder)) {
        OrvaneTesting::writeFile(root / "changing.bin", OrvaneTesting::pseudoRandomBytes(3 << 20, 5));
        OrvaneTesting::writeText(root / "later.txt", later);
        OrvaneTesting::writeText(root / "sub" / "last.txt", last);
    }
};

struct ChangedFileRun {
    int status = -1;
    bool held = false;
    std::string out, err;
};

std::string changedFileRead(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// `Orvane` with `args` as a terminal without a desktop starts it, held at the first read of
// "changing.bin" until `change` has been made to it.
ChangedFileRun changedFileBuild(const fs::path& dir, const std::vector<std::string>& args,
                                const std::function<void(const fs::path&)>& change) {
    const fs::path out = dir / "build.out", err = dir / "build.err", note = dir / "held";
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(outFd, STDOUT_FILENO);
        ::dup2(errFd, STDERR_FILENO);
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        ::unsetenv("QT_QPA_PLATFORM");
        ::setenv("ORVANE_LOOPBACK_ONLY", "1", 1);
        ::setenv("ORVANE_HOLD_OPEN", ("changing.bin:" + note.string()).c_str(), 1);
        std::vector<char*> argv{const_cast<char*>(ORVANE_EXECUTABLE)};
        for (const auto& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ChangedFileRun run;
    // A whole bootable build beside seven others takes minutes.
    const OrvaneTesting::HangDeadline deadline(std::chrono::minutes(20));
    int status = 0;
    bool ended = false;
    while (!ended && !deadline.expired()) {
        if (fs::exists(note)) {
            // The note names the file as the build opened it.
            std::string held = changedFileRead(note);
            held.erase(held.find_last_not_of('\n') + 1);
            EXPECT_EQ(fs::path(held).filename(), "changing.bin");
            change(fs::path(held));
            run.held = true;
            fs::remove(note);
            break;
        }
        ended = ::waitpid(pid, &status, WNOHANG) == pid;
        // clock-ok: only paces the look for the note; what is decided is whether it appeared
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!ended && deadline.expired())
        ::kill(pid, SIGKILL);
    if (!ended)
        ::waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = changedFileRead(out);
    run.err = changedFileRead(err);
    return run;
}

bool changedFileHolds(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The files on `partition` of the image below `folder`.
OrvaneTesting::VolumeTree changedFileTree(const fs::path& image, const std::string& partition,
                                          const std::string& folder) {
    const auto volume = DiskKit::openAmigaVolume(image, partition, std::nullopt, true);
    OrvaneTesting::VolumeTree below;
    for (const auto& [path, content] : OrvaneTesting::volumeTree(*volume))
        if (folder.empty() || path.starts_with(folder + "/"))
            below[path.substr(folder.empty() ? 0 : folder.size() + 1)] = content;
    return below;
}

// What the build must have done with the folder, whatever the change: the rest copied, the file
// named, the summary counting the two files it wrote, status 3.
void expectChangedFileLeftOut(const ChangedFileRun& run, const ChangedFileFolder& folder,
                              const fs::path& image, const std::string& partition, const std::string& drawer,
                              const std::string& summaryLine) {
    EXPECT_TRUE(run.held) << "the build never read the file\n" << run.out << run.err;
    EXPECT_EQ(run.status, 3) << run.out << run.err;
    EXPECT_TRUE(changedFileHolds(run.out, "==> WARN: " + (folder.root / "changing.bin").string() +
                                              " not copied: changed while it was copied\n"))
        << run.out;
    EXPECT_TRUE(changedFileHolds(run.out, "  " + summaryLine + "\n")) << run.out;
    EXPECT_FALSE(changedFileHolds(run.out, "✅ Build complete")) << run.out;
    EXPECT_EQ(changedFileTree(image, partition, drawer),
              (OrvaneTesting::VolumeTree{
                  {"later.txt", folder.later}, {"sub", "<dir>"}, {"sub/last.txt", folder.last}}));
}

} // namespace

TEST(CliChangedFilePeer, ATransferFolderFileChangedWhileCopiedIsLeftOutByName) {
    for (const ChangedFileCase& change : changedFileCases) {
        SCOPED_TRACE(change.name);
        AppCoreTestSupport::IsolatedUser user;
        user.defaults->setBool("emu68.offlinePackageMode", true);
        ASSERT_TRUE(user.defaults->synchronize());
        const fs::path adfs = user.dir / "adf";
        OrvaneTesting::writeStandInSet(adfs, StandInBuildInputs::installMedia());
        OrvaneTesting::writeCachedBuildTools(EngineDownloadCache::directory());
        const ChangedFileFolder folder(user.dir / "transfer");
        BuildConfiguration c = AppCoreTestSupport::smallBootableUae();
        c.transfer.transferFolderURL = folder.root;
        c.transfer.transferTargetPartitionName = "DH1";
        const fs::path profile = user.dir / "profile.json";
        OrvaneTesting::writeText(profile, BuildProfileFile("changed", c, {}).encoded());
        const fs::path image = user.dir / "transfer.hdf";

        const ChangedFileRun run = changedFileBuild(
            user.dir.path(),
            {"--build-profile", profile.string(), "--output", image.string(), "--adf-dir", adfs.string()},
            change.apply);
        expectChangedFileLeftOut(
            run, folder, image, "DH1", "Transfer",
            "Transfer folder → DH1:Transfer/: 2 of 3 files copied (10 KB); 1 not copied: "
            "changed while it was copied: changing.bin (1)");
    }
}

TEST(CliChangedFilePeer, ABlankBuildSourceFolderFileChangedWhileCopiedIsLeftOutByName) {
    for (const ChangedFileCase& change : changedFileCases) {
        SCOPED_TRACE(change.name);
        AppCoreTestSupport::IsolatedUser user;
        const ChangedFileFolder folder(user.dir / "Source");
        std::ifstream shipped(std::string(ORVANE_PROFILES_DIR) + "/blank-emulator.json");
        nlohmann::json profileJson = nlohmann::json::parse(shipped);
        profileJson["configuration"]["partitions"]["amigaPartitions"][0]["sourceDirectoryPath"] =
            folder.root.string();
        const fs::path profile = user.dir / "blank.json";
        OrvaneTesting::writeText(profile, profileJson.dump(2));
        const fs::path image = user.dir / "blank.hdf";

        const ChangedFileRun run = changedFileBuild(
            user.dir.path(), {"--build-profile", profile.string(), "--output", image.string()}, change.apply);
        expectChangedFileLeftOut(
            run, folder, image, "DH0", "",
            "Source folder of DH0 → DH0: 2 of 3 files copied (10 KB); 1 not copied: changed "
            "while it was copied: changing.bin (1)");
    }
}
