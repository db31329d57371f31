// The room the check before a build asks for against what an image the kit writes really takes on
// this computer's disk: its Amiga partitions and a card's FAT32 boot partition.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <chrono>
#include <iostream>

#include "buildkit/nativecore/BuildWrites.hpp"
#include "diskkit/fat32/FAT32Formatter.hpp"
#include "diskkit/fat32/FAT32Volume.hpp"
#include "diskkit/ffs/FFSFormatter.hpp"
#include "diskkit/open/OpenAmigaVolume.hpp"
#include "diskkit/partitions/DiskBuilder.hpp"
#include "diskkit/partitions/RigidDiskBlock.hpp"
#include "diskkit/pfs3/PFS3Formatter.hpp"
#include "testing/PartitionSpec.hpp"
#include "testing/TempFiles.hpp"

using namespace DiskKit;
namespace fs = std::filesystem;
using BuildKit::BuildWrites;
using OrvaneTesting::TempDir;

namespace {

int64_t takesOnHost(const fs::path& file) {
    struct stat info {};
    EXPECT_EQ(::stat(file.c_str(), &info), 0);
    return static_cast<int64_t>(info.st_blocks) * 512;
}

int64_t hostBlockUnder(const fs::path& folder) {
    struct statvfs space {};
    EXPECT_EQ(::statvfs(folder.c_str(), &space), 0);
    return static_cast<int64_t>(space.f_frsize != 0 ? space.f_frsize : space.f_bsize);
}

const size_t fileSizes[] = {0, 1, 700, 2048, 2049, 9000, 61'440, 150'000, 1 << 20};

} // namespace

// Two partitions, as a build formats them (FFS of 2 KB blocks, or PFS3), with some hundreds of
// files from empty to a megabyte in folders: the bound is never below what the image takes on the
// host disk, and above it by no more than the start of the disk and two host blocks per file and
// folder.
TEST(NativeBuildWrites, CoverWhatAWrittenImageTakesOnTheHostDisk) {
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

        BuildWrites writes;
        {
            auto device = BlockDevice::open(image);
            const RigidDiskBlock rdb = RigidDiskBlock::scan(*device, 0);
            for (const PartitionBlock& p : rdb.partitionBlocks) {
                BuildKit::NativeBuildCore::Partition planned;
                planned.name = p.driveName;
                planned.fsType = c.fsType;
                planned.resolvedBytes = int64_t(p.highCyl - p.lowCyl + 1) * cylinderBytes;
                ASSERT_EQ(planned.blockBytes(), int64_t(c.sectorsPerBlock) * 512);
                writes.partitions.push_back(planned);
                // clock-ok: the new volume's date stamp
                const auto now = std::chrono::system_clock::now();
                if (c.dosType == 0x50445303)
                    PFS3Formatter::format(device, 0, p, rdb, {p.driveName, now});
                else
                    FFSFormatter::format(*device, 0, FFSPartition::from(p), {p.driveName, now});
            }
        }
        for (const char* volumeName : {"DH0", "DH1"}) {
            auto volume = openAmigaVolume(image, volumeName, 0, false);
            for (int folder = 0; folder < 12; ++folder) {
                const std::string name = "Drawer" + std::to_string(folder);
                volume->makeDirectory(name);
                ++writes.image.folders;
                for (int i = 0; i < 18; ++i) {
                    const size_t bytes = fileSizes[size_t(folder + i) % std::size(fileSizes)];
                    volume->writeFile(name + "/file" + std::to_string(i),
                                      OrvaneTesting::pseudoRandomBytes(bytes, uint32_t(folder * 100 + i)),
                                      {});
                    writes.image.addFile(static_cast<int64_t>(bytes));
                }
            }
            volume->flush();
        }

        const int64_t hostBlock = hostBlockUnder(dir.path());
        const int64_t taken = takesOnHost(image);
        const int64_t bound = writes.imageBytes(hostBlock);
        EXPECT_GE(bound, taken) << "host block " << hostBlock;
        const auto entries = static_cast<int64_t>(writes.image.fileBytes.size()) + writes.image.folders;
        EXPECT_LE(bound, taken + (1 << 20) + 2 * entries * hostBlock) << "host block " << hostBlock;
        std::cout << c.fsType << ": image " << fs::file_size(image) << " bytes, taken " << taken << ", bound "
                  << bound << " (host block " << hostBlock << ")\n";
    }
}

// A card's boot partition as the build formats and fills it (its tables written whole), with
// files from empty to a megabyte in folders: the bound covers what it takes on the host disk and
// is above it by no more than the card's other parts and a few host blocks per file.
TEST(NativeBuildWrites, CoverWhatACardsBootPartitionTakesOnTheHostDisk) {
    TempDir dir;
    const fs::path image = dir / "card.img";
    const int64_t fatBytes = int64_t(256) << 20;
    {
        BlockDevice::createBlank(image, fatBytes + (1 << 20));
        auto device = BlockDevice::open(image, 512, false);
        // clock-ok: the new volume's date stamp
        FAT32Formatter::format(device, 0, fatBytes, "EMU68BOOT", std::chrono::system_clock::now());
    }
    BuildWrites writes;
    writes.fatPartitions.push_back(fatBytes);
    {
        FAT32Volume volume(BlockDevice::open(image, 512, false), 0, fatBytes);
        for (int folder = 0; folder < 6; ++folder) {
            const std::string name = "folder" + std::to_string(folder);
            volume.makeDirectory(name);
            ++writes.fat.folders;
            for (int i = 0; i < 20; ++i) {
                const size_t bytes = fileSizes[size_t(folder + i) % std::size(fileSizes)];
                volume.writeFile(OrvaneTesting::pseudoRandomBytes(bytes, uint32_t(folder * 100 + i)),
                                 {name, "a file with a long name " + std::to_string(i) + ".bin"});
                writes.fat.addFile(static_cast<int64_t>(bytes));
            }
        }
    }
    const int64_t hostBlock = hostBlockUnder(dir.path());
    const int64_t taken = takesOnHost(image);
    const int64_t bound = writes.imageBytes(hostBlock);
    EXPECT_GE(bound, taken) << "host block " << hostBlock;
    const auto entries = static_cast<int64_t>(writes.fat.fileBytes.size()) + writes.fat.folders;
    EXPECT_LE(bound, taken + (2 << 20) + 4 * entries * hostBlock) << "host block " << hostBlock;
    std::cout << "FAT32: taken " << taken << ", bound " << bound << " (host block " << hostBlock << ")\n";
}
