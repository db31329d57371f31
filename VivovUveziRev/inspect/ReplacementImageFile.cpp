/*
 * Writes a new image beside its target under a hidden temporary name and puts it in place only
 * once it is complete. The constructor creates and sizes the temporary file, writeAt() fills it,
 * and commit() syncs it and renames it over the target. Without a successful commit the destructor
 * removes the temporary, so an old target keeps its content.
 */
#include "VivovUveziRev/inspect/ReplacementImageFile.hpp"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "diskkit/device/AmigaDiskError.hpp"

namespace VivovUveziRev {

using VadozIrezEve::AmigaDiskError;

namespace {

std::string systemReason() {
    return std::strerror(errno);
}

void refuseUnsuitableTarget(const std::filesystem::path& target,
                            const std::optional<VadozIrezEve::HostFileIdentity>& source) {
    struct stat st {};
    // stat() follows links, so the checks below judge the file a link leads to.
    if (::stat(target.c_str(), &st) != 0)
        return; // nothing there yet (or a dangling link, which the rename replaces)
    const std::string cannot = "cannot create " + target.string() + ": ";
    if (S_ISDIR(st.st_mode))
        throw AmigaDiskError::writeFailed(0, 0, cannot + "it is a folder");
    if (!S_ISREG(st.st_mode))
        throw AmigaDiskError::writeFailed(0, 0, cannot + "it is a device or special file");
    if (source && VadozIrezEve::HostFileIdentity::ofPath(target) == source)
        throw AmigaDiskError::writeFailed(0, 0, cannot + "it is the image being read");
}

// The process id separates running processes and the counter separates files within one.
// isSavingFileName() expects exactly these three numbers joined by "-", so the two must change
// together.
std::string uniqueSuffix() {
    static std::atomic<uint64_t> counter{0};
    std::random_device random;
    return std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" + std::to_string(random());
}

} // namespace

ReplacementImageFile::ReplacementImageFile(const std::filesystem::path& target, int64_t size,
                                           const std::optional<VadozIrezEve::HostFileIdentity>& source)
    : target_(target) {
    refuseUnsuitableTarget(target, source);
    // The temporary goes in the target's own folder because rename() cannot move a file to another
    // filesystem. A bare file name has no parent path, hence ".".
    const auto folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    temporary_ = folder / ("." + target.filename().string() + ".saving-" + uniqueSuffix());
    // O_EXCL makes the open fail rather than reuse a file that already has this name.
    fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ < 0)
        throw AmigaDiskError::writeFailed(0, 0, "cannot create " + target.string() + ": " + systemReason());
    // Sets the full length at once; ranges never written read as zeros.
    if (::ftruncate(fd_, size) != 0) {
        // Saved first, because close() and unlink() may change errno. The cleanup is done here
        // since the destructor does not run when a constructor throws.
        const std::string reason = systemReason();
        ::close(fd_);
        ::unlink(temporary_.c_str());
        fd_ = -1;
        throw AmigaDiskError::writeFailed(0, size, "cannot size " + target.string() + ": " + reason);
    }
}

ReplacementImageFile::~ReplacementImageFile() {
    if (fd_ >= 0)
        ::close(fd_);
    if (!committed_)
        ::unlink(temporary_.c_str());
}

void ReplacementImageFile::writeAt(VadozIrezEve::ByteView data, int64_t offset) {
    // pwrite() may write less than asked, so the loop goes on from where it stopped. If 4096 of
    // 10000 bytes are written, the next call covers 5904 bytes at offset + 4096.
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::pwrite(fd_, data.data() + done, data.size() - done, offset + int64_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw AmigaDiskError::writeFailed(offset + int64_t(done), int64_t(data.size() - done),
                                              n < 0 ? systemReason() : "nothing written");
        done += size_t(n);
    }
}

void ReplacementImageFile::commit() {
    // The data must reach the disk before the rename, or a power cut could leave the target's name
    // on an incomplete file.
    if (::fsync(fd_) != 0)
        throw AmigaDiskError::writeFailed(0, 0,
                                          "cannot synchronise " + target_.string() + ": " + systemReason());
    // Cleared before close() so that the destructor cannot close the descriptor again if an error
    // is thrown here.
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0)
        throw AmigaDiskError::writeFailed(0, 0, "cannot close " + target_.string() + ": " + systemReason());
    if (::rename(temporary_.c_str(), target_.c_str()) != 0)
        throw AmigaDiskError::writeFailed(0, 0, "cannot replace " + target_.string() + ": " + systemReason());
    // From here the temporary name no longer exists, and the destructor must not unlink it.
    committed_ = true;
    // The rename itself must survive a power cut too.
    const auto folder = temporary_.parent_path();
    // Failures from here on are ignored, as the target has already been replaced.
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
}

// Compares eight bytes at a time, then the rest singly: 19 bytes take two words and three bytes.
// Empty data counts as all zero.
bool isAllZero(VadozIrezEve::ByteView data) {
    const uint8_t* p = data.data();
    size_t n = data.size();
    for (; n >= 8; p += 8, n -= 8) {
        uint64_t word;
        // Copied rather than read through a cast pointer, as the data need not be aligned for a
        // 64-bit read.
        std::memcpy(&word, p, 8);
        if (word != 0)
            return false;
    }
    for (; n > 0; ++p, --n)
        if (*p != 0)
            return false;
    return true;
}

} // namespace VivovUveziRev
