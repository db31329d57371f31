#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/fat32/FAT32BPB.hpp"

namespace DiskKit {

// The allocation table of an open FAT32 volume. Copy 0 of the FAT is read into memory a piece at
// a time as it is first needed, so chains and allocation never rescan the device; changed
// entries are kept dirty until flush() writes them to every FAT copy. Every device write stays
// inside the volume.
//
// Allocation starts from the free count and next-free hint stored in the FSInfo sector, as
// other systems do, so a change reads only the FAT pieces it touches. The stored count is only
// trusted to say there is room: a count out of range or marked unknown is recounted, and a
// shortage (claimed by the count or found by the search) is refused only after a full count.
class FAT32Table {
public:
    static constexpr uint32_t endOfChain = 0x0FFFFFFF;
    static constexpr uint32_t badCluster = 0x0FFFFFF7;

    // `volumeBytes` is the room the volume has on the device (its partition slot, clamped to
    // the device); the boot sector must already have passed FAT32BPB::checkGeometry().
    FAT32Table(BlockDevicePtr device, FAT32BPB bpb, int64_t partitionStart, int64_t volumeBytes);

    const BlockDevicePtr& device() const { return device_; }
    const FAT32BPB& bpb() const { return bpb_; }
    int64_t partitionStart() const { return partitionStart_; }
    int64_t bytesPerCluster() const { return bpb_.bytesPerCluster(); }
    // Data clusters that have both room on the device and an entry in the FAT.
    uint32_t clusterCount() const { return clusterCount_; }
    bool isValidCluster(uint32_t c) const { return c >= 2 && uint64_t(c) <= uint64_t(clusterCount_) + 1; }

    // Value (low 28 bits) of the entry of cluster c.
    uint32_t entry(uint32_t c);
    void setEntry(uint32_t c, uint32_t value);
    // Writes the changed FAT sectors to every FAT copy, then the FSInfo free count and hint.
    void flush();
    // Writes the changed FAT sectors only: for the steps of one change that must reach the FAT
    // before the entry pointing at them. The FSInfo sectors follow at the next flush(); a count
    // left stale by a cut in between is only a hint other systems recount (fsck.fat fixes it).
    void writeEntries();

    // The chain from `start` in order. It ends at an end-of-chain, free or bad entry, at a
    // value outside the data clusters, at a cluster already seen (a loop) or after maxClusters.
    std::vector<uint32_t> clusterChain(uint32_t start, size_t maxClusters = SIZE_MAX);
    // True when the chain has run into a loop or an out-of-range value before its end.
    bool chainIsDamaged(uint32_t start);

    uint32_t allocateCluster(std::optional<uint32_t> linkingFrom);
    // Allocates `count` clusters as one chain, contiguous when the free space allows; refuses
    // with diskFull before changing anything when there is not enough room. 0 for count <= 0.
    uint32_t allocateChain(int64_t count, std::optional<uint32_t> linkingFrom);
    // The same, giving the clusters of the new chain in order (empty for count <= 0).
    std::vector<uint32_t> allocateClusters(int64_t count, std::optional<uint32_t> linkingFrom);
    void freeChain(uint32_t start);
    // The exact number of free clusters (counts the whole FAT once).
    int64_t freeClusterCount();

    int64_t clusterByteOffset(uint32_t c) const;
    Bytes readCluster(uint32_t c);
    void writeCluster(uint32_t c, ByteView data);
    Bytes readChain(uint32_t start, std::optional<int64_t> length);
    void writeChain(uint32_t start, ByteView data);
    // Writes `data` into `clusters` in order (a partial last cluster is padded with zeros).
    // Small writes to neighbouring clusters are gathered into one device write; everything
    // gathered reaches the device before any other write or read of the volume.
    void writeClusters(std::span<const uint32_t> clusters, ByteView data);

private:
    static constexpr uint32_t chunkEntries = 16384;
    uint8_t* entryPointer(uint32_t c);
    void updateFSInfo();
    std::vector<uint32_t> fsInfoSectors() const;
    // Takes the stored free count (when in range) and next-free hint before the first change.
    void adoptStoredSummary();
    // Writes what writeClusters gathered, then `data` (when given).
    void writeInsideVolume(ByteView data, int64_t absoluteOffset);
    void writeGathered();
    void gatherData(ByteView data, int64_t absoluteOffset, size_t paddedLength);
    std::optional<uint32_t> findFree(uint32_t from);

    BlockDevicePtr device_;
    FAT32BPB bpb_;
    int64_t partitionStart_;
    int64_t volumeBytes_;
    uint32_t clusterCount_;
    uint64_t fatBytes_;
    std::vector<Bytes> chunks_;
    std::set<uint64_t> dirtySectors_;
    uint64_t lastDirtySector_ = UINT64_MAX;
    bool fsInfoStale_ = false;
    // Kept in step with every entry change once known; exact only after a full count.
    std::optional<int64_t> freeCount_;
    bool freeCountExact_ = false;
    bool summaryAdopted_ = false;
    uint32_t nextFree_ = 2;
    int64_t gatheredOffset_ = 0;
    Bytes gathered_;
};

} // namespace DiskKit
