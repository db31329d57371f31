#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "diskkit/device/ByteFields.hpp"

namespace DiskKit {

// One primary entry of a PC master boot record. CHS bytes are carried exactly as stored and
// never interpreted; sectors are always 512 bytes whatever block size the device uses.
struct MBRPartitionEntry {
    uint8_t status = 0;
    uint8_t firstCHSHead = 0;
    uint8_t firstCHSSector = 0;
    uint8_t firstCHSCylinder = 0;
    uint8_t partitionType = 0;
    uint8_t lastCHSHead = 0;
    uint8_t lastCHSSector = 0;
    uint8_t lastCHSCylinder = 0;
    uint32_t lbaStart = 0;
    uint32_t lbaSectors = 0;

    static constexpr uint8_t activeStatus = 0x80;
    static constexpr uint8_t typeFAT32CHS = 0x0B;
    static constexpr uint8_t typeFAT32LBA = 0x0C;
    static constexpr uint8_t typeAmigaRDB = 0x76;
    static constexpr uint8_t typeGPTProtective = 0xEE;

    // Parses the 16 bytes at `offset`; throws readFailed when they run past the buffer.
    static MBRPartitionEntry parse(ByteView data, size_t offset);

    int64_t startByte() const { return int64_t(lbaStart) * 512; }
    // Last byte of the partition, inclusive. Computed in 64 bits, so an entry from a damaged
    // sector whose start plus length passes 32 bits still gives a value instead of wrapping;
    // fitsIn32Bits() tells whether the entry is well formed.
    int64_t endByte() const { return (int64_t(lbaStart) + int64_t(lbaSectors)) * 512 - 1; }
    bool fitsIn32Bits() const { return uint64_t(lbaStart) + lbaSectors <= 0xFFFFFFFFull; }
    // True when the entry lies inside a device of `deviceBytes` bytes (and is well formed).
    bool liesWithin(int64_t deviceBytes) const { return fitsIn32Bits() && endByte() < deviceBytes; }
    bool isBootable() const { return status == activeStatus; }
    bool isEmpty() const { return partitionType == 0 && lbaStart == 0 && lbaSectors == 0; }

    bool operator==(const MBRPartitionEntry&) const = default;
};

// What the writer needs for one entry.
struct MBREntrySpec {
    uint8_t status = 0;
    uint8_t partitionType = 0;
    uint32_t lbaStart = 0;
    uint32_t lbaSectors = 0;

    bool operator==(const MBREntrySpec&) const = default;
};

// The four primary entries of an MBR sector. Extended partitions are not followed and no boot
// code is written.
struct MBRPartitionTable {
    static constexpr uint16_t signature = 0xAA55;
    static constexpr size_t signatureOffset = 510;
    static constexpr size_t partitionTableOffset = 446;
    static constexpr size_t entryCount = 4;
    static constexpr size_t sectorSize = 512;

    std::vector<MBRPartitionEntry> partitions; // always four after parsing

    // Parses the first 512 bytes of `data`; throws readFailed or invalidMBRSignature.
    static MBRPartitionTable parse(ByteView data);
    // True when bytes 510-511 hold 0x55 0xAA.
    static bool hasSignature(ByteView data);
    // The table of a device's first sector: none when it carries no signature (shorter than 512
    // bytes included). Every reader of a disk's MBR goes through this one test.
    static std::optional<MBRPartitionTable> ofFirstSector(ByteView firstSector);
    // A fresh sector: at most four specifications, zero boot code, zero CHS addresses.
    static Bytes serialize(const std::vector<MBREntrySpec>& entries);
    // Stores `entry` (its CHS bytes as given) in primary slot `index` of an existing MBR sector,
    // leaving the boot code, the other three entries and the signature as they are. Throws
    // readFailed for a short sector and invalidMBRSignature when it holds no MBR, changing
    // nothing; an index past the fourth slot is a programming error.
    static void replaceEntry(Bytes& sector, size_t index, const MBRPartitionEntry& entry);

    std::vector<MBRPartitionEntry> bootablePartitions() const;
    // Index of the first entry of the given type, in table order.
    std::optional<size_t> firstIndexOfType(uint8_t type) const;
    // Indices of every entry of the given type, in table order.
    std::vector<size_t> indicesOfType(uint8_t type) const;
};

} // namespace DiskKit
