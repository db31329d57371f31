/*
 * Turns an image file into the summary the inspector shows, and holds the rules for which
 * partitions have their free space read and how it is given in percent. parseImage works from the
 * outside in: file size, device, disk tables, then the RDB with its filesystems and partitions. It
 * returns early with what it has so far when a level is absent. Volume names and free space are
 * left empty here.
 */
#include "Orvane/core/cardread/ImageInspection.hpp"

#include <cmath>
#include <limits>
#include <system_error>

#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/partitions/DiskImage.hpp"

namespace Orvane {

using DiskKit::BlockDevice;

bool isMountableDosType(uint32_t dosType) {
    const uint32_t last = dosType & 0xFF;
    // The upper three bytes name the family and the last byte the variant: 0x444F5307 is accepted,
    // 0x444F5304 is not.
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
    // Dividing as double avoids the overflow that freeBytes * 100 could cause in 64 bits. 1 free
    // byte of 3 gives 33.3, cut to 33.
    const double percent = std::trunc(double(freeBytes) / double(sizeBytes) * 100.0);
    // As a double the upper limit rounds to 2^63, one more than int64_t can hold, hence >= there;
    // -2^63 itself still fits.
    if (!std::isfinite(percent) || percent >= 9223372036854775807.0 || percent < -9223372036854775807.0)
        return std::nullopt;
    return int64_t(percent);
}

std::variant<ImageParseResult, std::string> parseImage(const std::filesystem::path& image) {
    ImageParseResult result;
    ImageInspection& inspection = result.inspection;
    inspection.fileName = image.filename().string();
    std::error_code error;
    // With the error code argument a file whose size cannot be read does not throw; the size
    // becomes 0 and opening the device decides what is reported.
    const auto size = std::filesystem::file_size(image, error);
    inspection.fileSizeBytes =
        error || size > uint64_t(std::numeric_limits<int64_t>::max()) ? 0 : int64_t(size);

    std::optional<BlockDevice> device;
    try {
        device.emplace(image, 512, true);
    } catch (const std::exception& failure) {
        return std::string("Can't open image: ") + failure.what();
    }

    // A first block that cannot be read is a disk without tables: no FAT32 partition, no RDB.
    std::optional<DiskKit::DiskTables> tables;
    try {
        tables = DiskKit::DiskImage::walk(*device);
    } catch (const DiskKit::AmigaDiskError&) {
        // The result still carries the file name and size, with a slice start of 0.
        return result;
    }
    inspection.hasBootFAT = !tables->fat32Slots().empty();
    const DiskKit::RDBSlice& slice = tables->primarySlice();
    // Kept beside the summary because the later reading of free space needs it to open the
    // volumes.
    result.sliceStartLBA = slice.startLBA;
    if (!slice.rdb)
        return result;
    const DiskKit::RigidDiskBlock& rdb = *slice.rdb;
    inspection.geometry = ImageInspection::Geometry{
        rdb.cylinders,  rdb.heads,      rdb.sectors,    rdb.blockSize,   rdb.rdbBlockHi,
        rdb.loCylinder, rdb.hiCylinder, rdb.diskVendor, rdb.diskProduct, rdb.diskRevision};
    for (const auto& header : rdb.fileSystemHeaders)
        inspection.fileSystems.push_back({DiskKit::Uuid::random(), header.dosTypeFormatted(),
                                          header.versionFormatted(), header.fileSystemName()});
    for (const auto& found : slice.partitions) {
        const DiskKit::PartitionBlock& block = found.block;
        ImageInspection::Partition partition;
        // Ids are drawn anew at each parse, so two summaries of the same image differ as soon as
        // it has a partition.
        partition.id = DiskKit::Uuid::random();
        partition.name = block.driveName;
        partition.dosType = block.dosTypeFormatted();
        partition.dosTypeHex = block.dosTypeHex();
        if (found.range)
            partition.sizeBytes = found.range->size();
        partition.lowCyl = block.lowCyl;
        partition.highCyl = block.highCyl;
        partition.bootable = block.isBootable();
        partition.bootPriority = block.bootPriority;
        partition.noMount = block.noMount();
        partition.fsBlockSize = block.sizeBlock;
        // Decides whether ImageInspector opens this partition for its free space.
        partition.mountable = isMountableDosType(block.dosType);
        inspection.partitions.push_back(std::move(partition));
    }
    return result;
}

} // namespace Orvane
