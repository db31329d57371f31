// Volumes we format and write must be read by unadf (ADFlib), an independent implementation,
// with the same tree and byte-identical files and nothing on its error stream but its banner.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "diskkit/device/AmigaText.hpp"
#include "diskkit/ffs/FFSFileSystem.hpp"
#include "diskkit/ffs/FFSFormatter.hpp"
#include "diskkit/partitions/DiskBuilder.hpp"
#include "diskkit/partitions/RigidDiskBlock.hpp"
#include "diskkit/tests/FfsTestSupport.hpp"
#include "testing/PartitionPeers.hpp"
#include "testing/PeerTool.hpp"
#include "testing/TempFiles.hpp"

using namespace DiskKit;
using namespace OrvaneTesting;
namespace fs = std::filesystem;

namespace {

FFSPartition adfPartitionOf(uint32_t dosType, int64_t blocks) {
    FFSPartition partition;
    partition.driveName = "DF0";
    partition.dosType = dosType;
    partition.highCyl = static_cast<uint32_t>(blocks - 1);
    return partition;
}

// A source tree that exercises the layouts: empty and block-sized files, extension blocks,
// more entries than hash slots, nested folders, a 30-byte name and a Latin-1 name.
void buildSource(const fs::path& root, bool withEmptyFile = true) {
    fs::create_directories(root / "Docs" / "Deep" / "Deeper");
    fs::create_directories(root / "Many");
    fs::create_directories(root / "EmptyDir");
    if (withEmptyFile) {
        writeFile(root / "empty.file", {});
    }
    const size_t sizes[] = {1, 487, 488, 489, 512, 513, 36864, 36865, 100000};
    for (size_t size : sizes) {
        writeFile(root / "Docs" / ("size" + std::to_string(size) + ".bin"),
                  pseudoRandomBytes(size, uint32_t(size)));
    }
    writeText(root / "Docs" / "Deep" / "Deeper" / "notes.txt", "deep notes\n");
    for (int i = 0; i < 90; ++i) {
        writeText(root / "Many" / ("entry_" + std::to_string(i) + ".txt"), "entry " + std::to_string(i));
    }
    writeText(root / "abcdefghijklmnopqrstuvwxyz0123", "thirty bytes\n");
    writeText(root / "Gr\xC3\xBC\xC3\x9F"
                     "e M\xC3\xBCller.txt",
              "latin-1 name\n");
}

// The source tree again with every name in its Latin-1 bytes, as unadf writes names.
void buildLatin1Reference(const fs::path& source, const fs::path& reference) {
    for (auto it = fs::recursive_directory_iterator(source); it != fs::recursive_directory_iterator(); ++it) {
        fs::path target = reference;
        for (const auto& part : fs::relative(it->path(), source)) {
            const Bytes latin1 = amigaLatin1Bytes(part.string());
            target /= std::string(latin1.begin(), latin1.end());
        }
        if (it->is_directory()) {
            fs::create_directories(target);
        } else {
            fs::create_directories(target.parent_path());
            fs::copy_file(it->path(), target);
        }
    }
}

void expectUnadfReadsSameTree(const fs::path& volumeImage, const fs::path& source, const TempDir& dir) {
    const fs::path reference = dir / "reference";
    const fs::path extracted = dir / "unadf";
    fs::create_directories(extracted);
    buildLatin1Reference(source, reference);
    const auto result = runTool({"unadf", volumeImage.string(), "-d", extracted.string()}, "unadf", 60);
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    std::istringstream err(result.err);
    for (std::string line; std::getline(err, line);) {
        if (line.empty() || line.rfind("unADF v", 0) == 0) {
            continue;
        }
        ADD_FAILURE() << "unadf complained: " << line;
    }
    const auto diff = runTool({"diff", "-r", reference.string(), extracted.string()}, "diffutils", 60);
    EXPECT_EQ(diff.exitCode, 0) << diff.out << diff.err;
}

class FfsAdfPeer : public ::testing::TestWithParam<uint32_t> {};

} // namespace

TEST_P(FfsAdfPeer, UnadfReadsWhatWeFormatAndWrite) {
    const uint32_t dosType = GetParam();
    const bool ofs = (dosType & 1) == 0;
    TempDir dir;
    const fs::path source = dir / "source";
    // ADFlib reads block 0 as the first data block of an empty OFS file and warns; the
    // fixtures made by amitools show the same. Empty OFS files are checked by round trip.
    buildSource(source, !ofs);
    const fs::path image = dir.sparseImage("disk.adf", 901120);
    {
        auto device = BlockDevice::open(image);
        FFSFormatter::format(*device, 0, adfPartitionOf(dosType, 1760),
                             // clock-ok: a timestamp written into the new volume
                             {"Test Disk", std::chrono::system_clock::now()});
    }
    {
        auto volume = FFSFileSystem::openADF(image, false);
        volume->copyFromHost(source, "", false);
        volume->flush();
    }
    auto device = BlockDevice::open(image, 512, true);
    OrvaneTesting::expectBitmapConsistent(*device, 0, 512, 1760, 2, 880, ofs);
    expectUnadfReadsSameTree(image, source, dir);
}

INSTANTIATE_TEST_SUITE_P(FfsDos0To3, FfsAdfPeer,
                         ::testing::Values(0x444F5300u, 0x444F5301u, 0x444F5302u, 0x444F5303u));

TEST(FfsHardDiskPeer, UnadfReadsAPartitionCutOutOfAnRdbImageWithDd) {
    TempDir dir;
    const fs::path source = dir / "source";
    buildSource(source);
    const fs::path image = dir / "disk.hdf";
    DiskBuilder::build(
        image, 24LL * 1024 * 1024,
        DiskLayout::pureRDB({PartitionSpec{"DH0", 0x444F5303, 10}, PartitionSpec{"DH1", 0x444F5301, 0}}));
    PartitionBlock partition;
    {
        auto device = BlockDevice::open(image);
        partition = RigidDiskBlock::scan(*device, 0).partitionBlocks.at(0);
        FFSFormatter::format(*device, 0, FFSPartition::from(partition),
                             // clock-ok: a timestamp written into the new volume
                             {"Work", std::chrono::system_clock::now()});
        auto volume = FFSFileSystem::open(device, "DH0");
        volume->copyFromHost(source, "", false);
        volume->flush();
    }
    const auto range = partition.deviceByteRange(0);
    const fs::path cut = dir / "dh0.hdf";
    ddExtract(image, range.start / 512, range.size() / 512, cut);
    const auto layout = FFSFormatter::layout(FFSPartition::from(partition));
    auto device = BlockDevice::open(cut, 512, true);
    OrvaneTesting::expectBitmapConsistent(*device, 0, 512, layout.totalFSBlocks, 2, layout.rootBlockFSBlock,
                                          false);
    expectUnadfReadsSameTree(cut, source, dir);
}
