/*
 * Turns failures into AmigaDiskError values made of a kind, a payload with the raw values and a
 * finished English sentence. The factories just build and return the value; detecting the failure
 * is left to the caller. Where a string goes into both text and payload, the text is put together
 * first and the string is moved afterwards, since its content can't be relied on after the move.
 * The payload is one shared struct whose fields change meaning with the factory, so its numbers
 * make sense only together with the kind of error.
 */
#include "diskkit/device/AmigaDiskError.hpp"

#include <algorithm>

#include <cstdio>

namespace DiskKit {

namespace {
// Pads nothing, so 0x0055 comes out as 55. The cast makes the argument fit %llX whatever type
// uint64_t is, and 16 digits plus the terminator fit in buf.
std::string hexUpper(uint64_t v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(v));
    return buf;
}
} // namespace

using S = std::string;
using std::to_string;

// An empty reason drops the colon as well, so the text does not end in a loose separator.
// systemError goes into the payload but not into the text.
AmigaDiskError AmigaDiskError::cannotOpen(S path, S reason, int systemError) {
    S text = "cannot open " + path;
    if (!reason.empty())
        text += ": " + reason;
    Payload p;
    p.path = std::move(path);
    p.reason = std::move(reason);
    p.systemError = systemError;
    return {Kind::cannotOpen, std::move(p), std::move(text)};
}

AmigaDiskError AmigaDiskError::readFailed(int64_t offset, int64_t length, S reason) {
    S text = "read failed at offset " + to_string(offset) + ", length " + to_string(length) + ": " + reason;
    Payload p;
    p.offset = offset;
    p.length = length;
    p.reason = std::move(reason);
    return {Kind::readFailed, std::move(p), std::move(text)};
}

// Shares Kind::readFailed, so a handler for that kind gets this too. The payload's offset holds
// the block number here, or 0 when no block is given; just the text tells block 0 from none.
AmigaDiskError AmigaDiskError::damagedRootBlock(std::optional<uint32_t> block, S reason) {
    S text = block ? reason + " (block " + to_string(*block) + ")" : reason;
    Payload p;
    p.offset = block.value_or(0);
    p.reason = std::move(reason);
    return {Kind::readFailed, std::move(p), std::move(text)};
}

AmigaDiskError AmigaDiskError::writeFailed(int64_t offset, int64_t length, S reason) {
    // A negative offset is a failure with no place: data written earlier that did not reach the
    // device when it was flushed, where nothing tells which write it was.
    S text = offset < 0 ? "flushing the data written so far to the device failed: " + reason
                        : "write failed at offset " + to_string(offset) + ", length " + to_string(length) +
                              ": " + reason;
    Payload p;
    // The payload gets no negative offset: -1 is stored as 0, so the text alone tells a failed
    // flush from a failed write at offset 0.
    p.offset = std::max<int64_t>(offset, 0);
    p.length = length;
    p.reason = std::move(reason);
    return {Kind::writeFailed, std::move(p), std::move(text)};
}

// Takes the text from readFailed() and puts the file in front, as in "disk.img: read failed at
// offset 512". An empty file leaves the text as it was.
AmigaDiskError AmigaDiskError::readFailedOn(S file, int64_t offset, int64_t length, S reason,
                                            int systemError) {
    AmigaDiskError error = readFailed(offset, length, std::move(reason));
    if (!file.empty())
        error.description_ = file + ": " + error.description_;
    // Must come after the prefix is added, which still needs the content of file.
    error.payload_.path = std::move(file);
    error.payload_.systemError = systemError;
    return error;
}

// Same steps as readFailedOn(); the flush text for a negative offset gets the file prefix too.
AmigaDiskError AmigaDiskError::writeFailedOn(S file, int64_t offset, int64_t length, S reason,
                                             int systemError) {
    AmigaDiskError error = writeFailed(offset, length, std::move(reason));
    if (!file.empty())
        error.description_ = file + ": " + error.description_;
    error.payload_.path = std::move(file);
    error.payload_.systemError = systemError;
    return error;
}

// required and actual count bytes here, while diskFull() fills the same two fields with blocks.
AmigaDiskError AmigaDiskError::imageTooSmall(int64_t required, int64_t actual) {
    Payload p;
    p.required = required;
    p.actual = actual;
    return {Kind::imageTooSmall, p,
            "image too small: required " + to_string(required) + " bytes, actual " + to_string(actual) +
                " bytes"};
}

AmigaDiskError AmigaDiskError::invalidMBRSignature(uint16_t found) {
    Payload p;
    p.value = found;
    return {Kind::invalidMBRSignature, p,
            "invalid MBR signature: 0x" + hexUpper(found) + " (expected 0xAA55)"};
}

