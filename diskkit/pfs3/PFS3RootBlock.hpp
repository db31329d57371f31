#pragma once
#include <array>
#include <memory>
#include <string>

#include "diskkit/pfs3/PFS3BitmapBlock.hpp"

namespace DiskKit {

// Option bits of the root block that this kit reads or sets.
namespace PFS3Option {
constexpr uint32_t hardDisk = 0x1;
constexpr uint32_t splitAnodes = 0x2;
constexpr uint32_t dirExtension = 0x4;
constexpr uint32_t deldir = 0x8;
constexpr uint32_t extension = 0x20;
constexpr uint32_t datestamp = 0x40;
constexpr uint32_t supermode = 0x80;
constexpr uint32_t largeFile = 0x800;
} // namespace PFS3Option

// Sector 2 of the partition. The reserved-area bitmap lives in the sectors after it and is
// kept here as `reservedBitmap`.
class PFS3RootBlock {
public:
    PFS3RootBlock() { idx.fill(0); }
    explicit PFS3RootBlock(ByteView data);
    Bytes encode() const;

    uint32_t diskType = PFS3DiskType;
    uint32_t options = 0;
    uint32_t datestamp = 0;
    uint16_t creationDay = 0, creationMinute = 0, creationTick = 0;
    uint16_t protection = 0;
    std::string diskName;
    uint32_t lastReserved = 0;
    uint32_t firstReserved = 0;
    uint32_t reservedFree = 0;
    uint16_t reservedBlksize = 0;
    uint16_t rblkCluster = 0;
    uint32_t blocksFree = 0;
    uint32_t alwaysFree = 0;
    uint32_t rovingPtr = 0;
    uint32_t deldir = 0;
    uint32_t diskSize = 0;
    uint32_t extension = 0;
    std::array<uint32_t, 104> idx{};
    std::shared_ptr<PFS3BitmapBlock> reservedBitmap;
};

} // namespace DiskKit
