#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "diskkit/device/BlockDevice.hpp"

namespace DiskKit {

// Plans how each partition of an RDB disk becomes an image of its own: a copy of the source's
// RDB area reduced to that one partition, followed by the partition's data.
namespace SinglePartitionRDB {

// An image made from a plan holds `header` at offset 0, zeros up to `destinationOffset`, then
// `length` bytes copied from the source at `sourceOffset`, then zeros up to `outputSize`.
struct Plan {
    std::string driveName;
    uint32_t dosType = 0;
    Bytes header;
    int64_t sourceOffset = 0;
    int64_t length = 0;
    int64_t destinationOffset = 0;
    int64_t outputSize = 0;
    bool operator==(const Plan&) const = default;
};

class PlanError : public std::exception {
public:
    enum class Kind { blockOutsideRDBArea, badGeometry };

    static PlanError blockOutsideRDBArea(uint32_t lba);
    static PlanError badGeometry(std::string what);

    Kind kind() const noexcept { return kind_; }
    uint32_t lba() const noexcept { return lba_; }
    const std::string& text() const noexcept { return text_; }
    const std::string& description() const noexcept { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }
    bool operator==(const PlanError& other) const {
        return kind_ == other.kind_ && lba_ == other.lba_ && text_ == other.text_;
    }

private:
    PlanError(Kind kind, uint32_t lba, std::string text, std::string description)
        : kind_(kind), lba_(lba), text_(std::move(text)), description_(std::move(description)) {}
    Kind kind_;
    uint32_t lba_;
    std::string text_;
    std::string description_;
};

// The RDB area read from the source is capped at this many bytes and at the device's end.
inline constexpr int64_t maxRDBAreaBytes = int64_t(64) << 20;

// One plan per partition, in chain order. Reads only; throws PlanError or the AmigaDiskError
// of the scan and the reads. Geometry whose sizes do not fit in 64 bits is badGeometry.
std::vector<Plan> plans(BlockDevice& device, int64_t sliceStartLBA);

} // namespace SinglePartitionRDB
} // namespace DiskKit
