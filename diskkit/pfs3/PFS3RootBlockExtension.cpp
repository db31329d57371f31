/*
 * Converts the root block extension between its big-endian form on disk and plain fields. Fixed
 * offsets up to byte 271 are shared by the constructor and encode, so both must change together.
 * Only encode deals with the block id at byte 0; the constructor does not look at it.
 */
#include "diskkit/pfs3/PFS3RootBlockExtension.hpp"

#include "diskkit/device/Precondition.hpp"

namespace DiskKit {

PFS3RootBlockExtension::PFS3RootBlockExtension(ByteView data) {
    // The last field, deldir, is 32 longwords from byte 144 and so ends at 272, the least size
    // that holds them all.
    DISKKIT_PRECONDITION(data.size() >= 272, "extension block too short");
    extOptions = readBE32(data, 4);
    datestamp = readBE32(data, 8);
    pfs2version = readBE32(data, 12);
    // Two runs of three 16-bit words lie back to back: rootDate at bytes 16 to 21, volumeDate at
    // 22 to 27.
    for (size_t i = 0; i < 3; ++i) {
        rootDate[i] = readBE16(data, 16 + 2 * i);
        volumeDate[i] = readBE16(data, 22 + 2 * i);
    }
    for (size_t i = 0; i < 4; ++i)
        tobedone[i] = readBE32(data, 28 + 4 * i);
    reservedRoving = readBE32(data, 44);
    rovingbit = readBE16(data, 48);
    curranseqnr = readBE16(data, 50);
    deldirRoving = readBE16(data, 52);
    deldirSize = readBE16(data, 54);
    fnsize = readBE16(data, 56);
    for (size_t i = 0; i < 16; ++i)
        superindex[i] = readBE32(data, 64 + 4 * i);
    ddUID = readBE16(data, 128);
    ddGID = readBE16(data, 130);
    ddProtection = readBE32(data, 132);
    ddCreationDay = readBE16(data, 136);
    ddCreationMinute = readBE16(data, 138);
    ddCreationTick = readBE16(data, 140);
    for (size_t i = 0; i < 32; ++i)
        deldir[i] = readBE32(data, 144 + 4 * i);
}

Bytes PFS3RootBlockExtension::encode(size_t size) const {
    DISKKIT_PRECONDITION(size >= 272, "extension block too short");
    // Starting from zeros keeps the gaps between fields, and whatever follows byte 271, at zero in
    // a larger block.
    Bytes out(size, 0);
    writeBE16(out, id(), 0);
    writeBE32(out, extOptions, 4);
    writeBE32(out, datestamp, 8);
    writeBE32(out, pfs2version, 12);
    for (size_t i = 0; i < 3; ++i) {
        writeBE16(out, rootDate[i], 16 + 2 * i);
        writeBE16(out, volumeDate[i], 22 + 2 * i);
    }
    for (size_t i = 0; i < 4; ++i)
        writeBE32(out, tobedone[i], 28 + 4 * i);
    writeBE32(out, reservedRoving, 44);
    writeBE16(out, rovingbit, 48);
    writeBE16(out, curranseqnr, 50);
    writeBE16(out, deldirRoving, 52);
    writeBE16(out, deldirSize, 54);
    writeBE16(out, fnsize, 56);
    for (size_t i = 0; i < 16; ++i)
        writeBE32(out, superindex[i], 64 + 4 * i);
    writeBE16(out, ddUID, 128);
    writeBE16(out, ddGID, 130);
    writeBE32(out, ddProtection, 132);
    writeBE16(out, ddCreationDay, 136);
    writeBE16(out, ddCreationMinute, 138);
    writeBE16(out, ddCreationTick, 140);
    for (size_t i = 0; i < 32; ++i)
        writeBE32(out, deldir[i], 144 + 4 * i);
    return out;
}

} // namespace DiskKit
