#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "diskkit/device/BlockDevice.hpp"

namespace DiskKit {

// Writes an empty FAT32 filesystem into a byte range of a device.
struct FAT32Formatter {
    static constexpr uint32_t reservedSectorCount = 32;
    static constexpr uint32_t numberOfFats = 2;
    static constexpr uint32_t backupBootSector = 6;

    // The sizes a volume of `sizeBytes` gets; refuses with invalidGeometry like format().
    struct Layout {
        uint32_t totalSectors = 0;
        uint32_t sectorsPerCluster = 0;
        uint32_t sectorsPerFAT = 0;
        uint32_t clusterCount = 0;
    };
    static Layout layout(int64_t sizeBytes, int64_t clusterSize);

    // The 11 label bytes: upper-cased, filtered to the characters FAT labels allow, padded.
    static Bytes labelBytes(const std::string& volumeLabel);
    static uint32_t serialNumber(std::chrono::system_clock::time_point now);

    static void format(const BlockDevicePtr& device, int64_t partitionOffset, int64_t sizeBytes,
                       const std::string& volumeLabel, std::chrono::system_clock::time_point now,
                       std::optional<uint32_t> volumeId = std::nullopt, uint16_t sectorsPerTrack = 63,
                       uint16_t numberOfHeads = 255, int64_t clusterSize = 0);
};

} // namespace DiskKit
