/*
 * Decodes a header block into an FFSEntry and answers questions about its links, date and table
 * size. parse() validates length and checksum first, then lets the secondary type decide which
 * tables and link fields are filled; the others keep their defaults. Fields near the start have
 * fixed offsets, while the rest are counted back from the block's end, so one routine serves
 * several block sizes.
 */
#include "diskkit/ffs/FFSEntry.hpp"

#include <algorithm>

#include "diskkit/device/AmigaDate.hpp"
#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/device/AmigaText.hpp"
#include "diskkit/device/Checksums.hpp"

namespace DiskKit {

FFSEntry FFSEntry::parse(ByteView data, bool longNames) {
    const size_t n = data.size();
    const auto length = static_cast<int64_t>(n);
    if (n < 224) {
        throw AmigaDiskError::readFailed(0, length, "FFS block too short (" + std::to_string(n) + " bytes)");
    }
    // Rounded down to whole 32-bit words, the part the checksum covers and the base for offsets
    // from the end.
    const size_t e = n & ~size_t{3};
    if (!verifyFFSBlockChecksum(data.first(e))) {
        throw AmigaDiskError::readFailed(0, length, "FFS block checksum mismatch");
    }
    // Every field below lies inside a block of at least 224 bytes, checked above: read without
    // a bounds check each (a header is parsed for every entry listed).
    const uint8_t* bytes = data.data();
    const auto at = [bytes](size_t offset) {
        return (uint32_t(bytes[offset]) << 24) | (uint32_t(bytes[offset + 1]) << 16) |
               (uint32_t(bytes[offset + 2]) << 8) | uint32_t(bytes[offset + 3]);
    };
    FFSEntry entry;
    // Read as signed, since file types are negative: 0xFFFFFFFD becomes -3, a file.
    const auto secType = static_cast<int32_t>(at(e - 4));
    switch (secType) {
    case FFSSecType::directory:
        entry.kind = Kind::directory;
        break;
    case FFSSecType::file:
        entry.kind = Kind::file;
        break;
    case FFSSecType::softLink:
        entry.kind = Kind::softLink;
        break;
    case FFSSecType::hardLinkFile:
        entry.kind = Kind::hardLinkFile;
        break;
    case FFSSecType::hardLinkDirectory:
        entry.kind = Kind::hardLinkDirectory;
        break;
    default:
        throw AmigaDiskError::readFailed(0, length, "unexpected FFS sec_type " + std::to_string(secType));
    }
    entry.fsBlock = at(4);
    // A 512-byte block has 512 / 4 - 56 = 72 slots, at bytes 24 to 311.
    const size_t tableSlots = n / 4 - 56;
    if (entry.kind == Kind::directory) {
        entry.highSeq = at(8);
        entry.hashTable.reserve(tableSlots);
        for (size_t i = 0; i < tableSlots; ++i) {
            entry.hashTable.push_back(at(24 + 4 * i));
        }
    } else if (entry.kind == Kind::file) {
        entry.highSeq = at(8);
        // The stored count may exceed the table; without this cap the backward reads would run
        // below it, into the leading fields.
        const size_t count = std::min<size_t>(entry.highSeq, tableSlots);
        entry.dataPtrs.reserve(count);
        for (size_t i = 0; i < count; ++i) {
            // Data pointers run backwards: in a 512-byte block the first is at 308, the 72nd at
            // 24.
            entry.dataPtrs.push_back(at(e - 204 - 4 * i));
        }
    }
    entry.protect = at(e - 192);
    entry.byteSize = at(e - 188);
    // Long names take over the area that otherwise holds the comment, and the date moves with
    // them, so the comment stays empty.
    if (longNames) {
        entry.name = readBSTR(data, e - 184, 112);
        entry.days = at(e - 60);
        entry.mins = at(e - 56);
        entry.ticks = at(e - 52);
    } else {
        entry.comment = readBSTR(data, e - 184, 80);
        entry.days = at(e - 92);
        entry.mins = at(e - 88);
        entry.ticks = at(e - 84);
        entry.name = readBSTR(data, e - 80, 32);
    }
    entry.hashChain = at(e - 16);
    entry.parent = at(e - 12);
    entry.extension_ = at(e - 8);
    if (entry.kind == Kind::hardLinkFile || entry.kind == Kind::hardLinkDirectory) {
        entry.realEntry = at(e - 44);
    }
    if (entry.kind == Kind::softLink) {
        // The path ends at the first zero byte or where the table area ends, so an unterminated
        // one stops there; at 224 bytes the limit is 24 and the path is empty.
        const size_t limit = n - 200;
        size_t end = 24;
        while (end < limit && data[end] != 0) {
            ++end;
        }
        entry.softLinkPath = latin1ToUtf8(data.subspan(24, end - 24));
    }
    return entry;
}

std::optional<AmigaLinkKind> FFSEntry::linkKind() const {
    switch (kind) {
    case Kind::softLink:
        return AmigaLinkKind::soft;
    case Kind::hardLinkFile:
        return AmigaLinkKind::hardFile;
    case Kind::hardLinkDirectory:
        return AmigaLinkKind::hardDirectory;
    default:
        return std::nullopt;
    }
}

std::optional<AmigaTimePoint> FFSEntry::modified() const {
    if (days == 0 && mins == 0 && ticks == 0) {
        return std::nullopt;
    }
    return AmigaDate(days, mins, ticks).timePoint();
}

int64_t ffsHashTableSize(ByteView block) {
    const int64_t capacity = static_cast<int64_t>(block.size() / 4) - 56;
    // Widened to signed 64 bits, so a stored 0xFFFFFFFF stays a large positive number and falls
    // back to the capacity, 72 for a 512-byte block.
    const int64_t stored = readBE32(block, 12);
    return (stored != 0 && stored <= capacity) ? stored : capacity;
}

} // namespace DiskKit
