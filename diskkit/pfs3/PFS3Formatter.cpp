/*
 * Builds an empty volume in three stages: it checks the geometry and sizes, fills in the root
 * block and its extension, then has PFS3G allocate the bitmap blocks, anodes and root directory.
 * The sizing helpers work in reserved blocks of 1024 bytes, while positions in the root block
 * count 512-byte sectors, hence the many factors of two. The root block must be complete and
 * attached to `g` before the allocations start, and commitUpdate comes last. The second format
 * overload only unpacks a partition's geometry for the first.
 */
#include "diskkit/pfs3/PFS3Formatter.hpp"

#include <algorithm>

#include "diskkit/device/AmigaDate.hpp"
#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/device/AmigaText.hpp"
#include "diskkit/partitions/PartitionBlock.hpp"
#include "diskkit/pfs3/PFS3G.hpp"

namespace DiskKit {

namespace {
constexpr uint32_t R = 1024;

uint16_t fit16(uint32_t v, const char* what) {
    if (v > 0xFFFF)
        throw AmigaDiskError::invalidGeometry(std::string("PFS3 format: ") + what +
                                              " does not fit the volume");
    return uint16_t(v);
}

// Normalizes first, so a letter and its accent that have a composed form count as one character.
// It then steps by the length each lead byte announces, so the cut never splits a valid UTF-8
// sequence.
std::string firstCharacters(const std::string& utf8, size_t count) {
    const std::string s = nfc(utf8);
    size_t i = 0, n = 0;
    while (i < s.size() && n < count) {
        const auto c = uint8_t(s[i]);
        i += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        ++n;
    }
    return s.substr(0, std::min(i, s.size()));
}
} // namespace

uint32_t PFS3Formatter::reservedBlockCount(uint64_t sectors) {
    uint64_t n = sectors / (R / 512);
    static constexpr std::pair<uint64_t, uint64_t> ranges[] = {
        {20480, 20}, {51200, 30}, {512000, 40}, {1048567, 50}, {10000000, 70}};
    uint64_t total = 0;
    // Each band takes its share of the volume at its own rate, so larger volumes reserve
    // proportionally less. For 204800 sectors, n is 102400 and the bands give 1024 + 1706 + 768 =
    // 3498; adding 10 and rounding up to a multiple of 32 gives 3520.
    for (auto [length, rate] : ranges) {
        const uint64_t units = std::min(n, length);
        total += units / rate;
        n -= units;
    }
    total += n / 80;
    total = std::min<uint64_t>(total + 10, 2093056);
    return uint32_t((total + 31) / 32 * 32);
}

uint32_t PFS3Formatter::rootClusterBlocks(uint32_t numreserved) {
    uint32_t s = 1024;
    if (numreserved >= 4032)
        s = ((std::max<uint32_t>(numreserved / 32, 381) * 4 - 504) / 1024 * 1024) + 2048;
    uint32_t c = (s + R - 1) / R;
    // The rule above falls one sector short for 4000 + 8192k reserved blocks; the cluster must
    // hold the root block and every sector of the bitmap.
    const uint32_t bitmapBytes = 12 + 4 * (numreserved / 32 + 1);
    // The root block takes one sector and the bitmap follows in whole sectors. For 4000 reserved
    // blocks the bitmap needs 516 bytes, so two sectors, and the total of 1536 bytes raises the
    // cluster from one block to two.
    const uint32_t needed = 512 + (bitmapBytes + 511) / 512 * 512;
    return std::max(c, (needed + R - 1) / R);
}

// Needs root.firstReserved to be set already, since the extension's position is counted from it.
void PFS3Formatter::buildReservedBitmap(PFS3RootBlock& root, uint32_t numreserved) {
    const uint32_t c = rootClusterBlocks(numreserved);
    root.reservedFree = numreserved - c;
    root.rblkCluster = fit16((R / 512) * c, "root cluster");
    auto bm = std::make_shared<PFS3BitmapBlock>();
    bm->seqnr = 0;
    bm->bitmap.assign(numreserved / 32 + 1, 0xFFFFFFFF);
    const uint32_t rest = numreserved % 32;
    // The last longword covers only the blocks left over after the full ones. For a multiple of 32
    // there are none, and it must be zero or blocks past the area would look free.
    bm->bitmap.back() = rest == 0 ? 0 : ~(0xFFFFFFFFu >> rest);
    // The bound is inclusive: blocks 0 to c - 1 are the root cluster and block c is the extension
    // right behind it. With 3520 blocks and c = 1 the first longword becomes 0x3FFFFFFF and
    // reservedFree ends at 3518.
    for (uint32_t k = 0; k <= c; ++k)
        bm->bitmap[k / 32] &= ~(0x80000000u >> (k % 32));
    root.extension = root.firstReserved + root.rblkCluster;
    root.reservedFree -= 1;
    root.reservedBitmap = bm;
}

void PFS3Formatter::format(const BlockDevicePtr& device, int64_t sliceStartLBA, uint32_t blocksPerTrack,
                           uint32_t surfaces, uint32_t lowCyl, uint32_t highCyl, uint32_t numBuffers,
                           const PFS3FormatSpec& spec) {
    // Everything is checked before the first write.
    if (highCyl < lowCyl || blocksPerTrack == 0 || surfaces == 0 || sliceStartLBA < 0)
        throw AmigaDiskError::invalidGeometry("PFS3 format: invalid partition geometry");
    const uint64_t perCyl = uint64_t(blocksPerTrack) * surfaces;
    const uint64_t sectors = perCyl * (uint64_t(highCyl) - lowCyl + 1);
    const uint64_t base = uint64_t(sliceStartLBA) + perCyl * lowCyl;
    if (sectors > maxSectors)
        throw AmigaDiskError::invalidGeometry("PFS3 partition exceeds 104 GB standard limit (" +
                                              std::to_string(sectors) + " sectors)");
    // Keeps the partition's end, as a byte offset, within a signed 64-bit integer.
    if (base > uint64_t(INT64_MAX / 512) - sectors)
        throw AmigaDiskError::invalidGeometry("PFS3 format: partition start out of range");
    const uint32_t numreserved = reservedBlockCount(sectors);
    // Reserved area, its root cluster and at least one data block per bitmap longword.
    if (sectors < 2ull * numreserved + 2 + 32)
        throw AmigaDiskError::invalidGeometry("PFS3 format: partition of " + std::to_string(sectors) +
                                              " sectors is too small");
    const int64_t needBytes = int64_t(base + sectors) * 512;
    if (device->size() < needBytes)
        throw AmigaDiskError::imageTooSmall(needBytes, device->size());
    const AmigaDate created = AmigaDate::fromTimePoint(spec.now);
    // Called only for its check, so that a day count the root block cannot hold is refused before
    // anything is written.
    fit16(created.days, "creation date");

    PFS3G g(device, int64_t(base), uint32_t(sectors));
    g.numBuffers = numBuffers;
    g.now = spec.now;

    Bytes boot(1024, 0);
    writeBE32(boot, PFS3DiskType, 0);
    device->write(boot, g.baseLBA * 512);

    auto root = std::make_shared<PFS3RootBlock>();
    root->diskType = PFS3DiskType;
    root->options = 0x657;
    root->datestamp = 1;
    root->creationDay = uint16_t(created.days);
    root->creationMinute = uint16_t(created.minutes);
    root->creationTick = uint16_t(created.ticks);
    root->protection = 0xF0;
    root->firstReserved = 2;
    root->diskName = firstCharacters(spec.volumeName, 31);
    root->diskSize = uint32_t(sectors);
    // This assignment replaces the whole option word, so it has to come before the bits that are
    // added further down.
    if (sectors > supermodeThreshold)
        root->options = 0x6D7;
    root->reservedBlksize = uint16_t(R);
    // Inclusive last sector of the reserved area, which starts at sector 2. With 3520 blocks it is
    // 7041, and a volume of 204800 sectors keeps 197758 for data.
    root->lastReserved = 2 * numreserved + 1;
    root->reservedFree = numreserved;
    root->blocksFree = uint32_t(sectors) - 2 * numreserved - 2;
    root->alwaysFree = root->blocksFree / 20;
    buildReservedBitmap(*root, numreserved);
    g.rootBlock = root;
    g.rescluster = R / 512;

    auto ext = std::make_shared<PFS3RootBlockExtension>();
    ext->rootDate = {root->creationDay, root->creationMinute, root->creationTick};
    ext->fnsize = 107;
    {
        // The deldir's date is the local wall-clock time, as the handler keeps it.
        const time_t t = std::chrono::system_clock::to_time_t(spec.now);
        struct tm local {};
        localtime_r(&t, &local);
        // Moving the time by the zone's offset from UTC, such as 3600 seconds for one hour ahead,
        // makes the conversion yield local time.
        const auto shifted = spec.now + std::chrono::seconds(local.tm_gmtoff);
        const AmigaDate dd = AmigaDate::fromTimePoint(shifted);
        // The shift can carry the date one day past the limit checked earlier, so it is clamped
        // here.
        ext->ddCreationDay = uint16_t(std::min<uint32_t>(dd.days, 0xFFFF));
        ext->ddCreationMinute = uint16_t(dd.minutes);
        ext->ddCreationTick = uint16_t(dd.ticks);
    }
    g.rblkextension = g.newSlot(root->extension, ext);
    g.markChanged(g.rblkextension);
    g.fnsize = 107;
    g.dirty = true;
    root->options |= PFS3Option::extension;

    g.initVolumeState(true);
    for (uint32_t s = 0; s < g.no_bmb; ++s)
        if (!g.createBitmapBlock(s))
            throw AmigaDiskError::invalidGeometry("PFS3 format: bitmap block allocation failed");

    uint32_t previous = UINT32_MAX;
    // Uses up the anode numbers below 4, so that the root directory can get number 5 further down.
    // A number handed out twice in a row would loop forever and is treated as an error.
    uint32_t a = g.allocateAnode(0);
    while (a <= 3) {
        previous = a;
        a = g.allocateAnode(0);
        if (a == previous)
            throw AmigaDiskError::invalidGeometry("PFS3 format: anode allocation stalled");
    }
    if (a != 4)
        throw AmigaDiskError::invalidGeometry("PFS3 format: anode allocation stalled");

    const uint32_t r = g.allocateReservedBlock();
    if (r == 0)
        throw AmigaDiskError::invalidGeometry("PFS3 format: no reserved block for the root directory");
    const uint32_t d = g.allocateAnode(0);
    if (d != 5)
        throw AmigaDiskError::invalidGeometry("PFS3 format: anode allocation stalled");
    // A run of one block at r with no successor: the root directory starts as a single block.
    PFS3CAnode rootAnode{1, r, 0, d};
    g.storeAnode(rootAnode, d);
    // Parent 0, and an entry area of 1004 zero bytes, which is an empty list.
    auto slot = g.newSlot(r, std::make_shared<PFS3DirBlock>(d, 0, R - 20));
    g.markChanged(slot);
    slot->used = g.locknr;
    g.dirblks[r] = slot;

    g.setDeldir(2);
    root->options |= 0x108;
    g.dirty = true;
    g.commitUpdate();
}

void PFS3Formatter::format(const BlockDevicePtr& device, int64_t sliceStartLBA,
                           const PartitionBlock& partition, const RigidDiskBlock&,
                           const PFS3FormatSpec& spec) {
    format(device, sliceStartLBA, partition.blocksPerTrack, partition.surfaces, partition.lowCyl,
           partition.highCyl, partition.numBuffer, spec);
}

} // namespace DiskKit
