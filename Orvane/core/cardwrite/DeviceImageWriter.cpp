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
#include <optional>
#include <span>

#include "Orvane/core/cardwrite/CardReadBack.hpp"
#include "Orvane/core/cardwrite/CardWriteCancelToken.hpp"
#include "buildkit/inspect/FreeSpaceMap.hpp"
#include "buildkit/model/Localization.hpp"
#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/device/DirectIO.hpp"
#include "diskkit/device/FileDescriptor.hpp"

namespace Orvane {

namespace fs = std::filesystem;
using BuildKit::localized;
using DiskKit::BlockDevice;
using DiskKit::Bytes;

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
DiskKit::BlockDevicePtr openImage(const fs::path& imageURL) {
    DiskKit::FileDescriptor fd(::open(imageURL.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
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

// Bytes [offset, offset + into.size()) of the file into `into`; fewer only at its end.
int64_t readImage(int fd, int64_t offset, std::span<uint8_t> into) {
    int64_t done = 0;
    const auto length = static_cast<int64_t>(into.size());
    while (done < length) {
        const ssize_t n = ::pread(fd, into.data() + done, static_cast<size_t>(length - done), offset + done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw DeviceImageWriter::WriteError::sourceUnreadable(std::strerror(errno));
        }
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

// Where the card's copy first differs from the image's, if it does; the byte is looked for only
// once the whole compare (word-wide) has found a difference.
std::optional<int64_t> firstDifference(int64_t at, std::span<const uint8_t> expected,
                                       std::span<const uint8_t> actual) {
    if (expected.size() == actual.size() && std::memcmp(expected.data(), actual.data(), expected.size()) == 0)
        return std::nullopt;
    const auto differs = std::mismatch(expected.begin(), expected.end(), actual.begin(), actual.end()).first;
    return at + (differs - expected.begin());
}

// The card's copy of a chunk against the image's.
void compare(int64_t at, std::span<const uint8_t> expected, std::span<const uint8_t> actual) {
    if (const auto differs = firstDifference(at, expected, actual))
        throw DeviceImageWriter::WriteError::verifyMismatch(*differs);
}

// Whether every chunk starts and ends on the device's direct-transfer boundaries.
bool inWholeUnits(const std::vector<DeviceImageWriter::Extent>& chunks, int64_t unit) {
    return std::all_of(chunks.begin(), chunks.end(),
                       [&](const auto& chunk) { return chunk.start % unit == 0 && chunk.end % unit == 0; });
}

} // namespace

double DeviceImageWriter::Progress::fraction() const {
    const double w =
        bytesToWrite <= 0
            ? 0.0
            : std::min(1.0, static_cast<double>(bytesScanned) / static_cast<double>(bytesToWrite));
    if (!willVerify)
        return w;
    if (!verifying) {
        // What was read back behind the writing counts already.
        const double v =
            bytesToWrite <= 0
                ? 0.0
                : std::min(1.0, static_cast<double>(bytesVerified) / static_cast<double>(bytesToWrite));
        return w * writeShare + v * (1 - writeShare);
    }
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

DeviceImageWriter::WriteError DeviceImageWriter::WriteError::lostData(int64_t offset) {
    return WriteError(Kind::lostData,
                      localized("The card lost data it had taken: at offset %@ it no longer holds what was "
                                "written there. It may be a card that is smaller than it claims to be, whose "
                                "writes past its real end land on its earlier blocks; do not use it for this "
                                "image.",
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

namespace {

// One walk of the image's tables (and, unless only the starts are wanted, of its filesystems);
// an image whose walk fails has nothing free and only byte 0 as a start.
BuildKit::FreeSpaceMap::Layout layoutOf(const DiskKit::BlockDevicePtr& image, bool readFilesystems) {
    try {
        return BuildKit::FreeSpaceMap::layout(image, readFilesystems);
    } catch (const std::exception&) {
        return {{}, {0}, {}};
    }
}

std::vector<DeviceImageWriter::Extent> neededOf(const BuildKit::FreeSpaceMap::Layout& layout, int64_t size) {
    std::vector<DeviceImageWriter::Extent> needed;
    for (const auto& range : BuildKit::FreeSpaceMap::complement(layout.free, size))
        needed.push_back({range.offset, range.end()});
    return needed;
}

} // namespace

std::vector<DeviceImageWriter::Extent> DeviceImageWriter::neededRanges(const DiskKit::BlockDevicePtr& image,
                                                                       int64_t size) {
    return neededOf(layoutOf(image, true), size);
}

std::vector<int64_t> DeviceImageWriter::structureOffsets(const DiskKit::BlockDevicePtr& image) {
    return layoutOf(image, false).partitionStarts;
}

void DeviceImageWriter::write(const fs::path& imageURL, BlockDevice& device, int64_t chunkSize, bool full,
                              bool verify, const LogCallback& log, const ProgressCallback& progress,
                              const CardWriteCancelToken& token, const Clock& now,
                              const CardAddress& address) {
    auto onCard = [&](int64_t offset) { return address ? address(offset) : offset; };
    const DiskKit::BlockDevicePtr source = openImage(imageURL);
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
    // image has a hole there. One walk of the tables gives the starts, the free space, and why
    // space that could be free is written all the same.
    const auto tables = layoutOf(source, !full);
    std::vector<Extent> extents;
    if (full) {
        extents.push_back({0, size});
    } else {
        extents = dataExtents(imageFd, size);
        for (const int64_t offset : tables.partitionStarts)
            if (offset < size)
                extents.push_back(
                    {offset / sector * sector, std::min(size, offset / sector * sector + chunkSize)});
        for (const auto& needed : neededOf(tables, size))
            extents.push_back(needed);
        extents = merged(std::move(extents));
        if (log)
            for (const auto& reason : tables.keptBecause)
                log(localized("Free space not skipped: %@", {reason}));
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
    const int cardFd = device.fileDescriptor();
    // Read back behind the writing where the card takes direct transfers: every write has then
    // reached the card when it returns, and the chunk before it is read back from the card while
    // the next one is written, so that verifying costs little more than its last chunk. Elsewhere
    // (and for an image whose size is no whole number of the card's sectors) all of it is read
    // back once the writing is durable.
    std::optional<CardReadBack> behind;
    if (verify && inWholeUnits(chunks, DiskKit::DirectIO::offsetAlignment(cardFd))) {
        behind.emplace(cardFd);
        if (!behind->direct())
            behind.reset();
    }
    // The image's chunks pass through three buffers that direct transfers can use: the next one
    // is read while this one is written and the one before it is compared with the card.
    int64_t largest = 0;
    for (const auto& chunk : chunks)
        largest = std::max(largest, chunk.end - chunk.start);
    std::vector<DiskKit::AlignedBuffer> ring;
    for (int k = 0; k < 3 && largest > 0; ++k)
        ring.push_back(DiskKit::transferBuffer(static_cast<size_t>(largest)));
    auto bytesOf = [&](size_t k) {
        return std::span<uint8_t>(ring[k % ring.size()].get(),
                                  static_cast<size_t>(chunks[k].end - chunks[k].start));
    };
    auto readChunk = [&](size_t k) { return readImage(imageFd, chunks[k].start, bytesOf(k)); };
    auto checkChunk = [&](size_t k) {
        compare(chunks[k].start, bytesOf(k),
                behind->read(0, onCard(chunks[k].start), chunks[k].end - chunks[k].start));
    };

    // Once the first write has gone to the card, whatever stops the write leaves it partly
    // written, and the error says so.
    bool touched = false;
    try {
        std::future<int64_t> ahead;
        std::future<void> checking;
        for (size_t k = 0; k < chunks.size(); ++k) {
            token.throwIfCancelled();
            const int64_t at = chunks[k].start;
            const int64_t length = chunks[k].end - chunks[k].start;
            const int64_t read = ahead.valid() ? ahead.get() : readChunk(k);
            if (k + 1 < chunks.size())
                ahead = std::async(std::launch::async, readChunk, k + 1);
            if (read != length)
                throw WriteError::sourceUnreadable(
                    localized("the image became shorter while it was being written"));
            if (behind && k > 0)
                checking = std::async(std::launch::async, checkChunk, k - 1);
            touched = true;
            device.write(bytesOf(k), onCard(at));
            report.bytesWritten += length;
            report.bytesScanned += length;
            report.bytesProcessed = at + length;
            if (checking.valid()) {
                checking.get();
                report.bytesVerified += chunks[k - 1].end - chunks[k - 1].start;
            }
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
    // Reads from the card itself once the writing is done, for the last look and for verifying
    // where it was not done behind the writing.
    std::optional<CardReadBack> after;
    auto cardAfter = [&]() -> CardReadBack& {
        if (behind)
            return *behind;
        if (!after) {
            after.emplace(cardFd);
            if (!after->direct())
                after->dropCachedCopy(log);
        }
        return *after;
    };
    // A card smaller than it claims takes every write and reads each back as written until a later
    // one wraps onto it: only a look at all of the chunks once all of them are on the card shows
    // what it lost. One sector of each chunk, and the first 8 KiB at each table and partition start
    // (a Rigid Disk Block lies in the first sixteen sectors of its slice).
    auto confirmHeld = [&] {
        std::vector<Extent> looks;
        for (const auto& chunk : chunks)
            looks.push_back({chunk.start, std::min(chunk.end, chunk.start + sector)});
        for (const int64_t offset : tables.partitionStarts) {
            for (const auto& chunk : chunks) {
                const int64_t start = std::max(chunk.start, offset / sector * sector);
                const int64_t end = std::min(chunk.end, offset / sector * sector + 16 * sector);
                if (start < end)
                    looks.push_back({start, end});
            }
        }
        looks = merged(std::move(looks));
        CardReadBack& card = cardAfter();
        Bytes expected;
        for (const auto& look : looks) {
            token.throwIfCancelled();
            // A look never crosses a chunk's end, so that it is read where that chunk went.
            for (int64_t at = look.start; at < look.end;) {
                const auto chunk = std::upper_bound(chunks.begin(), chunks.end(), at,
                                                    [](int64_t x, const Extent& c) { return x < c.end; });
                if (chunk == chunks.end() || chunk->start > at)
                    break;
                const int64_t end = std::min(look.end, chunk->end);
                expected.resize(static_cast<size_t>(end - at));
                const auto read = static_cast<size_t>(readImage(imageFd, at, expected));
                const auto actual = card.read(0, onCard(chunk->start) + (at - chunk->start), end - at);
                if (const auto differs =
                        firstDifference(at, std::span(expected).first(read), actual.first(read)))
                    throw WriteError::lostData(*differs);
                at = end;
            }
        }
    };
    if (!verify) {
        confirmHeld();
        return;
    }

    report.verifying = true;
    progress(report);
    lastReport = now();
    if (behind) {
        // Only the last chunk is left to read back.
        if (!chunks.empty()) {
            token.throwIfCancelled();
            checkChunk(chunks.size() - 1);
            report.bytesVerified += chunks.back().end - chunks.back().start;
        }
    } else {
        CardReadBack& card = cardAfter();
        // The card's next chunk is read while this one is compared, so that the card is never idle.
        auto readCard = [&](size_t k) {
            return card.read(k % 2, onCard(chunks[k].start), chunks[k].end - chunks[k].start);
        };
        std::future<std::span<const uint8_t>> cardAhead;
        for (size_t k = 0; k < chunks.size(); ++k) {
            token.throwIfCancelled();
            const auto actual = cardAhead.valid() ? cardAhead.get() : readCard(k);
            if (k + 1 < chunks.size())
                cardAhead = std::async(std::launch::async, readCard, k + 1);
            const int64_t length = chunks[k].end - chunks[k].start;
            const int64_t read = readChunk(k);
            compare(chunks[k].start, bytesOf(k).first(static_cast<size_t>(read)), actual);
            if (read != length)
                throw WriteError::verifyMismatch(chunks[k].start + read);
            report.bytesVerified += length;
            reportIfDue();
        }
    }
    confirmHeld();
    progress(report);
    if (log)
        log(full || report.bytesWritten >= size
                ? localized("Verified: the card matches the image")
                : localized("Verified: the card matches the image except in %@ MiB of free space, which was "
                            "not written",
                            {mib(size - report.bytesWritten)}));
}

} // namespace Orvane
