#include "Orvane/core/cardwrite/DeviceImageWriter.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <future>
#include <memory>
#include <optional>
#include <random>
#include <span>

#include "Orvane/core/cardwrite/BlockDeviceCard.hpp"
#include "Orvane/core/cardwrite/CapacityProbe.hpp"
#include "Orvane/core/cardwrite/CardSpreadReads.hpp"
#include "Orvane/core/cardwrite/CardWriteCancelToken.hpp"
#include "Orvane/core/cardwrite/CutOffPartitions.hpp"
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

// "512 MiB", "3.7 GiB", "16 GiB".
std::string roughSize(int64_t bytes) {
    constexpr int64_t gibibyte = 1024 * mebibyte;
    if (bytes < gibibyte)
        return std::to_string(bytes / mebibyte) + " MiB";
    const int64_t tenths = bytes * 10 / gibibyte;
    return std::to_string(tenths / 10) +
           (tenths % 10 != 0 && tenths < 100 ? "." + std::to_string(tenths % 10) : "") + " GiB";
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

DeviceImageWriter::WriteError DeviceImageWriter::WriteError::verifyMismatch(int64_t offset,
                                                                            const std::string& fault) {
    return WriteError(Kind::verifyMismatch,
                      localized("Verification failed at offset %@: the card does not match the image.",
                                {std::to_string(offset)}) +
                          (fault.empty() ? "" : " " + fault),
                      offset);
}

DeviceImageWriter::WriteError DeviceImageWriter::WriteError::lostData(int64_t offset,
                                                                      const std::string& fault) {
    return WriteError(
        Kind::lostData,
        fault.empty()
            ? localized("The card lost data it had taken: at offset %@ it no longer holds what was "
                        "written there. It may be a card that is smaller than it claims to be, whose "
                        "writes past its real end land on its earlier blocks; do not use it for this "
                        "image.",
                        {std::to_string(offset)})
            : localized("The card lost data it had taken: at offset %@ it no longer holds what was "
                        "written there. %@ Do not use it for this image.",
                        {std::to_string(offset), fault}),
        offset);
}

DeviceImageWriter::WriteError DeviceImageWriter::WriteError::smallerThanClaimed(int64_t realBytes,
                                                                                int64_t claimedBytes) {
    return WriteError(Kind::smallerThanClaimed,
                      localized("This card stores less than it claims (about %@ of %@); nothing of the image "
                                "was written.",
                                {roughSize(realBytes), roughSize(claimedBytes)}),
                      realBytes);
}

DeviceImageWriter::WriteError DeviceImageWriter::WriteError::lostMarkers(int64_t offset, int64_t lost,
                                                                         int64_t markers) {
    return WriteError(Kind::lostMarkers,
                      localized("This card loses what is written to it: %@ of %@ test blocks written before "
                                "the image did not hold, the first at offset %@; nothing of the image was "
                                "written.",
                                {std::to_string(lost), std::to_string(markers), std::to_string(offset)}),
                      offset);
}

DeviceImageWriter::WriteError DeviceImageWriter::WriteError::cardUnreadable(int64_t offset,
                                                                            const std::string& reason) {
    return WriteError(Kind::cardUnreadable,
                      localized("The card could not be read any more at offset %@ (%@): it may have been "
                                "removed or failed.",
                                {std::to_string(offset), reason}),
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
                              const CardWriteCancelToken& token, const Clock& now, int64_t trail) {
    BlockDeviceCard card(device);
    write(imageURL, card, chunkSize, full, verify, log, progress, token, now, trail);
}

namespace {

using Extent = DeviceImageWriter::Extent;

// The chunk that holds [offset, offset + length), if one does.
const Extent* chunkHolding(const std::vector<Extent>& chunks, int64_t offset, int64_t length) {
    const auto chunk = std::upper_bound(chunks.begin(), chunks.end(), offset,
                                        [](int64_t x, const Extent& c) { return x < c.end; });
    if (chunk == chunks.end() || chunk->start > offset || offset + length > chunk->end)
        return nullptr;
    return &*chunk;
}

// What kind of card the card's bytes at `differs` show, when they show it: one whose writes past
// its real end wrap onto its first blocks holds there what was written a power of two further
// on; one that drops every write past a point holds nothing written after it. Empty when neither
// shows; only `written` of the chunks (the first ones) have gone to the card.
std::string faultAt(CardMedium& card, int imageFd, const std::vector<Extent>& chunks, size_t written,
                    int64_t differs) {
    const std::vector<Extent> done(chunks.begin(), chunks.begin() + static_cast<std::ptrdiff_t>(written));
    if (done.empty())
        return {};
    try {
        const int64_t at = differs / sector * sector;
        const auto held = card.read(2, at, sector);
        const Bytes onCard(held.begin(), held.end());
        Bytes here(sector), there(sector);
        if (readImage(imageFd, at, here) != sector)
            return {};
        for (int64_t step = mebibyte; at + step + sector <= done.back().end; step *= 2) {
            if (!chunkHolding(done, at + step, sector) || readImage(imageFd, at + step, there) != sector)
                continue;
            if (there == onCard && there != here)
                return localized("What was written at offset %@ landed at offset %@: the card stores less "
                                 "than it claims, and its writes past its real end wrap onto its earlier "
                                 "blocks.",
                                 {std::to_string(at + step), std::to_string(at)});
        }
        // Sectors spread over what was written after `at`, where the image holds more than zeros.
        std::vector<Extent> after;
        int64_t total = 0;
        for (const auto& chunk : done)
            if (chunk.end > at + sector) {
                after.push_back({std::max(chunk.start, at + sector), chunk.end});
                total += after.back().end - after.back().start;
            }
        constexpr int looks = 16;
        int checked = 0, kept = 0;
        for (int k = 1; k <= looks && total > 0; ++k) {
            int64_t pick = total * k / (looks + 1);
            for (const auto& part : after) {
                if (pick < part.end - part.start) {
                    const int64_t offset = (part.start + pick) / sector * sector;
                    if (offset < part.start || offset + sector > part.end ||
                        readImage(imageFd, offset, there) != sector ||
                        std::all_of(there.begin(), there.end(), [](uint8_t b) { return b == 0; }))
                        break;
                    const auto got = card.read(2, offset, sector);
                    ++checked;
                    kept += std::equal(got.begin(), got.end(), there.begin()) ? 1 : 0;
                    break;
                }
                pick -= part.end - part.start;
            }
        }
        if (checked >= 4 && kept == 0)
            return localized("Nothing written past offset %@ is on the card: it drops every write past about "
                             "there, as a card that stores less than it claims does.",
                             {std::to_string(at)});
    } catch (const std::exception&) {
        // A card that cannot be read here any more tells nothing of its kind.
    }
    return {};
}

} // namespace

void DeviceImageWriter::write(const fs::path& imageURL, CardMedium& card, int64_t chunkSize, bool full,
                              bool verify, const LogCallback& log, const ProgressCallback& progress,
                              const CardWriteCancelToken& token, const Clock& now, int64_t trail) {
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
    if (log && size > 0)
        for (const auto& line : cutOffPartitions(*source, size))
            log(line);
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
    // Read back behind the writing where the card takes direct transfers: every write has then
    // reached the card when it returns, and a chunk is read back from the card once the writing is
    // `trail` bytes past it, while the next chunk is written. Elsewhere (and for an image whose
    // size is no whole number of the card's sectors) all of it is read back once the writing is
    // durable.
    const bool wholeUnits = inWholeUnits(chunks, card.directUnit());
    // The image's chunks pass through three buffers that direct transfers can use: the next one
    // is read while this one is written.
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

    // A card that stops answering reads has most likely been pulled out.
    auto cardRead = [&](size_t slot, int64_t offset, int64_t length) {
        try {
            return card.read(slot, offset, length);
        } catch (const WriteError&) {
            throw;
        } catch (const std::exception& error) {
            throw WriteError::cardUnreadable(offset, error.what());
        }
    };
    // The image's copy of a chunk, read again, against the card's; `written`: the chunks on the card.
    Bytes expected;
    auto checkChunk = [&](size_t k, size_t slot, size_t written) {
        const int64_t length = chunks[k].end - chunks[k].start;
        expected.resize(static_cast<size_t>(length));
        const int64_t read = readImage(imageFd, chunks[k].start, expected);
        const auto actual = cardRead(slot, chunks[k].start, length);
        if (const auto differs =
                firstDifference(chunks[k].start, std::span(expected).first(static_cast<size_t>(read)),
                                actual.first(static_cast<size_t>(read))))
            throw WriteError::verifyMismatch(*differs, faultAt(card, imageFd, chunks, written, *differs));
        if (read != length)
            throw WriteError::verifyMismatch(chunks[k].start + read);
    };

    // Once the first write has gone to the card, whatever stops the write leaves it partly
    // written, and the error says so.
    bool touched = false;
    bool behind = false;
    size_t verifiedUpTo = 0; // chunks [0, verifiedUpTo) have been read back
    try {
        // The test blocks go only where the image goes next, so the image overwrites them all.
        touched = !chunks.empty();
        CapacityProbe::run(card, chunks, log, token);
        behind = verify && wholeUnits && !chunks.empty() && card.beginDirect();
        if (verify && !behind)
            card.endDirect();
        std::vector<int64_t> writtenThrough(chunks.size(), 0);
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
            size_t due = verifiedUpTo;
            if (behind) {
                while (due < k && report.bytesWritten - writtenThrough[due] >= trail)
                    ++due;
                if (due > verifiedUpTo)
                    checking = std::async(std::launch::async, [&, from = verifiedUpTo, to = due, k] {
                        for (size_t j = from; j < to; ++j)
                            checkChunk(j, 0, k);
                    });
            }
            card.write(bytesOf(k), at);
            report.bytesWritten += length;
            writtenThrough[k] = report.bytesWritten;
            report.bytesScanned += length;
            report.bytesProcessed = at + length;
            if (checking.valid()) {
                checking.get();
                for (size_t j = verifiedUpTo; j < due; ++j)
                    report.bytesVerified += chunks[j].end - chunks[j].start;
                verifiedUpTo = due;
            }
            reportIfDue();
        }
        // The card has what the image had only if the image held still meanwhile.
        if (stateOf(imageFd) != before)
            throw WriteError::sourceUnreadable(localized("the image changed while it was being written"));
        card.sync();
    } catch (const CardWriteCancelled&) {
        throw;
    } catch (const WriteError& error) {
        if (!touched || error.kind() == WriteError::Kind::smallerThanClaimed ||
            error.kind() == WriteError::Kind::lostMarkers)
            throw;
        throw WriteError::partlyWritten(error.what(), report.bytesWritten, mappedBytes);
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
    // Everything is durable now: what is read from here on comes from the card's storage, once the
    // computer's copy is out of the way.
    if (!chunks.empty()) {
        card.beginDirect();
        card.dropCachedCopy(log);
    }

    // A card smaller than it claims takes every write and reads each back as written until a later
    // one wraps onto it, and a card may lose blocks as it flushes its own cache: only looks at all
    // of the chunks once all of them are on the card show what it lost. The first and last sector
    // of every chunk, one sector drawn at random from each of its mebibytes, and the first 8 KiB at
    // each table and partition start (a Rigid Disk Block lies in the first sixteen sectors of its
    // slice).
    auto confirmHeld = [&] {
        std::random_device entropy;
        std::mt19937_64 random((uint64_t(entropy()) << 32) ^ entropy());
        std::vector<Extent> looks;
        for (const auto& chunk : chunks) {
            looks.push_back({chunk.start, std::min(chunk.end, chunk.start + sector)});
            const int64_t last = (chunk.end - 1) / sector * sector;
            looks.push_back({last, chunk.end});
            for (int64_t from = chunk.start; from < chunk.end; from += mebibyte) {
                const int64_t sectors = (std::min(chunk.end, from + mebibyte) - from + sector - 1) / sector;
                const int64_t at = from + static_cast<int64_t>(random() % uint64_t(sectors)) * sector;
                looks.push_back({at, std::min(chunk.end, at + sector)});
            }
        }
        for (const int64_t offset : tables.partitionStarts) {
            for (const auto& chunk : chunks) {
                const int64_t start = std::max(chunk.start, offset / sector * sector);
                const int64_t end = std::min(chunk.end, offset / sector * sector + 16 * sector);
                if (start < end)
                    looks.push_back({start, end});
            }
        }
        looks = merged(std::move(looks));
        // Each look within one chunk: only what the image wrote is compared.
        std::vector<CardPiece> pieces;
        for (const auto& look : looks) {
            for (int64_t at = look.start; at < look.end;) {
                const auto chunk = std::upper_bound(chunks.begin(), chunks.end(), at,
                                                    [](int64_t x, const Extent& c) { return x < c.end; });
                if (chunk == chunks.end() || chunk->start > at)
                    break;
                const int64_t end = std::min(look.end, chunk->end);
                pieces.push_back({at, end - at});
                at = end;
            }
        }
        std::vector<int64_t> differsAt(pieces.size(), -1);
        const auto wrong = readSpread(
            cardRead, pieces,
            [&](size_t index, std::span<const uint8_t> actual) {
                Bytes image(static_cast<size_t>(pieces[index].length));
                const auto read = static_cast<size_t>(readImage(imageFd, pieces[index].offset, image));
                const auto differs =
                    firstDifference(pieces[index].offset, std::span(image).first(read), actual.first(read));
                if (differs)
                    differsAt[index] = *differs;
                return differs.has_value();
            },
            token);
        if (wrong)
            throw WriteError::lostData(differsAt[*wrong],
                                       faultAt(card, imageFd, chunks, chunks.size(), differsAt[*wrong]));
    };
    if (!verify) {
        confirmHeld();
        return;
    }

    report.verifying = true;
    progress(report);
    lastReport = now();
    // The chunks not read back behind the writing (all of them where that was not possible, else
    // the last `trail` bytes), after the flush. The next chunks are read while this one is
    // compared, several at once: the card is never idle, and its reader has the next read in hand
    // as it answers one.
    {
        auto readCard = [&](size_t k) {
            return cardRead(k % CardMedium::readSlots, chunks[k].start, chunks[k].end - chunks[k].start);
        };
        std::deque<std::future<std::span<const uint8_t>>> reading; // chunks k, k + 1, ...
        size_t next = verifiedUpTo;                                // the first not asked for yet
        for (size_t k = verifiedUpTo; k < chunks.size(); ++k) {
            token.throwIfCancelled();
            // Chunk k's slot is read into again only once it has been compared.
            while (next < chunks.size() && next < k + CardMedium::readSlots)
                reading.push_back(std::async(std::launch::async, readCard, next++));
            const auto actual = reading.front().get();
            reading.pop_front();
            const int64_t length = chunks[k].end - chunks[k].start;
            expected.resize(static_cast<size_t>(length));
            const int64_t read = readImage(imageFd, chunks[k].start, expected);
            if (const auto differs =
                    firstDifference(chunks[k].start, std::span(expected).first(static_cast<size_t>(read)),
                                    actual.first(static_cast<size_t>(read)))) {
                // What kind of card this is takes reads of its own, into a slot of those ahead.
                for (const auto& ahead : reading)
                    ahead.wait();
                throw WriteError::verifyMismatch(*differs,
                                                 faultAt(card, imageFd, chunks, chunks.size(), *differs));
            }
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
