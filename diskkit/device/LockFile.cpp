#include "diskkit/device/LockFile.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace VadozIrezEve {

namespace {

[[noreturn]] void lockFileFailure(int error, const std::filesystem::path& path, const char* what) {
    throw std::system_error(error, std::generic_category(), std::string(what) + " " + path.string());
}

} // namespace

std::optional<LockFile> LockFile::tryTake(const std::filesystem::path& path, Open open, int mode) {
    const int flags = O_RDWR | O_NOFOLLOW | O_CLOEXEC | (open == Open::createIfMissing ? O_CREAT : 0);
    for (int attempt = 0; attempt < 8; ++attempt) {
        FileDescriptor fd(::open(path.c_str(), flags, mode));
        if (!fd.valid())
            lockFileFailure(errno, path, "cannot open the lock file");
        int locked;
        do
            locked = ::flock(fd.get(), LOCK_EX | LOCK_NB);
        while (locked != 0 && errno == EINTR);
        if (locked != 0) {
            if (errno == EWOULDBLOCK)
                return std::nullopt;
            lockFileFailure(errno, path, "cannot lock");
        }
        // Its last holder may have removed it between our open and our lock.
        struct stat held {
        }, named{};
        if (::fstat(fd.get(), &held) != 0)
            lockFileFailure(errno, path, "cannot look at the lock file");
        if (::lstat(path.c_str(), &named) == 0) {
            if (held.st_dev == named.st_dev && held.st_ino == named.st_ino)
                return LockFile(path, std::move(fd));
        } else if (open == Open::existingOnly) {
            lockFileFailure(ENOENT, path, "cannot open the lock file");
        }
    }
    lockFileFailure(EAGAIN, path, "the lock file keeps disappearing:");
}

void LockFile::removeName() const {
    ::unlink(path_.c_str());
}

} // namespace VadozIrezEve
