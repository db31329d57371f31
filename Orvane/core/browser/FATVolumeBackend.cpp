/*
 * Presents a FAT volume through the browser's backend calls, passing volume paths on to volume_
 * unchanged; calls that would change the volume check readOnly_ first, so a refusal comes before
 * anything is touched.
 */
#include "Orvane/core/browser/FATVolumeBackend.hpp"

#include "Orvane/core/model/BrowserSourceDescriptor.hpp"
#include "diskkit/device/DosDateTime.hpp"
#include "diskkit/volume/HostExtraction.hpp"

namespace Orvane {

void FATVolumeBackend::refuseIfReadOnly() const {
    if (readOnly_)
        throw BrowserError::readOnly();
}

// Entries keep the order in which volume_ lists them; nothing is sorted here.
std::vector<BrowserEntry> FATVolumeBackend::listEntries(const std::string& path) {
    std::vector<BrowserEntry> out;
    for (const auto& e : volume_->listDirectory(path)) {
        BrowserEntry entry;
        entry.name = e.name;
        entry.isDirectory = e.isDirectory;
        entry.size = e.fileSize;
        entry.modified = DiskKit::dosDateTimeMoment(e.writeDate, e.writeTime);
        out.push_back(std::move(entry));
    }
    return out;
}

void FATVolumeBackend::makeDirectory(const std::string& path) {
    refuseIfReadOnly();
    volume_->makeDirectory(path);
}

void FATVolumeBackend::deleteItem(const std::string& path) {
    refuseIfReadOnly();
    volume_->deleteEntry(path);
}

void FATVolumeBackend::rename(const std::string& path, const std::string& newName) {
    refuseIfReadOnly();
    volume_->rename(path, newName);
}

// Throws even when readOnly_ is false: a FAT directory entry has no field for a 32-bit protection
// value, nor for a comment.
void FATVolumeBackend::setProtection(const std::string&, uint32_t) {
    throw BrowserError::readOnly();
}

void FATVolumeBackend::setComment(const std::string&, const std::string&) {
    throw BrowserError::readOnly();
}

void FATVolumeBackend::extractToHost(const std::string& path, const std::filesystem::path& hostURL) {
    // A bare file name such as "a.txt" has an empty parent path, so there is no folder to make.
    if (hostURL.has_parent_path())
        DiskKit::makeHostFolder(hostURL.parent_path());
    volume_->copyToHost(path, hostURL);
}

void FATVolumeBackend::copyFromHost(const std::filesystem::path& hostURL, const std::string& path) {
    refuseIfReadOnly();
    std::error_code ec;
    // symlink_status does not follow links, so a link to a folder takes the single-file branch
    // instead of having its tree copied. A missing path also lands there, since ec keeps the query
    // from throwing.
    if (std::filesystem::is_directory(std::filesystem::symlink_status(hostURL, ec)))
        volume_->copyDirectoryFromHost(hostURL, path);
    else
        volume_->copyFromHost(hostURL, path);
}

} // namespace Orvane
