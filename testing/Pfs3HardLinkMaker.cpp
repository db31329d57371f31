/*
 * Adds a hard link to a PFS3 volume by editing its blocks on the device directly. Both paths are
 * resolved from the root directory's anode through directory blocks, a free anode is filled in and
 * hung on the object's chain of links, and an entry naming that anode is put into the link's
 * directory. Each change reads a block, alters it and writes it back at once, so later steps see
 * the earlier ones. Only the table of anode blocks is kept in memory, filled once when the volume
 * is opened.
 */
#include <array>
#include <cctype>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <vector>

#include "diskkit/device/ByteFields.hpp"
#include "testing/HardLinkMakers.hpp"

namespace OrvaneTesting {

using namespace DiskKit;

namespace {

constexpr uint32_t rootDirectory = 5;
constexpr size_t entriesAt = 20;
constexpr size_t reservedBytes = 1024;

// Compares without regard to case. The casts to uint8_t matter because toupper is undefined for
// negative values, which bytes from 0x80 up would be as signed chars.
bool sameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(uint8_t(a[i])) != std::toupper(uint8_t(b[i])))
            return false;
    return true;
}

// One directory entry, every field as stored.
struct Entry {
    int8_t type = 0;
    uint32_t anode = 0;
    uint32_t fsize = 0;
    uint16_t day = 0, minute = 0, tick = 0;
    uint8_t protection = 0;
    std::string name, comment;
    // Optional 16-bit fields, held here by flag bit; one that is absent on disk is zero here.
    std::array<uint16_t, 11> words{};

    // The link number is spread over words 0 and 1, high half first: 0x00020007 gives 2 and 7. A
    // number below 65536 leaves word 0 zero, so encode stores one word instead of two.
    uint32_t link() const { return uint32_t(words[0]) << 16 | words[1]; }
    void setLink(uint32_t nr) {
        words[0] = uint16_t(nr >> 16);
        words[1] = uint16_t(nr);
    }

    static Entry decode(const Bytes& b, size_t o) {
        Entry e;
        const size_t size = b[o];
        e.type = int8_t(b[o + 1]);
        e.anode = readBE32(b, o + 2);
        e.fsize = readBE32(b, o + 6);
        e.day = readBE16(b, o + 10);
        e.minute = readBE16(b, o + 12);
        e.tick = readBE16(b, o + 14);
        e.protection = b[o + 16];
        const size_t nl = b[o + 17];
        e.name.assign(b.begin() + long(o + 18), b.begin() + long(o + 18 + nl));
        const size_t cl = b[o + 18 + nl];
        e.comment.assign(b.begin() + long(o + 19 + nl), b.begin() + long(o + 19 + nl + cl));
        // The flags take the last two bytes and the words lie before them in reverse, the lowest
        // set bit nearest the flags. With bits 0 and 1 set, word 0 is at size - 4 and word 1 at
        // size - 6; with bit 1 alone, word 1 is at size - 4.
        size_t at = o + size - 2;
        const uint16_t flags = readBE16(b, at);
        for (size_t i = 0; i < 11; ++i)
            if (flags & (1u << i)) {
                at -= 2;
                e.words[i] = readBE16(b, at);
            }
        return e;
    }

    Bytes encode() const {
        size_t nonZero = 0;
        for (uint16_t w : words)
            nonZero += w != 0;
        // The fixed part, name and comment with their length bytes take 19 bytes plus both texts,
        // rounded up to even. A 3-letter name without comment needs 22; two non-zero words and the
        // flags make it 28.
        const size_t size = ((20 + name.size() + comment.size()) & ~size_t(1)) + 2 * nonZero + 2;
        // The size must fit the single byte at offset 0.
        if (size > 255)
            throw std::runtime_error("directory entry of " + name + " too large");
        Bytes out(size, 0);
        out[0] = uint8_t(size);
        out[1] = uint8_t(type);
        writeBE32(out, anode, 2);
        writeBE32(out, fsize, 6);
        writeBE16(out, day, 10);
        writeBE16(out, minute, 12);
        writeBE16(out, tick, 14);
        out[16] = protection;
        out[17] = uint8_t(name.size());
        std::copy(name.begin(), name.end(), out.begin() + 18);
        out[18 + name.size()] = uint8_t(comment.size());
        std::copy(comment.begin(), comment.end(), out.begin() + long(19 + name.size()));
        size_t at = size - 2;
        uint16_t flags = 0;
        // Must run in the same order as the loop in decode, or the words come back under other
        // bits.
        for (size_t i = 0; i < 11; ++i)
            if (words[i] != 0) {
                flags |= uint16_t(1u << i);
                at -= 2;
                writeBE16(out, words[i], at);
            }
        writeBE16(out, flags, size - 2);
        return out;
    }
};

