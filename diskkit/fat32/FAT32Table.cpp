#include "diskkit/fat32/FAT32Table.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <unordered_set>

#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/device/Precondition.hpp"

namespace DiskKit {

namespace {

// The raw little-endian entry; inline, as the table scans call it for every cluster.
inline uint32_t rawEntry(const uint8_t* p) {
    if constexpr (std::endian::native == std::endian::little) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    } else {
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
}

} // namespace

FAT32Table::FAT32Table(BlockDevicePtr device, FAT32BPB bpb, int64_t partitionStart, int64_t volumeBytes)
    : device_(std::move(device)), bpb_(std::move(bpb)), partitionStart_(partitionStart),
      volumeBytes_(volumeBytes) {
    fatBytes_ = uint64_t(bpb_.sectorsPerFAT) * bpb_.bytesPerSector;
    // A FAT one entry short of the cluster count (made by faulty formatters) leaves the last
    // clusters without an entry; they are never used rather than written outside the FAT.
    uint64_t fatEntries = fatBytes_ / 4;
    clusterCount_ = uint32_t(std::min<uint64_t>(bpb_.clusterCount(), fatEntries - 2));
    chunks_.resize(size_t((uint64_t(clusterCount_) + 2 + chunkEntries - 1) / chunkEntries));
}

uint8_t* FAT32Table::entryPointer(uint32_t c) {
    DISKKIT_PRECONDITION(uint64_t(c) <= uint64_t(clusterCount_) + 1, "FAT entry outside the table");
    size_t chunk = c / chunkEntries;
    Bytes& data = chunks_[chunk];
    if (data.empty()) {
        uint64_t start = uint64_t(chunk) * chunkEntries * 4;
        uint64_t length = std::min<uint64_t>(uint64_t(chunkEntries) * 4, fatBytes_ - start);
        data = device_->read(partitionStart_ + int64_t(bpb_.fatSectorOffset(0) * bpb_.bytesPerSector + start),
                             int64_t(length));
    }
    return data.data() + size_t(c % chunkEntries) * 4;
}

uint32_t FAT32Table::entry(uint32_t c) {
    return rawEntry(entryPointer(c)) & 0x0FFFFFFF;
}

void FAT32Table::setEntry(uint32_t c, uint32_t value) {
    adoptStoredSummary();
    uint8_t* p = entryPointer(c);
    uint32_t old = readLE32(ByteView(p, 4), 0);
    uint32_t oldValue = old & 0x0FFFFFFF;
    uint32_t newValue = value & 0x0FFFFFFF;
    writeLE32(MutableByteView(p, 4), (old & 0xF0000000) | newValue, 0);
    if (freeCount_ && c >= 2) {
        if (oldValue == 0 && newValue != 0)
            --*freeCount_;
        else if (oldValue != 0 && newValue == 0)
            ++*freeCount_;
    }
    if (newValue == 0 && c >= 2 && c < nextFree_)
        nextFree_ = c;
    // Neighbouring entries share a sector, and allocation sets them in order.
    const uint64_t sector = uint64_t(c) * 4 / bpb_.bytesPerSector;
    if (sector != lastDirtySector_) {
        dirtySectors_.insert(sector);
        lastDirtySector_ = sector;
    }
}

void FAT32Table::flush() {
    writeEntries();
    if (fsInfoStale_) {
        updateFSInfo();
        fsInfoStale_ = false;
    }
}

void FAT32Table::writeEntries() {
    // Data gathered for clusters goes first: the entries about to be written may point at it.
    writeGathered();
    const uint64_t sectorBytes = bpb_.bytesPerSector;
    lastDirtySector_ = UINT64_MAX;
    fsInfoStale_ = fsInfoStale_ || !dirtySectors_.empty();
    while (!dirtySectors_.empty()) {
        // Write runs of consecutive dirty sectors in one request per FAT copy.
        uint64_t first = *dirtySectors_.begin();
        uint64_t last = first;
        while (dirtySectors_.count(last + 1) && (last + 1 - first) * sectorBytes < (1u << 20))
            ++last;
        Bytes run;
        run.reserve(size_t((last - first + 1) * sectorBytes));
        for (uint64_t s = first; s <= last; ++s) {
            uint64_t byte = s * sectorBytes;
            uint32_t firstEntry = uint32_t(byte / 4);
            entryPointer(firstEntry); // loads the chunk
            const Bytes& chunk = chunks_[firstEntry / chunkEntries];
            size_t within = size_t(byte - uint64_t(firstEntry / chunkEntries) * chunkEntries * 4);
            size_t available = std::min<size_t>(size_t(sectorBytes), chunk.size() - within);
            run.insert(run.end(), chunk.begin() + within, chunk.begin() + within + available);
            if (available < sectorBytes) {
                // The chunk ends inside this sector (the unused tail of the FAT): keep what is on disk.
                Bytes tail = device_->read(
                    partitionStart_ + int64_t(bpb_.fatSectorOffset(0) * sectorBytes + byte + available),
                    int64_t(sectorBytes - available));
                run.insert(run.end(), tail.begin(), tail.end());
            }
        }
        for (uint32_t copy = 0; copy < bpb_.fatCount; ++copy) {
            int64_t offset = partitionStart_ + int64_t((bpb_.fatSectorOffset(copy) + first) * sectorBytes);
            writeInsideVolume(run, offset);
        }
        for (uint64_t s = first; s <= last; ++s)
            dirtySectors_.erase(s);
    }
}

std::vector<uint32_t> FAT32Table::fsInfoSectors() const {
    std::vector<uint32_t> sectors;
    if (bpb_.fsInfoSector >= 1 && bpb_.fsInfoSector < bpb_.reservedSectorCount)
        sectors.push_back(bpb_.fsInfoSector);
    if (bpb_.backupBootSector >= 1 &&
        uint32_t(bpb_.backupBootSector) + bpb_.fsInfoSector < bpb_.reservedSectorCount &&
        bpb_.fsInfoSector >= 1)
        sectors.push_back(uint32_t(bpb_.backupBootSector) + bpb_.fsInfoSector);
    return sectors;
}

namespace {
bool hasFSInfoSignatures(const Bytes& info) {
    return readLE32(info, 0) == 0x41615252 && readLE32(info, 484) == 0x61417272 &&
           readLE32(info, 508) == 0xAA550000;
}
} // namespace

void FAT32Table::adoptStoredSummary() {
    if (summaryAdopted_)
        return;
    summaryAdopted_ = true;
    const auto sectors = fsInfoSectors();
    if (sectors.empty())
        return;
    const Bytes info = device_->read(partitionStart_ + int64_t(sectors.front()) * bpb_.bytesPerSector, 512);
    if (!hasFSInfoSignatures(info))
        return;
    // 0xFFFFFFFF means "unknown"; anything above the cluster count is as good as unknown.
    const uint32_t count = readLE32(info, 488), hint = readLE32(info, 492);
    if (!freeCount_ && count <= clusterCount_)
        freeCount_ = int64_t(count);
    if (isValidCluster(hint))
        nextFree_ = hint;
}

// Other systems trust the FSInfo free count and hint (fsck.fat reports a stale count as an
// error), so they follow the FAT. A sector without the FSInfo signatures is left alone.
void FAT32Table::updateFSInfo() {
    const int64_t free = std::clamp<int64_t>(freeCount_ ? *freeCount_ : freeClusterCount(), 0, clusterCount_);
    for (uint32_t sector : fsInfoSectors()) {
        const int64_t offset = partitionStart_ + int64_t(sector) * bpb_.bytesPerSector;
        Bytes info = device_->read(offset, 512);
        if (!hasFSInfoSignatures(info))
            continue;
        writeLE32(info, uint32_t(free), 488);
        writeLE32(info, isValidCluster(nextFree_) ? nextFree_ : 0xFFFFFFFF, 492);
        writeInsideVolume(info, offset);
    }
}

std::vector<uint32_t> FAT32Table::clusterChain(uint32_t start, size_t maxClusters) {
    std::vector<uint32_t> chain;
    if (!isValidCluster(start) || maxClusters == 0)
        return chain;
    // Only a chain that turns back to a lower cluster can loop, so the set of clusters seen is
    // built when that first happens: files written in one run never need it.
    std::unordered_set<uint32_t> seen;
    uint32_t highest = start;
    uint32_t current = start;
    while (true) {
        chain.push_back(current);
        if (!seen.empty())
            seen.insert(current);
        if (chain.size() >= maxClusters)
            break;
        uint32_t next = entry(current);
        if (next == 0 || next >= badCluster || !isValidCluster(next))
            break;
        if (next <= highest) {
            if (seen.empty())
                seen.insert(chain.begin(), chain.end());
            if (seen.count(next))
                break;
        }
        highest = std::max(highest, next);
        current = next;
    }
    return chain;
}

bool FAT32Table::chainIsDamaged(uint32_t start) {
    auto chain = clusterChain(start);
    if (chain.empty())
        return true;
    uint32_t last = entry(chain.back());
    return last < 0x0FFFFFF8;
}

std::optional<uint32_t> FAT32Table::findFree(uint32_t from) {
    uint64_t end = uint64_t(clusterCount_) + 2;
    if (from < 2 || from >= end)
        from = 2;
    for (uint64_t c = from; c < end; ++c)
        if (entry(uint32_t(c)) == 0)
            return uint32_t(c);
    for (uint64_t c = 2; c < from; ++c)
        if (entry(uint32_t(c)) == 0)
            return uint32_t(c);
    return std::nullopt;
}

uint32_t FAT32Table::allocateCluster(std::optional<uint32_t> linkingFrom) {
    adoptStoredSummary();
    auto c = findFree(nextFree_);
    if (!c)
        throw AmigaDiskError::diskFull(1, 0);
    setEntry(*c, endOfChain);
    if (linkingFrom)
        setEntry(*linkingFrom, *c);
    nextFree_ = *c + 1;
    return *c;
}

uint32_t FAT32Table::allocateChain(int64_t count, std::optional<uint32_t> linkingFrom) {
    return count <= 0 ? 0 : allocateClusters(count, linkingFrom).front();
}

std::vector<uint32_t> FAT32Table::allocateClusters(int64_t count, std::optional<uint32_t> linkingFrom) {
    if (count <= 0)
        return {};
    adoptStoredSummary();
    // A stored count that says there is too little room may be stale: only a full count refuses.
    if (!freeCount_ || count > *freeCount_)
        freeClusterCount();
    if (count > *freeCount_)
        throw AmigaDiskError::diskFull(count, *freeCount_);
    // Prefer one contiguous run (first fit from the hint), so files stay readable in one piece.
    uint64_t end = uint64_t(clusterCount_) + 2;
    std::optional<uint32_t> runStart;
    for (int pass = 0; pass < 2 && !runStart; ++pass) {
        uint64_t from = pass == 0 ? std::max<uint64_t>(nextFree_, 2) : 2;
        uint64_t stop =
            pass == 0 ? end : std::min<uint64_t>(std::max<uint64_t>(nextFree_, 2) + uint64_t(count), end);
        uint64_t run = 0;
        for (uint64_t c = from; c < stop; ++c) {
            if (entry(uint32_t(c)) == 0) {
                if (++run == uint64_t(count)) {
                    runStart = uint32_t(c + 1 - run);
                    break;
                }
            } else {
                run = 0;
            }
        }
    }
    std::vector<uint32_t> clusters;
    clusters.reserve(size_t(count));
    if (runStart) {
        for (int64_t i = 0; i < count; ++i)
            clusters.push_back(*runStart + uint32_t(i));
    } else {
        uint32_t from = nextFree_;
        while (int64_t(clusters.size()) < count) {
            auto c = findFree(from);
            if (!c) {
                // The stored count promised more room than the FAT has: give back what was
                // taken and refuse on the real count.
                for (uint32_t taken : clusters)
                    setEntry(taken, 0);
                freeCountExact_ = false;
                // The volume's next flush stores the true count.
                fsInfoStale_ = true;
                throw AmigaDiskError::diskFull(count, freeClusterCount());
            }
            // Mark as taken so the next search moves on; linked below.
            setEntry(*c, endOfChain);
            clusters.push_back(*c);
            from = *c + 1;
        }
    }
    for (size_t i = 0; i < clusters.size(); ++i)
        setEntry(clusters[i], i + 1 < clusters.size() ? clusters[i + 1] : endOfChain);
    if (linkingFrom)
        setEntry(*linkingFrom, clusters.front());
    nextFree_ = clusters.back() + 1;
    return clusters;
}

void FAT32Table::freeChain(uint32_t start) {
    if (start < 2)
        return;
    for (uint32_t c : clusterChain(start))
        setEntry(c, 0);
}

int64_t FAT32Table::freeClusterCount() {
    if (!freeCountExact_) {
        // A whole chunk at a time: the first count walks the entire table (a million entries on
        // a 512 MiB volume of 512-byte clusters).
        int64_t count = 0;
        const uint64_t end = uint64_t(clusterCount_) + 2;
        for (uint64_t first = 0; first < end; first += chunkEntries) {
            const uint8_t* p = entryPointer(uint32_t(first));
            const uint64_t from = std::max<uint64_t>(first, 2),
                           to = std::min<uint64_t>(first + chunkEntries, end);
            for (uint64_t c = from; c < to; ++c)
                count += (rawEntry(p + (c - first) * 4) & 0x0FFFFFFF) == 0;
        }
        freeCount_ = count;
        freeCountExact_ = true;
    }
    return *freeCount_;
}

int64_t FAT32Table::clusterByteOffset(uint32_t c) const {
    DISKKIT_PRECONDITION(isValidCluster(c), "cluster number outside the volume");
    return partitionStart_ + int64_t(bpb_.clusterOffset(c));
}

void FAT32Table::writeInsideVolume(ByteView data, int64_t absoluteOffset) {
    writeGathered();
    DISKKIT_PRECONDITION(absoluteOffset >= partitionStart_ &&
                             absoluteOffset + int64_t(data.size()) <= partitionStart_ + volumeBytes_,
                         "write outside the FAT32 volume");
    device_->write(data, absoluteOffset);
}

Bytes FAT32Table::readCluster(uint32_t c) {
    writeGathered();
    return device_->read(clusterByteOffset(c), bytesPerCluster());
}

void FAT32Table::writeCluster(uint32_t c, ByteView data) {
    DISKKIT_PRECONDITION(int64_t(data.size()) == bytesPerCluster(), "cluster buffer of the wrong size");
    writeInsideVolume(data, clusterByteOffset(c));
}

Bytes FAT32Table::readChain(uint32_t start, std::optional<int64_t> length) {
    const int64_t bpc = bytesPerCluster();
    size_t maxClusters = SIZE_MAX;
    if (length)
        maxClusters = size_t((std::max<int64_t>(*length, 0) + bpc - 1) / bpc);
    auto chain = clusterChain(start, maxClusters);
    writeGathered();
    int64_t target = int64_t(chain.size()) * bpc;
    if (length)
        target = std::min(target, *length);
    Bytes out;
    // Consecutive clusters are read in one request.
    size_t i = 0;
    while (i < chain.size() && int64_t(out.size()) < target) {
        size_t j = i + 1;
        while (j < chain.size() && chain[j] == chain[j - 1] + 1 && (j - i) * size_t(bpc) < (8u << 20))
            ++j;
        int64_t want = std::min<int64_t>(int64_t(j - i) * bpc, target - int64_t(out.size()));
        Bytes part = device_->read(clusterByteOffset(chain[i]), want);
        if (out.empty() && int64_t(part.size()) == target)
            return part; // the whole file in one request: no second copy
        if (out.empty())
            out.reserve(size_t(target));
        out.insert(out.end(), part.begin(), part.end());
        i = j;
    }
    return out;
}

void FAT32Table::writeChain(uint32_t start, ByteView data) {
    if (data.empty())
        return;
    const int64_t bpc = bytesPerCluster();
    writeClusters(clusterChain(start, size_t((int64_t(data.size()) + bpc - 1) / bpc)), data);
}

void FAT32Table::writeClusters(std::span<const uint32_t> clusters, ByteView data) {
    const size_t bpc = size_t(bytesPerCluster());
    size_t pos = 0;
    size_t i = 0;
    while (i < clusters.size() && pos < data.size()) {
        size_t j = i + 1;
        while (j < clusters.size() && clusters[j] == clusters[j - 1] + 1 && (j - i) * bpc < (8u << 20))
            ++j;
        const size_t bytes = std::min<size_t>((j - i) * bpc, data.size() - pos);
        gatherData(data.subspan(pos, bytes), clusterByteOffset(clusters[i]), (bytes + bpc - 1) / bpc * bpc);
        pos += bytes;
        i = j;
    }
}

namespace {
// Gathered writes stop here; larger runs go to the device straight from the caller's bytes.
constexpr size_t gatherLimit = size_t{1} << 20;
} // namespace

void FAT32Table::gatherData(ByteView data, int64_t absoluteOffset, size_t paddedLength) {
    if (!gathered_.empty() && (absoluteOffset != gatheredOffset_ + int64_t(gathered_.size()) ||
                               gathered_.size() + paddedLength > gatherLimit))
        writeGathered();
    if (paddedLength >= gatherLimit) {
        const size_t whole = data.size() / size_t(bytesPerCluster()) * size_t(bytesPerCluster());
        if (whole > 0)
            writeInsideVolume(data.first(whole), absoluteOffset);
        if (paddedLength > whole) {
            Bytes tail(paddedLength - whole, 0);
            std::copy(data.begin() + std::ptrdiff_t(whole), data.end(), tail.begin());
            writeInsideVolume(tail, absoluteOffset + int64_t(whole));
        }
        device_->startWriteBack(absoluteOffset, int64_t(paddedLength));
        return;
    }
    if (gathered_.empty()) {
        gatheredOffset_ = absoluteOffset;
        gathered_.reserve(gatherLimit);
    }
    gathered_.insert(gathered_.end(), data.begin(), data.end());
    gathered_.resize(gathered_.size() + paddedLength - data.size(), 0);
}

void FAT32Table::writeGathered() {
    if (gathered_.empty())
        return;
    Bytes run;
    run.swap(gathered_);
    writeInsideVolume(run, gatheredOffset_);
    // File data is written once, so its write-back can start now and the closing sync has
    // less to wait for; the sync alone still makes it durable.
    device_->startWriteBack(gatheredOffset_, int64_t(run.size()));
    run.clear();
    gathered_.swap(run);
}

} // namespace DiskKit
