/*
 * Adds a hard link to an FFS volume by editing its blocks directly. Both paths are resolved
 * through the hash tables from the root, a free block is taken from the bitmap, and a link header
 * is built in it from the object's own header. The link is then hung on two chains: the object's
 * chain of links, at the end, and the hash chain of its folder, at the front. Blocks are read,
 * changed and written back one at a time with fresh checksums, so a later step must read a block
 * again if an earlier one may have written it.
 */
#include <cctype>
#include <stdexcept>
#include <vector>

#include "diskkit/device/ByteFields.hpp"
#include "diskkit/device/Checksums.hpp"
#include "diskkit/ffs/FFSNames.hpp"
#include "testing/HardLinkMakers.hpp"

namespace OrvaneTesting {

using namespace DiskKit;

namespace {

// Empty parts are dropped: "/S//Prefs/" gives S and Prefs, and a path of slashes alone gives an
// empty list.
std::vector<std::string> components(const std::string& path) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at <= path.size()) {
        const size_t slash = std::min(path.find('/', at), path.size());
        if (slash > at)
            out.push_back(path.substr(at, slash - at));
        at = slash + 1;
    }
    return out;
}

// Upper and lower case count as equal. The cast to uint8_t matters because toupper is undefined
// for negative char values.
bool sameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(uint8_t(a[i])) != std::toupper(uint8_t(b[i])))
            return false;
    return true;
}

// Holds references to the device and the geometry, so both must outlive it.
struct FfsBlocks {
    BlockDevice& device;
    const FfsGeometry& g;
    size_t s;
    bool longNames;
    bool international;

    FfsBlocks(BlockDevice& d, const FfsGeometry& geometry)
        : device(d), g(geometry), s(size_t(geometry.blockSize)) {
        const Bytes boot = device.read(g.partStart, 4);
        // The fourth boot byte gives the variant of the file system. 3 means international hashing
        // with short names, 6 and 7 long names as well, while 0 and 1 have neither.
        longNames = boot[3] == 6 || boot[3] == 7;
        international = (boot[3] & 0x06) != 0;
    }
    Bytes read(uint32_t block) {
        return device.read(g.partStart + int64_t(block) * g.blockSize, g.blockSize);
    }
    // With `header` set, the checksum is embedded in the caller's buffer before writing. Bitmap
    // blocks use another checksum and do not go through here.
    void write(uint32_t block, Bytes& data, bool header) {
        if (header)
            embedFFSBlockChecksum(data);
        device.write(data, g.partStart + int64_t(block) * g.blockSize);
    }
    // Position of the length byte; the characters follow it. With 512-byte blocks that is 328 with
    // long names and 432 without.
    size_t nameAt() const { return longNames ? s - 184 : s - 80; }
    std::string nameOf(const Bytes& header) const {
        const size_t at = nameAt();
        return std::string(header.begin() + long(at + 1), header.begin() + long(at + 1 + header[at]));
    }
    // The result is a byte offset into the folder's block, not a slot number. Hashing has to match
    // the volume's variant, or the name is looked up on the wrong chain.
    size_t slotOf(const std::string& name) const {
        return size_t(24 + 4 * ffsHashName(name, int64_t(s / 4 - 56), international));
    }
    uint32_t find(uint32_t directory, const std::string& name) {
        const Bytes dir = read(directory);
        // Only the one chain the name hashes to is searched, and the step limit ends a chain that
        // loops.
        for (uint32_t h = readBE32(dir, slotOf(name)), steps = 0; h != 0 && steps < 10000; ++steps) {
            const Bytes header = read(h);
            if (sameName(nameOf(header), name))
                return h;
            h = readBE32(header, s - 16);
        }
        throw std::runtime_error("no entry named " + name);
    }
    // `count` lets a caller stop before the last name, to get the folder of an entry that does not
    // exist yet. A count of 0 gives the root.
    uint32_t resolve(const std::vector<std::string>& parts, size_t count) {
        uint32_t current = g.rootBlock;
        for (size_t i = 0; i < count; ++i)
            current = find(current, parts[i]);
        return current;
    }
    // Takes the first free block of the bitmap and marks it used.
    uint32_t allocate() {
        const Bytes root = read(g.rootBlock);
        std::vector<uint32_t> maps;
        for (size_t i = 0; i < 25; ++i)
            if (uint32_t p = readBE32(root, s - 196 + 4 * i); p != 0 && p != 0xFFFFFFFF)
                maps.push_back(p);
        for (uint32_t ext = readBE32(root, s - 96); ext != 0;) {
            const Bytes e = read(ext);
            for (size_t i = 0; i < s / 4 - 1 && readBE32(e, 4 * i) != 0; ++i)
                maps.push_back(readBE32(e, 4 * i));
            ext = readBE32(e, s - 4);
        }
        const int64_t perMap = int64_t(s / 4 - 1) * 32;
        for (size_t m = 0; m < maps.size(); ++m) {
            Bytes map = read(maps[m]);
            for (int64_t bit = 0; bit < perMap; ++bit) {
                // Bit 0 of the first map is the first block after the reserved ones. With 2
                // reserved blocks and 4064 bits a map, bit 5 of map 1 is block 2 + 4064 + 5 =
                // 4071.
                const int64_t block = g.reserved + int64_t(m) * perMap + bit;
                if (block >= g.totalBlocks)
                    break;
                const size_t at = size_t(4 + bit / 32 * 4);
                const uint32_t word = readBE32(map, at);
                if (word & (1u << (bit % 32))) {
                    // A set bit means free, so taking the block clears it. The map goes to disk at
                    // once, and the next call sees the block as used.
                    writeBE32(map, word & ~(1u << (bit % 32)), at);
                    embedBitmapBlockChecksum(map);
                    device.write(map, g.partStart + int64_t(maps[m]) * g.blockSize);
                    return uint32_t(block);
                }
            }
        }
        throw std::runtime_error("no free block for a hard link");
    }
};

} // namespace

