/*
 * Walks a PFS3 volume from its root block and checks that its structures agree, collecting
 * problems as text instead of stopping at the first. run() sets the order: root fields, bitmap and
 * anode index blocks, deldir, directory tree, hard links, and last the comparison of both bitmaps
 * and the anode blocks with what the walk reached. Those comparisons rest on shared state that
 * claim(), chain() and walkDirectory() fill on the way, so they have to come after the walk.
 */
#include "testing/Pfs3Checker.hpp"

#include <functional>
#include <map>
#include <set>

namespace OrvaneTesting {

using DiskKit::Bytes;

namespace {
// Big-endian: bytes 0x12 0x34 give 0x1234. at() throws on an offset past the end, which
// checkPfs3Volume turns into a reported problem.
uint16_t be16(const Bytes& b, size_t at) {
    return uint16_t(b.at(at) << 8 | b.at(at + 1));
}
uint32_t be32(const Bytes& b, size_t at) {
    return uint32_t(be16(b, at)) << 16 | be16(b, at + 2);
}

// Holds the state of one check; the maps and sets are not cleared, so run() is for a single call
// per object. Block numbers are 512-byte sectors counted from base, and a reserved block spans two
// of them.
struct Checker {
    DiskKit::BlockDevice& dev;
    int64_t base;
    uint32_t sectors;
    Pfs3CheckReport report;
    Checker(DiskKit::BlockDevice& d, int64_t b, uint32_t s) : dev(d), base(b), sectors(s) {}

    // The first two are sector numbers, the third counts 1024-byte blocks.
    uint32_t firstReserved = 0, lastReserved = 0, numreserved = 0;
    // Placeholders until run() reads the option bits from the root block.
    bool split = true, extFields = true, supermode = false;
    std::map<uint32_t, std::string> reachable; // reserved block index -> what
    std::map<uint32_t, uint32_t> anodeBlocks;  // seqnr -> block number
    std::set<uint32_t> usedAnodes;
    // First sector and length of the runs that hold file data, kept for the comparison with the
    // data bitmap.
    std::vector<std::pair<uint32_t, uint32_t>> runs;
    // Hard links: objects naming a first link, and link entries by their link anode.
    struct LinkedObject {
        uint32_t directory = 0;
        uint32_t firstLink = 0;
        std::string path;
    };
    struct LinkEntry {
        uint32_t directory = 0;
        uint32_t object = 0;
        std::string path;
        bool onChain = false;
    };
    // Keyed by the object's own anode, while linkEntries is keyed by the link's anode.
    std::map<uint32_t, LinkedObject> linkedObjects;
    std::map<uint32_t, LinkEntry> linkEntries;

    // Problems past the fiftieth are dropped, so a badly damaged volume still gives a short
    // report.
    void problem(const std::string& p) {
        if (report.problems.size() < 50)
            report.problems.push_back(p);
    }

    Bytes read(uint32_t sector, uint32_t count) {
        // Widened to 64 bits before multiplying, since a 32-bit byte offset would wrap at 4 GiB.
        return dev.read((base + int64_t(sector)) * 512, int64_t(count) * 512);
    }

    // A reserved block reached from the root; false when it is out of range or reached twice.
    bool claim(uint32_t block, const std::string& what, Bytes& out, uint16_t id) {
        // The range test comes first, so the subtraction cannot wrap below zero.
        if (block < firstReserved || block > lastReserved || (block - firstReserved) % 2 != 0) {
            problem(what + ": block " + std::to_string(block) + " outside the reserved area");
            return false;
        }
        const uint32_t k = (block - firstReserved) / 2;
        // The first owner stays in the map and is named in the message. The entry also stays when
        // the id turns out wrong, so the bitmap comparison still takes the block as used.
        if (!reachable.emplace(k, what).second) {
            problem(what + ": block " + std::to_string(block) + " already used by " + reachable[k]);
            return false;
        }
        out = read(block, 2);
        if (be16(out, 0) != id) {
            problem(what + ": block " + std::to_string(block) + " has the wrong id");
            return false;
        }
        return true;
    }

