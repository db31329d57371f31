/*
 * Converts the 512-byte root block between its big-endian form on disk and plain fields. The
 * constructor and encode use the same offsets, so a field added or moved in one must be changed in
 * the other. The reserved-area bitmap is not touched by either of them.
 */
#include "diskkit/pfs3/PFS3RootBlock.hpp"

#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/device/AmigaText.hpp"
#include "diskkit/device/Precondition.hpp"

namespace DiskKit {

PFS3RootBlock::PFS3RootBlock(ByteView data) {
    DISKKIT_PRECONDITION(data.size() >= 512, "root block needs 512 bytes");
    diskType = readBE32(data, 0);
    // Checked before the other fields are read, so a foreign volume is rejected by its type.
    if (diskType != 0x50465301 && diskType != 0x50465302)
        throw AmigaDiskError::unsupportedDosType(diskType);
    options = readBE32(data, 4);
    datestamp = readBE32(data, 8);
    creationDay = readBE16(data, 12);
    creationMinute = readBE16(data, 14);
    creationTick = readBE16(data, 16);
    protection = readBE16(data, 18);
    diskName = readBSTR(data, 20, 32);
    lastReserved = readBE32(data, 52);
    firstReserved = readBE32(data, 56);
    reservedFree = readBE32(data, 60);
    reservedBlksize = readBE16(data, 64);
    rblkCluster = readBE16(data, 66);
    blocksFree = readBE32(data, 68);
    alwaysFree = readBE32(data, 72);
    rovingPtr = readBE32(data, 76);
    deldir = readBE32(data, 80);
    diskSize = readBE32(data, 84);
    extension = readBE32(data, 88);
    // The 104 longwords from byte 96 end exactly at byte 512, leaving no room for more.
    for (size_t i = 0; i < idx.size(); ++i)
        idx[i] = readBE32(data, 96 + 4 * i);
}

Bytes PFS3RootBlock::encode() const {
    Bytes out(512, 0);
    writeBE32(out, diskType, 0);
    writeBE32(out, options, 4);
    writeBE32(out, datestamp, 8);
    writeBE16(out, creationDay, 12);
    writeBE16(out, creationMinute, 14);
    writeBE16(out, creationTick, 16);
    writeBE16(out, protection, 18);
    Bytes name = amigaLatin1Bytes(diskName);
    // The limit counts Latin-1 bytes. The length byte at 20 and at most 31 characters end at byte
    // 51, just before lastReserved.
    if (name.size() > 31)
        name.resize(31);
    out[20] = uint8_t(name.size());
    std::copy(name.begin(), name.end(), out.begin() + 21);
    writeBE32(out, lastReserved, 52);
    writeBE32(out, firstReserved, 56);
    writeBE32(out, reservedFree, 60);
    writeBE16(out, reservedBlksize, 64);
    writeBE16(out, rblkCluster, 66);
    writeBE32(out, blocksFree, 68);
    writeBE32(out, alwaysFree, 72);
    writeBE32(out, rovingPtr, 76);
    writeBE32(out, deldir, 80);
    writeBE32(out, diskSize, 84);
    writeBE32(out, extension, 88);
    for (size_t i = 0; i < idx.size(); ++i)
        writeBE32(out, idx[i], 96 + 4 * i);
    return out;
}

} // namespace DiskKit
