/*
 * Serves a host folder as a volume: each volume path is resolved below the root and the work then
 * goes to system calls or the shared copy, move and removal helpers. Reading calls resolve with
 * false as the last argument of hostPathBelow, changing calls with true. The root path is the only
 * state, so no listing has to be kept in step with the disk.
 */
#include "Orvane/core/browser/HostFolderBackend.hpp"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include "Orvane/core/browser/HostItems.hpp"
#include "Orvane/core/browser/PlainName.hpp"
#include "diskkit/device/HostTreeRemoval.hpp"
#include "Orvane/core/model/BrowserSourceDescriptor.hpp"
#include "diskkit/device/HostFolderListing.hpp"
#include "diskkit/volume/HostExtraction.hpp"

namespace Orvane {

namespace fs = std::filesystem;

std::vector<BrowserEntry> HostFolderBackend::listEntries(const std::string& path) {
    const fs::path folder = hostPathBelow(root_, path, false);
    std::vector<BrowserEntry> out;
    for (const auto& item : DiskKit::listHostFolder(folder.string())) {
        if (item.name.empty() || item.name.front() == '.')
            continue;
        BrowserEntry entry;
        entry.name = item.name;
        struct stat st {};
        // An item that vanished after the listing stays in the result, with the entry's default
        // values. The link itself is examined, so it shows size 0 and its own date.
        if (::lstat((folder / item.name).c_str(), &st) == 0) {
            entry.isDirectory = S_ISDIR(st.st_mode);
            entry.size = S_ISREG(st.st_mode) ? int64_t(st.st_size) : 0;
#if defined(__APPLE__)
            const timespec changed = st.st_mtimespec;
#else
            const timespec changed = st.st_mtim;
#endif
            // The cast is needed because system_clock may count in steps coarser than nanoseconds.
            entry.modified = std::chrono::system_clock::time_point(
                std::chrono::duration_cast<std::chrono::system_clock::duration>(
                    std::chrono::seconds(changed.tv_sec) + std::chrono::nanoseconds(changed.tv_nsec)));
        }
        out.push_back(std::move(entry));
    }
    return out;
}

void HostFolderBackend::makeDirectory(const std::string& path) {
    DiskKit::makeHostFolder(hostPathBelow(root_, path, true));
}

void HostFolderBackend::deleteItem(const std::string& path) {
    // An empty path means the root, which must not be removed as if it were an item in it.
    if (path.empty())
        throw BrowserError::invalidName(path);
    DiskKit::removeHostTree(hostPathBelow(root_, path, true));
}

void HostFolderBackend::rename(const std::string& path, const std::string& newName) {
    requirePlainName(newName);
    const fs::path from = hostPathBelow(root_, path, true);
    const fs::path to = from.parent_path() / newName;
    // Without this, an item given its present name would find that name taken by itself.
    if (from.lexically_normal() == to.lexically_normal())
        return;
    moveHostItemNoReplace(from, to);
}

void HostFolderBackend::setProtection(const std::string&, uint32_t) {
    throw BrowserError::readOnly();
}

void HostFolderBackend::setComment(const std::string&, const std::string&) {
    throw BrowserError::readOnly();
}

void HostFolderBackend::extractToHost(const std::string& path, const fs::path& hostURL) {
    // A bare file name has no parent part, and then there is no folder to make.
    if (hostURL.has_parent_path())
        DiskKit::makeHostFolder(hostURL.parent_path());
    copyHostItem(hostPathBelow(root_, path, false), hostURL);
}

void HostFolderBackend::copyFromHost(const fs::path& hostURL, const std::string& path) {
    if (path.empty())
        throw BrowserError::invalidName(path);
    const fs::path destination = hostPathBelow(root_, path, true);
    DiskKit::makeHostFolder(destination.parent_path());
    copyHostItem(hostURL, destination);
}

BrowserVolumeStatus HostFolderBackend::volumeStatus() {
    struct statvfs st {};
    if (::statvfs(root_.c_str(), &st) != 0)
        return {};
    // Blocks are counted in units of f_frsize: 1000 blocks of 4096 bytes give 4096000. f_bavail
    // leaves out blocks reserved for privileged users.
    return {std::nullopt, int64_t(st.f_blocks) * int64_t(st.f_frsize),
            int64_t(st.f_bavail) * int64_t(st.f_frsize)};
}

} // namespace Orvane
