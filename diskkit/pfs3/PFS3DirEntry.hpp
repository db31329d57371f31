#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "diskkit/device/ByteFields.hpp"

namespace DiskKit {

// Optional fields behind a directory entry, stored as up to eleven 16-bit words.
struct PFS3ExtraFields {
    uint32_t link = 0;
    uint16_t uid = 0;
    uint16_t gid = 0;
    uint32_t prot = 0;
    uint32_t virtualsize = 0;
    uint32_t rollpointer = 0;
    uint16_t fsizex = 0;
    bool operator==(const PFS3ExtraFields&) const = default;
};

namespace PFS3EntryType {
constexpr int8_t directory = 2;
constexpr int8_t softLink = 3;
constexpr int8_t hardLinkDir = 4;
constexpr int8_t file = -3;
constexpr int8_t hardLinkFile = -4;
} // namespace PFS3EntryType

// One directory entry. `name` and `comment` are UTF-8 here, Latin-1 on disk.
struct PFS3DirEntry {
    uint8_t next = 0;
    int8_t type = PFS3EntryType::file;
    uint32_t anode = 0;
    uint32_t fsize = 0;
    uint16_t creationDay = 0, creationMinute = 0, creationTick = 0;
    uint8_t protection = 0;
    std::string name;
    std::string comment;
    PFS3ExtraFields extraFields;
};

// Bytes the extra fields take: two per non-zero word plus the flags word.
size_t extraFieldsSize(const PFS3ExtraFields& extra);

// Stored size of an entry (what encodeDirEntry writes). Refuses names or comments over 255
// bytes and entries over 255 bytes with AmigaDiskError.invalidName.
size_t dirEntrySize(const PFS3DirEntry& entry, bool withExtraFields);

// Writes the entry at `offset` of a directory block's entry area; the caller has made room.
size_t encodeDirEntry(const PFS3DirEntry& entry, MutableByteView buffer, size_t offset, bool withExtraFields);

// The entry at `offset`, or none at the end of the list. A size, name or comment that does not
// fit the entry or the buffer throws AmigaDiskError.invalidGeometry.
std::optional<PFS3DirEntry> decodeDirEntry(ByteView buffer, size_t offset, bool withExtraFields);

} // namespace DiskKit
