#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace BuildKit {

class OverlappedSha256;

// What a finished download wrote: its SHA-256 (64 lower-case hex digits) and its size.
struct DownloadReceipt {
    std::string sha256;
    int64_t size = 0;
    bool operator==(const DownloadReceipt&) const = default;
};

// Writes a download to its destination and hashes every byte on the way, so a pinned file is
// checked without being read a second time. The digest runs on a thread of its own, beside the
// writing; the receipt waits for it, so no answer ever rests on bytes not yet hashed.
class HashingFileWriter {
public:
    enum class Digest { sha256, none };

    // Creates or empties the destination; isOpen() tells whether that worked. With Digest::none the
    // bytes are only written (the receipt's digest stays empty): large downloads checked some other
    // way need not pay for a second digest.
    explicit HashingFileWriter(const std::filesystem::path& destination, Digest digest = Digest::sha256);
    ~HashingFileWriter();
    HashingFileWriter(const HashingFileWriter&) = delete;
    HashingFileWriter& operator=(const HashingFileWriter&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    bool write(std::span<const uint8_t> data);
    // Empties the file and the digest, for another attempt from the start.
    bool restart();
    // The digest and size of everything written since the start or the last restart.
    DownloadReceipt receipt();
    int64_t size() const { return size_; }
    // Throws std::filesystem::filesystem_error naming `destination` when the disk failed the open
    // or a write (DiskKit::isDiskFaultError). A transfer only hears that its body could not
    // be written and ends as a failed download; its caller asks here once it has, as this
    // computer's disk failing is no download that failed.
    void throwIfTheDiskFailed(const std::filesystem::path& destination) const;

private:
    int fd_ = -1;
    std::unique_ptr<OverlappedSha256> digest_;
    int64_t size_ = 0;
    int64_t writtenBackTo_ = 0;
    int diskFault_ = 0; // the error number of the first open or write the disk failed
};

// Copies a local file to the destination, hashing it while writing. Only a regular file is read (a
// FIFO or device under a file: address would block or never end); anything else answers nothing.
// A source the disk fails to read, or a destination it fails to write, throws as hashRegularFile
// does: a local file is no download that failed.
std::optional<DownloadReceipt> copyRegularFile(const std::filesystem::path& source,
                                               const std::filesystem::path& destination);

// The digest and size of a local file, read through the kit's host calls. Nothing when there is no
// regular file to read (missing, a folder, no access); a disk that fails the open or a read throws
// std::filesystem::filesystem_error naming the file, as a copy the disk cannot read is not one
// that is missing.
std::optional<DownloadReceipt> hashRegularFile(const std::filesystem::path& path);

} // namespace BuildKit
