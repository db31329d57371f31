/*
 * Keeps hard link chains whole when a link or a linked object goes away. An object's header points
 * at its first link and each link at the next, through the long at s - 40, while a link names its
 * object at s - 44. unhookHardLink takes one link out of that chain; moveToFirstLink gives the
 * object its first link's name and place and frees that link's block. Both renew a header's
 * checksum before writing it back.
 */
#include <unordered_set>

#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/device/AmigaText.hpp"
#include "diskkit/device/Checksums.hpp"
#include "diskkit/ffs/FFSFileSystem.hpp"

namespace DiskKit {

namespace {

constexpr size_t kMaxLinkSteps = 1u << 20;

// A damaged pointer can lead to any block, so the checksum has to hold before the type fields
// count.
bool isHeaderOf(ByteView header, std::initializer_list<int32_t> secTypes, size_t s) {
    if (!verifyFFSBlockChecksum(header) || readBE32(header, 0) != 2) {
        return false;
    }
    const auto secType = static_cast<int32_t>(readBE32(header, s - 4));
    for (int32_t wanted : secTypes) {
        if (secType == wanted) {
            return true;
        }
    }
    return false;
}

} // namespace

void FFSFileSystem::unhookHardLink(uint32_t link) {
    const auto s = static_cast<size_t>(fsBlockSize_);
    const Bytes linkHeader = readBlock(link);
    const uint32_t object = readBE32(linkHeader, s - 44);
    const uint32_t successor = readBE32(linkHeader, s - 40);
    // A link whose object lies outside the volume or is no header (a damaged disk) is in no
    // chain we could mend; it goes on its own.
    if (object < layout_.reserved || object >= layout_.totalFSBlocks) {
        return;
    }
    if (!isHeaderOf(readBlock(object), {FFSSecType::file, FFSSecType::directory}, s)) {
        return;
    }
    std::unordered_set<uint32_t> seen;
    // Finds the header whose next pointer is the link and gives it the link's successor: in a
    // chain 900, 950, 970, unhooking 950 writes 970 into block 900. Meeting a block twice ends the
    // loop as damage.
    for (uint32_t current = object; seen.insert(current).second && seen.size() < kMaxLinkSteps;) {
        Bytes header = readBlock(current);
        const uint32_t next = readBE32(header, s - 40);
        if (next == link) {
            writeBE32(header, successor, s - 40);
            embedFFSBlockChecksum(header);
            writeBlock(current, header);
            return;
        }
        if (next == 0 || next < layout_.reserved || next >= layout_.totalFSBlocks) {
            return; // not on its object's chain: nothing points at it
        }
        current = next;
    }
    damaged("hard link chain loops at block " + std::to_string(object));
}

void FFSFileSystem::moveToFirstLink(uint32_t object, const std::string& name, uint32_t directory) {
    const auto s = static_cast<size_t>(fsBlockSize_);
    const uint32_t link = readBE32(readBlock(object), s - 40);
    checkBlockNumber(link);
    {
        const Bytes linkHeader = readBlock(link);
        if (!isHeaderOf(linkHeader, {FFSSecType::hardLinkFile, FFSSecType::hardLinkDirectory}, s) ||
            readBE32(linkHeader, s - 44) != object) {
            damaged("the first hard link of " + name + " does not point back at it");
        }
    }
    const uint32_t linkDirectory = readBE32(readBlock(link), s - 12);
    checkBlockNumber(linkDirectory);
    // A drawer cannot move below itself: it would leave the tree with everything in it.
    std::unordered_set<uint32_t> seen;
    for (uint32_t up = linkDirectory; up != rootFSBlock_;) {
        if (up == object) {
            throw AmigaDiskError::unsupportedOperation(
                name + " cannot be deleted: its first hard link lies inside it");
        }
        if (!seen.insert(up).second || seen.size() > kMaxLinkSteps) {
            damaged("parent chain loops at block " + std::to_string(up));
        }
        up = readBE32(readBlock(up), s - 12);
        checkBlockNumber(up);
    }
    // The checks above throw before the first write, so a refused delete changes nothing.
    beginWrite();
    unlinkFromHashChain(object, name, directory);
    // Read after the unlink: the link may have followed the object in the same chain.
    const Bytes linkHeader = readBlock(link);
    // With 512-byte blocks the field is the 32 bytes from 432, or the 112 bytes from 328 with long
    // names.
    const size_t nameAt = flags_.isLongNameFS ? s - 184 : s - 80;
    const size_t nameField = flags_.isLongNameFS ? 112 : 32;
    const std::string linkName = readBSTR(linkHeader, nameAt, nameField);
    Bytes header = readBlock(object);
    std::copy_n(linkHeader.begin() + static_cast<std::ptrdiff_t>(nameAt), nameField,
                header.begin() + static_cast<std::ptrdiff_t>(nameAt));
    // The object keeps its block number, so the remaining links still name it correctly; parent,
    // next link and hash chain pointer come from the link it replaces.
    writeBE32(header, linkDirectory, s - 12);
    writeBE32(header, readBE32(linkHeader, s - 40), s - 40);
    writeBE32(header, readBE32(linkHeader, s - 16), s - 16);
    embedFFSBlockChecksum(header);
    writeBlock(object, header);
    // The object's new header must be written before it takes the link's place in the chain.
    unlinkFromHashChain(link, linkName, linkDirectory, object);
    allocator_->free(link);
}

} // namespace DiskKit
