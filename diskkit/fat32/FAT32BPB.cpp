/*
 * Turns a FAT32 boot sector into numbers and back, and derives from them where the FATs and
 * clusters lie. The constructor checks fields one by one; whether they agree with each other and
 * with the room on the device is left to checkGeometry(), which the constructor does not call, so
 * a caller runs it before relying on the positions. serializeFAT32BootSector() writes the same
 * offsets the constructor reads, and checks none of the values in the block it is given.
 */
#include "diskkit/fat32/FAT32BPB.hpp"

#include <string>

#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/device/AmigaText.hpp"
#include "diskkit/device/Precondition.hpp"

namespace DiskKit {

using std::to_string;

FAT32BPB::FAT32BPB(ByteView data) {
    if (data.size() < 512)
        throw AmigaDiskError::readFailed(0, 512,
                                         "FAT32 VBR requires 512 bytes, got " + to_string(data.size()));
    // On disk the bytes are 0x55 then 0xAA; read little-endian they give 0xAA55.
    uint16_t signature = readLE16(data, 510);
    if (signature != 0xAA55)
        throw AmigaDiskError::invalidFAT32Signature(signature);
    bytesPerSector = readLE16(data, 11);
    sectorsPerCluster = data[13];
    reservedSectorCount = readLE16(data, 14);
    fatCount = data[16];
    totalSectors = readLE32(data, 32);
    // FAT12 and FAT16 keep their root entry count, small sector total and FAT size in these 16-bit
    // fields. FAT32 leaves all three zero and uses 32-bit fields, so a nonzero value means the
    // offsets from 36 on would be misread.
    uint16_t rootEntries = readLE16(data, 17);
    uint16_t totalSectors16 = readLE16(data, 19);
    uint16_t fatSize16 = readLE16(data, 22);
    if (rootEntries != 0 || totalSectors16 != 0 || fatSize16 != 0)
        throw AmigaDiskError::notFAT32("rootEntCnt=" + to_string(rootEntries) +
                                       " totSec16=" + to_string(totalSectors16) +
                                       " fatSz16=" + to_string(fatSize16) + " \u2014 looks like FAT12/FAT16");
    if (bytesPerSector != 512 && bytesPerSector != 1024 && bytesPerSector != 2048 && bytesPerSector != 4096)
        throw AmigaDiskError::invalidFAT32BPB("invalid bytesPerSector " + to_string(bytesPerSector));
    // A power of two has a single bit set, so clearing the lowest one leaves zero: 8 & 7 is 0,
    // while 6 & 5 is 4. Zero would pass that test and later divide by zero in clusterCount(),
    // hence its own check.
    if (sectorsPerCluster == 0 || (sectorsPerCluster & (sectorsPerCluster - 1)) != 0)
        throw AmigaDiskError::invalidFAT32BPB("sectorsPerCluster " + to_string(sectorsPerCluster) +
                                              " is not a power of two");
    if (reservedSectorCount == 0)
        throw AmigaDiskError::invalidFAT32BPB("reservedSectorCount is zero");
    if (fatCount != 1 && fatCount != 2)
        throw AmigaDiskError::invalidFAT32BPB("fatCount " + to_string(fatCount) +
                                              " out of range (expected 1 or 2)");
    sectorsPerFAT = readLE32(data, 36);
    rootCluster = readLE32(data, 44);
    fsInfoSector = readLE16(data, 48);
    backupBootSector = readLE16(data, 50);
    if (sectorsPerFAT == 0)
        throw AmigaDiskError::invalidFAT32BPB("sectorsPerFAT is zero");
    // Clusters are numbered from 2; a smaller root would make clusterOffset() fail its
    // precondition. The upper bound needs the cluster count and is checked in checkGeometry().
    if (rootCluster < 2)
        throw AmigaDiskError::invalidFAT32BPB("rootCluster " + to_string(rootCluster) + " < 2");
    volumeID = readLE32(data, 67);
    std::string label = latin1ToUtf8(data.subspan(71, 11));
    // The field is padded with spaces to 11 bytes. Both ends are trimmed and inner spaces kept; a
    // field of spaces alone gives an empty label.
    size_t first = label.find_first_not_of(' ');
    volumeLabel = first == std::string::npos ? std::string()
                                             : label.substr(first, label.find_last_not_of(' ') - first + 1);
}

// Sums are kept in 64 bits so a damaged boot sector cannot wrap them; checkGeometry() refuses
// any volume whose values do not fit the 32-bit fields they describe.
uint64_t FAT32BPB::fatSectorOffset(int64_t fatIndex) const {
    // The result is a sector number, not a byte offset. With the index below 2^32, the product of
    // two 32-bit values plus a 16-bit one still fits in 64 bits.
    DISKKIT_PRECONDITION(fatIndex >= 0 && fatIndex < (int64_t(1) << 32), "FAT index out of range");
    return uint64_t(reservedSectorCount) + uint64_t(fatIndex) * sectorsPerFAT;
}

uint64_t FAT32BPB::dataRegionSector() const {
    return uint64_t(reservedSectorCount) + uint64_t(fatCount) * sectorsPerFAT;
}

uint64_t FAT32BPB::clusterOffset(uint32_t cluster) const {
    // Cluster 2 is the first of the data region, and a smaller number would wrap the unsigned
    // subtraction. The result is in bytes: with data starting at sector 232, 8 sectors per cluster
    // and 512-byte sectors, cluster 5 lies at (3 * 8 + 232) * 512 = 131072.
    DISKKIT_PRECONDITION(cluster >= 2, "cluster number below 2");
    return ((uint64_t(cluster) - 2) * sectorsPerCluster + dataRegionSector()) * bytesPerSector;
}

uint32_t FAT32BPB::clusterCount() const {
    uint64_t data = dataRegionSector();
    // Comparing first keeps the subtraction from wrapping. A last, partly filled cluster is not
    // counted: 1001 data sectors at 8 per cluster make 125 clusters.
    if (totalSectors <= data)
        return 0;
    return uint32_t((totalSectors - data) / sectorsPerCluster);
}

void FAT32BPB::checkGeometry(int64_t volumeBytes) const {
    uint64_t data = dataRegionSector();
    // Room for one whole cluster is required, so clusterCount() is at least 1 in the checks below.
    if (data + sectorsPerCluster > totalSectors)
        throw AmigaDiskError::invalidFAT32BPB("totalSectors " + to_string(totalSectors) +
                                              " leaves no room for data after sector " + to_string(data));
    if (uint64_t(totalSectors) * bytesPerSector > uint64_t(volumeBytes))
        throw AmigaDiskError::invalidFAT32BPB(
            "volume of " + to_string(uint64_t(totalSectors) * bytesPerSector) +
            " bytes does not fit its partition of " + to_string(volumeBytes) + " bytes");
    // The highest cluster number is the count plus 1, so this limit keeps it at 0x0FFFFFF6, just
    // under the value FAT32 reserves for bad clusters.
    if (clusterCount() > 0x0FFFFFF5u)
        throw AmigaDiskError::invalidFAT32BPB("cluster count " + to_string(clusterCount()) +
                                              " exceeds FAT32 limit");
    // Numbering from 2 makes the last cluster the count plus 1: 125 clusters are numbered 2 to
    // 126.
    if (uint64_t(rootCluster) > uint64_t(clusterCount()) + 1)
        throw AmigaDiskError::invalidFAT32BPB("rootCluster " + to_string(rootCluster) +
                                              " beyond the last cluster " +
                                              to_string(uint64_t(clusterCount()) + 1));
    // A FAT32 entry takes 4 bytes. Entries 0 and 1 are reserved, so three is the least that can
    // describe one cluster.
    uint64_t fatEntries = uint64_t(sectorsPerFAT) * bytesPerSector / 4;
    if (fatEntries < 3)
        throw AmigaDiskError::invalidFAT32BPB("sectorsPerFAT " + to_string(sectorsPerFAT) + " too small");
}

Bytes serializeFAT32BootSector(const FAT32BPB& bpb, const FAT32BootSectorExtras& extras) {
    // The copy below reads 11 bytes whatever the size, so a shorter label would be read past its
    // end.
    DISKKIT_PRECONDITION(extras.labelBytes.size() == 11, "label must be 11 bytes");
    // Bytes not set below stay zero, among them the 16-bit fields at 17, 19 and 22 that the
    // constructor insists are zero.
    Bytes s(512, 0);
    // A short jump: 0x58 counted from byte 2 lands on byte 90, right after the type text that ends
    // at 89.
    s[0] = 0xEB;
    s[1] = 0x58;
    s[2] = 0x90;
    const char* oem = "MSWIN4.1";
    for (int i = 0; i < 8; ++i)
        s[3 + i] = uint8_t(oem[i]);
    writeLE16(s, bpb.bytesPerSector, 11);
    s[13] = bpb.sectorsPerCluster;
    writeLE16(s, bpb.reservedSectorCount, 14);
    s[16] = bpb.fatCount;
    s[21] = 0xF8;
    writeLE16(s, extras.sectorsPerTrack, 24);
    writeLE16(s, extras.numberOfHeads, 26);
    writeLE32(s, extras.hiddenSectors, 28);
    writeLE32(s, bpb.totalSectors, 32);
    writeLE32(s, bpb.sectorsPerFAT, 36);
    writeLE32(s, bpb.rootCluster, 44);
    writeLE16(s, bpb.fsInfoSector, 48);
    writeLE16(s, bpb.backupBootSector, 50);
    s[64] = 0x80;
    s[66] = 0x29;
    writeLE32(s, bpb.volumeID, 67);
    for (int i = 0; i < 11; ++i)
        s[71 + i] = extras.labelBytes[i];
    const char* type = "FAT32   ";
    for (int i = 0; i < 8; ++i)
        s[82 + i] = uint8_t(type[i]);
    s[510] = 0x55;
    s[511] = 0xAA;
    return s;
}

} // namespace DiskKit
