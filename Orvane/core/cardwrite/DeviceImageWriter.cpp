#include "Orvane/core/cardwrite/DeviceImageWriter.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>

#include "Orvane/core/cardwrite/CardWriteCancelToken.hpp"
#include "VivovUveziRev/inspect/FreeSpaceMap.hpp"
#include "VivovUveziRev/model/Localization.hpp"
#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/device/DirectReads.hpp"
#include "diskkit/device/FileDescriptor.hpp"
#include "diskkit/partitions/MBRPartitionTable.hpp"
#include "diskkit/partitions/RdbSlice.hpp"
#include "diskkit/partitions/RigidDiskBlock.hpp"

namespace Orvane {

namespace fs = std::filesystem;
using VadozIrezEve::BlockDevice;
using VadozIrezEve::Bytes;
using VivovUveziRev::localized;

namespace {

constexpr int64_t sector = 512;
constexpr int64_t mebibyte = 1024 * 1024;

std::string mib(int64_t bytes) {
    return std::to_string(bytes / mebibyte);
}

// What identifies the image's content from outside: a write to it changes one of these.
struct FileState {
    int64_t size = 0;
    int64_t modifiedNanoseconds = 0;
    bool operator==(const FileState&) const = default;
};

FileState stateOf(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        throw DeviceImageWriter::WriteError::sourceUnreadable(std::strerror(errno));
    return {static_cast<int64_t>(st.st_size),
            static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

// A regular file, opened without waiting on a FIFO's writer, as the one device every read of the
// image goes through: its bytes, its holes, its tables and its filesystems are all of one file,
// even if another file takes its name meanwhile.
VadozIrezEve::BlockDevicePtr openImage(const fs::path& imageURL) {
    VadozIrezEve::FileDescriptor fd(::open(imageURL.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd.valid())
        throw DeviceImageWriter::WriteError::sourceUnreadable(std::strerror(errno));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        throw DeviceImageWriter::WriteError::sourceUnreadable(std::strerror(errno));
    if (!S_ISREG(st.st_mode))
        throw DeviceImageWriter::WriteError::sourceUnreadable(localized(
            S_ISDIR(st.st_mode) ? "it is a folder, not an image file" : "it is not a regular file"));
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    return std::make_shared<BlockDevice>(fd.release(), sector, true);
}

// Sorted, with overlapping and touching extents joined.
std::vector<DeviceImageWriter::Extent> merged(std::vector<DeviceImageWriter::Extent> extents) {
    std::sort(extents.begin(), extents.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
    std::vector<DeviceImageWriter::Extent> out;
    for (const auto& extent : extents) {
        if (!out.empty() && extent.start <= out.back().end)
            out.back().end = std::max(out.back().end, extent.end);
        else
            out.push_back(extent);
    }
    return out;
}

// Reads the card's own copy of what was written, not the page cache's: O_DIRECT while the
// verification runs, or, where the device refuses it, the cached pages dropped first.
class CardReadBack {
public:
    CardReadBack(int fd, const DeviceImageWriter::LogCallback& log) : fd_(fd), direct_(fd) {
        if (!direct_.active()) {
            const int advice = ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
            if (log)
                log(advice == 0
                        ? localized("Direct reads are not possible on this device; the cached copy was "
                                    "dropped before reading back")
                        : localized("Direct reads are not possible on this device, and its cached copy "
                                    "could not be dropped: %@",
                                    {std::strerror(advice)}));
        }
    }

    // `length` bytes at `offset` (a multiple of 512) into buffer `slot` (0 or 1, so that one read
    // can run while the other's bytes are compared); the read itself is widened to whole sectors.
    std::span<const uint8_t> read(size_t slot, int64_t offset, int64_t length) {
        VadozIrezEve::AlignedBuffer& buffer = buffers_[slot];
        const int64_t widened = (length + sector - 1) / sector * sector;
        if (widened > capacities_[slot]) {
            buffer = VadozIrezEve::alignedBuffer(static_cast<size_t>(widened));
            capacities_[slot] = widened;
        }
        int64_t done = 0;
        while (done < widened) {
            const ssize_t n =
                ::pread(fd_, buffer.get() + done, static_cast<size_t>(widened - done), offset + done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                throw VadozIrezEve::AmigaDiskError::readFailed(offset + done, widened - done,
                                                               n == 0 ? std::string("end of device")
                                                                      : std::strerror(errno));
            done += n;
        }
        return {buffer.get(), static_cast<size_t>(length)};
    }

private:
    int fd_;
    VadozIrezEve::DirectReads direct_;
    VadozIrezEve::AlignedBuffer buffers_[2];
    int64_t capacities_[2] = {0, 0};
};

} // namespace

double DeviceImageWriter::Progress::fraction() const {
    const double w =
        bytesToWrite <= 0
            ? 0.0
            : std::min(1.0, static_cast<double>(bytesScanned) / static_cast<double>(bytesToWrite));
    if (!willVerify)
        return w;
    if (!verifying)
        return w * writeShare;
    if (bytesWritten <= 0)
        return 1.0;
    return writeShare +
           (1 - writeShare) * static_cast<double>(bytesVerified) / static_cast<double>(bytesWritten);
}

DeviceImageWriter::WriteError DeviceImageWriter::WriteError::verifyMismatch(int64_t offset) {
    return WriteError(Kind::verifyMismatch,
                      localized("Verification failed at offset %@: the card does not match the image.",
                                {std::to_string(offset)}),
                      offset);
}

DeviceImageWriter::WriteError DeviceImageWriter::WriteError::sourceUnreadable(const std::string& reason) {
    return WriteError(Kind::sourceUnreadable, localized("Cannot read the image: %@", {reason}), 0);
}

DeviceImageWriter::WriteError DeviceImageWriter::WriteError::partlyWritten(const std::string& reason,
                                                                           int64_t written, int64_t toWrite) {
    return WriteError(Kind::partlyWritten,
                      localized("%@. The card is now partly written (%@ of %@ MiB had been sent to it when "
                                "the write stopped): what it held before is partly overwritten, so it may "
                                "not start or read correctly. Write the image to it again before using it.",
                                {reason.ends_with('.') ? reason.substr(0, reason.size() - 1) : reason,
                                 mib(written), mib(toWrite)}),
                      written);
}

Bytes DeviceImageWriter::readFully(int fd, int64_t offset, int64_t length) {
    Bytes bytes(static_cast<size_t>(length));
    int64_t done = 0;
    while (done < length) {
        const ssize_t n = ::pread(fd, bytes.data() + done, static_cast<size_t>(length - done), offset + done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw WriteError::sourceUnreadable(std::strerror(errno));
        }
        if (n == 0)
            break;
        done += n;
    }
    bytes.resize(static_cast<size_t>(done));
    return bytes;
}

std::vector<DeviceImageWriter::Extent> DeviceImageWriter::plannedChunks(const std::vector<Extent>& extents,
                                                                        int64_t size, int64_t chunkSize) {
    std::vector<Extent> chunks;
    for (const auto& extent : extents) {
        const int64_t start = extent.start / sector * sector;
        const int64_t end = std::min(size, (extent.end + sector - 1) / sector * sector);
        for (int64_t at = start; at < end; at += chunkSize)
            chunks.push_back({at, std::min(end, at + chunkSize)});
    }
    return chunks;
}

std::vector<DeviceImageWriter::Extent> DeviceImageWriter::dataExtents(int fd, int64_t size) {
    std::vector<Extent> extents;
    int64_t offset = 0;
    while (offset < size) {
        const off_t data = ::lseek(fd, offset, SEEK_DATA);
        if (data < 0) {
            // ENXIO: nothing mapped from here on. Anything else: the filesystem cannot say, so
            // all of the file counts as mapped.
            if (errno != ENXIO)
                extents = {{0, size}};
            break;
        }
        const off_t hole = ::lseek(fd, data, SEEK_HOLE);
        const int64_t end = hole < 0 || hole > size ? size : hole;
        if (data < end)
            extents.push_back({data, end});
        if (end <= offset)
            break;
        offset = end;
    }
    ::lseek(fd, 0, SEEK_SET);
    return extents;
}

std::vector<DeviceImageWriter::Extent>
DeviceImageWriter::neededRanges(const VadozIrezEve::BlockDevicePtr& image, int64_t size) {
    std::vector<VivovUveziRev::CardImageReader::Region> free;
    try {
        free = VivovUveziRev::FreeSpaceMap::freeRanges(image);
    } catch (const std::exception&) {
        // Nothing is known to be free: every byte of the image is written.
        free.clear();
    }
    std::vector<Extent> needed;
    for (const auto& range : VivovUveziRev::FreeSpaceMap::complement(free, size))
        needed.push_back({range.offset, range.end()});
    return needed;
}

std::vector<int64_t> DeviceImageWriter::structureOffsets(BlockDevice& image) {
    std::vector<int64_t> offsets{0};
    try {
        try {
            const auto table = VadozIrezEve::MBRPartitionTable::parse(image.read(0, sector));
            for (const auto& entry : table.partitions)
                if (!entry.isEmpty())
                    offsets.push_back(entry.startByte());
        } catch (const std::exception&) {
            // No MBR: a pure Rigid Disk Block image, or no table at all.
        }
        for (const int64_t slice : VadozIrezEve::rdbSliceLBAs(image)) {
            try {
                const auto rdb = VadozIrezEve::RigidDiskBlock::scan(image, slice);
                for (const auto& partition : rdb.partitionBlocks)
                    offsets.push_back(partition.deviceByteRange(slice).start);
            } catch (const std::exception&) {
                // A slice without a readable Rigid Disk Block.
            }
        }
    } catch (const std::exception&) {
        // The image is read again by the writer, which reports what is wrong with it.
    }
    std::sort(offsets.begin(), offsets.end());
    offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
    return offsets;
}

void DeviceImageWriter::write(const fs::path& imageURL, BlockDevice& device, int64_t chunkSize, bool full,
                              bool verify, const LogCallback& log, const ProgressCallback& progress,
                              const CardWriteCancelToken& token, const Clock& now) {
    const VadozIrezEve::BlockDevicePtr source = openImage(imageURL);
    const int imageFd = source->fileDescriptor();
    const FileState before = stateOf(imageFd);
    const int64_t size = before.size;

    Progress report;
    report.bytesTotal = size;
    report.willVerify = verify;
    progress(report);
    auto lastReport = now();
    auto reportIfDue = [&] {
        if (now() - lastReport >= reportInterval) {
            progress(report);
            lastReport = now();
        }
    };

    // What the image maps; and the partition tables and each partition's start, even where the
    // image has a hole there.
    std::vector<Extent> extents;
    if (full) {
        extents.push_back({0, size});
    } else {
        extents = dataExtents(imageFd, size);
        for (const int64_t offset : structureOffsets(*source))
            if (offset < size)
                extents.push_back(
                    {offset / sector * sector, std::min(size, offset / sector * sector + chunkSize)});
        for (const auto& needed : neededRanges(source, size))
            extents.push_back(needed);
        extents = merged(std::move(extents));
    }
    if (size == 0)
        extents.clear();
    int64_t mappedBytes = 0;
    for (const auto& extent : extents)
        mappedBytes += extent.end - extent.start;
    report.bytesToWrite = mappedBytes;
    if (log)
        log(full
                ? localized("Writing all %@ MiB (exact copy)", {mib(size)})
                : localized("Writing %@ MiB of %@ MiB (empty space skipped)", {mib(mappedBytes), mib(size)}));

    const std::vector<Extent> chunks = plannedChunks(extents, size, chunkSize);
    // Once the first write has gone to the card, whatever stops the write leaves it partly
    // written, and the error says so.
    bool touched = false;
    try {
        // The next chunk of the image is read while this one goes to the card.
        auto readImage = [&](size_t k) {
            return readFully(imageFd, chunks[k].start, chunks[k].end - chunks[k].start);
        };
        std::future<Bytes> ahead;
        for (size_t k = 0; k < chunks.size(); ++k) {
            token.throwIfCancelled();
            const int64_t at = chunks[k].start;
            const int64_t length = chunks[k].end - chunks[k].start;
            const Bytes chunk = ahead.valid() ? ahead.get() : readImage(k);
            if (k + 1 < chunks.size())
                ahead = std::async(std::launch::async, readImage, k + 1);
            if (static_cast<int64_t>(chunk.size()) != length)
                throw WriteError::sourceUnreadable(
                    localized("the image became shorter while it was being written"));
            touched = true;
            device.write(chunk, at);
            report.bytesWritten += length;
            report.bytesScanned += length;
            report.bytesProcessed = at + length;
            reportIfDue();
        }
        // The card has what the image had only if the image held still meanwhile.
        if (stateOf(imageFd) != before)
            throw WriteError::sourceUnreadable(localized("the image changed while it was being written"));
        device.sync();
    } catch (const CardWriteCancelled&) {
        throw;
    } catch (const std::exception& error) {
        if (!touched)
            throw;
        throw WriteError::partlyWritten(error.what(), report.bytesWritten, mappedBytes);
    }
    report.bytesProcessed = std::max(size, report.bytesProcessed);
    report.bytesScanned = report.bytesToWrite;
    progress(report);
    lastReport = now();
    if (log)
        log(localized("Written: %@ MiB", {mib(report.bytesWritten)}));
    if (!verify)
        return;

    report.verifying = true;
    progress(report);
    lastReport = now();
    CardReadBack card(device.fileDescriptor(), log);
    // The card's next chunk is read while this one is compared, so that the card is never idle.
    auto readCard = [&](size_t k) {
        return card.read(k % 2, chunks[k].start, chunks[k].end - chunks[k].start);
    };
    std::future<std::span<const uint8_t>> cardAhead;
    for (size_t k = 0; k < chunks.size(); ++k) {
        token.throwIfCancelled();
        const Extent& range = chunks[k];
        const int64_t length = range.end - range.start;
        const auto actual = cardAhead.valid() ? cardAhead.get() : readCard(k);
        if (k + 1 < chunks.size())
            cardAhead = std::async(std::launch::async, readCard, k + 1);
        const Bytes expected = readFully(imageFd, range.start, length);
        const auto differs =
            std::mismatch(expected.begin(), expected.end(), actual.begin(), actual.end()).first;
        if (differs != expected.end() || static_cast<int64_t>(expected.size()) != length)
            throw WriteError::verifyMismatch(range.start + (differs - expected.begin()));
        report.bytesVerified += length;
        reportIfDue();
    }
    progress(report);
    if (log)
        log(full || report.bytesWritten >= size
                ? localized("Verified: the card matches the image")
                : localized("Verified: the card matches the image except in %@ MiB of free space, which was "
                            "not written",
                            {mib(size - report.bytesWritten)}));
}

} // namespace Orvane
