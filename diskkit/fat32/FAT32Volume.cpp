/*
 * Opens a FAT32 volume inside a byte range of a device and answers path-based reads. The
 * constructors confine the range, check the boot sector and build the table in `fat_`, through
 * which the later cluster reads go. A path is split into components and `entry()` walks them from
 * the root cluster, loading and scanning one directory per level; listing, existence checks and
 * file reads build on that walk. Directories are not cached between calls, so each lookup sees the
 * clusters as the table returns them then.
 */
#include "diskkit/fat32/FAT32Volume.hpp"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <system_error>

#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/device/AmigaText.hpp"
#include "diskkit/device/Precondition.hpp"
#include "diskkit/formats/TextEncoding.hpp"
#include "diskkit/partitions/MBRPartitionTable.hpp"

namespace DiskKit {

namespace {

bool isDotName(const std::string& name) {
    return name == "." || name == "..";
}

} // namespace

FAT32Volume::FAT32Volume(BlockDevicePtr device, int64_t partitionStart, int64_t partitionLength) {
    int64_t deviceSize = device->size();
    // Checked first so that the subtraction below leaves at least one byte. A slot of 1000 sectors
    // starting 600 sectors before the device's end gets a room of 600 * 512 = 307200 bytes.
    if (partitionStart < 0 || partitionStart >= deviceSize)
        throw AmigaDiskError::readFailed(partitionStart, 512, "FAT32 partition starts outside the device");
    int64_t room = std::min(partitionLength, deviceSize - partitionStart);
    Bytes sector = device->read(partitionStart, 512);
    FAT32BPB bpb(sector);
    bpb.checkGeometry(room);
    // Claimed after the geometry check, so a refused boot sector throws before any claim, and
    // before the next line moves `device` away.
    writerClaim_ = device->claimWritableRange(partitionStart, room);
    fat_ = std::make_shared<FAT32Table>(std::move(device), std::move(bpb), partitionStart, room);
}

namespace {
MBRPartitionEntry slotOf(const BlockDevicePtr& device, int64_t mbrIndex) {
    DISKKIT_PRECONDITION(mbrIndex >= 0, "negative MBR slot");
    auto table = MBRPartitionTable::parse(device->read(0, 512));
    if (mbrIndex >= int64_t(table.partitions.size()))
        throw AmigaDiskError::mbrPartitionOutOfBounds(mbrIndex);
    const auto& slot = table.partitions[size_t(mbrIndex)];
    if (!slot.fitsIn32Bits())
        throw AmigaDiskError::mbrPartitionOutOfBounds(mbrIndex);
    return slot;
}
} // namespace

// The sector count is widened before the multiplication: 8388608 sectors make 4294967296 bytes,
// one more than 32 bits can hold.
FAT32Volume::FAT32Volume(BlockDevicePtr device, int64_t mbrIndex)
    : FAT32Volume(device, slotOf(device, mbrIndex).startByte(),
                  int64_t(slotOf(device, mbrIndex).lbaSectors) * 512) {}

std::shared_ptr<FAT32Volume> FAT32Volume::open(const std::filesystem::path& imageURL, int64_t mbrIndex,
                                               bool readOnly) {
    return std::make_shared<FAT32Volume>(BlockDevice::open(imageURL, 512, readOnly), mbrIndex);
}

uint32_t FAT32Volume::directoryMaxClusters() const {
    return uint32_t((fat32MaxDirectorySlots * fat32SlotSize + fat_->bytesPerCluster() - 1) /
                    fat_->bytesPerCluster());
}

// The chain is capped at the largest size a directory may have, which bounds the memory a damaged
// chain can take. `bytes` holds the clusters in chain order, so an offset in it divided by the
// cluster size indexes `chain`.
FAT32Volume::Directory FAT32Volume::loadDirectory(uint32_t firstCluster) {
    Directory dir;
    dir.firstCluster = firstCluster;
    dir.chain = fat_->clusterChain(firstCluster, directoryMaxClusters());
    dir.bytes.reserve(dir.chain.size() * size_t(fat_->bytesPerCluster()));
    for (uint32_t c : dir.chain) {
        Bytes part = fat_->readCluster(c);
        dir.bytes.insert(dir.bytes.end(), part.begin(), part.end());
    }
    dir.slotEntries = scanDirectorySlots(dir.bytes);
    return dir;
}

// The result points into `dir.slotEntries`, so it is valid only while `dir` lives and that vector
// is unchanged. Dot names never match, so a ".." component finds nothing.
const FAT32SlotEntry* FAT32Volume::findSlot(const Directory& dir, const std::string& name) {
    const std::string wanted = lowercasedText(name);
    for (const auto& slot : dir.slotEntries)
        if (!isDotName(slot.entry.name) && lowercasedText(slot.entry.name) == wanted)
            return &slot;
    return nullptr;
}

std::vector<FAT32Entry> FAT32Volume::entries(uint32_t directoryCluster) {
    std::vector<FAT32Entry> out;
    // Binding the loop to a member of the returned temporary keeps the whole Directory alive until
    // the loop ends, so its entries can be moved out.
    for (auto& slot : loadDirectory(directoryCluster).slotEntries)
        if (!isDotName(slot.entry.name))
            out.push_back(std::move(slot.entry));
    return out;
}

// An empty path gives nullopt because the root has no entry of its own; callers that accept the
// root test for it first.
std::optional<FAT32Entry> FAT32Volume::entry(const std::vector<std::string>& components) {
    if (components.empty())
        return std::nullopt;
    uint32_t cluster = fat_->bpb().rootCluster;
    for (size_t i = 0; i < components.size(); ++i) {
        Directory dir = loadDirectory(cluster);
        const FAT32SlotEntry* found = findSlot(dir, components[i]);
        if (!found)
            return std::nullopt;
        // The last component may be a file or a folder, but those before it must be folders. The
        // entry is copied out before `dir` is destroyed.
        if (i + 1 == components.size())
            return found->entry;
        if (!found->entry.isDirectory)
            return std::nullopt;
        cluster = found->entry.firstCluster;
    }
    return std::nullopt;
}

uint32_t FAT32Volume::directoryCluster(const std::vector<std::string>& components) {
    if (components.empty())
        return fat_->bpb().rootCluster;
    auto found = entry(components);
    const std::string path = joinPathComponents(components, components.size());
    if (!found)
        throw AmigaDiskError::pathNotFound(path);
    if (!found->isDirectory)
        throw AmigaDiskError::notADirectory(path);
    return found->firstCluster;
}

std::vector<FAT32Entry> FAT32Volume::listDirectory(const std::string& path) {
    return entries(directoryCluster(splitPathComponents(path)));
}

bool FAT32Volume::exists(const std::string& path) {
    auto components = splitPathComponents(path);
    if (components.empty())
        return true;
    return entry(components).has_value();
}

std::optional<std::pair<int64_t, int64_t>> FAT32Volume::fileDataOffset(const std::string& path) {
    auto found = entry(splitPathComponents(path));
    if (!found || found->isDirectory || found->firstCluster < 2 || found->fileSize == 0 ||
        !fat_->isValidCluster(found->firstCluster))
        return std::nullopt;
    const int64_t bpc = fat_->bytesPerCluster();
    // Rounded up: 10000 bytes in 4096-byte clusters need 3. A chain 7, 8, 9 then qualifies, while
    // 7, 8, 10 or a chain of only two gives nullopt.
    const size_t needed = size_t((int64_t(found->fileSize) + bpc - 1) / bpc);
    auto chain = fat_->clusterChain(found->firstCluster, needed);
    if (chain.size() != needed)
        return std::nullopt;
    for (size_t i = 1; i < chain.size(); ++i)
        if (chain[i] != chain[i - 1] + 1)
            return std::nullopt;
    return std::make_pair(fat_->clusterByteOffset(found->firstCluster), int64_t(found->fileSize));
}

Bytes FAT32Volume::readFile(const std::string& path) {
    auto found = entry(splitPathComponents(path));
    if (!found)
        throw AmigaDiskError::pathNotFound(path);
    if (found->isDirectory)
        throw AmigaDiskError::notAFile(path);
    if (found->firstCluster < 2)
        return {};
    Bytes data = fat_->readChain(found->firstCluster, int64_t(found->fileSize));
    // A short chain throws instead of returning truncated data. The error gives the partition
    // start when the first cluster is out of range and so has no offset of its own.
    if (data.size() < found->fileSize)
        throw AmigaDiskError::readFailed(
            fat_->isValidCluster(found->firstCluster) ? fat_->clusterByteOffset(found->firstCluster)
                                                      : fat_->partitionStart(),
            int64_t(found->fileSize), "cluster chain of '" + path + "' ends before the file's size");
    return data;
}

void FAT32Volume::copyToHost(const std::string& source, const std::filesystem::path& destination) {
    // Read before the destination is opened, since opening truncates it: a missing or damaged
    // source leaves an existing host file untouched.
    Bytes data = readFile(source);
    std::ofstream out(destination, std::ios::binary | std::ios::trunc);
    if (out)
        out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    // A failed stream need not set errno; EIO then keeps the exception from carrying code 0, which
    // means success.
    if (!out)
        throw std::system_error(errno ? errno : EIO, std::generic_category(),
                                "cannot write " + destination.string());
}

int64_t FAT32Volume::freeClusterCount() {
    return fat_->freeClusterCount();
}

} // namespace DiskKit
