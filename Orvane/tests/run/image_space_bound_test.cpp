// The room the check before a build asks for against what an image the kit writes really takes on
// this computer's disk.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <chrono>
#include <iostream>

#include "Orvane/core/run/BuildPreflightChecks.hpp"
#include "diskkit/ffs/FFSFormatter.hpp"
#include "diskkit/open/OpenAmigaVolume.hpp"
#include "diskkit/partitions/DiskBuilder.hpp"
#include "diskkit/partitions/RigidDiskBlock.hpp"
#include "testing/PartitionSpec.hpp"
#include "testing/TempFiles.hpp"

using namespace VadozIrezEve;
namespace fs = std::filesystem;
using Orvane::BuildPreflightChecks::ImageContent;
using Orvane::BuildPreflightChecks::imageSpaceBound;
using OrvaneTesting::TempDir;

namespace {

int64_t imageTakesOnHost(const fs::path& file) {
    struct stat info {};
    EXPECT_EQ(::stat(file.c_str(), &info), 0);
    return static_cast<int64_t>(info.st_blocks) * 512;
}

int64_t hostBlockUnder(const fs::path& folder) {
    struct statvfs space {};
    EXPECT_EQ(::statvfs(folder.c_str(), &space), 0);
    return static_cast<int64_t>(std::max<unsigned long>(space.f_frsize, space.f_bsize));
}

} // namespace

// Two FFS partitions of 2 KB blocks, as a build formats them, with some hundreds of files from
// empty to a megabyte in folders: the bound is never below what the image takes on the host disk,
// and above it by no more than the start of the disk and a host block per file and folder.
TEST(ImageSpaceBound, CoversWhatAWrittenImageTakesOnTheHostDisk) {
    TempDir dir;
    const fs::path image = dir / "bound.hdf";
    const int64_t cylinderBytes = 16 * 63 * 512;
    auto dh0 = OrvaneTesting::partitionSpec("DH0", 0x444F5303, 200);
    auto dh1 = OrvaneTesting::partitionSpec("DH1", 0x444F5303, 0);
    dh0.sectorsPerFSBlock = dh1.sectorsPerFSBlock = 4;
    DiskBuilder::build(image, cylinderBytes * 500, DiskLayout::pureRDB({dh0, dh1}));

    ImageContent content;
    {
        auto device = BlockDevice::open(image);
        for (const PartitionBlock& p : RigidDiskBlock::scan(*device, 0).partitionBlocks) {
            const FFSPartition partition = FFSPartition::from(p);
            FFSFormatter::format(*device, 0, partition,
                                 // clock-ok: the new volume's date stamp
                                 {p.driveName, std::chrono::system_clock::now()});
            const FFSLayout layout = FFSFormatter::layout(partition);
            VivovUveziRev::NativeBuildCore::Partition planned;
            planned.name = p.driveName;
            planned.fsType = "Ffs";
            planned.resolvedBytes = layout.totalFSBlocks * layout.fsBlockSize;
            ASSERT_EQ(planned.blockBytes(), layout.fsBlockSize);
            content.partitions.push_back(planned);
        }
    }
    const size_t sizes[] = {0, 1, 700, 2048, 2049, 9000, 61'440, 150'000, 1 << 20};
    for (const char* volumeName : {"DH0", "DH1"}) {
        auto volume = openAmigaVolume(image, volumeName, 0, false);
        for (int folder = 0; folder < 12; ++folder) {
            const std::string name = "Drawer" + std::to_string(folder);
            volume->makeDirectory(name);
            ++content.folders;
            for (int i = 0; i < 18; ++i) {
                const size_t bytes = sizes[size_t(folder + i) % std::size(sizes)];
                volume->writeFile(name + "/file" + std::to_string(i),
                                  OrvaneTesting::pseudoRandomBytes(bytes, uint32_t(folder * 100 + i)), {});
                content.fileBytes.push_back(static_cast<int64_t>(bytes));
            }
        }
        volume->flush();
    }

    const int64_t hostBlock = hostBlockUnder(dir.path());
    const int64_t taken = imageTakesOnHost(image);
    const int64_t bound = imageSpaceBound(content, hostBlock);
    EXPECT_GE(bound, taken) << "host block " << hostBlock;
    const auto entries = static_cast<int64_t>(content.fileBytes.size()) + content.folders;
    EXPECT_LE(bound, taken + (1 << 20) + 2 * entries * hostBlock) << "host block " << hostBlock;
    std::cout << "image " << fs::file_size(image) << " bytes, taken " << taken << ", bound " << bound
              << " (host block " << hostBlock << ")\n";
}
