/*
 * Lays an empty FAT32 volume onto a byte range of a block device, counting in 512-byte sectors
 * throughout. Geometry and label are worked out first, so a size or cluster size that does not fit
 * FAT32 is refused before the device is touched. The sectors with content are then built in
 * memory, the metadata area is zeroed, and those sectors go over the zeros, followed by a sync.
 * The computed layout fixes the offsets: reserved sectors, two FATs, then cluster 2 with the root
 * directory.
 */
#include "diskkit/fat32/FAT32Formatter.hpp"

#include <ctime>
#include <string>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/device/Precondition.hpp"
#include "diskkit/fat32/FAT32BPB.hpp"
#include "diskkit/fat32/FAT32Entry.hpp"

namespace DiskKit {

using std::to_string;

FAT32Formatter::Layout FAT32Formatter::layout(int64_t sizeBytes, int64_t clusterSize) {
    DISKKIT_PRECONDITION(sizeBytes >= 0, "negative volume size");
    // Zero means the size is chosen below. Otherwise sectors per cluster must be a power of two up
    // to 128, which fits the one-byte boot sector field: 4096 gives 8, and 8 & 7 is 0; 1536 gives
    // 3, and 3 & 2 is 2, so it is refused.
    if (clusterSize > 65536 || clusterSize < 0 || clusterSize % 512 != 0 ||
        (clusterSize != 0 && ((clusterSize / 512) & (clusterSize / 512 - 1)) != 0))
        throw AmigaDiskError::invalidGeometry("FAT32 format: invalid cluster size " + to_string(clusterSize));
    const uint64_t sectors = uint64_t(sizeBytes) / 512;
    if (sizeBytes < 33554432)
        throw AmigaDiskError::invalidGeometry("FAT32 requires at least 65536 sectors (got " +
                                              to_string(sectors) + ")");
    if (sectors > 0xFFFFFFFFull)
        throw AmigaDiskError::invalidGeometry("FAT32 supports at most 2^32-1 sectors");
    uint64_t spc;
    if (clusterSize != 0) {
        spc = uint64_t(clusterSize) / 512;
    } else {
        const int64_t mib = sizeBytes / 1048576;
        if (sizeBytes < 513 * 1048576ll)
            spc = 1;
        else if (mib <= 8192)
            spc = 8;
        else if (mib <= 16384)
            spc = 16;
        else if (mib <= 32768)
            spc = 32;
        else
            spc = 64;
    }
    // Cannot wrap: the size check above leaves at least 65536 sectors.
    const uint64_t available = sectors - reservedSectorCount;
    // A FAT sector holds 128 entries, so F of them per copy account for 2 * F + 128 * F * spc
    // sectors; solving for F and scaling by 4 gives this fraction. For 64 MiB and spc 1, 131040 *
    // 4 / 520 + 1 is 1009, which leaves 129022 clusters.
    uint64_t fatSectors = available * 4 / (spc * 512 + 8) + 1;
    uint64_t clusters = (available - 2 * fatSectors) / spc;
    // The estimate above can leave the FAT one entry short of the clusters plus the two
    // reserved entries; grow it until every cluster has an entry.
    while (fatSectors * 128 < clusters + 2) {
        ++fatSectors;
        clusters = (available - 2 * fatSectors) / spc;
    }
    if (clusters < 65536)
        throw AmigaDiskError::invalidGeometry("FAT32 requires at least 65536 clusters (got " +
                                              to_string(clusters) + "); use a smaller cluster size");
    if (clusters > 0x0FFFFFFF)
        throw AmigaDiskError::invalidGeometry("FAT32 supports at most 2^28 clusters (got " +
                                              to_string(clusters) + "); use a larger cluster size");
    return {uint32_t(sectors), uint32_t(spc), uint32_t(fatSectors), uint32_t(clusters)};
}

Bytes FAT32Formatter::labelBytes(const std::string& volumeLabel) {
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(volumeLabel);
    // Upper-casing can lengthen the text, so it comes before the cut at 11: "Größe 1" turns into
    // "GRÖSSE 1", loses the Ö and ends as "GRSSE 1" plus four spaces.
    text.toUpper(icu::Locale::getRoot());
    // Only ASCII goes into the 11-byte fields: a multi-byte character could not be cut cleanly
    // and many readers show such bytes wrongly.
    Bytes out;
    for (int32_t i = 0; i < text.length() && out.size() < 11; i = text.moveIndex32(i, 1)) {
        UChar32 c = text.char32At(i);
        bool keep =
            (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            (c < 0x80 && std::string_view("!#$%&'()-@^_`{} ~").find(char(c)) != std::string_view::npos);
        if (keep)
            out.push_back(uint8_t(c));
    }
    out.resize(11, ' ');
    return out;
}

namespace {
std::tm localFields(std::chrono::system_clock::time_point now) {
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&t, &local);
    return local;
}
} // namespace

uint32_t FAT32Formatter::serialNumber(std::chrono::system_clock::time_point now) {
    std::tm f = localFields(now);
    auto sinceEpoch = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    // The remainder keeps the sign for times before 1970; the second step turns -250 into 750.
    int64_t millis = ((sinceEpoch % 1000) + 1000) % 1000;
    uint32_t hundredths = uint32_t(millis / 10);
    // 15 March 2024, 10:30:20.45 local time gives low 783 + 5165 = 0x173C and high 2590 + 2024 =
    // 0x1206, so the serial is 0x1206173C.
    uint32_t low = uint32_t(f.tm_mday + (f.tm_mon + 1) * 256) + (uint32_t(f.tm_sec) * 256 + hundredths);
    uint32_t high = uint32_t(f.tm_min + f.tm_hour * 256) + uint32_t(f.tm_year + 1900);
    return (high << 16) | low;
}

void FAT32Formatter::format(const BlockDevicePtr& device, int64_t partitionOffset, int64_t sizeBytes,
                            const std::string& volumeLabel, std::chrono::system_clock::time_point now,
                            std::optional<uint32_t> volumeId, uint16_t sectorsPerTrack,
                            uint16_t numberOfHeads, int64_t clusterSize) {
    DISKKIT_PRECONDITION(partitionOffset >= 0 && partitionOffset / 512 <= 0xFFFFFFFFll, "partition offset");
    const Layout l = layout(sizeBytes, clusterSize);
    const Bytes label = labelBytes(volumeLabel);

    FAT32BPB bpb;
    bpb.bytesPerSector = 512;
    bpb.sectorsPerCluster = uint8_t(l.sectorsPerCluster);
    bpb.reservedSectorCount = uint16_t(reservedSectorCount);
    bpb.fatCount = uint8_t(numberOfFats);
    bpb.totalSectors = l.totalSectors;
    bpb.sectorsPerFAT = l.sectorsPerFAT;
    bpb.rootCluster = 2;
    bpb.fsInfoSector = 1;
    bpb.backupBootSector = uint16_t(backupBootSector);
    bpb.volumeID = volumeId ? *volumeId : serialNumber(now);
    FAT32BootSectorExtras extras{sectorsPerTrack, numberOfHeads, uint32_t(partitionOffset / 512), label};
    const Bytes boot = serializeFAT32BootSector(bpb, extras);

    Bytes fsInfo(512, 0);
    writeLE32(fsInfo, 0x41615252, 0);
    writeLE32(fsInfo, 0x61417272, 484);
    // The root directory takes cluster 2, so one cluster fewer is free and the search hint is 3.
    // FAT32Table adopts both values before its first allocation, so they must agree with the FAT
    // entries below.
    writeLE32(fsInfo, l.clusterCount - 1, 488);
    writeLE32(fsInfo, 3, 492);
    writeLE32(fsInfo, 0xAA550000, 508);

    Bytes fatStart(512, 0);
    writeLE32(fatStart, 0x0FFFFFF8, 0);
    writeLE32(fatStart, 0xFFFFFFFF, 4);
    // Entry 2 ends the root directory's one-cluster chain; left at zero, the cluster would count
    // as free and could be handed to a file.
    writeLE32(fatStart, 0x0FFFFFFF, 8);

    std::tm f = localFields(now);
    Bytes labelEntry(32, 0);
    std::copy(label.begin(), label.end(), labelEntry.begin());
    labelEntry[11] = 0x08;
    writeLE16(labelEntry, fatTime(f.tm_hour, f.tm_min, f.tm_sec), 22);
    writeLE16(labelEntry, fatDate(f.tm_year + 1900, f.tm_mon + 1, f.tm_mday), 24);

    // Zero marks a FAT entry as free and ends a directory, so old contents here would show up as
    // used clusters or stray files. Clusters after the root directory keep their old bytes.
    const uint64_t zeroSectors = reservedSectorCount + 2ull * l.sectorsPerFAT + l.sectorsPerCluster;
    const Bytes zeros(128 * 512, 0);
    for (uint64_t s = 0; s < zeroSectors; s += 128) {
        uint64_t n = std::min<uint64_t>(128, zeroSectors - s);
        device->write(ByteView(zeros.data(), size_t(n * 512)), partitionOffset + int64_t(s * 512));
    }
    // Must follow the zeroing, which covers these sectors too. The pair lands at sectors 0 and 1,
    // and again at 6 and 7.
    for (uint32_t sector : {0u, backupBootSector}) {
        device->write(boot, partitionOffset + int64_t(sector) * 512);
        device->write(fsInfo, partitionOffset + int64_t(sector + 1) * 512);
    }
    device->write(fatStart, partitionOffset + int64_t(reservedSectorCount) * 512);
    device->write(fatStart, partitionOffset + int64_t(reservedSectorCount + l.sectorsPerFAT) * 512);
    device->write(labelEntry, partitionOffset + int64_t(reservedSectorCount + 2ull * l.sectorsPerFAT) * 512);
    device->sync();
}

} // namespace DiskKit
