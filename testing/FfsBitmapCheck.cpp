/*
 * Compares the blocks a volume really uses with the blocks its bitmap marks as taken, from raw
 * reads alone. It first marks the reserved blocks, the root and the bitmap's own blocks in `used`,
 * then walks the folders with a stack and marks headers, extension blocks and data blocks. Hard
 * links are collected on the way and their chains checked after the walk, when every link of the
 * tree is known. The bitmap comparison comes last, because it needs `used` complete. An ASSERT_ in
 * the function body ends the check there, while an EXPECT_ lets it go on.
 */
#include "testing/FfsBitmapCheck.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

#include "diskkit/device/ByteFields.hpp"
#include "diskkit/device/Checksums.hpp"

namespace OrvaneTesting {

using DiskKit::Bytes;

void expectBitmapConsistent(DiskKit::BlockDevice& device, int64_t partStart, int64_t blockSize,
                            int64_t totalBlocks, int64_t reserved, int64_t rootBlock, bool ofs) {
    using DiskKit::readBE32;
    // Block numbers count from the partition's start, not the device's. The range is tested with
    // EXPECT_ because GoogleTest's ASSERT_ macros need a function that returns void.
    auto block = [&](int64_t n) {
        EXPECT_GE(n, reserved);
        EXPECT_LT(n, totalBlocks);
        return device.read(partStart + n * blockSize, blockSize);
    };
    const auto s = static_cast<size_t>(blockSize);
    std::vector<bool> used(static_cast<size_t>(totalBlocks), false);
    for (int64_t b = 0; b < reserved; ++b) {
        used[static_cast<size_t>(b)] = true;
    }
    used[static_cast<size_t>(rootBlock)] = true;
    const Bytes root = block(rootBlock);
    ASSERT_TRUE(DiskKit::verifyFFSBlockChecksum(root));
    EXPECT_EQ(readBE32(root, s - 200), 0xFFFFFFFFu) << "bitmap flag not valid after flush";
    std::vector<uint32_t> bitmaps;
    // The 25 pointers end right before the extension pointer: with 512-byte blocks they lie at 316
    // to 412 and the extension pointer at 416.
    for (size_t i = 0; i < 25; ++i) {
        const uint32_t p = readBE32(root, s - 196 + 4 * i);
        if (p != 0) {
            bitmaps.push_back(p);
        }
    }
    for (uint32_t ext = readBE32(root, s - 96); ext != 0;) {
        used[ext] = true;
        const Bytes e = block(ext);
        // The last long word of an extension block names the next one, so a 512-byte block holds
        // 127 bitmap pointers.
        for (size_t i = 0; i < s / 4 - 1; ++i) {
            const uint32_t p = readBE32(e, 4 * i);
            if (p == 0) {
                break;
            }
            bitmaps.push_back(p);
        }
        ext = readBE32(e, s - 4);
    }
    for (uint32_t b : bitmaps) {
        used[b] = true;
    }
    // Hard links: objects naming a first link (S - 40), and link headers by the object they
    // name (S - 44); checked once the whole tree is known.
    std::map<uint32_t, uint32_t> firstLinks;
    std::map<uint32_t, uint32_t> linkObjects;
    std::vector<int64_t> dirs{rootBlock};
    while (!dirs.empty()) {
        const Bytes dir = block(dirs.back());
        dirs.pop_back();
        // The hash table starts at byte 24; a 512-byte block has 128 - 56 = 72 slots, the last at
        // byte 308.
        for (size_t slot = 0; slot < s / 4 - 56; ++slot) {
            for (uint32_t h = readBE32(dir, 24 + 4 * slot); h != 0;) {
                // This also ends a hash chain that loops, since its first repeated header is
                // already marked.
                ASSERT_FALSE(used[h]) << "block " << h << " reached twice";
                used[h] = true;
                const Bytes header = block(h);
                ASSERT_TRUE(DiskKit::verifyFFSBlockChecksum(header));
                // Read as signed: 2 is a drawer, -3 a file, 4 and -4 hard links to a drawer and to
                // a file. Other types only have their header marked.
                const auto sec = static_cast<int32_t>(readBE32(header, s - 4));
                if ((sec == 2 || sec == -3) && readBE32(header, s - 40) != 0) {
                    firstLinks[h] = readBE32(header, s - 40);
                }
                if (sec == 4 || sec == -4) {
                    linkObjects[h] = readBE32(header, s - 44);
                }
                if (sec == 2) {
                    dirs.push_back(h);
                } else if (sec == -3) {
                    const uint32_t size = readBE32(header, s - 188);
                    // An OFS data block gives 24 bytes to its own header. For a file of 1000 bytes
                    // the count below must be (1000 + 487) / 488 = 3 blocks on OFS and (1000 +
                    // 511) / 512 = 2 on FFS.
                    const int64_t payload = ofs ? blockSize - 24 : blockSize;
                    int64_t blocks = 0;
                    auto take = [&](const Bytes& b) {
                        // The count is at byte 8 and the pointers run backwards from s - 204, in
                        // file headers and extension blocks alike.
                        for (uint32_t i = 0; i < readBE32(b, 8); ++i) {
                            const uint32_t d = readBE32(b, s - 204 - 4 * i);
                            ASSERT_FALSE(used[d]) << "data block " << d << " shared";
                            used[d] = true;
                            ++blocks;
                        }
                    };
                    take(header);
                    for (uint32_t x = readBE32(header, s - 8); x != 0;) {
                        used[x] = true;
                        const Bytes e = block(x);
                        take(e);
                        x = readBE32(e, s - 8);
                    }
                    EXPECT_EQ(blocks, (int64_t{size} + payload - 1) / payload) << "file header " << h;
                }
                h = readBE32(header, s - 16);
            }
        }
    }
    // Every link on its object's chain once, every chain made of links to that object.
    std::set<uint32_t> onChain;
    for (const auto& [object, first] : firstLinks) {
        for (uint32_t link = first; link != 0;) {
            ASSERT_TRUE(linkObjects.count(link))
                << "object " << object << " chains to " << link << ", which is no hard link of the tree";
            ASSERT_TRUE(onChain.insert(link).second) << "hard link " << link << " on a chain twice";
            EXPECT_EQ(linkObjects[link], object) << "hard link " << link << " on the chain of another object";
            link = readBE32(block(link), s - 40);
        }
    }
    for (const auto& [link, object] : linkObjects) {
        EXPECT_TRUE(onChain.count(link)) << "hard link " << link << " to " << object << " is on no chain";
    }
    // The first long word is the checksum, so a 512-byte bitmap block covers 127 * 32 = 4064
    // blocks. With 2 reserved blocks, block 4066 is bit 0 of the second map.
    const int64_t bitsPerBitmap = (blockSize / 4 - 1) * 32;
    std::vector<Bytes> maps;
    for (uint32_t b : bitmaps) {
        maps.push_back(block(b));
        EXPECT_TRUE(DiskKit::verifyBitmapBlockChecksum(maps.back())) << "bitmap block " << b;
    }
    int64_t mismatches = 0;
    for (int64_t b = reserved; b < totalBlocks; ++b) {
        const int64_t k = b - reserved;
        // at() throws when the volume lists too few bitmap blocks to cover totalBlocks.
        const auto& map = maps.at(static_cast<size_t>(k / bitsPerBitmap));
        const int64_t within = k % bitsPerBitmap;
        const bool isFree = (readBE32(map, static_cast<size_t>(4 + within / 32 * 4)) >> (within % 32)) & 1;
        // A set bit means free, so the two agree when they differ; equal values are the mismatch.
        if (isFree == used[static_cast<size_t>(b)]) {
            // The first nine mismatches are named one by one; the rest only show in the total.
            if (++mismatches < 10) {
                ADD_FAILURE() << "block " << b << (isFree ? " in use but free" : " unused but allocated");
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

} // namespace OrvaneTesting
