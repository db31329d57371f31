#pragma once

#include <filesystem>
#include <variant>

#include "diskkit/partitions/MBRPartitionTable.hpp"
#include "diskkit/partitions/RigidDiskBlock.hpp"

namespace DiskKit {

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
// Opens the image read-only (so read-only files and cards work) and closes it again. A card's
// first 0x76 entry is scanned, with no fall-back to a pure RDB when that fails; without an MBR
// or a 0x76 entry the image is scanned as a pure RDB.
DiskInfo open(const std::filesystem::path& url);
} // namespace DiskImage

} // namespace DiskKit
