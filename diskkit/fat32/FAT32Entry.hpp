#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "diskkit/device/ByteFields.hpp"

namespace DiskKit {

// One entry of a FAT32 directory: a short 8.3 entry with the long name that precedes it.
struct FAT32Entry {
    std::string name;
    bool isDirectory = false;
    uint32_t firstCluster = 0;
    uint32_t fileSize = 0;
    uint8_t attributes = 0;
    uint16_t writeDate = 0;
    uint16_t writeTime = 0;

    bool operator==(const FAT32Entry&) const = default;
};

using FAT32ShortName = std::array<uint8_t, 11>;

// An entry with the slots it occupies in its directory buffer (slot = 32-byte index).
struct FAT32SlotEntry {
    FAT32Entry entry;
    size_t firstSlot = 0; // first long-name slot, or the short entry when there are none
    size_t shortSlot = 0;
    FAT32ShortName shortName{};
};

inline constexpr size_t fat32SlotSize = 32;
// Directories hold at most 65536 slots (2 MiB), as every FAT implementation assumes.
inline constexpr size_t fat32MaxDirectorySlots = 65536;
inline constexpr uint16_t fat32DotEntryDate = 0x4A21;

// Every entry up to the end marker, "." and ".." included, with slot positions. Long names
// are used only when their slots form a complete sequence whose checksum matches the short
// entry; otherwise the short name stands (the long name belongs to an entry since removed).
std::vector<FAT32SlotEntry> scanDirectorySlots(ByteView directory);
std::vector<FAT32Entry> parseDirectoryEntries(ByteView directory);

std::string decodeLongNamePart(ByteView buffer, size_t at);
// The 8.3 name; the lower-case flags other systems keep in byte 12 are honoured.
std::string decodeShortName(ByteView buffer, size_t at);
uint8_t shortNameChecksum(const FAT32ShortName& name);

// True when every byte of `text` is 7-bit ASCII: such names need no Unicode tables to fold,
// widen or compare.
inline bool isPlainASCII(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// Refuses names FAT cannot hold: empty, "." and "..", over 255 UTF-16 units, or holding
// "/", "\", ":" or the other characters FAT forbids.
void validateFAT32Name(std::string_view name);

struct FAT32ShortNameParts {
    std::string base;
    std::string extension;
    bool lossy = false; // characters were dropped, replaced or cut off
};
// Base (at most 8) and extension (at most 3) in printable ASCII: characters outside the
// short-name set become "_", spaces and extra dots are dropped.
FAT32ShortNameParts shortNameParts(std::string_view name);
FAT32ShortName shortNameBytes(std::string_view base, std::string_view extension);

// The short name a new entry gets in a directory whose entries already use `taken`: the plain
// 8.3 form when it is exact and free, otherwise a "~N" tail that no other entry uses.
FAT32ShortName chooseShortName(std::string_view name, const std::set<FAT32ShortName>& taken);

// Long-name slots (when needed) followed by the short entry.
std::vector<Bytes> makeDirectoryEntries(std::string_view name, const FAT32ShortName& shortName,
                                        uint8_t attributes, uint32_t firstCluster, uint32_t fileSize,
                                        uint16_t writeDate, uint16_t writeTime);
// The single slot of "." or "..".
Bytes makeDotEntry(std::string_view dots, uint32_t firstCluster);
std::vector<Bytes> makeLongNameEntries(std::string_view name, uint8_t checksum);

uint16_t fatDate(int year, int month, int day);
uint16_t fatTime(int hour, int minute, int second);
uint16_t currentFATDate();

} // namespace DiskKit