// An entry together with its place on disk, which splice needs to replace it. The place holds only
// until an entry before it in the same block changes size.
struct Located {
    Entry entry;
    uint32_t block = 0;
    size_t offset = 0;
    size_t size = 0;
};

// Access to the volume's blocks. Sector numbers count from base in units of 512 bytes, and anodes
// and directory blocks are read as two sectors, 1024 bytes.
struct Pfs3Blocks {
    BlockDevice& device;
    int64_t base;
    bool split = true;
    std::map<uint32_t, uint32_t> anodeBlocks; // seqnr -> block

    Pfs3Blocks(BlockDevice& d, int64_t baseLBA) : device(d), base(baseLBA) {
        const Bytes root = read(2, 1);
        if (readBE32(root, 0) != 0x50465301)
            throw std::runtime_error("no PFS3 root block");
        const uint32_t options = readBE32(root, 4);
        // Chooses how anodePlace and freeAnode number the anodes; the two must agree.
        split = options & 2;
        if (!(options & 4))
            throw std::runtime_error("PFS3 hard links need a volume with extra fields");
        std::vector<std::pair<uint32_t, uint32_t>> indexBlocks;
        // With this bit the index blocks are found one level deeper, through the extension block
        // and its super blocks; otherwise the root block lists them itself. Either way each gets
        // its running number, so entry 2 of super block 1 is index block 255.
        if (options & 0x80) {
            const Bytes ext = read(readBE32(root, 88), 2);
            for (uint32_t sn = 0; sn < 16; ++sn)
                if (const uint32_t sb = readBE32(ext, 64 + 4 * sn); sb != 0) {
                    const Bytes super = read(sb, 2);
                    for (uint32_t i = 0; i < 253; ++i)
                        if (const uint32_t b = readBE32(super, 12 + 4 * i); b != 0)
                            indexBlocks.push_back({sn * 253 + i, b});
                }
        } else {
            // The highest slot, n = 98, lies at byte 508 and so still ends within the one sector
            // read for the root.
            for (uint32_t n = 0; n < 99; ++n)
                if (const uint32_t b = readBE32(root, 96 + 4 * (n + 5)); b != 0)
                    indexBlocks.push_back({n, b});
        }
        // An anode block's sequence number follows from its position: entry 2 of index block 1 is
        // number 255. Empty slots are left out of the map, so anodePlace rejects anodes in them.
        for (auto [n, b] : indexBlocks) {
            const Bytes index = read(b, 2);
            for (uint32_t i = 0; i < 253; ++i)
                if (const uint32_t ab = readBE32(index, 12 + 4 * i); ab != 0)
                    anodeBlocks[n * 253 + i] = ab;
        }
    }

    Bytes read(uint32_t sector, uint32_t count) {
        return device.read((base + int64_t(sector)) * 512, int64_t(count) * 512);
    }
    void write(uint32_t sector, const Bytes& data) { device.write(data, (base + int64_t(sector)) * 512); }

