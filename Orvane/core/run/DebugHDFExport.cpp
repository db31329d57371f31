/*
 * Writes the Amiga disk held in a built image to a .hdf file beside it. exportImage picks the
 * source range, the whole file for classic and MBR partition 2 for pistorm, and hands it to
 * copyRange directly or through extractMBRPartition. copyRange walks the data regions of the
 * source and passes each chunk to writeSparse, which skips zero blocks, so the target gets its
 * length only at the end. Errors travel up as exceptions, and exportImage turns them into a log
 * line.
 */
#include "Orvane/core/run/DebugHDFExport.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>
#include <vector>

#include "Orvane/core/model/BuildError.hpp"
#include "buildkit/model/Localization.hpp"
#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/partitions/RdbSlice.hpp"

namespace Orvane::DebugHDFExport {

namespace fs = std::filesystem;
using BuildKit::localized;
using BuildKit::TargetPlatform;

namespace {

constexpr int64_t sectorBytes = 512;
constexpr size_t chunkBytes = 8 * 1024 * 1024;
// The unit in which zeros are looked for: a block of this size with one nonzero byte is written in
// full, zeros included.
constexpr size_t zeroProbeBytes = 64 * 1024;

[[noreturn]] void throwErrno(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
};

bool allZero(const unsigned char* data, size_t size) {
    // Comparing the buffer with itself shifted by one byte proves each byte equal to the next, so
    // a zero first byte makes all of them zero. The size test comes first because an empty buffer
    // has no data[0].
    return size == 0 || (data[0] == 0 && std::memcmp(data, data + 1, size - 1) == 0);
}

// Writes `data` at `at`, leaving zero blocks as holes.
void writeSparse(int out, const unsigned char* data, size_t size, int64_t at) {
    for (size_t done = 0; done < size;) {
        const size_t piece = std::min(zeroProbeBytes, size - done);
        if (!allZero(data + done, piece)) {
            for (size_t written = 0; written < piece;) {
                const ssize_t n =
                    ::pwrite(out, data + done + written, piece - written, at + int64_t(done + written));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    throwErrno("write");
                // pwrite may take fewer bytes than asked; the next round goes on after those
                // already written.
                written += size_t(n);
            }
        }
        // Skipped blocks advance the position too, so zeros at the end of the data do not extend
        // the file.
        done += piece;
    }
}

// Removes the target unless the copy was completed.
struct PartialFile {
    fs::path path;
    bool keep = false;
    ~PartialFile() {
        if (!keep) {
            std::error_code ec;
            fs::remove(path, ec);
        }
    }
};

} // namespace

bool requested(const char* environmentValue) {
    // An unset variable arrives as null, which must not reach the std::string constructor. Values
    // such as "true" or "1 " count as no.
    return environmentValue && std::string(environmentValue) == "1";
}

fs::path targetFor(const fs::path& image) {
    // Only the last extension is replaced: "card.v2.img" becomes "card.v2.hdf".
    fs::path target = image;
    target.replace_extension(".hdf");
    return target;
}

void copyRange(const fs::path& in, int64_t offset, int64_t length, const fs::path& to) {
    Descriptor source{::open(in.c_str(), O_RDONLY | O_CLOEXEC)};
    if (source.fd < 0)
        throwErrno(in.filename().string());
    Descriptor target{::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644)};
    if (target.fd < 0)
        throwErrno(to.filename().string());
    // Made only after the exclusive open succeeded, so a file that was already there, and made the
    // open fail, is not removed.
    PartialFile partial{to};
    std::vector<unsigned char> buffer(chunkBytes);
    const int64_t end = offset + length;
    for (int64_t at = offset; at < end;) {
        // Skip what the source holds as a hole; a file system without SEEK_DATA is read whole.
        off_t data = ::lseek(source.fd, at, SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO)
                break; // only a hole up to the end of the file
            // SEEK_HOLE normally fails as well on such a file system, which makes the whole rest
            // of the range one data region.
            data = at;
        }
        if (data >= end)
            break;
        // The end of the file counts as a hole, so a region reaching it still gets an end. The
        // region may also run past the range, hence the minimum below.
        off_t hole = ::lseek(source.fd, data, SEEK_HOLE);
        if (hole < 0)
            hole = end;
        const int64_t stop = std::min<int64_t>(hole, end);
        for (int64_t pos = data; pos < stop;) {
            // A region of 20 MiB is read as 8, 8 and 4 MiB; a short read just moves pos by what
            // arrived.
            const size_t want = size_t(std::min<int64_t>(int64_t(chunkBytes), stop - pos));
            const ssize_t n = ::pread(source.fd, buffer.data(), want, pos);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                throwErrno(in.filename().string());
            if (n == 0)
                throw BuildError::commandFailed(
                    localized("%@ ended before the end of the copy", {in.filename().string()}));
            // Target positions count from the start of the range: with offset 1048576, bytes read
            // at 1572864 land at 524288.
            writeSparse(target.fd, buffer.data(), size_t(n), pos - offset);
            pos += n;
        }
        at = stop;
    }
    // Gives the file its full length even when the range ends in a hole or in zeros, none of which
    // were written. The guard is released only after the flush, so a failure here still removes
    // the file.
    if (::ftruncate(target.fd, length) != 0 || ::fsync(target.fd) != 0)
        throwErrno(to.filename().string());
    partial.keep = true;
}

