/*
 * Places a filesystem binary in the RDB area and makes the header list point to it. addFileSystem
 * reads the RDSK block, looks for a header with the same DOS type, collects the blocks in use and
 * checks that the new chain fits. It then writes from the inside out: code blocks first, then the
 * FSHD block and the link to it, and the RDSK block last. Until a header points to them, the new
 * code blocks are unreachable, so this order must be kept. versionFromBinary supplies the version
 * when the caller gives none.
 */
#include "diskkit/partitions/FileSystemRegistrar.hpp"

#include <algorithm>
#include <string_view>

#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/device/AmigaText.hpp"
#include "diskkit/device/Checksums.hpp"
#include "diskkit/partitions/FileSystemHeaderBlock.hpp"
#include "diskkit/partitions/LoadSegBlock.hpp"
#include "diskkit/partitions/RdbAreaWalk.hpp"
#include "diskkit/partitions/RigidDiskBlock.hpp"

namespace DiskKit::FileSystemRegistrar {

namespace {
// End-of-chain value: it goes into the next pointer of the last LSEG block and of a newly added
// FSHD block.
constexpr uint32_t noBlock = 0xFFFFFFFF;
constexpr uint32_t hostId = 7;

bool isNumeric(uint8_t c) {
    // Latin-1 characters Unicode calls numeric: the digits, superscripts one to three, and the
    // vulgar fractions.
    return (c >= '0' && c <= '9') || c == 0xB2 || c == 0xB3 || c == 0xB9 || c == 0xBC || c == 0xBD ||
           c == 0xBE;
}

// Takes ASCII digits only, so a run with a superscript or fraction that isNumeric let through
// gives nothing, as does an empty run or a value above 32 bits.
std::optional<uint32_t> parseDecimal(const std::string& run) {
    if (run.empty())
        return std::nullopt;
    uint64_t v = 0;
    for (char ch : run) {
        if (ch < '0' || ch > '9')
            return std::nullopt;
        v = v * 10 + uint64_t(ch - '0');
        // Testing after each digit keeps v far below the 64-bit limit, however long the run is.
        if (v > UINT32_MAX)
            return std::nullopt;
    }
    return uint32_t(v);
}

// Refreshes the checksum inside data itself, then writes it; block counts from the start of the
// slice, not of the device.
void writeBack(BlockDevice& device, int64_t slice, uint32_t block, Bytes& data) {
    embedAmigaChecksum(data);
    device.writeBlock(data, slice + int64_t(block));
}
} // namespace

std::optional<uint32_t> versionFromBinary(ByteView binary) {
    static constexpr std::string_view marker = "$VER:";
    auto it = std::search(binary.begin(), binary.end(), marker.begin(), marker.end());
    if (it == binary.end())
        return std::nullopt;
    size_t start = size_t(it - binary.begin()) + marker.size();
    // Only the 128 bytes after the marker are searched, or fewer when the binary ends sooner.
    size_t end = std::min(binary.size(), start + 128);

    // The major number is kept as a flag and a value rather than an optional: GCC 12 at -O3
    // warns (wrongly) that the optional's payload may be read uninitialised.
    std::string run;
    bool haveMajor = false;
    uint32_t majorValue = 0;
    std::optional<std::string> minor;
    // Looks for digits, a dot, digits. In "$VER: ffs 40.1 (" the dot turns the run "40" into the
    // major, and the space after "1" closes the minor, which ends the loop.
    for (size_t i = start; i < end && !minor; ++i) {
        uint8_t c = binary[i];
        if (isNumeric(c)) {
            run.push_back(char(c));
        } else if (c == '.' && !run.empty()) {
            if (!haveMajor) {
                auto parsed = parseDecimal(run);
                haveMajor = parsed.has_value();
                majorValue = parsed.value_or(0);
                run.clear();
            } else {
                // A second dot closes the minor too, so "1.2.3" gives 1.2.
                minor = run;
            }
        } else if (haveMajor && !run.empty()) {
            minor = run;
        } else {
            // Starts over, so a stray number is dropped: in "fs3 40.1" the space after "3" clears
            // the run before "40" begins.
            haveMajor = false;
            run.clear();
        }
    }
    // The window or the binary can end right after the minor's digits, with no character left to
    // close the run.
    if (!minor && haveMajor && !run.empty())
        minor = run;
    if (!haveMajor || !minor)
        return std::nullopt;
    uint32_t minorValue = parseDecimal(*minor).value_or(0);
    // 40.1 becomes 40 * 65536 + 1 = 0x00280001.
    return uint32_t((uint64_t(majorValue) << 16) + minorValue);
}

Result addFileSystem(BlockDevice& device, int64_t sliceStartLBA, ByteView binary, uint32_t dosType,
                     const std::string& name, std::optional<uint32_t> version, bool replaceExisting) {
    if (device.blockSize() != 512)
        throw AmigaDiskError::invalidGeometry(
            "filesystem registration needs 512-byte blocks, the device has " +
            std::to_string(device.blockSize()));
    auto rdskOffset = sliceBlockOffset(sliceStartLBA, 0, 512);
    if (!rdskOffset)
        throw AmigaDiskError::rdskNotFound();
    Bytes rdsk = device.read(*rdskOffset, 512);
    if (rdsk.size() < 512 || readBE32(rdsk, 0) != RigidDiskBlock::identifier)
        throw AmigaDiskError::rdskNotFound();
    const uint32_t partitionList = readBE32(rdsk, 28);
    const uint32_t fileSysHdrList = readBE32(rdsk, 32);
    const uint32_t rdbBlockLo = readBE32(rdsk, 128);
    const uint32_t rdbBlockHi = readBE32(rdsk, 132);
    const uint32_t storedHighest = readBE32(rdsk, 152);

    auto headers = RdbAreaWalk::headers(device, sliceStartLBA, fileSysHdrList);
    // Points into headers, so that vector must not change while match is in use. If several
    // headers share the DOS type, the first in list order is taken.
    const RdbAreaWalk::RawBlock* match = nullptr;
    for (const auto& h : headers)
        if (readBE32(h.data, 32) == dosType) {
            match = &h;
            break;
        }
    if (match && !replaceExisting)
        return {match->block, 0, true};

    // Block 0 is the RDSK block. Seeding the set with it also means rbegin below always has an
    // element.
    std::set<uint32_t> used = {0};
    used.merge(RdbAreaWalk::partitionBlocks(device, sliceStartLBA, partitionList));
    used.merge(RdbAreaWalk::storedPartitionBlocks(device, sliceStartLBA, rdbBlockLo, rdbBlockHi));
    used.merge(RdbAreaWalk::headerAndCodeBlocks(device, sliceStartLBA, fileSysHdrList));
    const uint64_t firstFree = uint64_t(*used.rbegin()) + 1;

    const size_t pieces =
        (binary.size() + LoadSegBlock::payloadBytesPerBlock - 1) / LoadSegBlock::payloadBytesPerBlock;
    if (pieces == 0)
        throw AmigaDiskError::invalidGeometry("filesystem binary is empty");
    // A new header takes the first free block and its code follows; a replaced header stays where
    // it is, so the code starts one block earlier. With firstFree 10 and 1000 bytes (three
    // pieces), adding uses 10 for the header and 11 to 13 for code, replacing uses 10 to 12.
    const uint64_t fshdBlock = match ? match->block : firstFree;
    const uint64_t firstSeg = match ? firstFree : firstFree + 1;
    const uint64_t lastSeg = firstSeg + pieces - 1;
    // rdbBlockHi itself may still be used. Passing this test also guarantees that the block
    // numbers cast to 32 bits below fit.
    if (lastSeg > rdbBlockHi)
        throw AmigaDiskError::invalidGeometry("FSHD/LSEG chain end " + std::to_string(lastSeg) +
                                              " exceeds RDB area limit " + std::to_string(rdbBlockHi) + " " +
                                              "(binary " + std::to_string(binary.size()) +
                                              " bytes = " + std::to_string(pieces) + " LSEG blocks)");

    for (size_t i = 0; i < pieces; ++i) {
        size_t from = i * LoadSegBlock::payloadBytesPerBlock;
        size_t count = std::min(LoadSegBlock::payloadBytesPerBlock, binary.size() - from);
        uint32_t next = i + 1 < pieces ? uint32_t(firstSeg + i + 1) : noBlock;
        device.writeBlock(LoadSegBlock::serialize(binary.subspan(from, count), next, hostId),
                          sliceStartLBA + int64_t(firstSeg + i));
    }
    const uint32_t versionValue = version ? *version : versionFromBinary(binary).value_or(0);

    if (!match) {
        auto header = FileSystemHeaderBlock::make(dosType, versionValue, name, uint32_t(firstSeg), noBlock,
                                                  hostId, 0, 0x180, 0, 0, 0, noBlock);
        device.writeBlock(header.serialize(), sliceStartLBA + int64_t(fshdBlock));
        // Appends to the list by changing the next pointer of its last header. With an empty list
        // the new header becomes the list head in rdsk, which reaches the disk with the final
        // write.
        if (!headers.empty()) {
            Bytes last = headers.back().data;
            writeBE32(last, uint32_t(fshdBlock), 16);
            writeBack(device, sliceStartLBA, headers.back().block, last);
        } else {
            writeBE32(rdsk, uint32_t(fshdBlock), 32);
        }
    } else {
        // Edits the raw block rather than a parsed header, so flags, stack size, the next pointer
        // and bytes the struct does not carry survive.
        Bytes header = match->data;
        writeBE32(header, versionValue, 36);
        writeBE32(header, uint32_t(firstSeg), 72);
        if (!name.empty()) {
            // An empty name keeps the stored one. Otherwise the field is zeroed first so that no
            // tail of a longer old name remains.
            std::fill(header.begin() + FileSystemHeaderBlock::nameOffset,
                      header.begin() + FileSystemHeaderBlock::nameOffset + FileSystemHeaderBlock::nameLength,
                      0);
            writeAmigaString(header, name, FileSystemHeaderBlock::nameOffset,
                             FileSystemHeaderBlock::nameLength);
        }
        writeBack(device, sliceStartLBA, match->block, header);
    }
    // The highest used block never goes down, even if the new chain ends below the stored value.
    writeBE32(rdsk, std::max<uint32_t>(storedHighest, uint32_t(lastSeg)), 152);
    writeBack(device, sliceStartLBA, 0, rdsk);
    device.sync();
    return {uint32_t(fshdBlock), int64_t(pieces), false};
}

} // namespace DiskKit::FileSystemRegistrar