    // Where anode `nr` lies: its block and the byte offset in it.
    std::pair<uint32_t, size_t> anodePlace(uint32_t nr) {
        // Split numbers carry the block in the high half: 0x00010003 is anode 3 of block 1, at
        // byte 52. Otherwise they run on, 84 to a block: 100 is anode 16 of block 1, at byte 208.
        const uint32_t seq = split ? nr >> 16 : nr / 84;
        const uint32_t off = split ? nr & 0xFFFF : nr % 84;
        const auto it = anodeBlocks.find(seq);
        if (it == anodeBlocks.end() || off >= 84)
            throw std::runtime_error("anode " + std::to_string(nr) + " not found");
        return {it->second, 16 + 12 * size_t(off)};
    }
    // The three fields of an anode. In a directory's chain they are block count, first block and
    // next anode; in a link anode, as makePfs3HardLink writes it, link directory, object directory
    // and next link. Zero ends either chain.
    std::array<uint32_t, 3> anode(uint32_t nr) {
        const auto [block, at] = anodePlace(nr);
        const Bytes b = read(block, 2);
        return {readBE32(b, at), readBE32(b, at + 4), readBE32(b, at + 8)};
    }
    void setAnode(uint32_t nr, const std::array<uint32_t, 3>& value) {
        const auto [block, at] = anodePlace(nr);
        Bytes b = read(block, 2);
        for (size_t i = 0; i < 3; ++i)
            writeBE32(b, value[i], at + 4 * i);
        write(block, b);
    }
    // Returns the lowest anode above the root directory's whose three fields are all zero. Nothing
    // is reserved by this: the anode counts as free until setAnode stores something non-zero.
    uint32_t freeAnode() {
        for (auto [seq, block] : anodeBlocks) {
            const Bytes b = read(block, 2);
            for (uint32_t off = 0; off < 84; ++off) {
                const uint32_t nr = split ? seq << 16 | off : seq * 84 + off;
                const size_t at = 16 + 12 * off;
                if (nr > rootDirectory && readBE32(b, at) == 0 && readBE32(b, at + 4) == 0 &&
                    readBE32(b, at + 8) == 0)
                    return nr;
            }
        }
        throw std::runtime_error("no free anode for a hard link");
    }

    std::vector<uint32_t> directoryBlocks(uint32_t dirAnode) {
        std::vector<uint32_t> out;
        // The step limit ends the walk even if the chain runs in a circle.
        for (uint32_t nr = dirAnode, steps = 0; nr != 0 && steps < 10000; ++steps) {
            const auto a = anode(nr);
            for (uint32_t k = 0; k < a[0]; ++k)
                out.push_back(a[1] + k);
            nr = a[2];
        }
        return out;
    }
    // Visits the entries of a directory until `visit` returns true.
    void walk(uint32_t dirAnode, const std::function<bool(const Located&)>& visit) {
        for (uint32_t block : directoryBlocks(dirAnode)) {
            const Bytes b = read(block, 2);
            // A zero size byte ends the entries of a block; the walk then goes on with the next
            // block.
            for (size_t o = entriesAt; o < b.size() && b[o] != 0; o += b[o])
                if (visit({Entry::decode(b, o), block, o, b[o]}))
                    return;
        }
    }
    // Returns the first match in directory order and throws if there is none; `what` serves only
    // the error text.
    Located find(uint32_t dirAnode, const std::function<bool(const Entry&)>& match, const std::string& what) {
        std::optional<Located> hit;
        walk(dirAnode, [&](const Located& l) {
            if (match(l.entry))
                hit = l;
            return hit.has_value();
        });
        if (!hit)
            throw std::runtime_error("no entry " + what);
        return *hit;
    }
    // Follows the first `count` parts down from the root; a count of 0 gives the root directory.
    // Only entries of type 2 are followed, so a path cannot lead through a link to a drawer.
    uint32_t directory(const std::vector<std::string>& parts, size_t count) {
        uint32_t current = rootDirectory;
        for (size_t i = 0; i < count; ++i)
            current = find(
                          current, [&](const Entry& e) { return e.type == 2 && sameName(e.name, parts[i]); },
                          "named " + parts[i])
                          .entry.anode;
        return current;
    }
    // Replaces `size` bytes at `offset` of a directory block with `bytes`, moving what follows.
    void splice(uint32_t block, size_t offset, size_t size, const Bytes& bytes) {
        Bytes b = read(block, 2);
        size_t end = entriesAt;
        while (end < b.size() && b[end] != 0)
            end += b[end];
        // Checked before anything is written, and leaves at least one zero byte to end the list.
        // With entries ending at 1000, inserting 22 bytes passes (1023) and 24 throws (1025).
        if (end - size + bytes.size() + 1 >= reservedBytes)
            throw std::runtime_error("no room in directory block " + std::to_string(block));
        Bytes tail(b.begin() + long(offset + size), b.begin() + long(end));
        // Clears the old entries first, so that after a shorter replacement no stale bytes follow
        // the last entry and get read as another.
        std::fill(b.begin() + long(offset), b.begin() + long(end), 0);
        std::copy(bytes.begin(), bytes.end(), b.begin() + long(offset));
        std::copy(tail.begin(), tail.end(), b.begin() + long(offset + bytes.size()));
        write(block, b);
    }
};

