#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "buildkit/inspect/PartitionImageImport.hpp"
#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/partitions/RigidDiskBlock.hpp"

namespace BuildKit::CardImageReader {

// A byte range of the source device.
struct Region {
    int64_t offset = 0;
    int64_t length = 0;
    int64_t end() const { return offset + length; }
    bool operator==(const Region&) const = default;
};

// What to copy into an image file: device offset `base` becomes offset 0 of a file of
// `outputSize` bytes.
struct ExportPlan {
    std::vector<Region> regions;
    int64_t base = 0;
    int64_t outputSize = 0;
    bool operator==(const ExportPlan&) const = default;
};

// One Amiga disk (Rigid Disk Block slice) on a card.
struct AmigaDisk {
    int64_t sliceStartLBA = 0;
    int64_t number = 0; // 1-based position in the slice list, skipped slices counted
    std::vector<std::string> partitionNames;
    ExportPlan plan;
    int64_t id() const { return sliceStartLBA; }
    bool operator==(const AmigaDisk&) const = default;
};

class ReadError : public std::exception {
public:
    enum class Case { partitionNotFound, cancelled };
    static ReadError partitionNotFound(std::string name) {
        return ReadError(Case::partitionNotFound, std::move(name));
    }
    static ReadError cancelled() { return ReadError(Case::cancelled, {}); }

    Case kind() const { return kind_; }
    const std::string& partitionName() const { return name_; }
    const char* what() const noexcept override { return message_.c_str(); }
    bool operator==(const ReadError& other) const { return kind_ == other.kind_ && name_ == other.name_; }

private:
    ReadError(Case kind, std::string name);
    Case kind_;
    std::string name_;
    std::string message_;
};

// (bytes done, bytes in total) -> false to cancel; called after every chunk.
using Progress = std::function<bool(int64_t done, int64_t total)>;

// Bytes per chunk of a copy.
inline constexpr int64_t copyChunkBytes = 4 * 1024 * 1024;

// Start sectors of the device's Amiga disks: the 0x76 MBR slices, else [0] (also when the first
// block cannot be read).
std::vector<int64_t> sliceList(DiskKit::BlockDevice& device);

// The first MiB, every readable slice's RDB area and the chosen partitions, normalised. A chosen
// partition that is not on its slice (a slice the device does not have, or whose Rigid Disk Block
// cannot be read, included) throws partitionNotFound; one whose place cannot be told, the kit's
// error.
std::vector<Region> regions(DiskKit::BlockDevice& device,
                            const std::vector<PartitionImageImport::Candidate>& partitions);
ExportPlan wholeDiskPlan(DiskKit::BlockDevice& device);
// Every slice with a readable Rigid Disk Block whose partitions all have a place, each saved from
// its start to the end of its MBR entry or of its last partition, whichever is later, and never
// past the end of the device.
std::vector<AmigaDisk> amigaDisks(DiskKit::BlockDevice& device);

int64_t save(DiskKit::BlockDevice& device, const ExportPlan& plan, const std::filesystem::path& target,
             const Progress& progress, DiskKit::ByteView header = {});
// Writes the regions into a sparse file replacing `target` (see ReplacementImageFile); returns
// the bytes actually written, all-zero chunks left out. A `header` is written at offset 0 after
// the regions and before the file takes the target's name, so that a file at the target is
// always complete.
int64_t copy(DiskKit::BlockDevice& device, const std::vector<Region>& regions,
             const std::filesystem::path& target, int64_t base, std::optional<int64_t> outputSize,
             const Progress& progress, DiskKit::ByteView header = {});

int64_t totalBytes(const std::vector<Region>& regions);

// Sorted by offset, clipped to [0, deviceSize), empty ones dropped, touching ones merged.
std::vector<Region> normalized(std::vector<Region> regions, int64_t deviceSize);

// Size of a slice's RDB area from its Rigid Disk Block, saturated at INT64_MAX instead of
// wrapping on a corrupt block.
int64_t rdbAreaBytes(const DiskKit::RigidDiskBlock& rdb);

} // namespace BuildKit::CardImageReader
