#pragma once

#include <cstdint>
#include <string>

#include "diskkit/device/BlockDevice.hpp"

namespace OrvaneTesting {

// Hard links as AmigaDOS makes them, written straight into the blocks of a volume that no open
// volume object holds (the kit itself never makes hard links). `objectPath` names an existing
// file or drawer, `linkPath` the new link, whose drawer must exist; paths are "/"-separated
// ASCII. A drawer's link is a drawer link, a file's a file link. A new link joins the end of its
// object's chain, so the first link made is the object's first link. Throws when a path is not
// found or the volume has no room.

// FFS/OFS: a link header (secondary type -4 or 4) in a free block of the bitmap, with the
// object's protection and date, hashed into its drawer.
struct FfsGeometry {
    int64_t partStart = 0; // byte offset of block 0
    int64_t blockSize = 512;
    int64_t totalBlocks = 0;
    int64_t reserved = 2;
    uint32_t rootBlock = 0;
};
void makeFfsHardLink(DiskKit::BlockDevice& device, const FfsGeometry& volume, const std::string& objectPath,
                     const std::string& linkPath);

// PFS3 (with extra fields; `baseLBA` is the partition's first device sector): a link anode in a free slot of
// an anode block, a link entry at the end of its drawer and the object's extra field `link` naming its first
// link.
void makePfs3HardLink(DiskKit::BlockDevice& device, int64_t baseLBA, const std::string& objectPath,
                      const std::string& linkPath);

} // namespace OrvaneTesting