    // Finds the block and slot of an anode. With split numbers the high half is the block's
    // sequence number and the low half the slot, so 0x00010005 is slot 5 of block 1; otherwise 84
    // slots follow on from block to block, and 89 names the same slot. The outputs are set only
    // when it returns true.
    bool anode(uint32_t nr, uint32_t& cs, uint32_t& bn, uint32_t& next) {
        const uint32_t seq = split ? nr >> 16 : nr / 84;
        const uint32_t off = split ? nr & 0xFFFF : nr % 84;
        auto it = anodeBlocks.find(seq);
        // A split number can carry a slot up to 65535, but a block has 84: a 16-byte header and 84
        // times 12 bytes fill its 1024.
        if (it == anodeBlocks.end() || off >= 84) {
            problem("anode " + std::to_string(nr) + " unreachable");
            return false;
        }
        const Bytes b = read(it->second, 2);
        // Slot 5 starts at byte 16 + 60 = 76, with the run length, the first sector and the next
        // anode.
        cs = be32(b, 16 + 12 * off);
        bn = be32(b, 20 + 12 * off);
        next = be32(b, 24 + 12 * off);
        return true;
    }

    // The chain's runs; checks cycles and ranges.
    std::vector<std::pair<uint32_t, uint32_t>> chain(uint32_t nr, const std::string& what) {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        // Covers this chain alone and stops loops; usedAnodes spans the volume and catches anodes
        // shared between chains.
        std::set<uint32_t> seen;
        while (nr != 0) {
            if (!seen.insert(nr).second) {
                problem(what + ": anode chain loops at " + std::to_string(nr));
                break;
            }
            // Sharing is reported but does not end the walk, so the rest of the chain is still
            // checked.
            if (!usedAnodes.insert(nr).second)
                problem(what + ": anode " + std::to_string(nr) + " used twice");
            uint32_t cs, bn, next;
            if (!anode(nr, cs, bn, next))
                break;
            if (cs == 0 && bn == 0 && next == 0)
                problem(what + ": chain reaches free anode " + std::to_string(nr));
            if (cs != 0) {
                // Summed in 64 bits: 0xFFFFFF00 + 0x200 would wrap to 0x100 and pass. Runs that
                // fail are left out, which keeps run()'s index into its table of data sectors
                // below the upper end.
                if (bn == 0xFFFFFFFF || uint64_t(bn) + cs > sectors)
                    problem(what + ": run " + std::to_string(bn) + "+" + std::to_string(cs) +
                            " outside partition");
                else
                    out.push_back({bn, cs});
            }
            nr = next;
        }
        return out;
    }

