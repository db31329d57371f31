#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace DiskKit {

// The disk kit's common error. Each case keeps the values that describe it; the text is built
// once at construction and is what the command line prints and the application shows.
class AmigaDiskError : public std::exception {
public:
    enum class Kind {
        cannotOpen,
        readFailed,
        writeFailed,
        imageTooSmall,
        invalidMBRSignature,
        mbrPartitionOutOfBounds,
        rdskChecksumMismatch,
        partitionBlockChecksumMismatch,
        rdskBlockOutOfRange,
        invalidBootBlock,
        invalidRootBlock,
        rootBlockChecksumMismatch,
        pathNotFound,
        notADirectory,
        notAFile,
        entryExists,
        invalidName,
        unsupportedDosType,
        invalidSectorsPerBlock,
        unsupportedOperation,
        invalidFAT32Signature,
        invalidFAT32BPB,
        notFAT32,
        partitionOffsetOverflow,
        invalidGeometry,
        diskFull,
        fileTooLarge,
        rdskNotFound,
        imageInUse,
    };

    // Payload. Only the fields of the case are meaningful; text fields that a case names
    // `path`, `name` or the unnamed text all live in `path`/`name`/`reason` as listed below.
    struct Payload {
        std::string path;     // cannotOpen, pathNotFound, notADirectory, notAFile, entryExists, fileTooLarge,
                              // read/writeFailed on a file
        std::string name;     // invalidName, invalidSectorsPerBlock (partition)
        std::string reason;   // cannotOpen, read/writeFailed, invalidName, unsupportedOperation,
                              // invalidFAT32BPB, notFAT32, invalidGeometry
        int64_t offset = 0;   // read/writeFailed, invalidRootBlock, rootBlockChecksumMismatch
        int64_t length = 0;   // read/writeFailed
        int64_t required = 0; // imageTooSmall, diskFull (requiredBlocks)
        int64_t actual = 0;   // imageTooSmall, diskFull (freeBlocks)
        int64_t index = 0;    // mbrPartitionOutOfBounds
        int64_t block = 0;    // rdskChecksumMismatch, partitionBlockChecksumMismatch, rdskBlockOutOfRange
        int32_t expected = 0; // checksum mismatches
        int32_t calculated = 0;
        uint64_t value =
            0;            // invalidMBRSignature/invalidFAT32Signature (found), unsupportedDosType,
                          // invalidSectorsPerBlock, rdskBlockOutOfRange (rdbBlockHi), fileTooLarge (maxSize)
        int64_t size = 0; // fileTooLarge
        uint32_t lowCyl = 0, blocksPerCylinder = 0, blockSize = 0; // partitionOffsetOverflow
        std::vector<uint8_t> dosType;                              // invalidBootBlock
        // cannotOpen, read/writeFailed on a file: the error number of the system call that
        // failed, 0 when none did (a file of the wrong kind or size, a read past its end), so a
        // failing disk can be told from a missing or short file.
        int systemError = 0;
    };

    static AmigaDiskError cannotOpen(std::string path, std::string reason, int systemError = 0);
    static AmigaDiskError readFailed(int64_t offset, int64_t length, std::string reason);
    // A root block that was read but does not hold a root: the cause, and the block when known
    // ("root block checksum mismatch (block 880)").
    static AmigaDiskError damagedRootBlock(std::optional<uint32_t> block, std::string reason);
    static AmigaDiskError writeFailed(int64_t offset, int64_t length, std::string reason);
    // The same of a read or write the system failed on a file: the text begins with the file
    // ("/out/amiga.hdf: write failed at offset ..."), `path` holds it and `systemError` the
    // error number (0 when the system reported none, such as a read that ended early).
    static AmigaDiskError readFailedOn(std::string file, int64_t offset, int64_t length, std::string reason,
                                       int systemError);
    static AmigaDiskError writeFailedOn(std::string file, int64_t offset, int64_t length, std::string reason,
                                        int systemError);
    static AmigaDiskError imageTooSmall(int64_t required, int64_t actual);
    static AmigaDiskError invalidMBRSignature(uint16_t found);
    static AmigaDiskError mbrPartitionOutOfBounds(int64_t index);
    static AmigaDiskError rdskChecksumMismatch(int64_t block, int32_t expected, int32_t calculated);
    static AmigaDiskError partitionBlockChecksumMismatch(uint32_t block);
    static AmigaDiskError rdskBlockOutOfRange(uint32_t block, uint32_t rdbBlockHi);
    static AmigaDiskError invalidBootBlock(std::vector<uint8_t> dosType);
    static AmigaDiskError invalidRootBlock(uint32_t offset);
    static AmigaDiskError rootBlockChecksumMismatch(uint32_t offset, int32_t expected, int32_t calculated);
    static AmigaDiskError pathNotFound(std::string path);
    // A partition asked for by name and not in the table: the same kind as a missing path (both
    // are names the caller asked for), with its own text; `path` and `name` hold the partition name.
    static AmigaDiskError partitionNotFound(std::string name);
    static AmigaDiskError notADirectory(std::string path);
    static AmigaDiskError notAFile(std::string path);
    static AmigaDiskError entryExists(std::string path);
    static AmigaDiskError invalidName(std::string name, std::string reason);
    static AmigaDiskError unsupportedDosType(uint32_t dosType);
    static AmigaDiskError invalidSectorsPerBlock(std::string partition, uint32_t value);
    static AmigaDiskError unsupportedOperation(std::string what);
    static AmigaDiskError invalidFAT32Signature(uint16_t found);
    static AmigaDiskError invalidFAT32BPB(std::string reason);
    static AmigaDiskError notFAT32(std::string reason);
    static AmigaDiskError partitionOffsetOverflow(uint32_t lowCyl, uint32_t blocksPerCylinder,
                                                  uint32_t blockSize);
    static AmigaDiskError invalidGeometry(std::string reason);
    static AmigaDiskError diskFull(int64_t requiredBlocks, int64_t freeBlocks);
    static AmigaDiskError fileTooLarge(std::string path, int64_t size, uint64_t maxSize);
    static AmigaDiskError rdskNotFound();
    // Another process writes to the file, or a volume of this process already writes to the
    // same partition.
    static AmigaDiskError imageInUse(std::string path, std::string reason);

    Kind kind() const noexcept { return kind_; }
    const Payload& payload() const noexcept { return payload_; }
    const std::string& description() const noexcept { return description_; }
    const std::string& errorDescription() const noexcept { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    AmigaDiskError(Kind kind, Payload payload, std::string description)
        : kind_(kind), payload_(std::move(payload)), description_(std::move(description)) {}

    Kind kind_;
    Payload payload_;
    std::string description_;
};

} // namespace DiskKit
