/*
 * Translates directory entries between the in-memory form and the packed bytes of a directory
 * block. An entry is a fixed part, the name, the comment and, if asked for, a tail of extra words
 * that ends in a flags word. dirEntrySize sets the length and the limits that encodeDirEntry
 * relies on, and decodeDirEntry reverses the layout. Writer and reader must be given the same
 * `withExtraFields`, because nothing in the entry tells whether the tail is there.
 */
#include "diskkit/pfs3/PFS3DirEntry.hpp"

#include <array>

#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/device/AmigaText.hpp"
#include "diskkit/device/Precondition.hpp"

namespace DiskKit {

namespace {
// The index of a word here is its bit number in the flags word. decodeDirEntry rebuilds the fields
// by the same indexes, so the order must not change.
std::array<uint16_t, 11> extraWords(const PFS3ExtraFields& x) {
    return {uint16_t(x.link >> 16),
            uint16_t(x.link),
            x.uid,
            x.gid,
            uint16_t(x.prot >> 16),
            uint16_t(x.prot),
            uint16_t(x.virtualsize >> 16),
            uint16_t(x.virtualsize),
            uint16_t(x.rollpointer >> 16),
            uint16_t(x.rollpointer),
            x.fsizex};
}
} // namespace

size_t extraFieldsSize(const PFS3ExtraFields& extra) {
    size_t n = 0;
    for (uint16_t w : extraWords(extra))
        n += w != 0;
    return 2 * n + 2;
}

size_t dirEntrySize(const PFS3DirEntry& entry, bool withExtraFields) {
    const size_t nl = amigaLatin1Bytes(entry.name).size();
    const size_t cl = amigaLatin1Bytes(entry.comment).size();
    if (nl > 255)
        throw AmigaDiskError::invalidName(entry.name, "name is too long for a PFS3 entry");
    if (cl > 255)
        throw AmigaDiskError::invalidName(entry.comment, "comment is too long for a PFS3 entry");
    // 18 fixed bytes, the name, the comment's length byte and the comment make 19 + nl + cl,
    // rounded up to even. A name of 4 or of 5 bytes without a comment gives 24 either way.
    size_t size = (20 + nl + cl) & ~size_t(1);
    if (withExtraFields)
        size += extraFieldsSize(entry.extraFields);
    // The size is stored in a single byte, so the entry as a whole is limited too, not just each
    // text.
    if (size > 255)
        throw AmigaDiskError::invalidName(entry.name, "name and comment are too long for a PFS3 entry");
    return size;
}

size_t encodeDirEntry(const PFS3DirEntry& entry, MutableByteView buf, size_t offset, bool withExtraFields) {
    // Throws for an entry that is too long before any byte of the buffer has changed.
    const size_t size = dirEntrySize(entry, withExtraFields);
    DISKKIT_PRECONDITION(offset + size <= buf.size(), "directory entry outside its block");
    const Bytes name = amigaLatin1Bytes(entry.name);
    const Bytes comment = amigaLatin1Bytes(entry.comment);
    const size_t nl = name.size(), cl = comment.size();
    // Clearing first leaves the padding byte zero when 19 + nl + cl is odd.
    std::fill(buf.begin() + ptrdiff_t(offset), buf.begin() + ptrdiff_t(offset + size), 0);
    buf[offset] = uint8_t(size);
    buf[offset + 1] = uint8_t(entry.type);
    writeBE32(buf, entry.anode, offset + 2);
    writeBE32(buf, entry.fsize, offset + 6);
    writeBE16(buf, entry.creationDay, offset + 10);
    writeBE16(buf, entry.creationMinute, offset + 12);
    writeBE16(buf, entry.creationTick, offset + 14);
    buf[offset + 16] = entry.protection;
    buf[offset + 17] = uint8_t(nl);
    std::copy(name.begin(), name.end(), buf.begin() + ptrdiff_t(offset + 18));
    buf[offset + 18 + nl] = uint8_t(cl);
    std::copy(comment.begin(), comment.end(), buf.begin() + ptrdiff_t(offset + 19 + nl));
    if (withExtraFields) {
        const auto words = extraWords(entry.extraFields);
        uint16_t flags = 0;
        size_t at = offset + ((20 + nl + cl) & ~size_t(1));
        // Words go from the highest index down and the flags come last, so a reader can start at
        // the entry's end and walk back. With uid 5 and fsizex 1 the tail is 1, 5, 0x0404, which
        // is six bytes.
        for (int i = 10; i >= 0; --i) {
            if (words[size_t(i)] == 0)
                continue;
            writeBE16(buf, words[size_t(i)], at);
            at += 2;
            flags |= uint16_t(1u << i);
        }
        writeBE16(buf, flags, at);
    }
    return size;
}

std::optional<PFS3DirEntry> decodeDirEntry(ByteView buf, size_t offset, bool withExtraFields) {
    // A size byte of zero ends the list, as does reaching the end of the buffer.
    if (offset >= buf.size() || buf[offset] == 0)
        return std::nullopt;
    const size_t s = buf[offset];
    auto invalid = [&] {
        return AmigaDiskError::invalidGeometry("PFS3 direntry at " + std::to_string(offset) +
                                               " has invalid size " + std::to_string(s));
    };
    // 20 is the size of an entry with empty name and comment; anything less could not hold the
    // fixed fields read below.
    if (s < 20 || offset + s > buf.size())
        throw invalid();
    PFS3DirEntry e;
    // Holds the stored size, so adding it to `offset` gives the place of the following entry.
    e.next = uint8_t(s);
    e.type = int8_t(buf[offset + 1]);
    e.anode = readBE32(buf, offset + 2);
    e.fsize = readBE32(buf, offset + 6);
    e.creationDay = readBE16(buf, offset + 10);
    e.creationMinute = readBE16(buf, offset + 12);
    e.creationTick = readBE16(buf, offset + 14);
    e.protection = buf[offset + 16];
    const size_t nl = buf[offset + 17];
    // Name, comment length and comment must lie inside the entry.
    if (18 + nl + 1 > s)
        throw AmigaDiskError::invalidGeometry("PFS3 direntry at " + std::to_string(offset) +
                                              " has a name longer than the entry");
    e.name = latin1ToUtf8(buf.subspan(offset + 18, nl));
    const size_t cl = buf[offset + 18 + nl];
    if (19 + nl + cl > s)
        throw AmigaDiskError::invalidGeometry("PFS3 direntry at " + std::to_string(offset) +
                                              " has a comment longer than the entry");
    e.comment = latin1ToUtf8(buf.subspan(offset + 19 + nl, cl));
    if (withExtraFields) {
        const uint16_t flags = readBE16(buf, offset + s - 2);
        std::array<uint16_t, 11> w{};
        size_t at = offset + s - 2;
        // First byte after the padded comment; the extra words and the flags must lie at or above
        // it.
        const size_t floor = offset + ((20 + nl + cl) & ~size_t(1));
        if (offset + s < floor + 2)
            throw invalid();
        for (size_t i = 0; i < 11; ++i) {
            if (!(flags & (1u << i)))
                continue;
            // Checked before each step back, so that flags claiming too many words cannot make
            // text bytes be read as fields. Words whose bit is clear stay zero.
            if (at < floor + 2)
                throw AmigaDiskError::invalidGeometry("PFS3 direntry at " + std::to_string(offset) +
                                                      " has more extra fields than room");
            at -= 2;
            w[i] = readBE16(buf, at);
        }
        PFS3ExtraFields& x = e.extraFields;
        x.link = uint32_t(w[0]) << 16 | w[1];
        x.uid = w[2];
        x.gid = w[3];
        x.prot = uint32_t(w[4]) << 16 | w[5];
        x.virtualsize = uint32_t(w[6]) << 16 | w[7];
        x.rollpointer = uint32_t(w[8]) << 16 | w[9];
        x.fsizex = w[10];
    }
    return e;
}

} // namespace DiskKit
