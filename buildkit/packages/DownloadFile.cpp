/*
 * Writes and reads local files while computing their SHA-256, and keeps failures of the disk apart
 * from other failures. HashingFileWriter takes a download piece by piece: each piece goes to the
 * file first and then to the digest, and receipt reports on both. copyRegularFile feeds that
 * writer from a local file, while hashRegularFile runs a similar read loop into a digest alone.
 */
#include "buildkit/packages/DownloadFile.hpp"

#include "diskkit/device/DiskFault.hpp"
#include "diskkit/device/HostIO.hpp"

#include "buildkit/packages/OverlappedSha256.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace BuildKit {

namespace {

// 8 MiB. With pieces of 3 MiB, the third brings the waiting span to 9 MiB and starts write-back
// for all of it.
constexpr int64_t writeBackStep = 8 << 20;

[[noreturn]] void throwDiskFault(const std::filesystem::path& path, int error,
                                 const char* what = "the disk failed to read a file") {
    throw std::filesystem::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); } // a close error after reading changes nothing we report
};

} // namespace

HashingFileWriter::HashingFileWriter(const std::filesystem::path& destination, Digest digest) {
    fd_ = DiskKit::HostIO::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0 && DiskKit::isDiskFaultError(errno))
        diskFault_ = errno;
    if (digest == Digest::none || fd_ < 0)
        return;
    digest_ = std::make_unique<OverlappedSha256>();
    // A writer that cannot hash closes its file, so isOpen() is false and no download goes ahead
    // without the digest it asked for.
    if (!digest_->isValid()) {
        ::close(fd_);
        fd_ = -1;
    }
}

HashingFileWriter::~HashingFileWriter() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool HashingFileWriter::write(std::span<const uint8_t> data) {
    if (fd_ < 0)
        return false;
    size_t done = 0;
    // The system may take fewer bytes than asked, so the loop goes on from done. A failure can
    // leave part of the piece in the file.
    while (done < data.size()) {
        const ssize_t n = DiskKit::HostIO::write(fd_, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && DiskKit::isDiskFaultError(errno) && diskFault_ == 0)
            diskFault_ = errno;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    // The digest works on this piece while the next one arrives.
    if (digest_)
        digest_->update(data);
    // Reached only once the whole piece is written, so a failed write leaves the size and the
    // digest at the piece before.
    size_ += int64_t(data.size());
#if defined(__linux__)
    // Start writing back what arrived so far: the cache syncs the file before it names it, and
    // without this the whole download would still be waiting for the disk at that point, after
    // the transfer and the digest are done. Only starts the writes; never waits for them.
    if (size_ - writtenBackTo_ >= writeBackStep) {
        ::sync_file_range(fd_, writtenBackTo_, size_ - writtenBackTo_, SYNC_FILE_RANGE_WRITE);
        writtenBackTo_ = size_;
    }
#endif
    return true;
}

bool HashingFileWriter::restart() {
    // ftruncate does not move the file offset; without the lseek the next write would land at the
    // old offset, behind a gap of zeros.
    if (fd_ < 0 || ::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0)
        return false;
    size_ = 0;
    // Left at its old value, this would make the waiting span negative and hold write-back off
    // until the file outgrew its earlier length.
    writtenBackTo_ = 0;
    if (digest_)
        digest_->reset();
    return true;
}

void HashingFileWriter::throwIfTheDiskFailed(const std::filesystem::path& destination) const {
    if (diskFault_ != 0)
        throwDiskFault(destination, diskFault_, "the disk failed to write a file");
}

DownloadReceipt HashingFileWriter::receipt() {
    DownloadReceipt r;
    r.size = size_;
    // An empty digest text means that none was asked for or that it gave no result; the size is
    // filled in either way.
    if (digest_)
        r.sha256 = digest_->digestSoFar().value_or("");
    return r;
}

std::optional<DownloadReceipt> copyRegularFile(const std::filesystem::path& source,
                                               const std::filesystem::path& destination) {
    // O_NONBLOCK lets the open of a FIFO without a writer return at once, so the type check below
    // is reached.
    const int in = DiskKit::HostIO::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (in < 0) {
        if (DiskKit::isDiskFaultError(errno))
            throwDiskFault(source, errno);
        return std::nullopt;
    }
    const FdCloser closer{in};
    struct stat st {};
    // Examines the open descriptor, not the path, so the answer holds for the very file that is
    // read. The destination is opened only afterwards, so a refused source leaves it untouched.
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    HashingFileWriter out(destination);
    if (!out.isOpen() && DiskKit::isDiskFaultError(errno))
        throwDiskFault(destination, errno, "the disk failed to write a file");
    std::vector<uint8_t> buffer(1 << 20);
    bool good = out.isOpen();
    while (good) {
        const ssize_t n = DiskKit::HostIO::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && DiskKit::isDiskFaultError(errno))
            throwDiskFault(source, errno);
        // A read error and the end of the file both leave the loop, but only the end keeps good
        // true and so yields a receipt.
        if (n < 0)
            good = false;
        if (n <= 0)
            break;
        // A write that takes 0 bytes fails without setting errno; clearing it first keeps an older
        // disk error from being blamed on the destination.
        errno = 0;
        good = out.write(std::span<const uint8_t>(buffer.data(), size_t(n)));
        if (!good && DiskKit::isDiskFaultError(errno))
            throwDiskFault(destination, errno, "the disk failed to write a file");
    }
    if (!good)
        return std::nullopt;
    return out.receipt();
}

std::optional<DownloadReceipt> hashRegularFile(const std::filesystem::path& path) {
    const int fd = DiskKit::HostIO::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (DiskKit::isDiskFaultError(errno))
            throwDiskFault(path, errno);
        return std::nullopt;
    }
    const FdCloser closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    OverlappedSha256 digest;
    if (!digest.isValid())
        return std::nullopt;
    // The extra byte keeps the buffer from being empty, which would make read answer 0 as at the
    // end of a file. A size of 0 gives 1 byte, 1000 gives 1001, and 5 MiB is held to 1 MiB.
    std::vector<uint8_t> buffer(size_t(std::min<int64_t>(int64_t(st.st_size) + 1, 1 << 20)));
    int64_t size = 0;
    for (;;) {
        const ssize_t n = DiskKit::HostIO::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            if (DiskKit::isDiskFaultError(errno))
                throwDiskFault(path, errno);
            return std::nullopt;
        }
        if (n == 0)
            break;
        digest.update(std::span<const uint8_t>(buffer.data(), size_t(n)));
        // Counted from the bytes read, not from st_size, so the size and the digest describe the
        // same bytes even if the file changes meanwhile.
        size += n;
    }
    const auto hex = digest.digestSoFar();
    if (!hex)
        return std::nullopt;
    return DownloadReceipt{*hex, size};
}

} // namespace BuildKit