AmigaDiskError AmigaDiskError::mbrPartitionOutOfBounds(int64_t index) {
    Payload p;
    p.index = index;
    return {Kind::mbrPartitionOutOfBounds, p,
            "MBR partition " + to_string(index) + " extends outside image bounds"};
}

// The checksums are signed, so one with the top bit set shows as a negative number: 0xFFFFFFFF
// reads -1.
AmigaDiskError AmigaDiskError::rdskChecksumMismatch(int64_t block, int32_t expected, int32_t calculated) {
    Payload p;
    p.block = block;
    p.expected = expected;
    p.calculated = calculated;
    return {Kind::rdskChecksumMismatch, p,
            "RDSK checksum mismatch at block " + to_string(block) + ": expected " + to_string(expected) +
                ", calculated " + to_string(calculated)};
}

AmigaDiskError AmigaDiskError::partitionBlockChecksumMismatch(uint32_t block) {
    Payload p;
    p.block = block;
    return {Kind::partitionBlockChecksumMismatch, p,
            "partition block checksum mismatch at block " + to_string(block)};
}

// value holds the upper limit; the block that went past it is in block.
AmigaDiskError AmigaDiskError::rdskBlockOutOfRange(uint32_t block, uint32_t rdbBlockHi) {
    Payload p;
    p.block = block;
    p.value = rdbBlockHi;
    return {Kind::rdskBlockOutOfRange, p,
            "RDB block " + to_string(block) + " exceeds RDB block hi " + to_string(rdbBlockHi)};
}

// Two digits per byte keep leading zeros, so 44 4F 53 01 gives 444f5301. The vector may have any
// length; an empty one leaves a bare 0x.
AmigaDiskError AmigaDiskError::invalidBootBlock(std::vector<uint8_t> dosType) {
    S hex;
    for (uint8_t b : dosType) {
        char buf[4];
        std::snprintf(buf, sizeof buf, "%02x", b);
        hex += buf;
    }
    Payload p;
    p.dosType = std::move(dosType);
    return {Kind::invalidBootBlock, std::move(p),
            "invalid FFS boot block dos type: 0x" + hex + " (expected 'DOS' prefix)"};
}

AmigaDiskError AmigaDiskError::invalidRootBlock(uint32_t offset) {
    Payload p;
    p.offset = offset;
    return {Kind::invalidRootBlock, p, "invalid root block at offset " + to_string(offset)};
}

AmigaDiskError AmigaDiskError::rootBlockChecksumMismatch(uint32_t offset, int32_t expected,
                                                         int32_t calculated) {
    Payload p;
    p.offset = offset;
    p.expected = expected;
    p.calculated = calculated;
    return {Kind::rootBlockChecksumMismatch, p,
            "root block checksum mismatch at offset " + to_string(offset) + ": expected " +
                to_string(expected) + ", calculated " + to_string(calculated)};
}

// Takes the string by value so that a caller that is done with it can move it in without a copy.
static AmigaDiskError::Payload pathPayload(S path) {
    AmigaDiskError::Payload p;
    p.path = std::move(path);
    return p;
}

// text is a statement of its own because path is moved away in the return; the next three
// factories keep the same order.
AmigaDiskError AmigaDiskError::pathNotFound(S path) {
    S text = "path not found: " + path;
    return {Kind::pathNotFound, pathPayload(std::move(path)), std::move(text)};
}

AmigaDiskError AmigaDiskError::notADirectory(S path) {
    S text = "not a directory: " + path;
    return {Kind::notADirectory, pathPayload(std::move(path)), std::move(text)};
}

AmigaDiskError AmigaDiskError::notAFile(S path) {
    S text = "not a file: " + path;
    return {Kind::notAFile, pathPayload(std::move(path)), std::move(text)};
}

AmigaDiskError AmigaDiskError::entryExists(S path) {
    S text = "entry already exists: " + path;
    return {Kind::entryExists, pathPayload(std::move(path)), std::move(text)};
}

// The quotes keep an empty name or one with outer spaces visible in the message.
AmigaDiskError AmigaDiskError::invalidName(S name, S reason) {
    S text = "invalid name '" + name + "': " + reason;
    Payload p;
    p.name = std::move(name);
    p.reason = std::move(reason);
    return {Kind::invalidName, std::move(p), std::move(text)};
}

// The type is kept as a number in value, unlike in invalidBootBlock(), which keeps the bytes in
// dosType.
AmigaDiskError AmigaDiskError::unsupportedDosType(uint32_t dosType) {
    Payload p;
    p.value = dosType;
    return {Kind::unsupportedDosType, p, "unsupported DOS type: 0x" + hexUpper(dosType)};
}

