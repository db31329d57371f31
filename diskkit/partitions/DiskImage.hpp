#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <variant>
#include <vector>

#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/partitions/MBRPartitionTable.hpp"
#include "diskkit/partitions/RigidDiskBlock.hpp"

namespace DiskKit {

// One partition of a Rigid Disk Block as the table walk finds it.
struct RDBPartition {
    PartitionBlock block;
    // Found in the RDB area by RigidDiskBlock::unlinkedPartitions, not on the partition chain.
    bool unlinked = false;
    // Where it lies on the device, [start, end), from its own DOS environment, as its filesystem
    // is opened. None when its cylinders run backwards or its place passes 64 bits; `unplaced`
    // then says which (invalidGeometry or partitionOffsetOverflow).
    std::optional<PartitionByteRange> range;
    std::optional<AmigaDiskError> unplaced;

    // Bytes of the partition; 0 when it has no place.
    int64_t sizeBytes() const { return range ? range->size() : 0; }
};

// One Rigid Disk Block slice of a device and what its scan found.
struct RDBSlice {
    int64_t startLBA = 0;
    // The MBR entry of type 0x76 naming the slice; none for the slice at block 0 of a disk
    // without one.
    std::optional<size_t> mbrIndex;
    // The scanned block, or what the scan threw (RigidDiskBlock::scan: no RDSK block, a bad
    // checksum on the RDSK or a PART block, an unreadable block) and nothing of the slice.
    std::optional<RigidDiskBlock> rdb;
    std::optional<AmigaDiskError> failure;
    // The linked partitions in chain order, then (when asked for) the unlinked ones.
    std::vector<RDBPartition> partitions;
};

// What one walk of a device's partition tables finds.
struct DiskTables {
    int64_t deviceBytes = 0;
    // The first block as read, at least 512 bytes.
    Bytes firstSector;
    // The four primary entries, when bytes 510-511 of the first sector hold 55 AA.
    std::optional<MBRPartitionTable> mbr;
    // Every slice an MBR entry of type 0x76 names, in table order, whether it lies on the device
    // or not; without such an entry the one slice at block 0 (a pure RDB disk). Never empty.
    std::vector<RDBSlice> slices;

    // An entry of type 0xEE: the disk has a GUID partition table, which is not read. Its MBR is
    // protective, or hybrid when other entries copy some of the GPT's partitions.
    bool hasGPT() const;
    // The MBR entries of type 0x0B or 0x0C that can hold a FAT32 volume of this device, in table
    // order: at least one sector, a start inside the device and an end within 32 bits. An entry
    // that runs past the end of a cut-off image still counts; one that starts past it does not.
    std::vector<size_t> fat32Slots() const;
    // The Amiga disk of tools that show one: the first 0x76 slice, or block 0 without one.
    const RDBSlice& primarySlice() const { return slices.front(); }
    // The slice starting at `startLBA`, or none.
    const RDBSlice* slice(int64_t startLBA) const;
};

// Which of the two layouts the disk builder writes an image has.
struct DiskInfo {
    struct MbrPlusRDB {
        MBRPartitionTable mbr;
        int rdbSlotIndex = 0; // the MBR entry whose slice holds the RDB
        RigidDiskBlock rdb;
    };
    struct PureRDB {
        RigidDiskBlock rdb;
    };

    std::variant<MbrPlusRDB, PureRDB> layout;

    const RigidDiskBlock& rdb() const;
};

namespace DiskImage {
// The one walk of a device's tables that everything listing partitions asks: the MBR of the first
// block, then the Rigid Disk Block of each slice with its partitions and their places. The input
// is taken as hostile: every block read is bounds-checked, block chains end at their length limit
// or at the first block seen twice (RigidDiskBlock::scan), a slice starting past the end of the
// device is not read, and sizes are computed in 128 bits before they are kept. A failed read of
// the first block is thrown; what fails in a slice is kept in that slice. `withUnlinked` adds the
// unlinked partitions of each RDB area, which reads the whole area.
DiskTables walk(BlockDevice& device, bool withUnlinked = false);

// Opens the image read-only (so read-only files and cards work) and closes it again. A card's
// first 0x76 entry is scanned, with no fall-back to a pure RDB when that fails; without an MBR
// or a 0x76 entry the image is scanned as a pure RDB. The scan's failure is thrown.
DiskInfo open(const std::filesystem::path& url);
} // namespace DiskImage

} // namespace DiskKit
