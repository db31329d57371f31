#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Orvane/core/cardwrite/CardMedium.hpp"
#include "diskkit/device/BlockDevice.hpp"

namespace Orvane {

class CardWriteCancelToken;

// Copies an image file onto a card open as a block device. What is left out is chosen by the
// image's own tables, filesystems and allocation, never by its bytes: only a hole of the image file
// (SEEK_DATA/SEEK_HOLE) that also lies in space no filesystem of the image reads (free space its
// filesystems mark free, and space outside every partition of its tables) keeps the card's old
// bytes. Every range the file maps is written as it is, zeros included, and so is every hole
// elsewhere (inside a FAT, a file's run of zeros, a table, a filesystem that cannot be read):
// however the image was made, the card holds what every filesystem on it reads. An exact copy
// writes the holes too. The first chunk and the chunk at the start of every MBR and Rigid Disk
// Block partition are written even where the image has a hole, so that an empty partition never
// shows the card's old filesystem. Before any of the image goes out, the card is proven to store
// what is written where the image goes (CapacityProbe). The data is made durable, and with
// verification every written range is read back from the card itself, never from the computer's
// cache nor from the card's own: each chunk once the writing is far enough past it that no card's
// cache still holds it, the rest after the final flush. Once all of it is durable a sample of
// sectors spread over every chunk is read back again. Blocking; for a worker thread.
class DeviceImageWriter {
public:
    struct Progress {
        int64_t bytesProcessed = 0; // the end of the last chunk handled
        int64_t bytesScanned = 0;   // bytes of extents gone through
        int64_t bytesWritten = 0;
        int64_t bytesTotal = 0;   // the image size
        int64_t bytesToWrite = 0; // the extents' sum; the image size for an exact copy
        int64_t bytesVerified = 0;
        bool verifying = false;
        bool willVerify = false;

        // Writing fills 0 to 0.7 when verification follows, verifying the rest (also while it
        // reads back behind the writing).
        double fraction() const;
        bool operator==(const Progress&) const = default;
    };

    class WriteError : public std::runtime_error {
    public:
        enum class Kind {
            verifyMismatch,
            sourceUnreadable,
            partlyWritten,
            lostData,
            smallerThanClaimed,
            lostMarkers,
            cardUnreadable
        };
        // `offset`: the first byte where the card differs from the image; `fault`, when the card's
        // bytes show it, what kind of card this is.
        static WriteError verifyMismatch(int64_t offset, const std::string& fault = {});
        // Read back once all of the image was on the card, a part of it that had read back as
        // written no longer holds it (from `offset`).
        static WriteError lostData(int64_t offset, const std::string& fault = {});
        // Before the image: test blocks written past about `realBytes` of the `claimedBytes` the
        // card claims moved or vanished.
        static WriteError smallerThanClaimed(int64_t realBytes, int64_t claimedBytes);
        // Before the image: `lost` of `markers` test blocks, the first at `offset`, did not hold.
        static WriteError lostMarkers(int64_t offset, int64_t lost, int64_t markers);
        // The card stopped answering reads (pulled out, or failed) at `offset`.
        static WriteError cardUnreadable(int64_t offset, const std::string& reason);
        static WriteError sourceUnreadable(const std::string& reason);
        // A write that stopped after the card was touched: `reason` is why, `written` the bytes
        // that reached the card of the `toWrite` planned.
        static WriteError partlyWritten(const std::string& reason, int64_t written, int64_t toWrite);
        Kind kind() const { return kind_; }
        int64_t offset() const { return offset_; }

    private:
        WriteError(Kind kind, const std::string& message, int64_t offset)
            : std::runtime_error(message), kind_(kind), offset_(offset) {}
        Kind kind_;
        int64_t offset_;
    };

    struct Extent {
        int64_t start = 0;
        int64_t end = 0;
        bool operator==(const Extent&) const = default;
    };

    using LogCallback = std::function<void(const std::string&)>;
    using ProgressCallback = std::function<void(const Progress&)>;
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // How far the writing runs ahead before a chunk is read back: more than any card's own
    // cache holds, so that the read comes from its storage.
    static constexpr int64_t readBackTrail = int64_t(256) << 20;

    static constexpr double writeShare = 0.7;
    static constexpr std::chrono::milliseconds reportInterval{330};

    // Writes the image at `imageURL` onto `device` in chunks of up to `chunkSize` bytes (a
    // multiple of 512). Throws WriteError, CardWriteCancelled (checked before every chunk,
    // written or verified), or the device's error unchanged while the card is still untouched;
    // any failure after the first write to the card is WriteError::partlyWritten, which says so.
    // The image must be a regular file that stays as it is while it is written: a file that
    // shrinks or changes is an error, never a short card. Once all of it is durable, with or without
    // verification, sectors spread over every chunk and the tables' and partitions' first sectors
    // are read back from the card again: a card that is smaller than it claims wraps later writes
    // onto earlier blocks, and a card may lose blocks when it flushes its cache
    // (WriteError::lostData). A card that refuses a read is WriteError::cardUnreadable.
    static void write(const std::filesystem::path& imageURL, DiskKit::BlockDevice& device, int64_t chunkSize,
                      bool full, bool verify, const LogCallback& log, const ProgressCallback& progress,
                      const CardWriteCancelToken& token, const Clock& now = std::chrono::steady_clock::now,
                      int64_t trail = readBackTrail);
    // The same onto any card; `trail` is how far the writing runs ahead of the read-back.
    static void write(const std::filesystem::path& imageURL, CardMedium& card, int64_t chunkSize, bool full,
                      bool verify, const LogCallback& log, const ProgressCallback& progress,
                      const CardWriteCancelToken& token, const Clock& now = std::chrono::steady_clock::now,
                      int64_t trail = readBackTrail);

    // The ranges the open file maps (SEEK_DATA/SEEK_HOLE): none for a file that is one hole, the
    // whole file when the filesystem cannot tell.
    static std::vector<Extent> dataExtents(int fd, int64_t size);
    // The chunks the extents are handled in: each extent widened to whole sectors (but not past the
    // image's end), then cut into pieces of at most `chunkSize`.
    static std::vector<Extent> plannedChunks(const std::vector<Extent>& extents, int64_t size,
                                             int64_t chunkSize);
    // The ranges of the image whose bytes matter whatever they are: everything but what its
    // filesystems mark free and what lies outside all of its partitions (FreeSpaceMap); all of it
    // when the image cannot be read as a disk.
    static std::vector<Extent> neededRanges(const DiskKit::BlockDevicePtr& image, int64_t size);
    // Byte 0 and the start of every partition of the image's MBR and Rigid Disk Blocks, sorted;
    // what cannot be read is left out.
    static std::vector<int64_t> structureOffsets(const DiskKit::BlockDevicePtr& image);
};

} // namespace Orvane
