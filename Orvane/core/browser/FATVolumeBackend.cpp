#include "Orvane/core/browser/FATVolumeBackend.hpp"

#include <ctime>

#include "Orvane/core/model/BrowserSourceDescriptor.hpp"
#include "diskkit/volume/HostExtraction.hpp"

namespace Orvane {

void FATVolumeBackend::refuseIfReadOnly() const {
    if (readOnly_)
        throw BrowserError::readOnly();
}

std::optional<DiskKit::AmigaTimePoint> fatDateTime(uint16_t fatDate, uint16_t fatTime) {
    if (fatDate == 0)
        return std::nullopt;
    std::tm local{};
    local.tm_year = 80 + (fatDate >> 9);
    local.tm_mon = ((fatDate >> 5) & 0x0F) - 1;
    local.tm_mday = fatDate & 0x1F;
    local.tm_hour = (fatTime >> 11) & 0x1F;
    local.tm_min = (fatTime >> 5) & 0x3F;
    local.tm_sec = (fatTime & 0x1F) * 2;
    local.tm_isdst = -1;
    const std::tm asked = local;
    const std::time_t t = std::mktime(&local);
    // mktime rolls impossible fields over (month 13, 31 February, hour 31); those form no date.
    if (t == std::time_t(-1) || local.tm_mon != asked.tm_mon || local.tm_mday != asked.tm_mday ||
        local.tm_hour != asked.tm_hour || local.tm_min != asked.tm_min || local.tm_sec != asked.tm_sec)
        return std::nullopt;
    return std::chrono::system_clock::from_time_t(t);
}

std::vector<BrowserEntry> FATVolumeBackend::listEntries(const std::string& path) {
    std::vector<BrowserEntry> out;
    for (const auto& e : volume_->listDirectory(path)) {
        BrowserEntry entry;
        entry.name = e.name;
        entry.isDirectory = e.isDirectory;
        entry.size = e.fileSize;
        entry.modified = fatDateTime(e.writeDate, e.writeTime);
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

void FATVolumeBackend::setProtection(const std::string&, uint32_t) {
    throw BrowserError::readOnly();
}

void FATVolumeBackend::setComment(const std::string&, const std::string&) {
    throw BrowserError::readOnly();
}

void FATVolumeBackend::extractToHost(const std::string& path, const std::filesystem::path& hostURL) {
    if (hostURL.has_parent_path())
        DiskKit::makeHostFolder(hostURL.parent_path());
    volume_->copyToHost(path, hostURL);
}

void FATVolumeBackend::copyFromHost(const std::filesystem::path& hostURL, const std::string& path) {
    refuseIfReadOnly();
    std::error_code ec;
    if (std::filesystem::is_directory(std::filesystem::symlink_status(hostURL, ec)))
        volume_->copyDirectoryFromHost(hostURL, path);
    else
        volume_->copyFromHost(hostURL, path);
}

} // namespace Orvane
