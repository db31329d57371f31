#include <gtest/gtest.h>

#include <sys/resource.h>

#include <fstream>

#include "diskkit/ffs/FFSFormatter.hpp"
#include "diskkit/ffs/FFSPartition.hpp"
#include "diskkit/open/OpenAmigaVolume.hpp"
#include "diskkit/partitions/DiskBuilder.hpp"
#include "diskkit/partitions/RigidDiskBlock.hpp"
#include "diskkit/pfs3/PFS3Formatter.hpp"
#include "diskkit/volume/AmigaVolumeTypes.hpp"
#include "testing/TempFiles.hpp"

using namespace DiskKit;
using namespace OrvaneTesting;
namespace fs = std::filesystem;

namespace {

// Lowers this process's limit of open files for the life of the object.
class FewerOpenFiles {
public:
    explicit FewerOpenFiles(rlim_t limit) {
        ::getrlimit(RLIMIT_NOFILE, &old_);
        rlimit lowered = old_;
        lowered.rlim_cur = std::min(limit, old_.rlim_max);
        ::setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~FewerOpenFiles() { ::setrlimit(RLIMIT_NOFILE, &old_); }

private:
    rlimit old_{};
};

} // namespace

// A folder of more files than the process may hold open copies whole onto each filesystem: a file
// read in full lets its descriptor go before the next is opened, however long the copy keeps the
// folder's items.
TEST(TreeCopy, AFolderOfMoreFilesThanMayBeOpenCopiesWhole) {
    TempDir dir;
    const fs::path folder = dir / "many";
    fs::create_directories(folder);
    constexpr int files = 600;
    for (int i = 0; i < files; ++i)
        std::ofstream(folder / ("file" + std::to_string(i))) << i;

    const fs::path image = dir / "disk.hdf";
    DiskBuilder::build(
        image, 64LL * 1024 * 1024,
        DiskLayout::pureRDB({PartitionSpec{"DH0", 0x444F5303, 24}, PartitionSpec{"PF0", 0x50465303, 0}}));
    {
        auto device = BlockDevice::open(image);
        const RigidDiskBlock rdb = RigidDiskBlock::scan(*device, 0);
        FFSFormatter::format(*device, 0, FFSPartition::from(rdb.partitionBlocks.at(0)),
                             {"Sys", amigaEpoch()});
        PFS3Formatter::format(device, 0, rdb.partitionBlocks.at(1), rdb, {"Work"});
    }
    for (const char* partition : {"DH0", "PF0"}) {
        SCOPED_TRACE(partition);
        {
            const FewerOpenFiles limit(256);
            auto volume = openAmigaVolume(image, partition, std::nullopt, false);
            ASSERT_NO_THROW(volume->copyFromHost(folder, "many", false));
            volume->flush();
        }
        auto reread = openAmigaVolume(image, partition, std::nullopt, true);
        EXPECT_EQ(reread->listEntries("many").size(), static_cast<size_t>(files));
        EXPECT_EQ(reread->readFile("many/file599"), (Bytes{'5', '9', '9'}));
    }
}
