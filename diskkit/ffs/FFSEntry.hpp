#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "diskkit/device/ByteFields.hpp"
#include "diskkit/volume/AmigaVolumeTypes.hpp"

namespace DiskKit {

// Secondary types of header blocks.
namespace FFSSecType {
constexpr int32_t root = 1;
constexpr int32_t directory = 2;
constexpr int32_t softLink = 3;
constexpr int32_t hardLinkDirectory = 4;
constexpr int32_t file = -3;
constexpr int32_t hardLinkFile = -4;
} // namespace FFSSecType

// One decoded header block (directory, file or link).
struct FFSEntry {
    enum class Kind { directory, file, softLink, hardLinkFile, hardLinkDirectory };

    Kind kind = Kind::file;
    std::string name;
    uint32_t fsBlock = 0;
    uint32_t parent = 0;
    uint32_t hashChain = 0;
    uint32_t protect = 0;
    uint32_t byteSize = 0;
    std::string comment;
    uint32_t days = 0, mins = 0, ticks = 0;
    // As stored: the number of data-block pointers in a file header. dataPtrs never holds
    // more than the block's table, whatever this says.
    uint32_t highSeq = 0;
    uint32_t extension_ = 0;
    std::vector<uint32_t> dataPtrs;
    std::vector<uint32_t> hashTable;
    uint32_t realEntry = 0;
    std::string softLinkPath;

    // Throws readFailed for a short block, a bad checksum or an unknown secondary type.
    static FFSEntry parse(ByteView data, bool longNames);

    bool isDirectory() const { return kind == Kind::directory; }
    bool isFile() const { return kind == Kind::file; }
    std::optional<AmigaLinkKind> linkKind() const;
    // The date of last change, absent when all three fields are 0.
    std::optional<AmigaTimePoint> modified() const;
};

// Table slots of a directory or extension block: the stored size when it is 1..capacity,
// else the capacity (block length / 4 − 56).
int64_t ffsHashTableSize(ByteView block);

} // namespace DiskKit
