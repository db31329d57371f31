// What a command-line build says at its end, run as the program with the assets it ships: the
// closing summary (installed, each part left out with its reason, each copied folder with its
// counts), the end line and the status that tells a build without some of what was chosen (3) from
// a complete one (0), and the progress of a long copy on a terminal and into a pipe. Stand-in
// AmigaOS 3.2 disks, offline, with what an earlier build left in the package and download caches.

#include <gtest/gtest.h>

#include <algorithm>

#include "Orvane/core/run/CustomPackageStore.hpp"
#include "Orvane/core/viewmodel/MainViewModel.hpp"
#include "Orvane/tests/support/AppCoreTestSupport.hpp"
#include "Orvane/tests/support/SmallBootableBuild.hpp"
#include "VivovUveziRev/model/BuildProfileFile.hpp"
#include "VivovUveziRev/packages/EngineDownloadCache.hpp"
#include "VivovUveziRev/packages/PackageCache.hpp"
#include "VivovUveziRev/tests/StandInBuildInputs.hpp"
#include "testing/MakeAdf.hpp"
#include "testing/PeerTool.hpp"
#include "testing/StandInArchives.hpp"

using namespace Orvane;
using namespace VivovUveziRev;
using AppCoreTestSupport::IsolatedUser;
namespace fs = std::filesystem;

