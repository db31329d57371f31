#pragma once

#include <atomic>
#include <chrono>
#include <compare>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "diskkit/device/ByteFields.hpp"

namespace DiskKit {

// Device and inode of a regular file; absent for directories and device nodes. Host copies
// compare it with each host file so they never copy the image into itself.
struct HostFileIdentity {
    int64_t dev = 0;
    uint64_t ino = 0;

    static std::optional<HostFileIdentity> ofPath(const std::filesystem::path& path);
    static std::optional<HostFileIdentity> ofFileDescriptor(int fd);

    bool operator==(const HostFileIdentity&) const = default;
    auto operator<=>(const HostFileIdentity&) const = default;
};

// The one I/O object of the disk kit: positional reads and writes on an image file or a raw
// disk device, hiding the block alignment raw devices demand and short or interrupted
// transfers. It opens its file at construction and closes it when the last owner lets go.
//
// Opening locks the file against other processes: exclusively for writing, shared for reading
// (see HostFileLocks.hpp); a conflicting open waits a bounded time, then fails with
// AmigaDiskError::imageInUse. Only regular files and disk devices are accepted. No write may
// reach past the end of the device, unless the device was opened with `mayGrow` (images that
// are being built).
class HostFileLockHold;

class BlockDevice {
public:
    // Called before every write with the byte range about to be written. Return false to drop
    // the write silently (a power cut after that point); throw to make the write fail. Only
    // tests install one.
    using WriteHook = std::function<bool(int64_t offset, int64_t length)>;

    BlockDevice(const std::filesystem::path& url, int64_t blockSize, bool readOnly, bool mayGrow = false);
    // Takes ownership of an already open descriptor (raw devices opened by the disk helper).
    BlockDevice(int fd, int64_t blockSize, bool readOnly);
    ~BlockDevice();

    BlockDevice(const BlockDevice&) = delete;
    BlockDevice& operator=(const BlockDevice&) = delete;

    static std::shared_ptr<BlockDevice> open(const std::filesystem::path& url, int64_t blockSize = 512,
                                             bool readOnly = false, bool mayGrow = false) {
        return std::make_shared<BlockDevice>(url, blockSize, readOnly, mayGrow);
    }

    // Creates or replaces a zero-filled (sparse where possible) file of exactly sizeBytes. A new
    // file gets the permissions the user's umask gives; an existing one keeps its own.
    static void createBlank(const std::filesystem::path& url, int64_t sizeBytes);

    Bytes read(int64_t offset, int64_t length);
    // The same into the caller's memory, all of `into`: a buffer kept across reads spares the
    // allocation (and first touch of fresh memory) per read.
    void readInto(MutableByteView into, int64_t offset);
    Bytes readBlock(int64_t block);
    void write(ByteView data, int64_t offset);
    void writeBlock(ByteView data, int64_t block);
    // `parts` one after another from `offset`, as one write.
    void writeGathered(std::span<const ByteView> parts, int64_t offset);

    // Makes every write so far durable (fdatasync); builders, formatters and flush() call it
    // before they report success. On a scratch file (see ScratchPaths.hpp), opened while it was
    // marked as one, it does nothing: its one flush comes when it is finished.
    void sync();
    // Starts writing [offset, offset + length) to the disk without waiting, so a later sync()
    // has less left to wait for; once a megabyte or more is on its way, a sync of everything so
    // far also runs beside the caller, and runs again while another megabyte came meanwhile (not
    // on a scratch file). Only sync() makes anything durable, and it reports a failure of such a
    // background sync.
    void startWriteBack(int64_t offset, int64_t length);
    // Tells the system that [offset, offset + length) is about to be read, so that it fetches it
    // beside the caller: reads of scattered blocks asked for together then wait on the disk side
    // by side, not one after another. Only advice; a system that ignores it reads as before.
    void willRead(int64_t offset, int64_t length) const;

    // Read requests made so far (each read or readInto call, whatever its length): a count of
    // work, for tests that bound how often a job goes to the device.
    uint64_t readRequests() const { return readRequests_.load(std::memory_order_relaxed); }
    // Write requests made so far: a file watched for changes from outside is stamped again only
    // after its own writes, which change its change time, not after reads.
    uint64_t writeRequests() const { return writeRequests_.load(std::memory_order_relaxed); }
    // Bytes those requests asked for.
    uint64_t bytesRead() const { return bytesRead_.load(std::memory_order_relaxed); }

    // Size in bytes; the first successful answer is kept.
    int64_t size();

    int64_t blockSize() const { return blockSize_; }
    bool isReadOnly() const { return readOnly_; }
    const std::optional<HostFileIdentity>& backingFileID() const { return backingFileID_; }
    int fileDescriptor() const { return fd_; }
    // The file the device is on, as its read and write errors name it: the path it was opened
    // with (an image built under a hidden name beside its output is named as that output), or
    // what the descriptor it was given stands for.
    std::string fileName() const;

    void setWriteHook(WriteHook hook) { writeHook_ = std::move(hook); }

    // Marks bytes [offset, offset + length) as written by one volume of this process until the
    // returned token is released; throws AmigaDiskError::imageInUse when another writable
    // volume of this process holds an overlapping range of the same file. Read-only devices
    // claim nothing (null token).
    std::shared_ptr<void> claimWritableRange(int64_t offset, int64_t length);

    // How long an open waits for another process to release the file (10 seconds unless set).
    static void setLockWaitLimit(std::chrono::milliseconds limit);

private:
    bool isRawDevice();
    // Refuses a write the device must not take; true when it grows the image.
    bool checkWrite(int64_t offset, int64_t length);
    std::pair<int64_t, int64_t> alignedRange(int64_t offset, int64_t length) const;
    Bytes preadFully(int64_t offset, int64_t length);
    void preadInto(uint8_t* into, int64_t offset, int64_t length);
    void pwriteFully(ByteView data, int64_t offset);

    int fd_ = -1;
    int64_t blockSize_;
    bool readOnly_;
    bool mayGrow_ = false;
    bool flushDeferred_ = false;
    std::string file_;
    std::shared_ptr<HostFileLockHold> lock_;
    std::optional<HostFileIdentity> backingFileID_;
    std::optional<int64_t> cachedSize_;
    std::optional<bool> isRawDevice_;
    WriteHook writeHook_;
    std::future<int> backgroundSync_; // its errno, 0 when it succeeded
    int backgroundSyncError_ = 0;
    std::atomic<int64_t> writtenBackSinceSync_ = 0; // also read by the background sync
    std::atomic<uint64_t> readRequests_ = 0;
    std::atomic<uint64_t> writeRequests_ = 0;
    std::atomic<uint64_t> bytesRead_ = 0;
};

using BlockDevicePtr = std::shared_ptr<BlockDevice>;

} // namespace DiskKit