    // Checks one directory and recurses into its subdirectories. dirsSeen is shared by the whole
    // recursion, so a directory that contains one of its ancestors ends there instead of recursing
    // forever.
    void walkDirectory(uint32_t dirAnode, uint32_t parent, const std::string& path,
                       std::set<uint32_t>& dirsSeen) {
        if (!dirsSeen.insert(dirAnode).second) {
            problem(path + ": directory visited twice");
            return;
        }
        report.directories++;
        const auto dirRuns = chain(dirAnode, "dir " + path);
        if (dirRuns.empty())
            problem(path + ": directory without blocks");
        std::set<std::string> names;
        for (auto [bn, cs] : dirRuns)
            for (uint32_t i = 0; i < cs; ++i) {
                Bytes b;
                // Directory blocks lie in the reserved area, so they are recorded through claim()
                // and not in runs. A block that fails is skipped and the others are still read.
                if (!claim(bn + i, "dirblock of " + path, b, 0x4442))
                    continue;
                if (be32(b, 12) != dirAnode || be32(b, 16) != parent)
                    problem(path + ": dirblock " + std::to_string(bn + i) + " has wrong anodenr/parent");
                // Entries follow a 20-byte header, and a zero size byte or the end of the block
                // ends them.
                size_t o = 20;
                while (o < b.size() && b[o] != 0) {
                    const size_t s = b[o];
                    // The minimum guarantees that the loop moves forward and that the fixed fields
                    // can be read. After a bad size the next entry's place is unknown, so the rest
                    // of the block is given up.
                    if (s < 20 || o + s > b.size()) {
                        problem(path + ": entry with invalid size");
                        break;
                    }
                    const size_t nl = b[o + 17];
                    // The first half must hold before the second may read the comment's length
                    // byte, which sits right behind the name.
                    if (19 + nl > s || 19 + nl + b[o + 18 + nl] > s) {
                        problem(path + ": entry name/comment outside entry");
                        break;
                    }
                    uint32_t linkField = 0;
                    if (extFields) {
                        const size_t cl = b[o + 18 + nl];
                        const uint16_t flags = be16(b, o + s - 2);
                        // Each of the low 11 flag bits stands for one stored 16-bit word. A
                        // five-letter name without comment and with flags 3 takes 25 bytes, padded
                        // to an even 24 by the mask, plus 4 for the words and 2 for the flags: 30.
                        const size_t words = size_t(__builtin_popcount(flags & 0x7FF));
                        if (((20 + nl + cl) & ~size_t(1)) + 2 * words + 2 != s)
                            problem(path + ": entry size does not match its extra fields");
                        // Words 0 and 1 (the link's high and low halves) are the first stored,
                        // stepping back from the flags word.
                        size_t at = o + s - 2;
                        // A half whose bit is clear is not stored and stays zero, so link 7 needs
                        // bit 1 alone.
                        if (flags & 1) {
                            at -= 2;
                            linkField = uint32_t(be16(b, at)) << 16;
                        }
                        if (flags & 2) {
                            at -= 2;
                            linkField |= be16(b, at);
                        }
                    }
                    const std::string name(b.begin() + long(o + 18), b.begin() + long(o + 18 + nl));
                    std::string lower;
                    // Names that differ only in case count as duplicates. The cast keeps bytes
                    // above 127 from reaching tolower as negative values, which is undefined.
                    for (char c : name)
                        lower += char(std::tolower(uint8_t(c)));
                    if (name.empty())
                        problem(path + ": entry with empty name");
                    if (!names.insert(lower).second)
                        problem(path + ": duplicate name " + name);
                    // The type is a signed byte: 0xFD reads as -3.
                    const auto type = int8_t(b[o + 1]);
                    const uint32_t an = be32(b, o + 2);
                    const uint32_t fsize = be32(b, o + 6);
                    const std::string child = path.empty() ? name : path + "/" + name;
                    // The field has two meanings: here it is the first anode of the object's link
                    // chain, while on a link entry it is the anode of the object linked to.
                    if ((type == 2 || type == -3) && linkField != 0)
                        linkedObjects[an] = {dirAnode, linkField, child};
                    if (type == 4 || type == -4) {
                        // Links are not followed, so the object's blocks are counted once, through
                        // its own entry.
                        report.links++;
                        if (!linkEntries.emplace(an, LinkEntry{dirAnode, linkField, child}).second)
                            problem(child + ": link anode " + std::to_string(an) + " used by two links");
                    } else if (type == 2) {
                        walkDirectory(an, dirAnode, child, dirsSeen);
                    } else if (type == -3 || type == 3) {
                        report.files++;
                        auto r = chain(an, "file " + child);
                        uint64_t blocks = 0;
                        for (auto& run : r) {
                            blocks += run.second;
                            runs.push_back(run);
                        }
                        // Rounded up to whole sectors: 513 bytes need 2. The 64-bit sum keeps
                        // sizes just under 4 GiB from wrapping to a small number.
                        if (blocks != (uint64_t(fsize) + 511) / 512)
                            problem(child + ": " + std::to_string(blocks) + " blocks for " +
                                    std::to_string(fsize) + " bytes");
                    }
                    o += s;
                }
            }
    }

