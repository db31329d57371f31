// Extracting a volume reads its blocks in batches (a folder's headers, its files' data), not one
// device request per block: the requests are counted, and the tree must still be the one unadf
// (ADFlib) extracts from the same image.

#include <gtest/gtest.h>

#include "diskkit/ffs/FFSFileSystem.hpp"
#include "diskkit/ffs/FFSFormatter.hpp"
#include "testing/PeerTool.hpp"
#include "testing/TempFiles.hpp"

using namespace DiskKit;
using namespace OrvaneTesting;
namespace fs = std::filesystem;

namespace {

struct ReadsCase {
    const char* name;
    uint32_t dosType;
    int64_t blocks;
    int folders;
    int filesPerFolder;
    // Files beside the folders, after them in the volume's order.
    int topFiles;
    // Device requests the extraction may make, at most.
    uint64_t maxReads;
};

class FfsExtractionReads : public ::testing::TestWithParam<ReadsCase> {};

} // namespace

TEST_P(FfsExtractionReads, ReadsInBatchesAndGivesTheTreeUnadfGives) {
    const ReadsCase& c = GetParam();
    TempDir dir;
    const fs::path source = dir / "source";
    int files = 0;
    for (int d = 0; d < c.folders; ++d) {
        const fs::path folder = source / ("Drawer" + std::to_string(d));
        fs::create_directories(folder);
        for (int i = 0; i < c.filesPerFolder; ++i, ++files) {
            // Mostly small files, a few with extension blocks.
            const size_t size =
                i % 25 == 7 ? 40000 + size_t(i) * 13 : size_t(1 + (d * 7919 + i * 1049) % 5000);
            writeFile(folder / ("file" + std::to_string(i) + ".dat"),
                      pseudoRandomBytes(size, uint32_t(files)));
        }
    }
    for (int i = 0; i < c.topFiles; ++i, ++files) {
        writeFile(source / (i == 0 ? std::string("top.txt") : "top" + std::to_string(i) + ".txt"),
                  pseudoRandomBytes(size_t(700 + i * 37), uint32_t(99 + i)));
    }
    const fs::path image = dir.sparseImage("disk.adf", c.blocks * 512);
    {
        auto device = BlockDevice::open(image);
        FFSPartition partition;
        partition.driveName = "DF0";
        partition.dosType = c.dosType;
        partition.highCyl = static_cast<uint32_t>(c.blocks - 1);
        FFSFormatter::format(*device, 0, partition,
                             // clock-ok: a timestamp written into the new volume
                             {"Reads", std::chrono::system_clock::now()});
        FFSFileSystem volume(device, 0, partition);
        volume.copyFromHost(source, "", false);
        volume.flush();
    }

    auto volume = FFSFileSystem::openADF(image, true);
    const uint64_t before = volume->device()->readRequests();
    volume->extractToHost("", dir / "ours");
    const uint64_t reads = volume->device()->readRequests() - before;
    EXPECT_LE(reads, c.maxReads) << "for " << files << " files in " << c.folders << " folders";

    const auto ours = runTool({"diff", "-r", source.string(), (dir / "ours").string()}, "diffutils", 60);
    EXPECT_EQ(ours.exitCode, 0) << ours.out << ours.err;
    fs::create_directories(dir / "unadf");
    const auto peer = runTool({"unadf", image.string(), "-d", (dir / "unadf").string()}, "unadf", 60);
    ASSERT_EQ(peer.exitCode, 0) << peer.out << peer.err;
    const auto same =
        runTool({"diff", "-r", (dir / "unadf").string(), (dir / "ours").string()}, "diffutils", 60);
    EXPECT_EQ(same.exitCode, 0) << same.out << same.err;
}

// A folder costs its own block, a batch per step along its hash chains (a few, with more
// entries than slots) and its files' data: well under ten requests, against one per header and
// file before. A floppy is read whole. Files that come after the folders, whose data the
// folders' batches have taken the place of, are read again in a batch, not one by one. Twenty
// drawers far apart cost a request each for their headers and about one for each drawer's
// headers and data: the root's batch must not fill the memory its drawers' batches reuse.
INSTANTIATE_TEST_SUITE_P(
    Volumes, FfsExtractionReads,
    ::testing::Values(ReadsCase{"ffs_16mib", 0x444F5301u, 32768, 6, 120, 1, 8 * 7},
                      ReadsCase{"ofs_16mib", 0x444F5300u, 32768, 6, 120, 1, 8 * 7},
                      ReadsCase{"ffs_files_after_folders", 0x444F5301u, 32768, 4, 120, 150, 8 * 5 + 10},
                      ReadsCase{"ffs_intl_floppy", 0x444F5303u, 1760, 3, 40, 1, 1},
                      ReadsCase{"ffs_twenty_drawers", 0x444F5301u, 81920, 20, 100, 1, 20 * 2 + 10}),
    [](const ::testing::TestParamInfo<ReadsCase>& info) { return std::string(info.param.name); });
