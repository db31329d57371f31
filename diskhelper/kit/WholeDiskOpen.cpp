#include "diskhelper/kit/WholeDiskOpen.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "diskhelper/kit/WholeDiskPolicy.hpp"

namespace DiskHelperKit {

namespace {

OpenOutcome refused(const std::string& path, const std::string& reason) {
    OpenOutcome outcome;
    outcome.error = "Refused: " + path + ": " + reason;
    return outcome;
}

// A mounted volume stops every write, and every read but those that may read mounted disks.
std::optional<std::string> mountedRefusal(dev_t number, bool writable, const PolicyOptions& options) {
    if (!writable && options.mayReadMountedDisks)
        return std::nullopt;
    const auto disk = describeWholeDisk(number);
    if (!disk)
        return std::nullopt; // wholeDiskRefusal() has said why
    try {
        const auto points = mountPointsOf(*disk);
        if (!points.empty())
            return disk->name + " has a volume mounted at " + points.front() + "; unmount it first";
    } catch (const std::exception& error) {
        return "cannot tell whether " + disk->name + " is in use: " + error.what();
    }
    return std::nullopt;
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
    if (const auto reason = mountedRefusal(before.st_rdev, writable, options))
        return refused(path, *reason);
    // The kernel knows every mount, also those a sandbox hides from this process's mount table,
    // and refuses an exclusive open while any volume of the disk is mounted or something holds it.
    // The exclusive descriptor itself is handed out, so that nothing can be mounted from the disk
    // while its holder reads or writes it: a volume mounted after the checks would otherwise be
    // readable through an earlier handle past its files' permissions. Only reads that may read
    // mounted disks anyway (root's) go without.
    const bool exclusive = writable || !options.mayReadMountedDisks;
    const int flags =
        (writable ? O_RDWR : O_RDONLY) | (exclusive ? O_EXCL : 0) | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
    FileDescriptor fd(::open(path.c_str(), flags));
    if (!fd.valid() && errno == EBUSY && exclusive)
        return refused(path, blockDeviceName(before.st_rdev).value_or(path) +
                                 " is in use: a volume of it is mounted (perhaps where this program "
                                 "cannot see it) or another program has it open; unmount it or close "
                                 "that program first");
    if (!fd.valid()) {
        return openFailed(path, errno);
    }
    struct stat after {};
    if (::fstat(fd.get(), &after) != 0 || !S_ISBLK(after.st_mode) || after.st_rdev != before.st_rdev)
        return refused(path, "the node changed while it was opened");
    if (const auto reason = wholeDiskRefusal(after.st_rdev, options))
        return refused(path, *reason);
    int readOnly = 0;
    if (writable && ::ioctl(fd.get(), BLKROGET, &readOnly) == 0 && readOnly != 0)
        return refused(path, "the card is write-protected");
    OpenOutcome outcome;
    outcome.descriptor = std::move(fd);
    return outcome;
}

} // namespace DiskHelperKit
