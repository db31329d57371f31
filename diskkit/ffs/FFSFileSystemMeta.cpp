/*
 * Edits an entry's protection, comment, date and name directly in its header block. The setters
 * share one path: inside asOneChange they find the header by path, call beginWrite, patch a copy
 * of the block, renew its checksum and write it back. Renaming also moves the entry between hash
 * chains, because the chain follows from the name. Field offsets count back from the block's end,
 * and volumes with long names lay out the comment, name and date differently.
 */
#include "diskkit/device/AmigaDate.hpp"
#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/device/AmigaText.hpp"
#include "diskkit/device/Checksums.hpp"
#include "diskkit/ffs/FFSFileSystem.hpp"
#include "diskkit/ffs/FFSNames.hpp"

namespace DiskKit {

namespace {

// The first `count` Unicode scalars of a UTF-8 text.
std::string firstScalars(const std::string& text, size_t count) {
    // The lead byte gives each scalar's length, so the cut falls between characters: "é" starts
    // with 0xC3 and takes two bytes. The min keeps a sequence broken off at the text's end from
    // moving past it.
    size_t at = 0;
    size_t scalars = 0;
    while (at < text.size() && scalars < count) {
        const auto lead = static_cast<uint8_t>(text[at]);
        size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        at = std::min(text.size(), at + length);
        ++scalars;
    }
    return text.substr(0, at);
}

} // namespace

// Patches the header in memory only; the caller must renew the checksum and write the block.
// Without a modified date, the date on disk stays as it is. On long-name volumes the comment is
// passed over without an error, whereas setComment throws.
void FFSFileSystem::applyMetadata(MutableByteView header, const AmigaEntryMetadata& metadata) {
    const auto s = static_cast<size_t>(fsBlockSize_);
    writeBE32(header, metadata.protection, s - 192);
    if (!flags_.isLongNameFS) {
        // Clear the whole field so no bytes of an older, longer comment remain.
        std::fill(header.begin() + static_cast<std::ptrdiff_t>(s - 184),
                  header.begin() + static_cast<std::ptrdiff_t>(s - 184 + 80), 0);
        // Composing first lets a letter and its combining accent count as one character where a
        // composed form exists. A longer comment is cut to 79 here, not refused; with the length
        // byte that fills the 80-byte field.
        writeBSTR(header, firstScalars(nfc(metadata.comment), 79), s - 184, 80);
    }
    if (metadata.modified) {
        const AmigaDate date = AmigaDate::fromTimePoint(*metadata.modified);
        // The long name field takes 112 bytes from s - 184, which would cover the usual date. In a
        // 512-byte block it spans 328 to 439, over offset 420, so the date sits at 452 instead.
        const size_t at = flags_.isLongNameFS ? s - 60 : s - 92;
        writeBE32(header, date.days, at);
        writeBE32(header, date.minutes, at + 4);
        writeBE32(header, date.ticks, at + 8);
    }
}

void FFSFileSystem::setMetadata(const std::string& path, const AmigaEntryMetadata& metadata) {
    asOneChange([&] {
        // Looked up before beginWrite, so a path that doesn't exist throws before that call.
        const uint32_t block = entryHeaderBlock(path);
        beginWrite();
        Bytes header = readBlock(block);
        applyMetadata(header, metadata);
        // The checksum covers the block's contents, so it must follow the last change to the
        // header.
        embedFFSBlockChecksum(header);
        writeBlock(block, header);
    });
}

void FFSFileSystem::setProtection(const std::string& path, uint32_t protection) {
    asOneChange([&] {
        const uint32_t block = entryHeaderBlock(path);
        beginWrite();
        Bytes header = readBlock(block);
        writeBE32(header, protection, static_cast<size_t>(fsBlockSize_ - 192));
        embedFFSBlockChecksum(header);
        writeBlock(block, header);
    });
}

void FFSFileSystem::setComment(const std::string& path, const std::string& comment) {
    asOneChange([&] {
        if (flags_.isLongNameFS) {
            throw AmigaDiskError::unsupportedOperation(
                "this filesystem stores long names in the comment field, so it has no comment to edit");
        }
        // Counted in Latin-1 bytes as stored, not in UTF-8: "é" is one byte here, though two in
        // the string.
        if (amigaLatin1Bytes(comment).size() > 79) {
            throw AmigaDiskError::invalidName(comment, "comment exceeds 79 characters");
        }
        const uint32_t block = entryHeaderBlock(path);
        beginWrite();
        Bytes header = readBlock(block);
        const auto s = static_cast<size_t>(fsBlockSize_);
        std::fill(header.begin() + static_cast<std::ptrdiff_t>(s - 184),
                  header.begin() + static_cast<std::ptrdiff_t>(s - 184 + 80), 0);
        writeBSTR(header, comment, s - 184, 80);
        embedFFSBlockChecksum(header);
        writeBlock(block, header);
    });
}

// Changes the last path component only; the entry stays in its directory. The name checks and both
// lookups come before beginWrite.
void FFSFileSystem::rename(const std::string& path, const std::string& newName) {
    asOneChange([&] {
        const auto components = splitPathComponents(path);
        if (components.empty()) {
            throw AmigaDiskError::invalidName(path, "cannot rename the volume root");
        }
        if (newName.empty()) {
            throw AmigaDiskError::invalidName(newName, "name is empty");
        }
        if (newName.find('/') != std::string::npos || newName.find(':') != std::string::npos) {
            throw AmigaDiskError::invalidName(newName, "name must not contain '/' or ':'");
        }
        checkNewName(newName);
        const uint32_t directory = parentDirectoryOf(components);
        const auto block = findEntry(components.back(), directory);
        if (!block) {
            throw AmigaDiskError::pathNotFound(path);
        }
        // Finding the entry itself is no clash, so a new name that the lookup treats as equal to
        // the old one is accepted.
        if (const auto other = findEntry(newName, directory); other && *other != *block) {
            std::string parentPath;
            for (size_t i = 0; i + 1 < components.size(); ++i) {
                parentPath = joinAmigaPath(parentPath, components[i]);
            }
            throw AmigaDiskError::entryExists(parentPath + "/" + newName);
        }
        beginWrite();
        const auto s = static_cast<size_t>(fsBlockSize_);
        // The old name comes from the header, not from the path, whose spelling may differ from
        // what is stored.
        const std::string oldName = flags_.isLongNameFS ? readBSTR(readBlock(*block), s - 184, 112)
                                                        : readBSTR(readBlock(*block), s - 80, 32);
        unlinkFromHashChain(*block, oldName, directory);
        Bytes header = readBlock(*block);
        // The link at s - 16 names the next entry of the old chain. It is cleared so the entry
        // doesn't carry that chain's tail into the new one.
        writeBE32(header, 0, s - 16);
        if (flags_.isLongNameFS) {
            // The name field on these volumes is followed by the (empty) comment; clear both.
            std::fill(header.begin() + static_cast<std::ptrdiff_t>(s - 184),
                      header.begin() + static_cast<std::ptrdiff_t>(s - 184 + 112), 0);
            writeBSTR(header, newName, s - 184, 110);
        } else {
            std::fill(header.begin() + static_cast<std::ptrdiff_t>(s - 80),
                      header.begin() + static_cast<std::ptrdiff_t>(s - 80 + 32), 0);
            writeBSTR(header, newName, s - 80, 31);
        }
        embedFFSBlockChecksum(header);
        writeBlock(*block, header);
        // Comes after the header is written, so the block already has its new name and a cleared
        // link when it joins the chain.
        insertIntoHashChain(*block, newName, directory);
    });
}

} // namespace DiskKit
