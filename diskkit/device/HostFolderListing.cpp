/*
 * Reads a host folder through the HostIO calls, so fault runs and the disk fault watch see the
 * listing, and turns each entry into a name with two type flags. The path overload opens the
 * folder and hands it to the DIR overload, which does the reading.
 */
#include "diskkit/device/HostFolderListing.hpp"

#include "diskkit/device/HostIO.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>

namespace DiskKit {

namespace fs = std::filesystem;

std::vector<HostFolderEntry> listHostFolder(DIR* folder, const std::string& path) {
    std::vector<HostFolderEntry> entries;
    for (;;) {
        // HostIO::readdir puts back the earlier errno at the end of a listing, so a stale value
        // left here would turn a normal end into an exception.
        errno = 0;
        const struct dirent* entry = DiskKit::HostIO::readdir(folder);
        if (!entry) {
            if (errno != 0) {
                throw fs::filesystem_error("cannot list host folder", fs::path(path),
                                           std::error_code(errno, std::generic_category()));
            }
            return entries;
        }
        const std::string_view name(entry->d_name);
        if (name == "." || name == "..") {
            continue;
        }
        HostFolderEntry& listed = entries.emplace_back();
        listed.name = name;
        unsigned char type = entry->d_type;
        if (type == DT_UNKNOWN) {
            // Some filesystems do not say; look without following a link.
            struct stat status {};
            // A failed lookup is not an error: the entry stays listed with both flags false.
            if (::fstatat(::dirfd(folder), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0) {
                type = S_ISREG(status.st_mode) ? DT_REG : S_ISDIR(status.st_mode) ? DT_DIR : DT_UNKNOWN;
            }
        }
        listed.file = type == DT_REG;
        listed.folder = type == DT_DIR;
    }
}

std::vector<HostFolderEntry> listHostFolder(const std::string& path) {
    DIR* folder = DiskKit::HostIO::opendir(path.c_str());
    if (!folder) {
        throw fs::filesystem_error("cannot list host folder", fs::path(path),
                                   std::error_code(errno, std::generic_category()));
    }
    // Closes the folder even when the listing throws; the overload called below leaves that to its
    // caller.
    const std::unique_ptr<DIR, int (*)(DIR*)> closer(folder, ::closedir);
    return listHostFolder(folder, path);
}

} // namespace DiskKit
