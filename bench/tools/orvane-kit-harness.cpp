// Runs one disk-kit job from the command line, so bench/compare-peers can time it beside the
// tool other people use for the same job. It links the disk kit alone, as diskwright does, so
// its start-up is that of a kit tool, not of the build engine with its network libraries.
//
//   orvane-kit-harness fat32-format IMAGE BYTES     new sparse image holding one FAT32 volume
//   orvane-kit-harness fat32-copy IMAGE FOLDER      copies FOLDER (as /NAME) into the FAT32 image
//   orvane-kit-harness lha-create ARCHIVE FOLDER    packs FOLDER (-lh5-)
//   orvane-kit-harness lha-extract ARCHIVE FOLDER
//   orvane-kit-harness z-decode INPUT OUTPUT        Unix compress (.Z) to plain
//   orvane-kit-harness adf-create IMAGE BYTES FOLDER  FFS (DOS\1) image holding FOLDER's contents
//   orvane-kit-harness adf-extract IMAGE FOLDER

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "diskkit/archives/LHAArchive.hpp"
#include "diskkit/archives/LHAWriter.hpp"
#include "diskkit/archives/LZWCompress.hpp"
#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/fat32/FAT32Formatter.hpp"
#include "diskkit/fat32/FAT32Volume.hpp"
#include "diskkit/ffs/FFSFileSystem.hpp"
#include "diskkit/ffs/FFSFormatter.hpp"
#include "diskkit/partitions/KnownDosType.hpp"

using namespace DiskKit;
namespace fs = std::filesystem;

namespace {

void writeAll(const fs::path& path, ByteView data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

FFSPartition imagePartition(int64_t bytes) {
    FFSPartition partition;
    partition.driveName = "DH0";
    partition.dosType = KnownDosType::dos1;
    partition.highCyl = uint32_t(bytes / 512 - 1);
    return partition;
}

int usage() {
    std::fprintf(stderr, "usage: orvane-kit-harness fat32-format|fat32-copy|lha-create|lha-extract|z-decode|"
                         "adf-create|adf-extract ARGS (see the source)\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4)
        return usage();
    const std::string job = argv[1];
    const fs::path a = argv[2];
    const std::string b = argv[3];
    try {
        if (job == "fat32-format") {
            const int64_t bytes = std::stoll(b);
            BlockDevice::createBlank(a, bytes);
            FAT32Formatter::format(BlockDevice::open(a), 0, bytes, "ORVANE",
                                   std::chrono::system_clock::now());
        } else if (job == "fat32-copy") {
            auto device = BlockDevice::open(a);
            FAT32Volume volume(device, 0, device->size());
            volume.copyDirectoryFromHost(b, fs::path(b).filename().string());
        } else if (job == "lha-create") {
            writeAll(a, LHAWriter::archive(b));
        } else if (job == "lha-extract") {
            LHAArchive(a).extract(b);
        } else if (job == "z-decode") {
            // Unsynced, as `compress -dc INPUT > OUTPUT`.
            LZWCompress::decompressFileTo(a, b, std::nullopt, false);
        } else if (job == "adf-create") {
            if (argc < 5)
                return usage();
            const int64_t bytes = std::stoll(b);
            BlockDevice::createBlank(a, bytes);
            auto device = BlockDevice::open(a);
            FFSFormatter::format(*device, 0, imagePartition(bytes),
                                 {"Bench", std::chrono::system_clock::now()});
            FFSFileSystem volume(device, 0, imagePartition(bytes));
            volume.copyFromHost(argv[4], "", false);
            volume.flush();
        } else if (job == "adf-extract") {
            FFSFileSystem::openADF(a, true)->extractToHost("", b);
        } else {
            return usage();
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "orvane-kit-harness %s: %s\n", job.c_str(), e.what());
        return 1;
    }
    return 0;
}
