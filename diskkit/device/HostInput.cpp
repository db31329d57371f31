#include "diskkit/device/HostInput.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sys/stat.h>

#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/device/StreamBytes.hpp"

namespace VadozIrezEve {

void requireFileInput(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        const int err = errno;
        throw AmigaDiskError::cannotOpen(path.string(), err == ENOENT || err == ENOTDIR ? "no such file"
                                                                                        : std::strerror(err));
    }
    if (S_ISDIR(st.st_mode))
        throw AmigaDiskError::cannotOpen(path.string(), "it is a folder, not a file");
    if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode))
        throw AmigaDiskError::cannotOpen(path.string(), "not a regular file or disk device");
}

Bytes readFileInput(const std::filesystem::path& path) {
    requireFileInput(path);
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw AmigaDiskError::cannotOpen(path.string(), errno == EACCES ? "no permission"
                                                                        : std::strerror(errno ? errno : EIO));
    Bytes data = readStreamBytes(in);
    if (in.bad())
        throw AmigaDiskError::readFailed(0, int64_t(data.size()), "cannot read " + path.string());
    return data;
}

} // namespace VadozIrezEve