// The partition goes into name, not path, and the rejected count into value.
AmigaDiskError AmigaDiskError::invalidSectorsPerBlock(S partition, uint32_t value) {
    S text = "partition " + partition + " has " + to_string(value) +
             " sectors per filesystem block; it must be a power of two (1 = 512-byte blocks)";
    Payload p;
    p.name = std::move(partition);
    p.value = value;
    return {Kind::invalidSectorsPerBlock, std::move(p), std::move(text)};
}

AmigaDiskError AmigaDiskError::unsupportedOperation(S what) {
    S text = "unsupported operation: " + what;
    Payload p;
    p.reason = std::move(what);
    return {Kind::unsupportedOperation, std::move(p), std::move(text)};
}

// Fills the same field as invalidMBRSignature(); the kind and the wording tell the two apart.
AmigaDiskError AmigaDiskError::invalidFAT32Signature(uint16_t found) {
    Payload p;
    p.value = found;
    return {Kind::invalidFAT32Signature, p,
            "invalid FAT32 boot sector signature: 0x" + hexUpper(found) + " (expected 0xAA55)"};
}

static AmigaDiskError::Payload reasonPayload(S reason) {
    AmigaDiskError::Payload p;
    p.reason = std::move(reason);
    return p;
}

AmigaDiskError AmigaDiskError::invalidFAT32BPB(S reason) {
    S text = "invalid FAT32 BPB: " + reason;
    return {Kind::invalidFAT32BPB, reasonPayload(std::move(reason)), std::move(text)};
}

AmigaDiskError AmigaDiskError::notFAT32(S reason) {
    S text = "volume is not FAT32: " + reason;
    return {Kind::notFAT32, reasonPayload(std::move(reason)), std::move(text)};
}

// The three factors are kept one by one because their product is what does not fit: three 32-bit
// numbers multiplied can need up to 96 bits.
AmigaDiskError AmigaDiskError::partitionOffsetOverflow(uint32_t lowCyl, uint32_t blocksPerCylinder,
                                                       uint32_t blockSize) {
    Payload p;
    p.lowCyl = lowCyl;
    p.blocksPerCylinder = blocksPerCylinder;
    p.blockSize = blockSize;
    return {Kind::partitionOffsetOverflow, p,
            "partition start offset overflows Int64: lowCyl=" + to_string(lowCyl) +
                " blocksPerCylinder=" + to_string(blocksPerCylinder) + " blockSize=" + to_string(blockSize)};
}

AmigaDiskError AmigaDiskError::invalidGeometry(S reason) {
    S text = "invalid geometry: " + reason;
    return {Kind::invalidGeometry, reasonPayload(std::move(reason)), std::move(text)};
}

AmigaDiskError AmigaDiskError::diskFull(int64_t requiredBlocks, int64_t freeBlocks) {
    Payload p;
    p.required = requiredBlocks;
    p.actual = freeBlocks;
    return {Kind::diskFull, p,
            "partition is full: need " + to_string(requiredBlocks) + " block(s), " + to_string(freeBlocks) +
                " free"};
}

// The limit goes into value, as the payload's size is taken by the file's own size.
AmigaDiskError AmigaDiskError::fileTooLarge(S path, int64_t size, uint64_t maxSize) {
    S text = "file too large for filesystem: '" + path + "' is " + to_string(size) + " bytes (max " +
             to_string(maxSize) + ")";
    Payload p;
    p.path = std::move(path);
    p.size = size;
    p.value = maxSize;
    return {Kind::fileTooLarge, std::move(p), std::move(text)};
}

// The one factory here that sets no payload field, so handlers find just the defaults.
AmigaDiskError AmigaDiskError::rdskNotFound() {
    return {Kind::rdskNotFound, Payload{}, "RDSK block not found in first 16 sectors"};
}

// Reported as pathNotFound, so code that handles missing paths covers partitions too. The name is
// first copied into path and then moved into name; with the two lines swapped, path would be
// copied from a string already moved away.
AmigaDiskError AmigaDiskError::partitionNotFound(S name) {
    S text = "partition not found: " + name;
    Payload p;
    p.path = name;
    p.name = std::move(name);
    return {Kind::pathNotFound, std::move(p), std::move(text)};
}

// A reason follows the path in brackets, and an empty one adds nothing.
AmigaDiskError AmigaDiskError::imageInUse(S path, S reason) {
    S text = "image is in use: " + path;
    if (!reason.empty())
        text += " (" + reason + ")";
    Payload p;
    p.path = std::move(path);
    p.reason = std::move(reason);
    return {Kind::imageInUse, std::move(p), std::move(text)};
}

} // namespace DiskKit
