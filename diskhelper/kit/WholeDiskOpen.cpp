#include "diskhelper/kit/WholeDiskOpen.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace DiskHelperKit {

namespace {

OpenOutcome refused(const std::string& path, const std::string& reason) {
    OpenOutcome outcome;
    outcome.error = "Refused: " + path + ": " + reason;
    return outcome;
}

OpenOutcome openFailed(const std::string& path, int error) {
    OpenOutcome outcome;
    outcome.error =
        "open(" + path + ") failed: " + std::strerror(error) + " (errno " + std::to_string(error) + ")";
    outcome.errorNumber = error;
    return outcome;
}

} // namespace

OpenOutcome openWholeDisk(const std::string& path, bool writable, const PolicyOptions& options) {
    if (!path.starts_with("/dev/") || path.find("/../") != std::string::npos || path.ends_with("/.."))
        return refused(path, "not a device node under /dev");
    struct stat before {};
    if (::lstat(path.c_str(), &before) != 0) {
        return openFailed(path, errno);
    }
    if (S_ISLNK(before.st_mode))
        return refused(path, "a symbolic link, not a device node");
    if (!S_ISBLK(before.st_mode))
        return refused(path, "not a block device");
    if (const auto reason = wholeDiskRefusal(before.st_rdev, options))
        return refused(path, *reason);

    const int flags = (writable ? O_RDWR | O_EXCL : O_RDONLY) | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
    FileDescriptor fd(::open(path.c_str(), flags));
    if (!fd.valid()) {
        return openFailed(path, errno);
    }
    struct stat after {};
    if (::fstat(fd.get(), &after) != 0 || !S_ISBLK(after.st_mode) || after.st_rdev != before.st_rdev)
        return refused(path, "the node changed while it was opened");
    if (const auto reason = wholeDiskRefusal(after.st_rdev, options))
        return refused(path, *reason);
    OpenOutcome outcome;
    outcome.descriptor = std::move(fd);
    return outcome;
}

} // namespace DiskHelperKit
