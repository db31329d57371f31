#include "Orvane/core/cardread/ImageInspection.hpp"

#include <cmath>
#include <limits>
#include <system_error>

#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/partitions/MBRPartitionTable.hpp"
#include "diskkit/partitions/RigidDiskBlock.hpp"

namespace Orvane {

using DiskKit::BlockDevice;
using DiskKit::Bytes;
using DiskKit::MBRPartitionTable;
using DiskKit::PartitionBlock;
using DiskKit::RigidDiskBlock;

namespace {

std::optional<int64_t> partitionSize(const PartitionBlock& partition, const RigidDiskBlock& rdb) {
    if (partition.highCyl < partition.lowCyl)
        return std::nullopt;
    const int64_t cylinders = int64_t(partition.highCyl) - int64_t(partition.lowCyl) + 1;
    const uint64_t perCylinder = uint64_t(rdb.heads) * uint64_t(rdb.sectors);
    if (perCylinder > UINT32_MAX)
        return std::nullopt;
    int64_t size = 0;
    if (__builtin_mul_overflow(cylinders, int64_t(perCylinder), &size) ||
        __builtin_mul_overflow(size, int64_t(rdb.blockSize), &size))
        return std::nullopt;
    return size;
}

} // namespace

bool isMountableDosType(uint32_t dosType) {
    const uint32_t last = dosType & 0xFF;
    switch (dosType & 0xFFFFFF00) {
    case 0x444F5300: // DOS
        return last <= 7 && last != 4;
    case 0x50465300: // PFS
    case 0x50445300: // PDS
        return last >= 1 && last <= 3;
    default:
        return false;
    }
}

std::optional<int64_t> freePercent(int64_t freeBytes, int64_t sizeBytes) {
    if (sizeBytes <= 0)
        return 0;
    const double percent = std::trunc(double(freeBytes) / double(sizeBytes) * 100.0);
    if (!std::isfinite(percent) || percent >= 9223372036854775807.0 || percent < -9223372036854775807.0)
        return std::nullopt;
    return int64_t(percent);
}

std::variant<ImageParseResult, std::string> parseImage(const std::filesystem::path& image) {
    ImageParseResult result;
    ImageInspection& inspection = result.inspection;
    inspection.fileName = image.filename().string();
    std::error_code error;
    const auto size = std::filesystem::file_size(image, error);
    inspection.fileSizeBytes =
        error || size > uint64_t(std::numeric_limits<int64_t>::max()) ? 0 : int64_t(size);

    std::optional<BlockDevice> device;
    try {
        device.emplace(image, 512, true);
    } catch (const std::exception& failure) {
        return std::string("Can't open image: ") + failure.what();
    }

    try {
        const Bytes first = device->read(0, device->blockSize());
        if (first.size() >= 512 && first[510] == 0x55 && first[511] == 0xAA) {
            const auto mbr = MBRPartitionTable::parse(first);
            for (const auto& entry : mbr.partitions) {
                if (entry.partitionType == 0x0B || entry.partitionType == 0x0C)
                    inspection.hasBootFAT = true;
                else if (entry.partitionType == 0x76)
                    result.sliceStartLBA = entry.lbaStart; // the last such entry wins
            }
        }
    } catch (const std::exception&) {
        inspection.hasBootFAT = false;
        result.sliceStartLBA = 0;
    }

    std::optional<RigidDiskBlock> rdb;
    try {
        rdb = RigidDiskBlock::scan(*device, result.sliceStartLBA);
    } catch (const std::exception&) {
        return result;
    }
    inspection.geometry = ImageInspection::Geometry{
        rdb->cylinders,  rdb->heads,      rdb->sectors,    rdb->blockSize,   rdb->rdbBlockHi,
        rdb->loCylinder, rdb->hiCylinder, rdb->diskVendor, rdb->diskProduct, rdb->diskRevision};
    for (const auto& header : rdb->fileSystemHeaders)
        inspection.fileSystems.push_back({DiskKit::Uuid::random(), header.dosTypeFormatted(),
                                          header.versionFormatted(), header.fileSystemName()});
    for (const auto& block : rdb->partitionBlocks) {
        ImageInspection::Partition partition;
        partition.id = DiskKit::Uuid::random();
        partition.name = block.driveName;
        partition.dosType = block.dosTypeFormatted();
        partition.dosTypeHex = block.dosTypeHex();
        partition.sizeBytes = partitionSize(block, *rdb);
        partition.lowCyl = block.lowCyl;
        partition.highCyl = block.highCyl;
        partition.bootable = block.isBootable();
        partition.bootPriority = block.bootPriority;
        partition.noMount = block.noMount();
        partition.fsBlockSize = block.sizeBlock;
        partition.mountable = isMountableDosType(block.dosType);
        inspection.partitions.push_back(std::move(partition));
    }
    return result;
}

} // namespace Orvane
