// The first whole build: the shipped blank emulator profile, read and applied as the application
// does, resolved, flattened into build settings and built by the engine the dispatch chooses.

#include <gtest/gtest.h>

#include "buildkit/model/BuildProfileFile.hpp"
#include "buildkit/model/BuildSettings.hpp"
#include "buildkit/pipeline/NativeBuildDispatch.hpp"
#include "buildkit/tests/NativeCoreTestSupport.hpp"
#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/ffs/FFSFileSystem.hpp"
#include "diskkit/partitions/RigidDiskBlock.hpp"
#include "testing/FfsBitmapCheck.hpp"
#include "testing/PartitionPeers.hpp"

using namespace BuildKit;
using namespace DiskKit;
using namespace OrvaneTesting;
using namespace NativeCoreTestSupport;
namespace fs = std::filesystem;

TEST(NativeCoreEndToEndPeer, TheBlankEmulatorProfileBuildsAPureRdbImage) {
    TempDir dir;
    const Bytes bytes = readFile(fs::path(ORVANE_RESOURCES_DIR) / "profiles" / "blank-emulator.json");
    const auto profile =
        BuildProfileFile::decodeV2(std::string(bytes.begin(), bytes.end()), "blank-emulator");
    ASSERT_TRUE(profile);
    // The profile is combined with a default-constructed configuration, so no earlier choice of a
    // user takes part.
    const BuildConfiguration configuration = profile->configuration.applyingProfile(BuildConfiguration{});
    const auto layout = configuration.resolvePartitionLayout();
    // Stops before the build when the layout is refused. The message is evaluated only on failure,
    // so front() never runs on an empty list.
    ASSERT_TRUE(layout.blockingIssues().empty()) << layout.blockingIssues().front().detail;

    BuildEnvironment environment;
    environment.builtImageURL = dir / "blank.hdf";
    environment.assetsRootURL = dir.path();
    const BuildSettings settings = configuration.makeBuildSettings(environment, AmigaOSVersion::unknown);
    // 3000000000 is above 2147483647, so the size must not pass through a signed 32-bit integer on
    // its way to the image.
    EXPECT_EQ(settings.totalBytes, 3000000000);

    Logged logged;
    const auto image = dispatchNativeBuild(settings, logged.log(), {});
    EXPECT_EQ(image, dir / "blank.hdf");
    // The first log line names the engine, which checks the choice made by the dispatch and not
    // only its result.
    EXPECT_EQ(logged.lines.front(),
              "==> Native build engine (BlankImageNativeBuildEngine): handling this configuration");
    EXPECT_EQ(fs::file_size(image), 3000000000u);

    const auto parted = partedTable(image);
    EXPECT_EQ(parted.label, "amiga");
    // ASSERT, because the next lines index both partitions.
    ASSERT_EQ(parted.partitions.size(), 2u);
    EXPECT_EQ(parted.partitions[0].start, 2 * 1008);
    // The division comes first and drops the remainder: 3000000000 / 516096 gives 5812, times 1008
    // is 5858496, so the last sector is 5858495. The 450048 bytes left over lie past the partition
    // but still count in the file size above.
    EXPECT_EQ(parted.partitions[1].end, 3000000000 / 516096 * 1008 - 1);

    auto device = BlockDevice::open(image, 512, true);
    const auto rdb = RigidDiskBlock::scan(*device, 0);
    EXPECT_TRUE(rdb.fileSystemHeaders.empty()) << "plain FFS needs no handler in the RDB";
    for (const char* name : {"DH0", "DH1"}) {
        auto volume = FFSFileSystem::open(device, name);
        // The bytes 44 4F 53 are ASCII "DOS", followed by the number 3.
        EXPECT_EQ(volume->flags().dosType, 0x444F5303u) << name;
        EXPECT_TRUE(volume->listEntries("").empty()) << name;
        const auto& l = volume->layout();
        // An empty listing says nothing about the free blocks, so the bitmap is checked too,
        // against the geometry the opened volume reports.
        OrvaneTesting::expectBitmapConsistent(*device, volume->partitionStartByte(), l.fsBlockSize,
                                              l.totalFSBlocks, l.reserved, volume->rootBlock(), false);
    }
}
