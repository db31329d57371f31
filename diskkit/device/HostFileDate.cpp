/*
 * Sets a host file's access and modification times from an optional date, by descriptor or by
 * path, and reduces the outcome to a disk fault's errno or 0.
 */
#include "diskkit/device/HostFileDate.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

#include "diskkit/device/DiskFault.hpp"
#include "diskkit/device/HostIO.hpp"

namespace DiskKit {

namespace {

void fill(struct timespec times[2], std::chrono::system_clock::time_point modified) {
    using namespace std::chrono;
    const auto since = modified.time_since_epoch();
    // Rounds down, not towards zero, to keep the nanoseconds from going negative: 1.5 s before
    // 1970 becomes -2 s plus 500000000 ns.
    const auto seconds = floor<std::chrono::seconds>(since);
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(seconds.count());
    times[0].tv_nsec = times[1].tv_nsec =
        static_cast<long>(duration_cast<nanoseconds>(since - seconds).count());
}

int diskFaultOf(int rc) {
    // errno means something only after a failed call, so `rc` is tested first.
    return rc != 0 && isDiskFaultError(errno) ? errno : 0;
}

} // namespace

int setHostFileDate(int fd, const std::optional<std::chrono::system_clock::time_point>& modified) {
    if (!modified)
        return 0;
    struct timespec times[2];
    fill(times, *modified);
    return diskFaultOf(HostIO::futimens(fd, times));
}

int setHostFileDate(const std::filesystem::path& path,
                    const std::optional<std::chrono::system_clock::time_point>& modified) {
    if (!modified)
        return 0;
    struct timespec times[2];
    fill(times, *modified);
    return diskFaultOf(HostIO::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW));
}

} // namespace DiskKit
