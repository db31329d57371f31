/*
 * Puts an Amiga volume of the disk kit behind the file manager's common set of file operations.
 * Calls that change the volume first pass one read-only check, which throws before the volume is
 * reached, while listing, reading and extracting go straight through. Metadata is fitted to what
 * the volume can store on its way in, and directory entries are turned into the panes' own type on
 * their way out.
 */
#include "Orvane/core/browser/AmigaVolumeBackend.hpp"

#include "Orvane/core/model/BrowserSourceDescriptor.hpp"

namespace Orvane {

using DiskKit::AmigaEntryMetadata;

void AmigaVolumeBackend::refuseIfReadOnly() const {
    if (readOnly_)
        throw BrowserError::readOnly();
}

// Works on a copy, so the caller's metadata keeps its comment. Only the comment is cleared; the
// other fields still reach the volume.
AmigaEntryMetadata AmigaVolumeBackend::storable(const AmigaEntryMetadata& metadata) const {
    AmigaEntryMetadata out = metadata;
    if (!volume_->storesComments())
        out.comment.clear();
    return out;
}

std::vector<BrowserEntry> AmigaVolumeBackend::listEntries(const std::string& path) {
    std::vector<BrowserEntry> out;
    for (const auto& e : volume_->listEntries(path)) {
        BrowserEntry entry;
        entry.name = e.name;
        entry.isDirectory = e.isDirectory;
        entry.size = e.byteSize;
        entry.protection = e.protection;
        entry.modified = e.modified;
        // An empty comment leaves the optional unset, so an entry without a comment looks the same
        // whether or not the volume stores comments.
        if (!e.comment.empty())
            entry.comment = e.comment;
        entry.link = e.link;
        out.push_back(std::move(entry));
    }
    return out;
}

void AmigaVolumeBackend::makeDirectory(const std::string& path) {
    refuseIfReadOnly();
    volume_->makeDirectory(path);
}

void AmigaVolumeBackend::deleteItem(const std::string& path) {
    refuseIfReadOnly();
    volume_->deleteItem(path);
}

void AmigaVolumeBackend::rename(const std::string& path, const std::string& newName) {
    refuseIfReadOnly();
    volume_->rename(path, newName);
}

void AmigaVolumeBackend::setProtection(const std::string& path, uint32_t protection) {
    refuseIfReadOnly();
    volume_->setProtection(path, protection);
}

void AmigaVolumeBackend::setComment(const std::string& path, const std::string& comment) {
    refuseIfReadOnly();
    volume_->setComment(path, comment);
}

void AmigaVolumeBackend::extractToHost(const std::string& path, const std::filesystem::path& hostURL) {
    volume_->extractToHost(path, hostURL);
}

void AmigaVolumeBackend::copyFromHost(const std::filesystem::path& hostURL, const std::string& path) {
    refuseIfReadOnly();
    volume_->copyFromHost(hostURL, path, false);
}

BrowserVolumeStatus AmigaVolumeBackend::volumeStatus() {
    const auto info = volume_->volumeInfo();
    return {info.volumeName, info.totalBytes, info.freeBytes};
}

// Unlike the changing calls, this does nothing on a read-only volume instead of throwing, so a
// caller may flush without asking first.
void AmigaVolumeBackend::flush() {
    if (!readOnly_)
        volume_->flush();
}

DiskKit::Bytes AmigaVolumeBackend::readFile(const std::string& path) {
    return volume_->readFile(path);
}

void AmigaVolumeBackend::writeFile(const std::string& path, DiskKit::ByteView data,
                                   const std::optional<AmigaEntryMetadata>& metadata) {
    refuseIfReadOnly();
    // Without metadata the base class stages the bytes in a temporary host file and comes back
    // through copyFromHost of this class.
    if (metadata)
        volume_->writeFile(path, data, storable(*metadata));
    else
        writeThroughHostFile(path, data);
}

void AmigaVolumeBackend::setMetadata(const std::string& path, const AmigaEntryMetadata& metadata) {
    refuseIfReadOnly();
    volume_->setMetadata(path, storable(metadata));
}

} // namespace Orvane
