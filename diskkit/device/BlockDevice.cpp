/*
 * Carries out positional reads and writes on an image file or raw device through one descriptor,
 * held under a file lock for the life of the object. Requests that do not fit a raw device's
 * blocks are widened: a read is cut out of a larger one, a write is merged into the blocks around
 * it. Writes pass checkWrite first, which refuses those outside the device and tells whether the
 * image grows, so that the cached size can follow once the bytes are written. startWriteBack and
 * sync share a byte counter, a future and a stored error, through which a failed background sync
 * reaches the next sync call.
 */
#include "diskkit/device/BlockDevice.hpp"

#include "diskkit/device/HostIO.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <system_error>
#include <unistd.h>

#if defined(__linux__)
#include <linux/fs.h>
#include <sys/ioctl.h>
#elif defined(__APPLE__)
#include <sys/disk.h>
#include <sys/ioctl.h>
#endif

#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/device/FileReplacement.hpp"
#include "diskkit/device/HostFileLocks.hpp"
#include "diskkit/device/Precondition.hpp"
#include "diskkit/device/ScratchPaths.hpp"

namespace DiskKit {

namespace {
std::optional<HostFileIdentity> identityOf(const struct stat& st) {
    if (!S_ISREG(st.st_mode))
        return std::nullopt;
    return HostFileIdentity{static_cast<int64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

std::string errnoText(int err) {
    return std::strerror(err);
}

// The file an open descriptor stands for, asked only once a call on it failed.
std::string fileOfDescriptor(int fd) {
    char link[PATH_MAX];
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    // readlink adds no terminating NUL, so the text is built from the returned length. Where /proc
    // has no such link the name falls back to a form like "descriptor 5".
    const ssize_t n = ::readlink(proc.c_str(), link, sizeof link - 1);
    return n > 0 ? std::string(link, size_t(n)) : "descriptor " + std::to_string(fd);
}
} // namespace

// stat follows symbolic links, so a link has the identity of its target, and two hard links to one
// file compare equal.
std::optional<HostFileIdentity> HostFileIdentity::ofPath(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return identityOf(st);
}

std::optional<HostFileIdentity> HostFileIdentity::ofFileDescriptor(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return std::nullopt;
    return identityOf(st);
}

BlockDevice::BlockDevice(const std::filesystem::path& url, int64_t blockSize, bool readOnly, bool mayGrow)
    : blockSize_(blockSize), readOnly_(readOnly), mayGrow_(mayGrow), file_(shownFile(url).string()) {
    auto [fd, lock] = HostFileLockHold::openLocked(url.string(), readOnly);
    fd_ = fd;
    lock_ = std::move(lock);
    // Taken from the descriptor, not the path, so it describes the file that was really opened
    // even if the path has come to name another since.
    backingFileID_ = HostFileIdentity::ofFileDescriptor(fd_);
    // Decided once, at the open: sync() and startWriteBack() go by this flag and do not look at
    // the path again.
    flushDeferred_ = !readOnly && isScratchPath(url);
}

BlockDevice::BlockDevice(int fd, int64_t blockSize, bool readOnly)
    : fd_(fd), blockSize_(blockSize), readOnly_(readOnly) {
    // The descriptor belongs to this object from the start, but a constructor that throws gets no
    // destructor call, so it has to be closed here.
    try {
        lock_ = HostFileLockHold::adopt(fd_, readOnly, "descriptor " + std::to_string(fd));
    } catch (...) {
        ::close(fd_);
        throw;
    }
    backingFileID_ = HostFileIdentity::ofFileDescriptor(fd_);
}

std::shared_ptr<void> BlockDevice::claimWritableRange(int64_t offset, int64_t length) {
    if (readOnly_ || !lock_)
        return nullptr;
    return lock_->claimRange(offset, length);
}

std::string BlockDevice::fileName() const {
    return file_.empty() ? fileOfDescriptor(fd_) : file_;
}

void BlockDevice::setLockWaitLimit(std::chrono::milliseconds limit) {
    HostFileLockHold::setWaitLimit(limit);
}

BlockDevice::~BlockDevice() {
    // The background sync uses this object's counter and the descriptor. Closing first could let
    // the same number be reused for another file while the thread still syncs it. Its result is
    // dropped here; an error is reported by sync() alone.
    if (backgroundSync_.valid())
        backgroundSync_.wait();
    // The descriptor goes before the lock, so no other process can write between the two.
    if (fd_ >= 0)
        ::close(fd_);
    lock_.reset();
}

void BlockDevice::createBlank(const std::filesystem::path& url, int64_t sizeBytes) {
    int fd = DiskKit::HostIO::open(url.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        throw AmigaDiskError::writeFailed(0, sizeBytes,
                                          "cannot create file at " + url.string() + ": " + errnoText(errno));
    // O_TRUNC has already emptied an existing file, so extending it makes every byte read as zero.
    int rc = ::ftruncate(fd, sizeBytes);
    // Saved before close, which may overwrite errno.
    int err = errno;
    ::close(fd);
    if (rc != 0)
        throw AmigaDiskError::writeFailed(0, sizeBytes, errnoText(err));
}

bool BlockDevice::isRawDevice() {
    // Asked once and kept, since the type behind an open descriptor does not change. If fstat
    // fails, the descriptor is treated as a plain file.
    if (!isRawDevice_) {
        struct stat st {};
        isRawDevice_ = ::fstat(fd_, &st) == 0 && (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode));
    }
    return *isRawDevice_;
}

// Rounds the start down and the end up to whole blocks: with 512-byte blocks, 100 bytes at 1000
// give start 512 and end 1536, a range of 1024 bytes.
std::pair<int64_t, int64_t> BlockDevice::alignedRange(int64_t offset, int64_t length) const {
    int64_t b = blockSize_;
    int64_t start = (offset / b) * b;
    int64_t end = ((offset + length + b - 1) / b) * b;
    return {start, end - start};
}

Bytes BlockDevice::preadFully(int64_t offset, int64_t length) {
    if (length < 1)
        return {};
    Bytes buf(static_cast<size_t>(length));
    preadInto(buf.data(), offset, length);
    return buf;
}

// Returns only when all `length` bytes are in place, since pread may deliver fewer than asked.
// Errors name the whole request, not the piece that failed.
void BlockDevice::preadInto(uint8_t* into, int64_t offset, int64_t length) {
    int64_t done = 0;
    while (done < length) {
        ssize_t n = DiskKit::HostIO::pread(fd_, into + done, size_t(length - done), off_t(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Copied first, because fileName() may make a system call of its own that changes
            // errno.
            const int err = errno;
            throw AmigaDiskError::readFailedOn(fileName(), offset, length, errnoText(err), err);
        }
        // Zero means the end of the file came before the request was filled. No system call
        // failed, so the error number is 0.
        if (n == 0)
            throw AmigaDiskError::readFailedOn(fileName(), offset, length, "short read", 0);
        done += n;
    }
}

void BlockDevice::pwriteFully(ByteView data, int64_t offset) {
    // A write the hook drops looks like a success to the caller, though nothing reached the
    // device.
    if (writeHook_ && !writeHook_(offset, int64_t(data.size())))
        return;
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = DiskKit::HostIO::pwrite(fd_, data.data() + done, data.size() - done,
                                            off_t(offset + int64_t(done)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A return of 0 sets no errno, so whatever an earlier call left there must not be
            // reported as the cause.
            const int err = n == 0 ? 0 : errno;
            throw AmigaDiskError::writeFailedOn(fileName(), offset, int64_t(data.size()),
                                                err == 0 ? "" : errnoText(err), err);
        }
        done += size_t(n);
    }
}

Bytes BlockDevice::read(int64_t offset, int64_t length) {
    readRequests_.fetch_add(1, std::memory_order_relaxed);
    // Counts what the caller asked for, not the widened range. The clamp keeps a negative length
    // from turning into a huge unsigned number.
    bytesRead_.fetch_add(uint64_t(std::max<int64_t>(length, 0)), std::memory_order_relaxed);
    if (!isRawDevice() || (offset % blockSize_ == 0 && length % blockSize_ == 0))
        return preadFully(offset, length);
    auto [start, alignedLength] = alignedRange(offset, length);
    Bytes whole = preadFully(start, alignedLength);
    // For 100 bytes at 1000 the widened read starts at 512, so the wanted bytes begin 488 into it.
    auto first = whole.begin() + (offset - start);
    return Bytes(first, first + length);
}

void BlockDevice::readInto(MutableByteView into, int64_t offset) {
    const auto length = int64_t(into.size());
    if (!isRawDevice() || (offset % blockSize_ == 0 && length % blockSize_ == 0)) {
        // Counted here only on the direct path; the other one goes through read(), which counts
        // for itself.
        readRequests_.fetch_add(1, std::memory_order_relaxed);
        bytesRead_.fetch_add(uint64_t(length), std::memory_order_relaxed);
        preadInto(into.data(), offset, length);
        return;
    }
    const Bytes aligned = read(offset, length);
    std::copy(aligned.begin(), aligned.end(), into.begin());
}

Bytes BlockDevice::readBlock(int64_t block) {
    int64_t offset = 0;
    // The multiplication is checked so that a block number from a damaged structure cannot wrap
    // round to a valid offset.
    DISKKIT_PRECONDITION(block >= 0 && !__builtin_mul_overflow(block, blockSize_, &offset),
                         "block number overflows");
    return read(offset, blockSize_);
}

bool BlockDevice::checkWrite(int64_t offset, int64_t length) {
    if (readOnly_)
        throw AmigaDiskError::writeFailed(offset, length, "device opened read-only");
    // Requests refused by the range checks below are counted too; those on a read-only device are
    // not.
    writeRequests_.fetch_add(1, std::memory_order_relaxed);
    // A wrong partition table must not turn into writes outside the image or card the user gave.
    int64_t end = 0;
    if (offset < 0 || __builtin_add_overflow(offset, length, &end))
        throw AmigaDiskError::writeFailed(offset, length, "offset out of range");
    // On a 1024-byte image, 100 bytes at 1000 end at 1100 and so grow it. That passes only with
    // mayGrow_ on something other than a raw device.
    const bool grows = end > size();
    if (grows && (!mayGrow_ || isRawDevice()))
        throw AmigaDiskError::writeFailed(
            offset, length, "beyond the end of the device (" + std::to_string(size()) + " bytes)");
    return grows;
}

void BlockDevice::writeGathered(std::span<const ByteView> parts, int64_t offset) {
    size_t total = 0;
    for (const ByteView& part : parts)
        total += part.size();
    const auto length = int64_t(total);
    if (parts.size() == 1) {
        write(parts.front(), offset);
        return;
    }
    // Merging with the surrounding blocks works on one buffer, so here the pieces are joined after
    // all and write() does the rest, its own checks included.
    if (isRawDevice() && (offset % blockSize_ != 0 || length % blockSize_ != 0)) {
        Bytes joined;
        joined.reserve(total);
        for (const ByteView& part : parts)
            joined.insert(joined.end(), part.begin(), part.end());
        write(joined, offset);
        return;
    }
    const bool grows = checkWrite(offset, length);
    if (writeHook_ && !writeHook_(offset, length))
        return;
    // One system call for many pieces, without first copying them into one buffer.
    std::vector<struct iovec> vectors;
    vectors.reserve(parts.size());
    // Empty pieces must go: one left at the end would make a call that writes 0 bytes, which the
    // loop below takes for a failure.
    for (const ByteView& part : parts)
        if (!part.empty())
            vectors.push_back({const_cast<uint8_t*>(part.data()), part.size()});
    size_t next = 0;
    int64_t at = offset;
    while (next < vectors.size()) {
        // 1024 pieces per call is what Linux and macOS both take.
        const int batch = int(std::min<size_t>(vectors.size() - next, 1024));
        ssize_t n = DiskKit::HostIO::pwritev(fd_, vectors.data() + next, batch, off_t(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int err = n == 0 ? 0 : errno;
            throw AmigaDiskError::writeFailedOn(fileName(), offset, length, err == 0 ? "" : errnoText(err),
                                                err);
        }
        at += n;
        // A short write leaves the rest of the batch, possibly the rest of one piece.
        while (n > 0 && next < vectors.size()) {
            // With two pieces of 512 bytes and n = 700, the first is used up and the second moves
            // on by 188, leaving 324 bytes for the next call at offset + 700.
            const auto taken = std::min<size_t>(size_t(n), vectors[next].iov_len);
            vectors[next].iov_base = static_cast<uint8_t*>(vectors[next].iov_base) + taken;
            vectors[next].iov_len -= taken;
            n -= ssize_t(taken);
            if (vectors[next].iov_len == 0)
                ++next;
        }
    }
    // Reached only when all pieces are written; a failure part way leaves the cached size as it
    // was.
    if (grows)
        cachedSize_ = offset + length;
}

void BlockDevice::write(ByteView data, int64_t offset) {
    const int64_t length = int64_t(data.size());
    const bool grows = checkWrite(offset, length);
    if (isRawDevice() && (offset % blockSize_ != 0 || length % blockSize_ != 0)) {
        auto [start, alignedLength] = alignedRange(offset, length);
        // The bytes around the data must be read first, or writing whole blocks would destroy
        // them: 100 bytes at 1000 read 512 to 1536, are copied in at 488, and 1024 bytes go back.
        // The cached size needs no update, as a raw device cannot grow.
        Bytes merged = preadFully(start, alignedLength);
        std::copy(data.begin(), data.end(), merged.begin() + (offset - start));
        pwriteFully(merged, start);
        return;
    }
    // Comes after checkWrite, so a read-only device refuses even an empty write. Returning here
    // also keeps an empty write past the end from raising the cached size with no bytes behind it.
    if (data.empty())
        return;
    pwriteFully(data, offset);
    if (grows)
        cachedSize_ = offset + length;
}

void BlockDevice::writeBlock(ByteView data, int64_t block) {
    DISKKIT_PRECONDITION(int64_t(data.size()) == blockSize_, "block buffer has the wrong size");
    int64_t offset = 0;
    DISKKIT_PRECONDITION(block >= 0 && !__builtin_mul_overflow(block, blockSize_, &offset),
                         "block number overflows");
    write(data, offset);
}

namespace {

// errno of a failed sync, 0 on success; EINVAL and EROFS mean the file cannot be synced at all
// (a pipe, a read-only mount) and count as success.
int syncDescriptor(int fd) {
    const int rc = HostIO::fdatasync(fd);
    return rc == 0 || errno == EINVAL || errno == EROFS ? 0 : errno;
}

} // namespace

void BlockDevice::sync() {
    if (readOnly_)
        return;
    // Reset before the sync, so that bytes handed over from here on count towards the next
    // background sync.
    writtenBackSinceSync_ = 0;
    // Runs beside a background sync still going rather than after it. A background sync may
    // have taken the error of a failed write-back, so its result counts as this one's.
    int err = flushDeferred_ ? 0 : syncDescriptor(fd_);
    if (backgroundSync_.valid()) {
        // get() waits for the thread to finish and leaves the future invalid, so a later
        // startWriteBack() is free to start another.
        const int background = backgroundSync_.get();
        backgroundSyncError_ = backgroundSyncError_ ? backgroundSyncError_ : background;
    }
    // This call's own error goes before one kept from the background. The stored one is cleared
    // before the throw, so it is reported once and does not fail the following sync as well.
    err = err ? err : backgroundSyncError_;
    backgroundSyncError_ = 0;
    if (err != 0) // which write failed is not known
        throw AmigaDiskError::writeFailedOn(fileName(), -1, 0, errnoText(err), err);
}

void BlockDevice::willRead(int64_t offset, int64_t length) const {
#ifdef POSIX_FADV_WILLNEED
    // Empty ranges are kept out because posix_fadvise takes a length of 0 as "to the end of the
    // file".
    if (fd_ >= 0 && offset >= 0 && length > 0)
        (void)::posix_fadvise(fd_, offset, length, POSIX_FADV_WILLNEED);
#else
    (void)offset;
    (void)length;
#endif
}

void BlockDevice::startWriteBack(int64_t offset, int64_t length) {
    // A length of 0 would make sync_file_range cover everything up to the end of the file.
    if (readOnly_ || length <= 0)
        return;
#if defined(__linux__)
    ::sync_file_range(fd_, off_t(offset), off_t(length), SYNC_FILE_RANGE_WRITE);
#else
    (void)offset;
#endif
    // A scratch file takes its one flush when it is finished; the write-back started above is
    // all it needs on the way.
    if (flushDeferred_)
        return;
    constexpr int64_t batch = int64_t{1} << 20;
    // fetch_add returns the old value, so the length is added again to get the new total: 768 KiB
    // counted before and 256 KiB now make exactly 1 MiB, which is enough to go on.
    if (writtenBackSinceSync_.fetch_add(length) + length < batch)
        return;
    if (backgroundSync_.valid()) {
        // A zero wait only polls. If a sync is still running the caller goes on at once, and the
        // running thread finds the new bytes in the counter itself.
        if (backgroundSync_.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            return;
        // The future is ready, so this does not block. The first error is kept until sync() can
        // report it.
        const int err = backgroundSync_.get();
        backgroundSyncError_ = backgroundSyncError_ ? backgroundSyncError_ : err;
    }
    // The sync about to start covers all that was counted so far.
    writtenBackSinceSync_ = 0;
    try {
        // Another megabyte written back while a sync ran is synced again at once, so when the
        // writing ends only its last part is left for the closing sync; two syncs meeting
        // there would wait for one journal commit after the other.
        backgroundSync_ = std::async(std::launch::async, [this, fd = fd_] {
            for (;;) {
                const int err = syncDescriptor(fd);
                // Read after the sync, this holds bytes counted while it ran, which it may not
                // have covered: 3 MiB lead to another round, 512 KiB end the thread and stay
                // counted.
                const int64_t since = writtenBackSinceSync_.load();
                if (err != 0 || since < batch)
                    return err;
                // Subtracting what was seen, instead of storing 0, keeps bytes the caller adds
                // between the load and this line.
                writtenBackSinceSync_.fetch_sub(since);
            }
        });
    } catch (const std::system_error&) {
        // No thread to spare: the closing sync does all of it.
    }
}

int64_t BlockDevice::size() {
    if (cachedSize_)
        return *cachedSize_;
    struct stat st {};
    if (::fstat(fd_, &st) != 0)
        throw AmigaDiskError::readFailed(0, 0, "fstat failed: " + errnoText(errno));
    int64_t result = 0;
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
#if defined(__linux__)
        uint64_t bytes = 0;
        int sectorSize = 0;
        if (::ioctl(fd_, BLKGETSIZE64, &bytes) != 0 || ::ioctl(fd_, BLKSSZGET, &sectorSize) != 0)
            throw AmigaDiskError::readFailed(0, 0, "disk size ioctl failed: " + errnoText(errno));
        result = int64_t(bytes);
#elif defined(__APPLE__)
        uint32_t devBlock = 0;
        uint64_t count = 0;
        if (::ioctl(fd_, DKIOCGETBLOCKSIZE, &devBlock) != 0 || ::ioctl(fd_, DKIOCGETBLOCKCOUNT, &count) != 0)
            throw AmigaDiskError::readFailed(0, 0, "disk size ioctl failed: " + errnoText(errno));
        result = int64_t(count * devBlock);
#else
        throw AmigaDiskError::readFailed(0, 0, "disk size ioctl failed: unsupported platform");
#endif
    } else {
        // Moving the file position does not disturb other transfers here, since they pass their
        // own offsets.
        off_t end = ::lseek(fd_, 0, SEEK_END);
        if (end < 0)
            throw std::system_error(errno, std::generic_category(), "lseek");
        if (::lseek(fd_, 0, SEEK_SET) < 0)
            throw std::system_error(errno, std::generic_category(), "lseek");
        result = end;
    }
    // Later calls do not ask the system again. Growth through this object is followed by the write
    // methods; growth from elsewhere goes unseen.
    cachedSize_ = result;
    return result;
}

} // namespace DiskKit