void extractMBRPartition(const fs::path& from, int partition, const fs::path& to) {
    DiskKit::BlockDevice image(from, 512, true);
    std::optional<DiskKit::MBRPartitionTable> mbr;
    try {
        mbr = DiskKit::MBRPartitionTable::ofFirstSector(DiskKit::readFirstSector(image));
    } catch (const DiskKit::AmigaDiskError&) {
        // An unreadable first sector ends in the same message as one without a partition table.
        mbr.reset();
    }
    if (!mbr)
        throw BuildError::commandFailed(localized("Cannot read MBR from %@", {from.filename().string()}));
    // Callers count partitions from 1, the table from 0.
    const DiskKit::MBRPartitionEntry& entry = mbr->partitions.at(size_t(partition - 1));
    if (entry.lbaSectors == 0)
        throw BuildError::commandFailed(localized("MBR partition %lld is empty", {int64_t(partition)}));
    // A partition that runs past the image would give a short file that looks like a whole disk.
    if (!entry.liesWithin(image.size()))
        throw BuildError::commandFailed(localized("MBR partition %lld runs past the end of %@",
                                                  {int64_t(partition), from.filename().string()}));
    // Widened before multiplying: 8388608 sectors are 4294967296 bytes, more than 32 bits hold.
    copyRange(from, entry.startByte(), int64_t(entry.lbaSectors) * sectorBytes, to);
}

void exportImage(const fs::path& image, TargetPlatform platform,
                 const std::function<void(const std::string&)>& log,
                 const std::function<void(const std::string&)>& setStatus) {
    if (platform != TargetPlatform::pistorm && platform != TargetPlatform::classic)
        return;
    const fs::path target = targetFor(image);
    std::error_code ec;
    // The image may itself be the .hdf, by name or through a link: never remove or rewrite it.
    if (fs::exists(target, ec) && fs::equivalent(image, target, ec)) {
        log("Debug: HDF export skipped: " + target.filename().string() + " is the built image itself");
        return;
    }
    setStatus(localized("Exporting HDF…"));
    log("Debug: exporting HDF to " + target.filename().string());
    try {
        // symlink_status looks at the link itself. A link whose destination is missing passes the
        // check above, since exists() follows it, and is caught here.
        const auto status = fs::symlink_status(target);
        if (fs::is_symlink(status) || fs::is_directory(status))
            throw BuildError::commandFailed(localized(fs::is_symlink(status)
                                                          ? "%@ is a link; it was left as it is"
                                                          : "%@ is a folder; it was left as it is",
                                                      {target.string()}));
        // copyRange refuses an existing file, so an earlier export has to go first.
        fs::remove(target, ec); // a failure shows when the new file cannot be made
        if (platform == TargetPlatform::classic) {
            const auto size = fs::file_size(image);
            copyRange(image, 0, int64_t(size), target);
            log("Debug: HDF exported via raw image copy to " + target.string());
        } else {
            extractMBRPartition(image, 2, target);
            log("Debug: HDF exported to " + target.string());
        }
    } catch (const std::exception& error) {
        log("Debug: HDF export error: " + std::string(error.what()));
    }
}

} // namespace Orvane::DebugHDFExport
