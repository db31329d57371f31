#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "diskkit/device/ByteFields.hpp"

namespace BuildKit::PFS3UsedBlocks {

// A stretch of sectors in use, counted from the partition's first byte.
struct Run {
    int64_t first = 0;
    int64_t count = 0;
    bool operator==(const Run&) const = default;
};

// What the scan needs of the root block.
struct Root {
    uint32_t options = 0;
    uint32_t firstReserved = 0;
    uint32_t lastReserved = 0;
    int64_t reservedBlockSize = 0;
    int64_t rootCluster = 0;
    std::array<uint32_t, 104> bitmapIndex{};

    bool supermode() const { return options & 0x80; }
    bool operator==(const Root&) const = default;
};

class ReadError : public std::exception {
public:
    enum class Case { damaged, notPFS3 };
    static ReadError damaged(std::string detail) { return ReadError(Case::damaged, std::move(detail)); }
    static ReadError notPFS3() { return ReadError(Case::notPFS3, {}); }

    Case kind() const { return kind_; }
    const std::string& detail() const { return detail_; }
    const char* what() const noexcept override { return message_.c_str(); }
    bool operator==(const ReadError& other) const { return kind_ == other.kind_ && detail_ == other.detail_; }

private:
    ReadError(Case kind, std::string detail);
    Case kind_;
    std::string detail_;
    std::string message_;
};

// Reads `length` bytes at a byte offset of the partition. It must return exactly that many; an
// answer of any other length counts as a damaged volume, never as data. Its errors pass through.
using ReadFunction = std::function<DiskKit::Bytes(int64_t offset, int64_t length)>;

// The root and the runs of the boot area, root cluster and reserved blocks in use. Accepts
// sector sizes that are powers of two from 512 up to the reserved block size, and only a
// reserved area that lies inside the partition's `totalSectors`; anything else is damaged.
std::pair<Root, std::vector<Run>> metadataRuns(const ReadFunction& read, int64_t sectorSize,
                                               int64_t totalSectors);

// The data sectors in use below `totalSectors`, ascending, neighbours joined. Bitmap index and
// bitmap blocks must lie in the reserved area of `root`.
std::vector<Run> dataRuns(const Root& root, int64_t totalSectors, const ReadFunction& read,
                          int64_t sectorSize);

// Sorted by first sector; runs at most `gap` sectors apart merge.
std::vector<Run> coalesce(std::vector<Run> runs, int64_t gap);

} // namespace BuildKit::PFS3UsedBlocks
