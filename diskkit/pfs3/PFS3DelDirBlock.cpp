/*
 * Converts a block of the deleted-files directory to and from its big-endian bytes. The
 * constructor and encode use the same offsets, a 32-byte header followed by 32-byte slots, so a
 * field moved in one must move in the other.
 */
#include "diskkit/pfs3/PFS3DelDirBlock.hpp"

#include <algorithm>

namespace DiskKit {

PFS3DelDirBlock::PFS3DelDirBlock(ByteView data) {
    datestamp = readBE32(data, 4);
    seqnr = readBE32(data, 8);
    uid = readBE16(data, 18);
    gid = readBE16(data, 20);
    protection = readBE32(data, 22);
    creationDay = readBE16(data, 26);
    creationMinute = readBE16(data, 28);
    creationTick = readBE16(data, 30);
    // Slot i ends at byte 64 + 32i, so 1024 bytes hold all 31 slots. Slots that do not fit keep
    // anodenr 0 and read as empty.
    for (size_t i = 0; i < slotCount && 64 + 32 * i <= data.size(); ++i) {
        const size_t at = 32 + 32 * i;
        Entry& e = entries[i];
        e.anodenr = readBE32(data, at);
        e.fsize = readBE32(data, at + 4);
        e.creationDay = readBE16(data, at + 8);
        e.creationMinute = readBE16(data, at + 10);
        e.creationTick = readBE16(data, at + 12);
        // The name field is taken as 16 raw bytes, with no length check and no text conversion.
        std::copy_n(data.begin() + ptrdiff_t(at + 14), 16, e.filename.begin());
        e.fsizex = readBE16(data, at + 30);
    }
}

Bytes PFS3DelDirBlock::encode(size_t size) const {
    // Header bytes the record does not hold, such as 12 to 17, are written as zero.
    Bytes out(size, 0);
    writeBE16(out, id(), 0);
    writeBE32(out, datestamp, 4);
    writeBE32(out, seqnr, 8);
    writeBE16(out, uid, 18);
    writeBE16(out, gid, 20);
    writeBE32(out, protection, 22);
    writeBE16(out, creationDay, 26);
    writeBE16(out, creationMinute, 28);
    writeBE16(out, creationTick, 30);
    for (size_t i = 0; i < slotCount && 64 + 32 * i <= size; ++i) {
        const size_t at = 32 + 32 * i;
        const Entry& e = entries[i];
        writeBE32(out, e.anodenr, at);
        writeBE32(out, e.fsize, at + 4);
        writeBE16(out, e.creationDay, at + 8);
        writeBE16(out, e.creationMinute, at + 10);
        writeBE16(out, e.creationTick, at + 12);
        std::copy(e.filename.begin(), e.filename.end(), out.begin() + ptrdiff_t(at + 14));
        writeBE16(out, e.fsizex, at + 30);
    }
    return out;
}

} // namespace DiskKit
