#pragma once

#include <cstdint>
#include <string>

#include "diskkit/device/ByteFields.hpp"

namespace DiskKit {

// The parsed boot sector (BIOS parameter block) of a FAT32 volume and the positions derived
// from it. Positions are relative to the volume start.
struct FAT32BPB {
    uint16_t bytesPerSector = 512;
    uint8_t sectorsPerCluster = 1;
    uint16_t reservedSectorCount = 32;
    uint8_t fatCount = 2;
    uint32_t totalSectors = 0;
    uint32_t sectorsPerFAT = 0;
    uint32_t rootCluster = 2;
    uint16_t fsInfoSector = 1;
    uint16_t backupBootSector = 6;
    uint32_t volumeID = 0;
    std::string volumeLabel;

    // Parses and checks a boot sector (at least 512 bytes).
    explicit FAT32BPB(ByteView data);
    FAT32BPB() = default;

    int64_t bytesPerCluster() const { return int64_t(sectorsPerCluster) * bytesPerSector; }
    uint64_t fatSectorOffset(int64_t fatIndex) const;
    uint64_t dataRegionSector() const;
    uint64_t clusterOffset(uint32_t cluster) const;
    // Data clusters; 0 when the sizes do not leave room for any.
    uint32_t clusterCount() const;

    // Refuses a boot sector whose sizes do not fit together or do not fit in `volumeBytes`,
    // the room the volume really has on its device.
    void checkGeometry(int64_t volumeBytes) const;
};

// Fields the formatter stores beyond those it reads back.
struct FAT32BootSectorExtras {
    uint16_t sectorsPerTrack = 63;
    uint16_t numberOfHeads = 255;
    uint32_t hiddenSectors = 0;
    Bytes labelBytes; // exactly 11 bytes
};

// The 512-byte boot sector for `bpb` as the formatter writes it.
Bytes serializeFAT32BootSector(const FAT32BPB& bpb, const FAT32BootSectorExtras& extras);

} // namespace DiskKit