// Splits at slashes and drops empty parts: "a//b/" gives "a" and "b", and an empty path gives
// none.
std::vector<std::string> parts(const std::string& path) {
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

} // namespace

// Both parent directories and the object must exist. A link at the object is refused, since only
// types 2 and -3 pass. The link's name is not checked against those already in its directory.
void makePfs3HardLink(BlockDevice& device, int64_t baseLBA, const std::string& objectPath,
                      const std::string& linkPath) {
    Pfs3Blocks v(device, baseLBA);
    const auto objectParts = parts(objectPath);
    const auto linkParts = parts(linkPath);
    if (objectParts.empty() || linkParts.empty())
        throw std::runtime_error("hard link paths must name entries");
    const uint32_t objectDir = v.directory(objectParts, objectParts.size() - 1);
    const uint32_t linkDir = v.directory(linkParts, linkParts.size() - 1);
    const Located object = v.find(
        objectDir, [&](const Entry& e) { return sameName(e.name, objectParts.back()); }, objectPath);
    if (object.entry.type != 2 && object.entry.type != -3)
        throw std::runtime_error(objectPath + " is neither a file nor a drawer");

    const uint32_t link = v.freeAnode();
    // Stored before the chain points to it. The link becomes the new end of the chain, hence the
    // zero.
    v.setAnode(link, {linkDir, objectDir, 0});
    // The first link goes into the object's own entry, which grows by one or two words and may
    // find no room in its block. Later links change only the last anode of the chain.
    if (object.entry.link() == 0) {
        Entry changed = object.entry;
        changed.setLink(link);
        v.splice(object.block, object.offset, object.size, changed.encode());
    } else {
        uint32_t last = object.entry.link();
        for (int steps = 0; v.anode(last)[2] != 0 && steps < 10000; ++steps)
            last = v.anode(last)[2];
        auto value = v.anode(last);
        value[2] = link;
        v.setAnode(last, value);
    }

    Entry entry;
    entry.type = object.entry.type == 2 ? 4 : -4;
    entry.anode = link;
    entry.fsize = object.entry.fsize;
    entry.day = object.entry.day;
    entry.minute = object.entry.minute;
    entry.tick = object.entry.tick;
    entry.protection = object.entry.protection;
    entry.name = linkParts.back();
    // The two entries point at each other: with object anode 9 and link anode 12, the object's
    // chain leads to 12, while the link's entry has anode 12 and link field 9.
    entry.setLink(object.entry.anode);
    const Bytes bytes = entry.encode();
    // Read anew from the device, because the object's entry may have grown in this same directory.
    // The room test matches the one in splice, so the first block that passes takes the entry.
    for (uint32_t block : v.directoryBlocks(linkDir)) {
        const Bytes b = v.read(block, 2);
        size_t end = entriesAt;
        while (end < b.size() && b[end] != 0)
            end += b[end];
        if (end + bytes.size() + 1 < reservedBytes) {
            v.splice(block, end, 0, bytes);
            return;
        }
    }
    throw std::runtime_error("no room for the link in its directory");
}

} // namespace OrvaneTesting
