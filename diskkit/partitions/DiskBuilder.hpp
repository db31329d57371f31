#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

namespace DiskKit {

class BlockDevice;

// One partition a caller asks for, in disk order.
struct PartitionSpec {
    std::string name;
    uint32_t dosType = 0;
    uint32_t sizeCylinders = 0; // 0: up to the end; the last partition runs to the end, but its size must fit
    bool isBootable = false;
    int32_t bootPriority = 0;
    uint32_t sectorsPerFSBlock = 1; // 512-byte sectors per filesystem block
    uint32_t maxTransfer = 0x1FE00;
    uint32_t mask = 0x7FFFFFFE;
    bool noMount = false;
};

// The two kinds of image the builder writes.
struct DiskLayout {
    // The RDB starts at block 0; no MBR.
    struct PureRDB {
        std::vector<PartitionSpec> partitions;
    };
    // An MBR with a FAT32 entry (type 0x0C, bootable) and an Amiga slice (type 0x76).
    struct MbrPlusRDB {
        uint32_t fatStartLBA = 0;
        uint32_t fatSectorCount = 0;
        uint32_t rdbStartLBA = 0;
        std::vector<PartitionSpec> partitions;
    };

    std::variant<PureRDB, MbrPlusRDB> value;

    static DiskLayout pureRDB(std::vector<PartitionSpec> partitions) {
        return {PureRDB{std::move(partitions)}};
    }
    static DiskLayout mbrPlusRDB(uint32_t fatStartLBA, uint32_t fatSectorCount, uint32_t rdbStartLBA,
                                 std::vector<PartitionSpec> partitions) {
        return {MbrPlusRDB{fatStartLBA, fatSectorCount, rdbStartLBA, std::move(partitions)}};
    }
};

// Creates partitioned Amiga images (16 heads, 63 sectors, 512-byte blocks) and rewrites the
// partition blocks of an existing slice. Formatting the partitions is left to the formatters.
namespace DiskBuilder {

// Validates the whole request first, then builds the image under a temporary name in the same
// folder, makes it durable and renames it into place: a failed build leaves whatever was at
// `url` untouched. The image is sparse. It keeps the permissions of the file it replaces; a new
// one gets those of the user's umask.
void build(const std::filesystem::path& url, int64_t sizeBytes, const DiskLayout& layout);

// Replaces the partition blocks of the slice at `sliceStartLBA` (512-byte blocks) of
// `sliceSizeBytes`, keeping the filesystems registered there. The new partition blocks go
// after the highest filesystem block; a layout whose partition blocks would pass the end of
// the RDB area is refused before anything is written. The MBR is not touched.
void reinitPartitions(const std::filesystem::path& url, int64_t sliceStartLBA, int64_t sliceSizeBytes,
                      const std::vector<PartitionSpec>& partitions);
void reinitPartitions(BlockDevice& device, int64_t sliceStartLBA, int64_t sliceSizeBytes,
                      const std::vector<PartitionSpec>& partitions);

} // namespace DiskBuilder
} // namespace DiskKit
