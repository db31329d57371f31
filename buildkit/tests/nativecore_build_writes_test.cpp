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
#include "diskkit/pfs3/PFS3Formatter.hpp"
#include "testing/PartitionSpec.hpp"
#include "testing/TempFiles.hpp"

using namespace DiskKit;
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
    return static_cast<int64_t>(space.f_frsize != 0 ? space.f_frsize : space.f_bsize);
}

} // namespace

// Two partitions, as a build formats them (FFS of 2 KB blocks, or PFS3), with some hundreds of
// files from empty to a megabyte in folders: the bound is never below what the image takes on the
// host disk, and above it by no more than the start of the disk and two host blocks per file and
// folder.
TEST(ImageSpaceBound, CoversWhatAWrittenImageTakesOnTheHostDisk) {
    struct Case {
        const char* fsType;
        uint32_t dosType;
        uint32_t sectorsPerBlock;
    };
    for (const Case& c : {Case{"Ffs", 0x444F5303, 4}, Case{"Pfs3", 0x50445303, 1}}) {
        SCOPED_TRACE(c.fsType);
        TempDir dir;
        const fs::path image = dir / "bound.hdf";
        const int64_t cylinderBytes = 16 * 63 * 512;
        auto dh0 = OrvaneTesting::partitionSpec("DH0", c.dosType, 200);
        auto dh1 = OrvaneTesting::partitionSpec("DH1", c.dosType, 0);
        dh0.sectorsPerFSBlock = dh1.sectorsPerFSBlock = c.sectorsPerBlock;
        DiskBuilder::build(image, cylinderBytes * 500, DiskLayout::pureRDB({dh0, dh1}));

        ImageContent content;
        {
            auto device = BlockDevice::open(image);
            const RigidDiskBlock rdb = RigidDiskBlock::scan(*device, 0);
            for (const PartitionBlock& p : rdb.partitionBlocks) {
                BuildKit::NativeBuildCore::Partition planned;
                planned.name = p.driveName;
                planned.fsType = c.fsType;
                planned.resolvedBytes = int64_t(p.highCyl - p.lowCyl + 1) * cylinderBytes;
                ASSERT_EQ(planned.blockBytes(), int64_t(c.sectorsPerBlock) * 512);
                content.partitions.push_back(planned);
                // clock-ok: the new volume's date stamp
                const auto now = std::chrono::system_clock::now();
                if (c.dosType == 0x50445303)
                    PFS3Formatter::format(device, 0, p, rdb, {p.driveName, now});
                else
                    FFSFormatter::format(*device, 0, FFSPartition::from(p), {p.driveName, now});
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
                                      OrvaneTesting::pseudoRandomBytes(bytes, uint32_t(folder * 100 + i)),
                                      {});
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
        std::cout << c.fsType << ": image " << fs::file_size(image) << " bytes, taken " << taken << ", bound "
                  << bound << " (host block " << hostBlock << ")\n";
    }
}