namespace {

struct Run {
    int status = -1;
    std::string out, err;
};

bool holds(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The lines of the closing summary, without their indent.
std::vector<std::string> summaryOf(const std::string& out, const std::string& image) {
    std::vector<std::string> lines;
    const size_t at = out.find("Summary of " + image + ":\n");
    if (at == std::string::npos)
        return lines;
    size_t start = out.find('\n', at) + 1;
    while (start < out.size() && out.compare(start, 2, "  ") == 0) {
        const size_t end = out.find('\n', start);
        lines.push_back(out.substr(start + 2, end - start - 2));
        start = end + 1;
    }
    return lines;
}

// A user of this machine with stand-in 3.2 disks and the package cache in offline mode; builds run
// as the program does from a terminal without a desktop, nothing reaching past this machine.
struct OfflineUser {
    IsolatedUser user;
    const fs::path adfs = user.dir / "adf";

    OfflineUser() {
        OrvaneTesting::writeStandInSet(adfs, StandInBuildInputs::installMedia());
        user.defaults->setBool("emu68.offlinePackageMode", true);
        // The LhA every system with packages gets, as an earlier online build cached it.
        OrvaneTesting::writeLha(EngineDownloadCache::directory() / "lha_68k.lha",
                                OrvaneTesting::lha68kArchive());
    }

    void cachePackage(const std::string& archive, const VadozIrezEve::Bytes& bytes) {
        OrvaneTesting::writeFile(PackageCache::directory() / archive, bytes);
    }

    fs::path profile(const BuildConfiguration& c) {
        const fs::path file = user.dir / "profile.json";
        OrvaneTesting::writeText(file, BuildProfileFile("outcome", c, {}).encoded());
        return file;
    }

    // `Orvane --build-profile`; with `terminal`, under `script` on a pseudo-terminal of its own.
    Run build(const BuildConfiguration& c, const fs::path& image, bool terminal = false) {
        EXPECT_TRUE(user.defaults->synchronize());
        std::vector<std::string> argv{"env",
                                      "-u",
                                      "DISPLAY",
                                      "-u",
                                      "WAYLAND_DISPLAY",
                                      "-u",
                                      "QT_QPA_PLATFORM",
                                      "ORVANE_LOOPBACK_ONLY=1",
                                      ORVANE_EXECUTABLE,
                                      "--build-profile",
                                      profile(c).string(),
                                      "--output",
                                      image.string(),
                                      "--adf-dir",
                                      adfs.string()};
        if (terminal) {
            std::string command;
            for (const auto& arg : argv)
                command += (command.empty() ? "'" : " '") + arg + "'";
            argv = {"script", "-qefc", command, "/dev/null"};
        }
        // A whole bootable build beside seven others takes minutes.
        const auto result =
            OrvaneTesting::runTool(argv, terminal ? "bsdutils" : "orvane (build the Orvane target)", 1200);
        return {result.exitCode, result.out, result.err};
    }
};

VadozIrezEve::Bytes lha(const OrvaneTesting::FileMap& files) {
    return OrvaneTesting::lhaArchive(files);
}

} // namespace

// A user's package whose archive was cut short installs nothing: the summary names it by the name
// the user gave it and says why, the end line is no plain "Build complete", and the status is 3.
TEST(CliOutcomePeer, AUserPackageCutShortIsLeftOutByItsNameWithStatusThree) {
    OfflineUser u;
    auto archive = lha({{"MyTool/MyTool", OrvaneTesting::hunkStub("MyTool 1.0")},
                        {"MyTool/ReadMe", OrvaneTesting::bytesOfText(std::string(4000, 'r'))}});
    archive.resize(archive.size() * 2 / 3);
    u.cachePackage("MyTool.lha", archive);
    saveCustomPackages(*u.user.defaults,
                       {CustomPackageDefinition::make("My Tool", "https://127.0.0.1:9/MyTool.lha")});
    BuildConfiguration c = AppCoreTestSupport::smallBootableUae();
    c.packages.selectedPackageIDs = {"user-mytool"};

    const Run run = u.build(c, u.user.dir / "tool.hdf");
    EXPECT_EQ(run.status, 3) << run.out << run.err;
    const auto summary = summaryOf(run.out, "tool.hdf");
    ASSERT_EQ(summary.size(), 2u) << run.out;
    EXPECT_EQ(summary[0], "Installed: LhA");
    EXPECT_EQ(summary[1].rfind("Left out: My Tool — its archive could not be unpacked: ", 0), 0u)
        << summary[1];
    EXPECT_TRUE(holds(run.out, "⚠️ Build complete without My Tool: tool.hdf [")) << run.out;
    EXPECT_FALSE(holds(run.out, "✅ Build complete")) << run.out;
}

// A transfer folder with names the volume cannot hold: the summary counts the files that went and
// those that did not, with the reason, and the status is 3. Into a pipe the copy's progress is a
// line at each tenth; on a terminal it is one line that rewrites itself.
TEST(CliOutcomePeer, ATransferFolderThatLostFilesIsCountedAndItsCopyShowsProgress) {
    OfflineUser u;
    const fs::path transfer = u.user.dir / "transfer";
    for (int i = 0; i < 40; ++i)
        OrvaneTesting::writeText(transfer / ("file" + std::to_string(i) + ".txt"), std::string(20000, 'x'));
    for (int i = 0; i < 10; ++i)
        OrvaneTesting::writeText(transfer / ("a name far longer than the volume holds " + std::to_string(i)),
                                 "lost");
    BuildConfiguration c = AppCoreTestSupport::smallBootableUae();
    c.transfer.transferFolderURL = transfer;
    c.transfer.transferTargetPartitionName = "DH1";

    const Run piped = u.build(c, u.user.dir / "transfer.hdf");
    EXPECT_EQ(piped.status, 3) << piped.out << piped.err;
    const auto summary = summaryOf(piped.out, "transfer.hdf");
    EXPECT_NE(
        std::find(summary.begin(), summary.end(),
                  "Transfer folder → DH1:Transfer/: 40 of 50 files copied (800 KB); 10 not copied: name "
                  "longer than 30 characters, the volume's limit (10)"),
        summary.end())
        << piped.out;
    EXPECT_TRUE(holds(piped.out, "⚠️ Build complete without Transfer folder (10 files): transfer.hdf ["))
        << piped.out;
    std::vector<std::string> progress;
    for (size_t at = piped.out.find("Copying Transfer folder: "); at != std::string::npos;
         at = piped.out.find("Copying Transfer folder: ", at + 1))
        progress.push_back(piped.out.substr(at, piped.out.find('\n', at) - at));
    ASSERT_GE(progress.size(), 2u) << piped.out;
    EXPECT_LE(progress.size(), 11u) << piped.out;
    EXPECT_EQ(progress.front(), "Copying Transfer folder: Zero KB of 800 KB, 0 of 50 files");
    EXPECT_EQ(progress.back(), "Copying Transfer folder: 800 KB of 800 KB, 40 of 50 files");
    EXPECT_FALSE(holds(piped.out, "\r")) << "no terminal, no rewritten line";
    EXPECT_FALSE(holds(piped.out, "[native-engine] progress:")) << piped.out;

    const Run shown = u.build(c, u.user.dir / "transfer.hdf", true);
    EXPECT_EQ(shown.status, 3) << shown.out << shown.err;
    EXPECT_TRUE(holds(shown.out, "\r\x1b[KCopying Transfer folder: 800 KB of 800 KB, 40 of 50 files\r\n"))
        << shown.out;
}
