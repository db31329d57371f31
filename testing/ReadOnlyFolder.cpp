/*
 * Turns a folder into one that refuses new entries, and undoes that on destruction by the way
 * `mounted_` records: detaching a tmpfs or giving the owner's write permission back.
 */
#include "testing/ReadOnlyFolder.hpp"

#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <unistd.h>

namespace OrvaneTesting {

namespace fs = std::filesystem;

ReadOnlyFolder::ReadOnlyFolder(fs::path folder) : folder_(std::move(folder)) {
    fs::create_directories(folder_);
    if (::geteuid() != 0) {
        fs::permissions(folder_, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
        return;
    }
    // The mount hides whatever the folder already holds until it is detached; MS_RDONLY at mount
    // time means the tmpfs stays empty.
    if (::mount("orvane-read-only", folder_.c_str(), "tmpfs", MS_RDONLY | MS_NOSUID | MS_NODEV, "size=64k") !=
        0)
        whyNot_ = "cannot mount a read-only tmpfs at " + folder_.string() + " (" + std::strerror(errno) +
                  "); root ignores folder permissions, so there is no read-only folder to test with";
    else
        mounted_ = true;
}

ReadOnlyFolder::~ReadOnlyFolder() {
    if (mounted_)
        ::umount2(folder_.c_str(), MNT_DETACH);
    else {
        std::error_code ignored;
        fs::permissions(folder_, fs::perms::owner_write, fs::perm_options::add, ignored);
    }
}

} // namespace OrvaneTesting
