#include <gtest/gtest.h>

#include "buildkit/inspect/InstallDiskRecognition.hpp"
#include "diskkit/device/HostIO.hpp"
#include "testing/MakeAdf.hpp"
#include "testing/TempFiles.hpp"

using namespace BuildKit;
using namespace OrvaneTesting;

namespace {

// A Workbench floppy whose files lie in many drawers, as the real disks' do: a walk of its whole
// tree reads every drawer's headers, its root alone a block or two.
std::vector<AdfFile> drawersOfFiles(int drawers, int filesEach) {
    std::vector<AdfFile> files{{"System/Format", DiskKit::Bytes(600, 1)},
                               {"Prefs/Locale", DiskKit::Bytes(600, 2)}};
    for (int d = 0; d < drawers; ++d)
        for (int f = 0; f < filesEach; ++f)
            files.push_back({"Drawer" + std::to_string(d) + "/Sub/file" + std::to_string(f),
                             DiskKit::Bytes(900, uint8_t(d + f))});
    return files;
}

uint64_t hostCallsOf(const std::function<void()>& work) {
    DiskKit::HostIO::armForTest(0);
    const uint64_t before = DiskKit::HostIO::callsSoFar();
    work();
    const uint64_t calls = DiskKit::HostIO::callsSoFar() - before;
    DiskKit::HostIO::disarmForTest();
    return calls;
}

} // namespace

// A build recognises every floppy of the folder three times before its first stage (the check
// before the build, the room it needs, the build's own plan): what a disk is comes from its label
// and its root, and the free space, which takes a walk of every drawer, is never asked for.
TEST(InstallDiskRecognitionReads, ADiskIsToldByItsRootWithoutWalkingItsDrawers) {
    TempDir dir;
    const auto adf = dir / "Workbench3.2.adf";
    makeAdf(adf, "Workbench3.2", drawersOfFiles(40, 5));
    const InstallMediaCatalog noDigests;
    InstallDiskRecognition::Verdict verdict;
    // The first look takes the file's digest, which later ones may find kept.
    verdict = InstallDiskRecognition::examine(adf, std::nullopt, noDigests);
    const uint64_t calls =
        hostCallsOf([&] { verdict = InstallDiskRecognition::examine(adf, std::nullopt, noDigests); });
    EXPECT_TRUE(verdict.installDisk) << verdict.reason;
    EXPECT_EQ(verdict.volumeName, "Workbench3.2");
    EXPECT_EQ(verdict.role, InstallDiskRecognition::Role::workbench);
    // The volume's open, boot block, root and root listing (6 calls), and the digest's reading
    // (about a dozen) where the file changed too late for its digest to be kept. The walk of every
    // drawer made 62.
    EXPECT_LE(calls, 20u);

    // A disk with a damaged file deep in a drawer is still an install disk: its unpacking names
    // the file it loses.
    damageAdfEntry(adf, "Drawer7/Sub/file3");
    verdict = InstallDiskRecognition::examine(adf, std::nullopt, noDigests);
    EXPECT_TRUE(verdict.installDisk) << verdict.reason;
    EXPECT_EQ(verdict.volumeName, "Workbench3.2");
}