    // Each link anode of an object's chain names the link's directory (cluster size) and the
    // object's (block); each link entry is on its object's chain exactly once.
    void checkLinkChains() {
        // Needs the finished directory walk, because a link may be met before or after its object.
        for (const auto& [objectAnode, object] : linkedObjects) {
            std::set<uint32_t> seen;
            for (uint32_t nr = object.firstLink; nr != 0;) {
                if (!seen.insert(nr).second) {
                    problem(object.path + ": hard link chain loops at " + std::to_string(nr));
                    break;
                }
                if (!usedAnodes.insert(nr).second)
                    problem(object.path + ": link anode " + std::to_string(nr) + " used twice");
                uint32_t linkDir, objectDir, next;
                // Read with anode() and not chain(), since the first two fields hold directory
                // anodes here and would fail as a run of sectors.
                if (!anode(nr, linkDir, objectDir, next))
                    break;
                const auto it = linkEntries.find(nr);
                if (it == linkEntries.end()) {
                    problem(object.path + ": link anode " + std::to_string(nr) + " names no link entry");
                } else {
                    LinkEntry& link = it->second;
                    if (link.onChain)
                        problem(link.path + ": on two chains");
                    // Marks the entry for the loop at the end, which reports the links that no
                    // chain reached.
                    link.onChain = true;
                    if (link.directory != linkDir)
                        problem(link.path + ": its link anode names directory " + std::to_string(linkDir));
                    if (link.object != objectAnode)
                        problem(link.path + ": points at anode " + std::to_string(link.object) + ", not " +
                                object.path);
                }
                if (objectDir != object.directory)
                    problem(object.path + ": link anode " + std::to_string(nr) + " names directory " +
                            std::to_string(objectDir) + " for it");
                nr = next;
            }
        }
        for (const auto& [nr, link] : linkEntries)
            if (!link.onChain)
                problem(link.path + ": hard link on no object's chain (dangling)");
    }

