/*
 * Renames entries by searching the raw bytes of a partition for directory blocks instead of
 * following the volume's tree. The range is read into memory once, a block with a match is patched
 * in a copy and written back at its own offset, and the device is synced before the count is
 * returned or the lack of a match is thrown.
 */
#include "testing/HandMadePfs3.hpp"

#include <algorithm>
#include <stdexcept>

#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/device/ByteFields.hpp"

namespace OrvaneTesting {

using namespace DiskKit;

int renamePfs3Entry(const std::filesystem::path& image, int64_t partitionStartByte, int64_t partitionBytes,
                    const std::string& oldName, const std::string& newName) {
    if (oldName.size() != newName.size())
        throw std::invalid_argument("renamePfs3Entry: the names must have the same length");
    // Directory blocks are reserved blocks of 1024 bytes starting on any sector: "DB", then
    // entries from byte 20 (size, type, anode, size, dates, protection, name length, name...).
    constexpr size_t reservedSize = 1024, entriesAt = 20, nameLengthAt = 17, nameAt = 18;
    constexpr uint16_t dirBlockID = 0x4442;
    auto device = BlockDevice::open(image);
    const Bytes part = device->read(partitionStartByte, partitionBytes);
    int renamed = 0;
    for (size_t at = 0; at + reservedSize <= part.size(); at += 512) {
        if (readBE16(part, at) != dirBlockID)
            continue;
        Bytes block(part.begin() + ptrdiff_t(at), part.begin() + ptrdiff_t(at + reservedSize));
        bool changed = false;
        for (size_t o = entriesAt; o < reservedSize && block[o] != 0;) {
            const size_t size = block[o];
            // An entry of at least 20 bytes that ends inside the block makes the name length at
            // byte 17 readable. Any other size ends the scan of this block, as a sector may begin
            // with the same two bytes by chance.
            if (size < 20 || o + size > reservedSize)
                break;
            const size_t length = block[o + nameLengthAt];
            // The name has to fit its entry too: two bytes from byte 18 need a size of at least
            // 20.
            if (length == oldName.size() && nameAt + length <= size &&
                std::equal(oldName.begin(), oldName.end(), block.begin() + ptrdiff_t(o + nameAt))) {
                std::copy(newName.begin(), newName.end(), block.begin() + ptrdiff_t(o + nameAt));
                changed = true;
                ++renamed;
            }
            o += size;
        }
        if (changed)
            device->write(block, partitionStartByte + int64_t(at));
    }
    device->sync();
    if (renamed == 0)
        throw std::runtime_error("renamePfs3Entry: no entry named " + oldName);
    return renamed;
}

} // namespace OrvaneTesting
