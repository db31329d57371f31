#include "diskkit/device/HostFileChange.hpp"

#include <cerrno>

namespace DiskKit {

namespace {

class HostFileChangeCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "host file change"; }
    std::string message(int) const override { return HostFileChanged::reason; }
};

const HostFileChangeCategory& category() {
    static const HostFileChangeCategory instance;
    return instance;
}

bool sameTime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

} // namespace

HostFileChanged::HostFileChanged(const std::string& path)
    : std::system_error(hostFileChangedCode(), path), path_(path) {}

std::error_code hostFileChangedCode() {
    return {1, category()};
}

void requireUnchangedSinceOpen(int fd, const struct stat& opened, uint64_t bytesRead,
                               const std::string& path) {
    struct stat now {};
    if (::fstat(fd, &now) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot look at " + path);
    // The change time moves with every write and truncation, also one that keeps the size and
    // sets the modification time back; the modification time is compared as well for filesystems
    // that keep no change time of their own.
    if (now.st_size != opened.st_size || uint64_t(opened.st_size) != bytesRead ||
        !sameTime(now.st_ctim, opened.st_ctim) || !sameTime(now.st_mtim, opened.st_mtim))
        throw HostFileChanged(path);
}

} // namespace DiskKit
