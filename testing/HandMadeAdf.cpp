/*
 * Damages 512-byte-block floppy images by patching header blocks directly, with no volume object
 * involved. The three functions follow one pattern: read the whole image into memory, find a
 * header block through the root's hash table or by scanning, change its fields, redo the checksum
 * of a changed block and write the file back. The write comes last, so an entry that is not found
 * throws and leaves the image as it was.
 */
#include "testing/HandMadeAdf.hpp"

#include <algorithm>
#include <stdexcept>

#include "diskkit/device/ByteFields.hpp"
#include "diskkit/device/Checksums.hpp"
#include "diskkit/ffs/FFSNames.hpp"
#include "testing/TempFiles.hpp"

namespace OrvaneTesting {

using namespace DiskKit;

void renameAdfRootEntry(const std::filesystem::path& adf, const std::string& oldName,
                        const std::string& newName) {
    constexpr size_t blockSize = 512, slots = 72, nameAt = 432, chainAt = 496;
    Bytes image = readFile(adf);
    const int64_t total = int64_t(image.size() / blockSize);
    // The root lies halfway between the two boot blocks and the end: 1760 blocks give (2 + 1759) /
    // 2 = 880, so byte 450560.
    const size_t root = size_t((2 + total - 1) / 2) * blockSize;
    // The fourth byte of the image tells the file system variant. From 2 on, names are hashed the
    // international way, and the wrong choice could put an accented name in a slot where no lookup
    // finds it.
    const bool international = image[3] >= 2;
    auto block = [&](uint32_t n) { return MutableByteView(image).subspan(size_t(n) * blockSize, blockSize); };
    auto nameOf = [&](uint32_t n) {
        auto b = block(n);
        return std::string(b.begin() + nameAt + 1, b.begin() + nameAt + 1 + b[nameAt]);
    };
    MutableByteView rootBlock = MutableByteView(image).subspan(root, blockSize);
    for (size_t slot = 0; slot < slots; ++slot) {
        uint32_t previous = 0;
        // The step count ends the walk on a chain that loops.
        for (uint32_t h = readBE32(rootBlock, 24 + 4 * slot), steps = 0; h != 0 && steps < 1000; ++steps) {
            const uint32_t next = readBE32(block(h), chainAt);
            if (nameOf(h) != oldName) {
                previous = h;
                h = next;
                continue;
            }
            // Unlinking comes before the insertion below: if the new name hashes to the slot this
            // header already leads, the header would otherwise be chained to itself.
            if (previous == 0) {
                writeBE32(rootBlock, next, 24 + 4 * slot);
            } else {
                writeBE32(block(previous), next, chainAt);
                embedFFSBlockChecksum(block(previous));
            }
            auto header = block(h);
            header[nameAt] = uint8_t(newName.size());
            // Clears the 30 bytes after the length, so no tail of a longer old name stays behind.
            std::fill(header.begin() + nameAt + 1, header.begin() + nameAt + 31, 0);
            std::copy(newName.begin(), newName.end(), header.begin() + nameAt + 1);
            const size_t newSlot = size_t(ffsHashName(newName, slots, international));
            writeBE32(header, readBE32(rootBlock, 24 + 4 * newSlot), chainAt);
            writeBE32(rootBlock, h, 24 + 4 * newSlot);
            embedFFSBlockChecksum(header);
            embedFFSBlockChecksum(rootBlock);
            writeFile(adf, image);
            return;
        }
    }
    throw std::runtime_error("no root entry named " + oldName + " in " + adf.string());
}

void loopAdfRootDirectory(const std::filesystem::path& adf, const std::string& name) {
    constexpr size_t blockSize = 512, slots = 72, nameAt = 432;
    Bytes image = readFile(adf);
    const int64_t total = int64_t(image.size() / blockSize);
    const size_t root = size_t((2 + total - 1) / 2) * blockSize;
    const bool international = image[3] >= 2;
    MutableByteView rootBlock = MutableByteView(image).subspan(root, blockSize);
    const size_t slot = size_t(ffsHashName(name, slots, international));
    const uint32_t header = readBE32(rootBlock, 24 + 4 * slot);
    if (header == 0)
        throw std::runtime_error("no root entry named " + name + " in " + adf.string());
    auto block = MutableByteView(image).subspan(size_t(header) * blockSize, blockSize);
    if (std::string(block.begin() + nameAt + 1, block.begin() + nameAt + 1 + block[nameAt]) != name)
        throw std::runtime_error(name + " is not first in its hash chain in " + adf.string());
    // The header's own block number goes into its own table, at the slot its name hashes to, so
    // looking the name up inside the directory leads back to the same directory. The root block is
    // unchanged and needs no new checksum.
    writeBE32(block, header, 24 + 4 * slot);
    embedFFSBlockChecksum(block);
    writeFile(adf, image);
}

void shareAdfFileData(const std::filesystem::path& adf, const std::string& source,
                      const std::vector<std::string>& sharers) {
    constexpr size_t blockSize = 512, nameAt = 432;
    Bytes image = readFile(adf);
    auto block = [&](size_t n) { return MutableByteView(image).subspan(n * blockSize, blockSize); };
    // File headers: type 2 (header), secondary type -3 (file).
    auto headerOf = [&](const std::string& name) {
        for (size_t n = 2; n < image.size() / blockSize; ++n) {
            auto b = block(n);
            if (readBE32(b, 0) == 2 && readBE32(b, blockSize - 4) == uint32_t(-3) &&
                b[nameAt] == name.size() && std::equal(name.begin(), name.end(), b.begin() + nameAt + 1))
                return b;
        }
        throw std::runtime_error("no file named " + name + " in " + adf.string());
    };
    const auto from = headerOf(source);
    for (const auto& name : sharers) {
        auto to = headerOf(name);
        // High sequence, first data block, the data block table; the size; the extension.
        std::copy(from.begin() + 8, from.begin() + 12, to.begin() + 8);
        // Bytes 16 to 311 hold the first data block and the 72 table entries, but also the
        // source's checksum at 20, so the sharer's checksum is redone after the last copy.
        std::copy(from.begin() + 16, from.begin() + 24 + 72 * 4, to.begin() + 16);
        std::copy(from.begin() + blockSize - 188, from.begin() + blockSize - 184,
                  to.begin() + blockSize - 188);
        std::copy(from.begin() + blockSize - 8, from.begin() + blockSize - 4, to.begin() + blockSize - 8);
        embedFFSBlockChecksum(to);
    }
    writeFile(adf, image);
}

} // namespace OrvaneTesting
