/*
 * Converts an FSHD block between its 512-byte big-endian form and a struct, and puts its version
 * and DOS type into readable text. parse and serialize use the same offsets, so a field moved in
 * one must move in the other. The identifier is not kept as a field: parse skips it and serialize
 * writes the constant. Bytes outside the listed offsets are not carried either, so parsing a block
 * and serializing it again does not preserve them.
 */
#include "diskkit/partitions/FileSystemHeaderBlock.hpp"

#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/device/AmigaText.hpp"
#include "diskkit/device/Checksums.hpp"
#include "diskkit/partitions/KnownDosType.hpp"

namespace DiskKit {

FileSystemHeaderBlock FileSystemHeaderBlock::make(uint32_t dosType, uint32_t version, const std::string& name,
                                                  uint32_t segListBlock, uint32_t nextFileSystemHeaderBlock,
                                                  uint32_t hostId, uint32_t flags, uint32_t patchFlags,
                                                  uint32_t stackSize, int32_t priority, int32_t startup,
                                                  uint32_t globalVec) {
    // type_, task, lock and handler are not parameters, so they keep their default of 0.
    FileSystemHeaderBlock h;
    h.dosType = dosType;
    h.version = version;
    h.name = name;
    h.segListBlock = segListBlock;
    h.nextFileSystemHeaderBlock = nextFileSystemHeaderBlock;
    h.hostId = hostId;
    h.flags = flags;
    h.patchFlags = patchFlags;
    h.stackSize = stackSize;
    h.priority = priority;
    h.startup = startup;
    h.globalVec = globalVec;
    return h;
}

FileSystemHeaderBlock FileSystemHeaderBlock::parse(ByteView data, uint32_t lba) {
    if (data.size() < 512)
        throw AmigaDiskError::readFailed(int64_t(lba) * 512, 512, "FSHD block too short");
    FileSystemHeaderBlock h;
    h.hostId = readBE32(data, 12);
    h.nextFileSystemHeaderBlock = readBE32(data, 16);
    h.flags = readBE32(data, 20);
    h.dosType = readBE32(data, 32);
    h.version = readBE32(data, 36);
    h.patchFlags = readBE32(data, 40);
    h.type_ = readBE32(data, 44);
    h.task = readBE32(data, 48);
    h.lock = readBE32(data, 52);
    h.handler = readBE32(data, 56);
    h.stackSize = readBE32(data, 60);
    // Priority and startup are signed on disk: a stored 0xFFFFFFFF reads as -1.
    h.priority = int32_t(readBE32(data, 64));
    h.startup = int32_t(readBE32(data, 68));
    h.segListBlock = readBE32(data, 72);
    h.globalVec = readBE32(data, 76);
    h.name = readAmigaString(data, nameOffset, nameLength);
    return h;
}

Bytes FileSystemHeaderBlock::serialize() const {
    Bytes b(512, 0);
    writeBE32(b, identifier, 0);
    // The size is counted in longwords: 64 of them are 256 bytes, which is where the name field
    // ends (172 + 84).
    writeBE32(b, 64, 4);
    writeBE32(b, hostId, 12);
    writeBE32(b, nextFileSystemHeaderBlock, 16);
    writeBE32(b, flags, 20);
    writeBE32(b, dosType, 32);
    writeBE32(b, version, 36);
    writeBE32(b, patchFlags, 40);
    writeBE32(b, type_, 44);
    writeBE32(b, task, 48);
    writeBE32(b, lock, 52);
    writeBE32(b, handler, 56);
    writeBE32(b, stackSize, 60);
    writeBE32Signed(b, priority, 64);
    writeBE32Signed(b, startup, 68);
    writeBE32(b, segListBlock, 72);
    writeBE32(b, globalVec, 76);
    writeAmigaString(b, name, nameOffset, nameLength);
    // Has to stay last, because the checksum must cover every field written above.
    embedAmigaChecksum(b);
    return b;
}

// Both halves print as plain decimals without padding: 0x00280001 gives "40.1".
std::string FileSystemHeaderBlock::versionFormatted() const {
    return std::to_string(versionMajor()) + "." + std::to_string(versionMinor());
}

std::string FileSystemHeaderBlock::dosTypeFormatted() const {
    return formatDosType(dosType);
}

std::string FileSystemHeaderBlock::fileSystemName() const {
    // Compares whole values, so PFS\1 and PFS\2 give "Unknown" although isPFS3 accepts them.
    switch (dosType) {
    case KnownDosType::dos0:
    case KnownDosType::dos1:
    case KnownDosType::dos3:
    case KnownDosType::dos5:
    case KnownDosType::dos7:
        return "FastFileSystem";
    case KnownDosType::dos2:
    // DOS\4 has no named constant in KnownDosType, hence the literal.
    case 0x444F5304:
    case KnownDosType::dos6:
        return "OldFileSystem";
    case KnownDosType::pds3:
    case KnownDosType::pfs3:
        return "PFS3All";
    default:
        return "Unknown";
    }
}

} // namespace DiskKit