void makeFfsHardLink(BlockDevice& device, const FfsGeometry& volume, const std::string& objectPath,
                     const std::string& linkPath) {
    FfsBlocks v(device, volume);
    const size_t s = v.s;
    const auto objectParts = components(objectPath);
    const auto linkParts = components(linkPath);
    if (objectParts.empty() || linkParts.empty())
        throw std::runtime_error("hard link paths must name entries");
    // Paths and type are checked before allocate() writes the bitmap, so a wrong path throws with
    // the volume unchanged.
    const uint32_t object = v.resolve(objectParts, objectParts.size());
    const uint32_t directory = v.resolve(linkParts, linkParts.size() - 1);
    const std::string& name = linkParts.back();
    Bytes objectHeader = v.read(object);
    const auto secType = int32_t(readBE32(objectHeader, s - 4));
    if (secType != 2 && secType != -3)
        throw std::runtime_error(objectPath + " is neither a file nor a drawer");

    const uint32_t link = v.allocate();
    Bytes header(s, 0);
    writeBE32(header, 2, 0);
    writeBE32(header, link, 4);
    // The link takes over the object's protection bits and its three date words; with long names
    // the date lies at another offset.
    writeBE32(header, readBE32(objectHeader, s - 192), s - 192);
    const size_t dateAt = v.longNames ? s - 60 : s - 92;
    for (size_t i = 0; i < 12; i += 4)
        writeBE32(header, readBE32(objectHeader, dateAt + i), dateAt + i);
    header[v.nameAt()] = uint8_t(name.size());
    std::copy(name.begin(), name.end(), header.begin() + long(v.nameAt() + 1));
    writeBE32(header, object, s - 44);
    writeBE32(header, directory, s - 12);
    // A link to a drawer (2) gets type 4, a link to a file (-3) gets -4.
    writeBE32Signed(header, secType == 2 ? 4 : -4, s - 4);

    // The new link goes to the end of the object's chain.
    uint32_t last = object;
    Bytes lastHeader = objectHeader;
    // If the object has no links yet, `last` stays the object itself and its own header receives
    // the first link.
    for (int steps = 0; readBE32(lastHeader, s - 40) != 0 && steps < 10000; ++steps) {
        last = readBE32(lastHeader, s - 40);
        lastHeader = v.read(last);
    }
    writeBE32(lastHeader, link, s - 40);
    v.write(last, lastHeader, true);

    // Read only now, because the folder can be the very block just written, as when a drawer gets
    // a link inside itself. An older copy would undo the new chain pointer.
    Bytes dir = v.read(directory);
    const size_t slot = v.slotOf(name);
    // The link goes in front of the slot's old chain, and it is written before the folder points
    // at it.
    writeBE32(header, readBE32(dir, slot), s - 16);
    v.write(link, header, true);
    writeBE32(dir, link, slot);
    v.write(directory, dir, true);
}

} // namespace OrvaneTesting
