#pragma once

#include <cstdint>
#include <string>

#include "diskkit/device/ByteFields.hpp"

namespace DiskKit {

// An "FSHD" block: one filesystem handler stored in the Rigid Disk Block area, pointing to
// the LSEG chain that holds its code.
struct FileSystemHeaderBlock {
    static constexpr uint32_t identifier = 0x46534844; // "FSHD"
    static constexpr size_t nameOffset = 172;
    static constexpr size_t nameLength = 84;

    uint32_t hostId = 7;
    uint32_t nextFileSystemHeaderBlock = 0xFFFFFFFF;
    uint32_t flags = 0;
    uint32_t dosType = 0;
    uint32_t version = 0; // major in the upper 16 bits
    uint32_t patchFlags = 0;
    uint32_t type_ = 0;
    uint32_t task = 0;
    uint32_t lock = 0;
    uint32_t handler = 0;
    uint32_t stackSize = 0;
    int32_t priority = 0;
    int32_t startup = 0;
    uint32_t segListBlock = 0xFFFFFFFF;
    uint32_t globalVec = 0xFFFFFFFF;
    std::string name;

    static FileSystemHeaderBlock make(uint32_t dosType, uint32_t version, const std::string& name,
                                      uint32_t segListBlock, uint32_t nextFileSystemHeaderBlock,
                                      uint32_t hostId, uint32_t flags, uint32_t patchFlags,
                                      uint32_t stackSize, int32_t priority, int32_t startup,
                                      uint32_t globalVec);

    // Any 512 bytes parse: neither identifier nor checksum is checked. `lba` only goes into
    // the error for a short buffer.
    static FileSystemHeaderBlock parse(ByteView data, uint32_t lba);
    Bytes serialize() const;

    uint16_t versionMajor() const { return uint16_t(version >> 16); }
    uint16_t versionMinor() const { return uint16_t(version & 0xFFFF); }
    std::string versionFormatted() const;
    std::string dosTypeFormatted() const;
    // The handler family a DOS type implies: "FastFileSystem", "OldFileSystem", "PFS3All" or
    // "Unknown".
    std::string fileSystemName() const;

    bool operator==(const FileSystemHeaderBlock&) const = default;
};

} // namespace DiskKit
