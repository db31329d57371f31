#include <gtest/gtest.h>

#include <set>

#include "buildkit/inspect/InstallDiskRecognition.hpp"
#include "buildkit/nativecore/BuildWrites.hpp"
#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/device/ByteFields.hpp"
#include "diskkit/device/Checksums.hpp"
#include "diskkit/device/HostIO.hpp"
#include "diskkit/ffs/FFSFileSystem.hpp"
#include "diskkit/ffs/FFSNames.hpp"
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
TEST(InstallDiskReads, ADiskIsToldByItsRootWithoutWalkingItsDrawers) {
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

// The room a build needs counts every file of every floppy before the build starts: the walk
// follows each drawer by its block, as the unpacking does, and reads a floppy in one request
// instead of looking each drawer up by name from the root.
TEST(InstallDiskReads, TheRoomFigureListsAFloppyInOneRead) {
    TempDir dir;
    const auto adf = dir / "Workbench3.2.adf";
    const auto made = drawersOfFiles(40, 5);
    makeAdf(adf, "Workbench3.2", made);
    std::vector<ListedFile> files;
    int64_t folders = 0;
    const uint64_t calls = hostCallsOf([&] { files = floppyFiles(adf, &folders); });
    std::set<std::string> listed;
    for (const auto& file : files)
        listed.insert(file.path + " " + std::to_string(file.bytes));
    std::set<std::string> expected;
    for (const auto& file : made)
        expected.insert(file.path + " " + std::to_string(file.data.size()));
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(folders, 2 + 2 * 40);
    // The volume's open and one read of the whole floppy (looked up by name from the root, each drawer and
    // its files took 566).
    EXPECT_LE(calls, 12u);
}

// A drawer that holds itself under its own name (a damaged or hostile floppy) ends the count with
// what came before it; looked up by name, it went round for ever before the build started.
TEST(InstallDiskReads, ADrawerThatHoldsItselfEndsTheRoomFigure) {
    TempDir dir;
    const auto adf = dir / "Games.adf";
    makeAdf(adf, "Games", {{"Dir/file", DiskKit::Bytes(700, 7)}, {"Top", DiskKit::Bytes(300, 3)}});
    const int64_t slot = DiskKit::ffsHashName("Dir", 72, false);
    ASSERT_NE(slot, DiskKit::ffsHashName("file", 72, false));
    const uint32_t drawer = DiskKit::FFSFileSystem::openADF(adf, true)->entryHeaderBlock("Dir");
    {
        auto device = DiskKit::BlockDevice::open(adf);
        DiskKit::Bytes block = device->readBlock(drawer);
        DiskKit::writeBE32(block, drawer, size_t(24 + 4 * slot));
        DiskKit::embedFFSBlockChecksum(block);
        device->writeBlock(block, drawer);
    }
    int64_t folders = 0;
    const auto files = floppyFiles(adf, &folders);
    std::set<std::string> listed;
    for (const auto& file : files)
        listed.insert(file.path);
    EXPECT_EQ(listed, (std::set<std::string>{"Dir/file", "Top"}));
    EXPECT_EQ(folders, 2);
}