    // Returns early where a bad value would make the offsets computed from it meaningless; other
    // mismatches are recorded and the check goes on.
    void run() {
        const Bytes boot = read(0, 2);
        if (be32(boot, 0) != 0x50465301)
            problem("boot block signature");
        const Bytes root = read(2, 1);
        if (be32(root, 0) != 0x50465301)
            return problem("root block signature");
        const uint32_t options = be32(root, 4);
        split = options & 2;
        extFields = options & 4;
        supermode = options & 0x80;
        // The rest of the check reads reserved blocks as two sectors, so another size cannot be
        // followed.
        if (be16(root, 64) != 1024)
            return problem("reserved block size is not 1024");
        firstReserved = be32(root, 56);
        lastReserved = be32(root, 52);
        // Also ensures that subtracting the reserved area from the partition's sectors further
        // down cannot wrap.
        if (firstReserved != 2 || lastReserved >= sectors || lastReserved < firstReserved)
            return problem("reserved area fields");
        if (be32(root, 84) != sectors)
            problem("diskSize " + std::to_string(be32(root, 84)) + " != " + std::to_string(sectors));
        numreserved = (lastReserved - firstReserved + 1) / 2;
        // For a reserved area from sector 2 to 2049, numreserved is 1024, which gives 33 longs,
        // 144 bytes with the header, and so one sector.
        const uint32_t longs = numreserved / 32 + 1;
        const uint32_t bmSectors = (12 + 4 * longs + 511) / 512;
        const uint32_t rblkCluster = be16(root, 66);
        if (rblkCluster % 2 != 0 || rblkCluster < 1 + bmSectors)
            problem("root cluster of " + std::to_string(rblkCluster) + " sectors cannot hold the bitmap");
        // These blocks do not go through claim(), so they are entered by hand; a later structure
        // that points into them is then reported as a double use.
        for (uint32_t k = 0; k < rblkCluster / 2; ++k)
            reachable.emplace(k, "root cluster");
        const Bytes rbm = read(3, bmSectors);
        if (be16(rbm, 0) != 0x424D)
            problem("reserved bitmap id");

        // Extension.
        Bytes ext;
        const uint32_t extBlock = be32(root, 88);
        bool haveExt = (options & 0x20) && extBlock != 0;
        if (haveExt && !claim(extBlock, "extension", ext, 0x4558))
            haveExt = false;

        // Data bitmap through the bitmap index blocks.
        const uint32_t bitmapstart = lastReserved + 1;
        const uint32_t units = sectors - bitmapstart;
        // One bit per sector, 253 longs per bitmap block: 100000 sectors take 3125 longs and so 13
        // blocks.
        const uint32_t noBmb = ((units + 31) / 32 + 252) / 253;
        std::vector<uint32_t> dataBitmap;
        for (uint32_t s = 0; s < noBmb; ++s) {
            const uint32_t mi = s / 253;
            // Without supermode the root holds 5 bitmap index slots followed by 99 anode index
            // slots; with it, the bitmap has the whole 104.
            if (mi >= (supermode ? 104u : 5u)) {
                problem("bitmap block beyond the index");
                break;
            }
            const uint32_t miBlock = be32(root, 96 + 4 * mi);
            Bytes mib;
            // An index block serves 253 bitmap blocks but is claimed at the first alone, since a
            // second claim would report it as used twice.
            if (s % 253 == 0 && !claim(miBlock, "bitmap index " + std::to_string(mi), mib, 0x4D49))
                return;
            mib = read(miBlock, 2);
            if (be32(mib, 8) != mi)
                problem("bitmap index seqnr");
            Bytes bm;
            if (!claim(be32(mib, 12 + 4 * (s % 253)), "bitmap " + std::to_string(s), bm, 0x424D))
                return;
            if (be32(bm, 8) != s)
                problem("bitmap seqnr " + std::to_string(s));
            for (uint32_t i = 0; i < 253; ++i)
                dataBitmap.push_back(be32(bm, 12 + 4 * i));
        }
        for (uint32_t mi = (noBmb + 252) / 253; mi < (supermode ? 104u : 5u); ++mi)
            if (be32(root, 96 + 4 * mi) != 0)
                problem("bitmap index entry beyond the bitmap");

        // Anode index blocks and anode blocks.
        std::vector<std::pair<uint32_t, uint32_t>> ibs; // seqnr, block
        // Supermode adds a level: the extension lists super index blocks, and these list the anode
        // index blocks. Without it the root lists them directly, from byte 116, behind the 5
        // bitmap index slots.
        if (supermode) {
            if (!haveExt)
                return problem("supermode without extension");
            for (uint32_t sn = 0; sn < 16; ++sn) {
                const uint32_t sb = be32(ext, 64 + 4 * sn);
                Bytes sbb;
                if (sb == 0 || !claim(sb, "super index " + std::to_string(sn), sbb, 0x5342))
                    continue;
                for (uint32_t i = 0; i < 253; ++i)
                    if (uint32_t b = be32(sbb, 12 + 4 * i); b != 0)
                        ibs.push_back({sn * 253 + i, b});
            }
        } else {
            for (uint32_t n = 0; n < 99; ++n)
                if (uint32_t b = be32(root, 96 + 4 * (n + 5)); b != 0)
                    ibs.push_back({n, b});
        }
        for (auto [n, b] : ibs) {
            Bytes ib;
            if (!claim(b, "anode index " + std::to_string(n), ib, 0x4942))
                continue;
            if (be32(ib, 8) != n)
                problem("anode index seqnr");
            for (uint32_t i = 0; i < 253; ++i)
                if (uint32_t ab = be32(ib, 12 + 4 * i); ab != 0) {
                    Bytes abb;
                    // Slot 2 of index block 1 gives 255, the sequence number that anode() looks
                    // up.
                    const uint32_t seq = n * 253 + i;
                    if (!claim(ab, "anode block " + std::to_string(seq), abb, 0x4142))
                        continue;
                    if (be32(abb, 8) != seq)
                        problem("anode block seqnr " + std::to_string(seq));
                    anodeBlocks[seq] = ab;
                }
        }
        // Anodes 0 to 4 are taken as used without being reached, so the last pass does not report
        // them; the tree starts at anode 5.
        for (uint32_t r = 0; r < 5; ++r)
            usedAnodes.insert(r);

        // Deldir.
        if (haveExt) {
            const uint32_t ddSize = be16(ext, 54);
            if (ddSize > 32)
                problem("deldir size above 32");
            // A block holds 31 entries. A size of zero is treated as one block here, so a position
            // up to 30 passes.
            if (be16(ext, 52) >= std::max<uint32_t>(ddSize, 1) * 31)
                problem("deldir roving out of range");
            for (uint32_t n = 0; n < 32; ++n) {
                const uint32_t b = be32(ext, 144 + 4 * n);
                if (n >= ddSize) {
                    if (b != 0)
                        problem("deldir entry beyond deldirSize");
                    continue;
                }
                Bytes dd;
                if (!claim(b, "deldir " + std::to_string(n), dd, 0x4444))
                    continue;
                for (uint32_t s = 0; s < 31; ++s)
                    if (uint32_t an = be32(dd, 32 + 32 * s); an != 0) {
                        std::set<uint32_t> seen;
                        // Deleted files' anodes count as reached, but their sectors are not added
                        // to runs, so the data bitmap may show them free. As this comes before the
                        // directory walk, a live file that shares one of these anodes is reported
                        // by chain().
                        while (an != 0 && seen.insert(an).second) {
                            usedAnodes.insert(an);
                            uint32_t cs, bn, next;
                            if (!anode(an, cs, bn, next))
                                break;
                            an = next;
                        }
                    }
            }
        }

        std::set<uint32_t> dirs;
        walkDirectory(5, 0, "", dirs);
        checkLinkChains();

        // Reserved bitmap against reachability.
        uint32_t freeBits = 0;
        for (uint32_t k = 0; k < numreserved; ++k) {
            // A set bit means free, counted from the top of each long: block 33 is bit 0x40000000
            // of the second.
            const bool isFree = be32(rbm, 12 + 4 * (k / 32)) & (0x80000000u >> (k % 32));
            freeBits += isFree;
            const bool used = reachable.count(k) != 0 || k == 0;
            if (isFree && used)
                problem("reserved block " + std::to_string(firstReserved + 2 * k) + " (" + reachable[k] +
                        ") is marked free");
            if (!isFree && !used)
                problem("reserved block " + std::to_string(firstReserved + 2 * k) +
                        " in use but unreachable");
        }
        report.reservedInUse = numreserved - freeBits;
        if (be32(root, 60) != freeBits)
            problem("reservedFree " + std::to_string(be32(root, 60)) + " != " + std::to_string(freeBits));

        // Data bitmap against the runs.
        std::vector<uint8_t> used(units, 0);
        for (auto [bn, cs] : runs)
            for (uint32_t i = 0; i < cs; ++i) {
                // Such a sector would wrap the index below, so the run is left at this point.
                if (bn + i < bitmapstart) {
                    problem("file run in the reserved area at " + std::to_string(bn + i));
                    break;
                }
                if (used[bn + i - bitmapstart]++)
                    problem("data block " + std::to_string(bn + i) + " used twice");
            }
        uint32_t dataFree = 0;
        // The second limit matters when the bitmap loop above broke off and left fewer longs than
        // the volume needs.
        for (uint32_t u = 0; u < units && u / 32 < dataBitmap.size(); ++u) {
            const bool isFree = dataBitmap[u / 32] & (0x80000000u >> (u % 32));
            dataFree += isFree;
            // Equality is the error in both directions: marked free while a file uses it, or
            // marked used while none does.
            if (isFree == (used[u] != 0))
                problem("data block " + std::to_string(bitmapstart + u) +
                        (isFree ? " in use but free" : " leaked"));
        }
        report.dataInUse = units - dataFree;
        if (be32(root, 68) != dataFree)
            problem("blocksFree " + std::to_string(be32(root, 68)) + " != " + std::to_string(dataFree));

        // Allocated anodes are reachable.
        for (auto [seq, b] : anodeBlocks) {
            const Bytes abb = read(b, 2);
            for (uint32_t off = 0; off < 84; ++off) {
                // An anode is free when its three fields are zero; anything else must have been
                // reached by a chain, a link or the deldir.
                const bool isFree = be32(abb, 16 + 12 * off) == 0 && be32(abb, 20 + 12 * off) == 0 &&
                                    be32(abb, 24 + 12 * off) == 0;
                // The reverse of the split in anode(): block 1, slot 5 becomes 0x00010005 or 89.
                const uint32_t nr = split ? seq << 16 | off : seq * 84 + off;
                if (!isFree && !usedAnodes.count(nr))
                    problem("anode " + std::to_string(nr) + " allocated but unreachable");
            }
        }
    }
};
} // namespace

std::string Pfs3CheckReport::text() const {
    std::string s;
    for (const auto& p : problems)
        s += p + "\n";
    return s;
}

// baseLBA and sectors count 512-byte units. An exception ends the walk early, but the problems and
// counts gathered up to then are still returned.
Pfs3CheckReport checkPfs3Volume(DiskKit::BlockDevice& device, int64_t baseLBA, uint32_t sectors) {
    Checker c(device, baseLBA, sectors);
    try {
        c.run();
    } catch (const std::exception& e) {
        c.problem(std::string("unreadable: ") + e.what());
    }
    return c.report;
}

} // namespace OrvaneTesting
