/*
 * Takes write access to a file away for the life of an object: by permission bits for an ordinary
 * user, by a bind mount for root. `mounted_` tells the destructor which of the two to undo, and a
 * failed mount leaves its reason in `whyNot_`.
 */
#include "testing/ReadOnlyFile.hpp"

#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <unistd.h>

namespace OrvaneTesting {

namespace fs = std::filesystem;

ReadOnlyFile::ReadOnlyFile(fs::path file) : file_(std::move(file)) {
    if (::geteuid() != 0) {
        fs::permissions(file_, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
        return;
    }
    // A bind mount takes its flags from the mount it binds; read-only comes with a remount of it.
    if (::mount(file_.c_str(), file_.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        whyNot_ = "cannot bind-mount " + file_.string() + " (" + std::strerror(errno) +
                  "); root ignores file permissions, so there is no read-only file to test with";
        return;
    }
    // Set before the remount: should that fail, the plain bind mount is still there for the
    // destructor to detach.
    mounted_ = true;
    if (::mount(nullptr, file_.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
        whyNot_ =
            "cannot make the bind mount of " + file_.string() + " read-only (" + std::strerror(errno) + ")";
}

ReadOnlyFile::~ReadOnlyFile() {
    if (mounted_)
        ::umount2(file_.c_str(), MNT_DETACH);
    else {
        std::error_code ignored;
        fs::permissions(file_, fs::perms::owner_write, fs::perm_options::add, ignored);
    }
}

} // namespace OrvaneTesting
