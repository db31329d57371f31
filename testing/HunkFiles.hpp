#pragma once

// Amiga load files made up for tests: a hunk header, the hunks with their 32-bit relocations, and
// a resident library whose RomTag names it, as the library-name patcher and the steps that rename
// libraries read one.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "diskkit/device/ByteFields.hpp"

namespace OrvaneTesting {

inline constexpr uint32_t hunkHeaderID = 0x3F3, hunkCodeID = 0x3E9, hunkDataID = 0x3EA, hunkReloc32ID = 0x3EC,
                          hunkEndID = 0x3F2;

struct LoadFileHunk {
    uint32_t type;
    DiskKit::Bytes content; // a multiple of four bytes
    // HUNK_RELOC32 groups: the hunk pointed into, and the offsets of the pointers.
    std::vector<std::pair<uint32_t, std::vector<uint32_t>>> relocs = {};
    // Memory flags or'ed into the hunk's entry of the size table.
    uint32_t sizeFlags = 0;
};

// The hunks in order, each followed by its relocations and HUNK_END.
DiskKit::Bytes amigaLoadFile(const std::vector<LoadFileHunk>& hunks);

// A resident library's code: the RomTag at 0 (0x4AFC, its name pointer at 14, its id string
// pointer at 18), a second pointer to the name at 24, the name at 28 and the id string after it,
// each padded to 16 bytes.
DiskKit::Bytes residentLibraryCode(const std::string& name, const std::string& idString);

// A load file of that code in one hunk, the three pointers relocated.
DiskKit::Bytes residentLibrary(const std::string& name, const std::string& idString);

} // namespace OrvaneTesting
