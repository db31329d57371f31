#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Orvane/tests/support/AppCoreTestSupport.hpp"
#include "Orvane/tests/support/HeadlessOrvane.hpp"
#include "Orvane/tests/support/SmallBootableBuild.hpp"
#include "Orvane/tests/support/WorkbenchDiskDir.hpp"
#include "buildkit/model/BuildProfileFile.hpp"
#include "buildkit/packages/EngineDownloadCache.hpp"
#include "buildkit/tests/StandInBuildInputs.hpp"
#include "diskkit/ffs/FFSFileSystem.hpp"
#include "testing/MakeAdf.hpp"
#include "testing/PeerTool.hpp"
#include "testing/StandInArchives.hpp"
#include "testing/TempFiles.hpp"

using AppCoreTestSupport::IsolatedUser;
namespace fs = std::filesystem;

namespace {

bool outputHas(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// A command of a game or tool disk where the system's C/Dir stands: bytes no install disk has.
DiskKit::Bytes gamesOwnDir() {
    return OrvaneTesting::pseudoRandomBytes(3000, 106);
}

// One floppy a user keeps beside the install disks, and what the build by the real program says.
struct FloppyBeside {
    std::string name;
    std::function<void(const fs::path& adfs)> put;
    // Exit status: 0 is a complete build, 3 an image made with a disk left out, 2 a refusal that
    // leaves no image.
    int status;
    // Lines of the program's output, each whole where it ends with "\n".
    std::vector<std::string> said;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FloppyBeside. Without it a failing case would be printed as raw bytes.
void PrintTo(const FloppyBeside& c, std::ostream* os) {
    *os << c.name;
}

class CliInstallRoles : public ::testing::TestWithParam<FloppyBeside> {};

// The offline build of a bootable profile from the stand-in 3.2 set and the floppy beside it.
// Wherever an image is made, its C/Dir is the Workbench disk's: no other disk's replaced it.
TEST_P(CliInstallRoles, OnlyTheReleasesOwnDisksReplaceASystemFile) {
    const FloppyBeside& c = GetParam();
    IsolatedUser user;
    const fs::path dir = user.dir.path();
    user.defaults->setBool("emu68.offlinePackageMode", true);
    // The program is another process and reads the settings from storage, so they must be written
    // out before it starts.
    ASSERT_TRUE(user.defaults->synchronize());
    // Kept for the whole test: the disks are written from it, and the final check compares the
    // image with the same data.
    const auto media = StandInBuildInputs::installMedia();
    OrvaneTesting::writeStandInSet(dir / "adfs", media);
    // Offline the build cannot fetch LhA, so its archive has to be in the download cache
    // beforehand.
    OrvaneTesting::writeCachedLha(BuildKit::EngineDownloadCache::directory());
    c.put(dir / "adfs");
    OrvaneTesting::writeText(
        dir / "bootable.json",
        BuildKit::BuildProfileFile("Beside the set", AppCoreTestSupport::smallBootableUae(), {}).encoded());
    const fs::path image = dir / "bootable.hdf";
    const auto result = OrvaneTesting::runTool(
        OrvaneCoreTesting::headlessOrvane({"--build-profile", (dir / "bootable.json").string(), "--output",
                                           image.string(), "--adf-dir", (dir / "adfs").string()}),
        "orvane (build the Orvane target)", 300);
    // Findings before the image go to the error stream, the build's lines to the output.
    const std::string out = result.out + result.err;
    // Fatal on a mismatch, because the status decides below whether an image should exist at all.
    ASSERT_EQ(result.exitCode, c.status) << out;
    for (const auto& line : c.said)
        EXPECT_TRUE(outputHas(out, line)) << line << "\n" << out;
    // A refused build has no image to look into, so the case ends once its absence is confirmed.
    if (c.status == 2) {
        EXPECT_FALSE(fs::exists(image));
        return;
    }

    AppCoreTestSupport::expectTheWorkbenchDisksDir(dir, image, media);
}

// Both paths also exist on the Workbench disk, so a disk with these files clashes on two files,
// and the expected message lists both.
const std::vector<OrvaneTesting::AdfFile> gameDiskFiles() {
    return {{"C/Dir", gamesOwnDir()}, {"S/Startup-Sequence", OrvaneTesting::bytesOfText("Game\n")}};
}

// Follows the disk's file name in the expected line. The closing newline makes the match reach the
// line's end, so a further file in the list would fail the case.
const std::string keptTheSystemsFiles =
    " — would replace C/Dir, S/Startup-Sequence of Workbench3.2.adf; Workbench3.2.adf's "
    "were kept\n";

// Two disks with the same label stop the build with 2, since neither can be preferred. A disk that
// can be judged by itself is left out, and the build goes on to 3.
INSTANTIATE_TEST_SUITE_P(
    BesideTheStandInSet, CliInstallRoles,
    ::testing::Values(
        // The set alone builds whole; its Update disk still puts its own Workbench over the
        // Workbench disk's, said once with the count.
        FloppyBeside{"nothing",
                     [](const fs::path&) {},
                     0,
                     {"==> Update3.2.2.adf replaced 2 files of the earlier disks: Libs/workbench.library, "
                      "System/Workbench\n",
                      "✅ Build complete: bootable.hdf ["}},
        FloppyBeside{
            "a game installer labelled Install",
            [](const fs::path& adfs) {
                // The label, not the file name, is what the reason quotes: "Install" carries no
                // release number, unlike the set's Install3.2.
                OrvaneTesting::makeAdf(adfs / "GameInstall-Disk0.adf", "Install", gameDiskFiles());
            },
            3,
            {"  Left out: GameInstall-Disk0.adf — not an AmigaOS install disk (volume “Install”)\n"}},
        FloppyBeside{"a game installer labelled Install3.2",
                     [](const fs::path& adfs) {
                         // The same files as in the case before, but the label now equals that of
                         // Install3.2.adf, which turns a disk left out into a refusal.
                         OrvaneTesting::makeAdf(adfs / "GameInstall-Disk0.adf", "Install3.2",
                                                gameDiskFiles());
                     },
                     2,
                     {"GameInstall-Disk0.adf and Install3.2.adf are both labelled Install3.2: keep one"}},
        FloppyBeside{"a second disk labelled Workbench3.2",
                     [](const fs::path& adfs) {
                         OrvaneTesting::makeAdf(adfs / "Workbench3.2_copy.adf", "Workbench3.2",
                                                {{"C/Dir", gamesOwnDir()}});
                     },
                     2,
                     {"Workbench3.2.adf and Workbench3.2_copy.adf are both labelled Workbench3.2: keep one"}},
        FloppyBeside{
            "an Extras disk with a C/Dir of its own",
            [](const fs::path& adfs) {
                // The label fits the release, yet the one clashing file keeps the whole disk out,
                // Tools/Clock included. With a single file the message says "was kept", not "were
                // kept".
                OrvaneTesting::makeAdf(
                    adfs / "Extras3.2.adf", "Extras3.2",
                    {{"Tools/Clock", OrvaneTesting::bytesOfText("clock")}, {"C/Dir", gamesOwnDir()}});
            },
            3,
            {"  Left out: Extras3.2.adf — would replace C/Dir of Workbench3.2.adf; Workbench3.2.adf's was "
             "kept\n"}},
        FloppyBeside{"a game disk labelled Fonts",
                     [](const fs::path& adfs) {
                         // Unlike "Install" above, the label "Fonts" is not itself the reason
                         // given; the disk is left out for the files it would replace.
                         OrvaneTesting::makeAdf(adfs / "GameFonts.adf", "Fonts", gameDiskFiles());
                     },
                     3,
                     {"  Left out: GameFonts.adf" + keptTheSystemsFiles}},
        FloppyBeside{"a game disk with empty System and Prefs drawers",
                     [](const fs::path& adfs) {
                         OrvaneTesting::makeAdf(adfs / "Lemmings.adf", "Lemmings", gameDiskFiles());
                         // The file list pairs paths with contents, so the empty drawers are added
                         // to the finished image through its file system.
                         const auto volume = DiskKit::FFSFileSystem::openADF(adfs / "Lemmings.adf", false);
                         volume->makeDirectory("System");
                         volume->makeDirectory("Prefs");
                     },
                     3,
                     {"  Left out: Lemmings.adf" + keptTheSystemsFiles}},
        FloppyBeside{"a game disk cut short",
                     [](const fs::path& adfs) {
                         OrvaneTesting::makeAdf(adfs / "Lemmings.adf", "Lemmings", gameDiskFiles());
                         // On a standard 880 KB floppy the root block is block 880, at byte
                         // 450560, so a cut at 450000 loses it. The expected line ends at the dash
                         // and leaves the wording of the reason open.
                         fs::resize_file(adfs / "Lemmings.adf", 450000);
                     },
                     3,
                     {"  Left out: Lemmings.adf — "}}),
    [](const ::testing::TestParamInfo<FloppyBeside>& info) {
        // GoogleTest accepts no spaces or dots in test names, and names must be unique. "a game
        // installer labelled Install3.2" becomes "agameinstallerlabelledInstall32", so a new case
        // must still differ once its punctuation is gone.
        std::string name;
        for (const char ch : info.param.name)
            if (std::isalnum(static_cast<unsigned char>(ch)))
                name.push_back(ch);
        return name;
    });

} // namespace
