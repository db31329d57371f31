#include "Orvane/core/browser/SourceSession.hpp"

#include <cerrno>

#include "Orvane/core/browser/AmigaVolumeBackend.hpp"
#include "Orvane/core/browser/BackgroundWork.hpp"
#include "Orvane/core/browser/FATVolumeBackend.hpp"
#include "Orvane/core/browser/HostFolderBackend.hpp"
#include "Orvane/core/browser/LHAVolumeBackend.hpp"
#include "Orvane/core/browser/PlainName.hpp"
#include "Orvane/core/model/HeldHostFiles.hpp"
#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/device/HostInput.hpp"
#include "diskkit/ffs/FFSFileSystem.hpp"
#include "diskkit/formats/ByteCountText.hpp"
#include "diskkit/open/OpenAmigaVolume.hpp"
#include "diskkit/partitions/DiskImage.hpp"
#include "diskkit/partitions/KnownDosType.hpp"
#include "diskkit/volume/AmigaVolumeCopy.hpp"
#include "diskkit/volume/HostExtraction.hpp"

namespace Orvane {

namespace fs = std::filesystem;
using namespace DiskKit;

namespace {

BrowserPartition::Kind amigaKind(uint32_t dosType) {
    if (KnownDosType::isPFS3(dosType))
        return BrowserPartition::Pfs3{};
    if ((dosType & 0xFFFFFF00u) == 0x444F5300u && (dosType & 0xFF) <= 7 && (dosType & 0xFF) != 4)
        return BrowserPartition::Ffs{};
    return BrowserPartition::Unsupported{dosType};
}

// Whether an open for writing failed only because this user may not write the file.
bool refusesWriting(const AmigaDiskError& error) {
    const int err = error.payload().systemError;
    return error.kind() == AmigaDiskError::Kind::cannotOpen &&
           (err == EACCES || err == EPERM || err == EROFS);
}

int depthOf(const std::string& path) {
    return path.empty() ? 0 : int(std::count(path.begin(), path.end(), '/')) + 1;
}

} // namespace

SourceSession::SourceSession(BrowserSourceDescriptor descriptor,
                             std::unique_ptr<FileDescriptor> pendingFileHandle, bool isReadOnly)
    : descriptor_(std::move(descriptor)), readOnly_(isReadOnly),
      pendingFileHandle_(std::move(pendingFileHandle)), queue_(std::make_unique<SerialWorkQueue>()) {}

SourceSession::~SourceSession() {
    backends_.clear();
    device_.reset();
    // The last holder may be a job of this very queue, which cannot wait for itself to end: the
    // queue is then left to background work of its own, which the process waits for as for any.
    if (queue_->isCurrentThread())
        BackgroundWork::start(
            [queue = std::shared_ptr<SerialWorkQueue>(std::move(queue_))]() mutable { queue.reset(); });
}

template <typename Open>
auto SourceSession::openWritableIfAllowed(Open open) -> std::invoke_result_t<Open, bool> {
    if (!readOnly_) {
        try {
            return open(false);
        } catch (const AmigaDiskError& error) {
            if (!refusesWriting(error))
                throw;
        }
        readOnly_ = true;
    }
    return open(true);
}

std::vector<BrowserPartition> SourceSession::open() {
    requireQueue();
    if (!partitions_.empty())
        return partitions_;
    struct Opener {
        SourceSession& s;
        std::vector<BrowserPartition> operator()(const BrowserSourceDescriptor::Image& image) const {
            auto found = s.scanPartitions(s.openWritableIfAllowed(
                [&](bool readOnly) { return BlockDevice::open(image.url, 512, readOnly); }));
            s.watchOpenedFile(image.url, s.device_);
            s.holdHostFile(image.url);
            return found;
        }
        std::vector<BrowserPartition> operator()(const BrowserSourceDescriptor::PhysicalDevice&) const {
            if (!s.pendingFileHandle_)
                throw BrowserError::deviceAccessDenied();
            const int fd = s.pendingFileHandle_->release();
            s.pendingFileHandle_.reset();
            return s.scanPartitions(std::make_shared<BlockDevice>(fd, 512, s.readOnly_));
        }
        std::vector<BrowserPartition> operator()(const BrowserSourceDescriptor::Adf& adf) const {
            auto volume = s.openWritableIfAllowed(
                [&](bool readOnly) { return FFSFileSystem::openADF(adf.url, readOnly); });
            auto backend = std::make_shared<AmigaVolumeBackend>(volume, s.readOnly_);
            const AmigaVolumeInfo info = volume->volumeInfo();
            s.partitions_ = {{info.volumeName, info.volumeName, BrowserPartition::Adf{}, info.totalBytes}};
            s.backends_[info.volumeName] = backend;
            s.watchOpenedFile(adf.url, volume->device());
            s.holdHostFile(adf.url);
            return s.partitions_;
        }
        std::vector<BrowserPartition> operator()(const BrowserSourceDescriptor::HostFolder& folder) const {
            const std::string id = folder.url.string();
            s.partitions_ = {{id, s.descriptor_.displayName(), BrowserPartition::HostFolder{}, 0}};
            s.backends_[id] = std::make_shared<HostFolderBackend>(folder.url);
            return s.partitions_;
        }
        std::vector<BrowserPartition> operator()(const BrowserSourceDescriptor::LhaArchive& archive) const {
            // Read as an input file first: a FIFO or a folder in its place is refused, not waited on.
            auto parsed = std::make_shared<const LHAArchive>(readFileInput(archive.hostURL));
            auto backend = std::make_shared<LHAVolumeBackend>(parsed, archive.displayName);
            s.partitions_ = {
                {archive.displayName, archive.displayName, BrowserPartition::Lha{}, backend->totalBytes()}};
            s.backends_[archive.displayName] = backend;
            if (!archive.isTemporary)
                s.holdHostFile(archive.hostURL);
            return s.partitions_;
        }
    };
    return std::visit(Opener{*this}, descriptor_.source);
}

std::vector<BrowserPartition> SourceSession::scanPartitions(BlockDevicePtr device) {
    requireQueue();
    device_ = std::move(device);
    if (const int64_t size = device_->size(); size < device_->blockSize())
        throw BrowserError::notADiskImage(descriptor_.displayName(), size);
    // The tables are read once: FAT32 partitions from the MBR entries that lie on the disk, Amiga
    // ones from the first Rigid Disk Block slice (none when its scan fails).
    const DiskTables tables = DiskImage::walk(*device_);
    std::vector<BrowserPartition> found;
    std::set<std::string> ids;
    for (const size_t i : tables.fat32Slots()) {
        const int64_t bytes = int64_t(tables.mbr->partitions[i].lbaSectors) * 512;
        const std::string id = "FAT #" + std::to_string(i);
        ids.insert(id);
        found.push_back(
            {id, "BOOT — FAT32, " + byteCountText(bytes), BrowserPartition::Fat32{int(i)}, bytes});
    }
    const RDBSlice& slice = tables.primarySlice();
    sliceStartLBA_ = slice.startLBA;
    for (const RDBPartition& partition : slice.partitions) {
        const std::string& name = partition.block.driveName;
        std::string id = name;
        for (int n = 2; ids.count(id); ++n)
            id = name + " #" + std::to_string(n);
        ids.insert(id);
        // A partition without a place on the disk is listed with no size; opening it fails.
        const int64_t bytes = partition.sizeBytes();
        found.push_back(
            {id, id + " — " + formatDosType(partition.block.dosType, '?') + ", " + byteCountText(bytes),
             amigaKind(partition.block.dosType), bytes});
        amigaPartitions_[id] = partition.block;
    }
    if (found.empty())
        throw BrowserError::unsupportedPartition("no RDB or FAT32 partitions found");
    partitions_ = found;
    return partitions_;
}

BrowserVolumeBackendPtr SourceSession::backend(const std::string& partitionID) {
    requireQueue();
    // Every operation comes here first.
    requireUnchangedFile();
    if (const auto it = backends_.find(partitionID); it != backends_.end())
        return it->second;
    const auto partition = std::find_if(partitions_.begin(), partitions_.end(),
                                        [&](const BrowserPartition& p) { return p.id == partitionID; });
    if (partition == partitions_.end() || !device_)
        throw BrowserError::notMounted();
    BrowserVolumeBackendPtr made;
    if (const auto* fat = std::get_if<BrowserPartition::Fat32>(&partition->kind)) {
        made = std::make_shared<FATVolumeBackend>(std::make_shared<FAT32Volume>(device_, fat->mbrIndex),
                                                  readOnly_);
    } else if (std::holds_alternative<BrowserPartition::Ffs>(partition->kind) ||
               std::holds_alternative<BrowserPartition::Pfs3>(partition->kind)) {
        made = std::make_shared<AmigaVolumeBackend>(
            openAmigaVolume(device_, amigaPartitions_.at(partitionID), sliceStartLBA_), readOnly_);
    } else if (const auto* other = std::get_if<BrowserPartition::Unsupported>(&partition->kind)) {
        throw BrowserError::unsupportedPartition(formatDosType(other->dosType, '?'));
    } else {
        throw BrowserError::notMounted();
    }
    backends_[partitionID] = made;
    return made;
}

void SourceSession::removeRecursively(BrowserVolumeBackend& backend, const std::string& path,
                                      bool isDirectory) {
    requireQueue();
    removeTree(backend, path, isDirectory, depthOf(path));
}

void SourceSession::removeTree(BrowserVolumeBackend& backend, const std::string& path, bool isDirectory,
                               int depth) {
    if (isDirectory && !backend.deletesWholeTrees()) {
        if (depth > AmigaVolumeCopy::maxTreeDepth)
            throw BrowserError::treeTooDeep(path);
        for (const BrowserEntry& child : backend.listEntries(path)) {
            // A name holding "/" would address another entry than this child.
            requirePlainName(child.name);
            removeTree(backend, joinAmigaPath(path, child.name), child.isDirectory, depth + 1);
        }
    }
    backend.deleteItem(path);
}

void SourceSession::exportRecursively(BrowserVolumeBackend& backend, const std::string& relativePath,
                                      bool isDirectory, const std::string& baseDirectory,
                                      const fs::path& hostURL, DiskKit::HostNameChooser* names) {
    requireQueue();
    // The entry is read by this path: a "..", "." or empty part would leave the drawer it names.
    requirePlainPath(relativePath);
    exportTree(backend, relativePath, isDirectory, baseDirectory, hostURL, depthOf(relativePath), names);
}

void SourceSession::exportTree(BrowserVolumeBackend& backend, const std::string& relativePath,
                               bool isDirectory, const std::string& baseDirectory, const fs::path& hostURL,
                               int depth, DiskKit::HostNameChooser* names) {
    const std::string volumePath = joinAmigaPath(baseDirectory, relativePath);
    if (!isDirectory) {
        backend.extractToHost(volumePath, hostURL);
        return;
    }
    if (depth > AmigaVolumeCopy::maxTreeDepth)
        throw BrowserError::treeTooDeep(volumePath);
    makeHostFolder(hostURL);
    for (const BrowserEntry& child : backend.listEntries(volumePath)) {
        if (child.link == AmigaLinkKind::soft || child.link == AmigaLinkKind::hardDirectory)
            continue;
        // The volume is read by "/"-separated paths: a name holding "/" cannot be reached at all.
        requirePlainName(child.name);
        const std::string childPath = joinAmigaPath(relativePath, child.name);
        const std::string hostName =
            names ? names->choose(hostURL.string(), child.name, joinAmigaPath(baseDirectory, childPath))
                  : child.name;
        exportTree(backend, childPath, child.isDirectory, baseDirectory,
                   hostPathBelow(hostURL, hostName, true), depth + 1, names);
    }
}

void SourceSession::flushAll() {
    requireQueue();
    requireUnchangedFile();
    for (auto& [id, backend] : backends_)
        backend->flush();
}

void SourceSession::close() {
    requireQueue();
    if (closed_)
        return;
    bool unchanged = true;
    try {
        requireUnchangedFile();
    } catch (const BrowserError&) {
        unchanged = false;
    }
    closed_ = true;
    if (unchanged)
        flushAll();
    watched_.reset();
    backends_.clear();
    device_.reset();
    heldFile_.reset();
}

void SourceSession::holdHostFile(const fs::path& file) {
    heldFile_ = HeldHostFiles::hold(file, HeldHostFiles::Holder::fileManager);
}

void SourceSession::watchOpenedFile(const fs::path& file, BlockDevicePtr device) {
    if (readOnly_)
        return;
    const auto opened = device->backingFileID();
    if (!opened)
        return;
    // Stamped as the descriptor's own file: another file put in its place since the open is
    // told as such at the first check.
    auto stamp = OpenedFileStamp::ofPath(file);
    if (!stamp || stamp->file != *opened)
        stamp = OpenedFileStamp{*opened, -1, 0, 0};
    watched_ = WatchedFile{file, std::move(device), *stamp, 0};
    watched_->writesStamped = watched_->device->writeRequests();
    checkedThisJob_ = true;
}

void SourceSession::requireUnchangedFile() {
    // An image written again by a build in the meantime is a new file under the old name, one
    // copied over in place by another program is the same file with other bytes, one deleted is
    // none: what the session holds of the old one would be written into another disk, or lost.
    if (!watched_ || closed_ || checkedThisJob_)
        return;
    if (const auto change = changeSince(watched_->stamp, watched_->path, watched_->device->fileDescriptor()))
        throw BrowserError::imageReplaced(descriptor_.displayName(), *change);
    checkedThisJob_ = true;
}

void SourceSession::beginJob() {
    checkedThisJob_ = false;
}

void SourceSession::endJob() {
    // Only this session writes the file while it holds it: after its own writes the file is
    // stamped again, as long as it is still the file it opened. Reads leave the stamp, so a
    // change from outside during a listing is still seen by the next job.
    if (!watched_ || !checkedThisJob_)
        return;
    const uint64_t writes = watched_->device->writeRequests();
    if (writes == watched_->writesStamped)
        return;
    const auto now = OpenedFileStamp::ofPath(watched_->path);
    if (now && now->file == watched_->stamp.file) {
        watched_->stamp = *now;
        watched_->writesStamped = writes;
    }
}

} // namespace Orvane
