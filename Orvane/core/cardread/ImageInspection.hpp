#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "diskkit/device/Uuid.hpp"

namespace Orvane {

// What an image holds, as the inspector shows it before the image is written to a card.
struct ImageInspection {
    struct Geometry {
        uint32_t cylinders = 0, heads = 0, sectors = 0, blockSize = 0, rdbBlockHi = 0, loCylinder = 0,
                 hiCylinder = 0;
        std::string vendor, product, revision;
        bool operator==(const Geometry&) const = default;
    };
    struct Partition {
        DiskKit::Uuid id;
        std::string name;
        std::string dosType;
        std::string dosTypeHex;
        // The bytes from its first cylinder to the end of its last, in the geometry of its own
        // DOS environment, as its filesystem is opened; none when the cylinders run backwards or
        // the size leaves 64 bits: such a size is not shown.
        std::optional<int64_t> sizeBytes;
        uint32_t lowCyl = 0, highCyl = 0;
        bool bootable = false;
        int32_t bootPriority = 0;
        bool noMount = false;
        uint32_t fsBlockSize = 0;
        bool mountable = false; // a filesystem whose free space is read (FFS/OFS, PFS3)
        std::optional<std::string> volumeName;
        std::optional<int64_t> freeBytes;
        bool operator==(const Partition&) const = default;
    };
    struct FileSystem {
        DiskKit::Uuid id;
        std::string dosType, version, name;
        bool operator==(const FileSystem&) const = default;
    };

    std::string fileName;
    int64_t fileSizeBytes = 0;
    std::optional<Geometry> geometry;
    bool hasBootFAT = false;
    std::vector<FileSystem> fileSystems;
    std::vector<Partition> partitions;

    bool operator==(const ImageInspection&) const = default;
};

// Whether a partition of this DOS type is opened for its free space: DOS\0-\3, DOS\5-\7,
// PFS\1-\3, PDS\1-\3.
bool isMountableDosType(uint32_t dosType);

// The whole percentage of free space, truncated; 0 for a size of 0 or less; none when it does not
// fit 64 bits.
std::optional<int64_t> freePercent(int64_t freeBytes, int64_t sizeBytes);

struct ImageParseResult {
    ImageInspection inspection;
    int64_t sliceStartLBA = 0;
};
// The summary of an image, or the text of why it could not be opened. Blocking; never on the
// main thread.
std::variant<ImageParseResult, std::string> parseImage(const std::filesystem::path& image);

} // namespace Orvane
