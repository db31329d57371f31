#include "buildkit/inspect/ReplacementImageFile.hpp"

#include "diskkit/device/HostIO.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "buildkit/inspect/HiddenWorkFiles.hpp"
#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/device/FileReplacement.hpp"

namespace BuildKit {

using DiskKit::AmigaDiskError;

namespace {

std::string systemReason() {
    return std::strerror(errno);
}

void refuseUnsuitableTarget(const std::filesystem::path& target,
                            const std::optional<DiskKit::HostFileIdentity>& source) {
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0)
        return; // nothing there yet
    const std::string cannot = "cannot create " + target.string() + ": ";
    if (S_ISDIR(st.st_mode))
        throw AmigaDiskError::writeFailed(0, 0, cannot + "it is a folder");
    if (!S_ISREG(st.st_mode))
        throw AmigaDiskError::writeFailed(0, 0, cannot + "it is a device or special file");
    if (source && DiskKit::HostFileIdentity::ofPath(target) == source)
        throw AmigaDiskError::writeFailed(0, 0, cannot + "it is the image being read");
}

std::filesystem::path folderOf(const std::filesystem::path& target) {
    return target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
}

} // namespace

// Creates the hidden temporary file and takes the save's lock on it; a killed save's leftovers in
// the folder go first, so that they do not pile up at full size. The target is checked before the
// temporary name is even chosen, so nothing is created for an unsuitable one.
void ReplacementImageFile::createTemporary(const std::optional<DiskKit::HostFileIdentity>& source) {
    refuseUnsuitableTarget(target_, source);
    removeStaleHiddenWorkFiles(folderOf(target_), "saving");
    for (int attempt = 0;; ++attempt) {
        temporary_ = DiskKit::hiddenSibling(target_, "saving");
        // With the mode of the image it replaces (which can hold key files), else the umask's.
        try {
            fd_ = DiskKit::createReplacementFile(temporary_, target_);
        } catch (const std::system_error& error) {
            throw AmigaDiskError::writeFailed(
                0, 0, "cannot create " + target_.string() + ": " + error.code().message());
        }
        try {
            lock_ = lockHiddenWorkFile(fd_.get(), temporary_);
        } catch (...) {
            ::unlink(temporary_.c_str());
            throw;
        }
        if (lock_)
            return;
        // Taken for a stale one by another save in that instant: another name.
        if (attempt == 8)
            throw AmigaDiskError::writeFailed(
                0, 0, "cannot create " + target_.string() + ": its temporary file keeps disappearing");
    }
}

ReplacementImageFile::ReplacementImageFile(const std::filesystem::path& target, int64_t size,
                                           const std::optional<DiskKit::HostFileIdentity>& source) {
    // A link at the target stays, and the image it names is replaced.
    try {
        target_ = DiskKit::replacedFile(target);
    } catch (const std::system_error& error) {
        throw AmigaDiskError::writeFailed(0, 0, "cannot create " + target.string() + ": " + error.what());
    }
    createTemporary(source);
    if (::ftruncate(fd_.get(), size) != 0) {
        const std::string reason = systemReason();
        ::unlink(temporary_.c_str());
        throw AmigaDiskError::writeFailed(0, size, "cannot size " + target.string() + ": " + reason);
    }
}

ReplacementImageFile::~ReplacementImageFile() {
    if (!committed_)
        ::unlink(temporary_.c_str());
}

void ReplacementImageFile::writeAt(DiskKit::ByteView data, int64_t offset) {
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = DiskKit::HostIO::pwrite(fd_.get(), data.data() + done, data.size() - done,
                                                  offset + int64_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw AmigaDiskError::writeFailed(offset + int64_t(done), int64_t(data.size() - done),
                                              n < 0 ? systemReason() : "nothing written");
        done += size_t(n);
    }
}

void ReplacementImageFile::commit() {
    if (::fsync(fd_.get()) != 0)
        throw AmigaDiskError::writeFailed(0, 0,
                                          "cannot synchronise " + target_.string() + ": " + systemReason());
    if (!fd_.close())
        throw AmigaDiskError::writeFailed(0, 0, "cannot close " + target_.string() + ": " + systemReason());
    if (DiskKit::HostIO::rename(temporary_.c_str(), target_.c_str()) != 0)
        throw AmigaDiskError::writeFailed(0, 0, "cannot replace " + target_.string() + ": " + systemReason());
    committed_ = true;
    lock_.reset(); // the saved file is the target now, free for anyone
    // The rename itself must survive a power cut too.
    DiskKit::syncFolderOf(target_);
}

bool isAllZero(DiskKit::ByteView data) {
    // Words are OR-ed together a block at a time, which the compiler turns into wide vector
    // operations; a loop that stops at the first non-zero word cannot be, and a saved card is
    // mostly zeros, so nearly every byte is looked at.
    constexpr size_t wordsPerBlock = 64; // 512 bytes
    const uint8_t* p = data.data();
    size_t n = data.size();
    for (; n >= wordsPerBlock * 8; p += wordsPerBlock * 8, n -= wordsPerBlock * 8) {
        uint64_t any = 0;
        for (size_t k = 0; k < wordsPerBlock; ++k) {
            uint64_t word;
            std::memcpy(&word, p + k * 8, 8);
            any |= word;
        }
        if (any != 0)
            return false;
    }
    for (; n > 0; ++p, --n)
        if (*p != 0)
            return false;
    return true;
}

} // namespace BuildKit
