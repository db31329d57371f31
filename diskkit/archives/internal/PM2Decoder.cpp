// PMarc -pm2-: Huffman trees sent in the stream and rebuilt on a fixed schedule, 8 KiB window.
#include <algorithm>
#include <array>

#include "diskkit/archives/LHAError.hpp"
#include "diskkit/archives/internal/LHABitReader.hpp"
#include "diskkit/archives/internal/LHADecoders.hpp"
#include "diskkit/archives/internal/PMHistory.hpp"

namespace DiskKit {

namespace {

struct Pm2BaseBits {
    uint16_t base;
    uint8_t bits;
};

// Codes 0 to 7 each choose a span of history positions; together the spans cover 0 to 255.
constexpr Pm2BaseBits kByteCodes[8] = {{0, 3},  {8, 3},  {16, 4},  {32, 5},
                                       {64, 5}, {96, 5}, {128, 6}, {192, 6}};
// Indexed by code - 23; the counts carry on from the 16 that code 22 gives.
constexpr Pm2BaseBits kCountCodes[6] = {{17, 3}, {25, 3}, {33, 5}, {65, 6}, {129, 7}, {256, 0}};
constexpr int kRing = 8192;

// Array-coded tree: bit 7 set marks a leaf holding the low 7 bits; otherwise the entry is the
// index of the bit-0 child, and the bit-1 child follows it.
template <size_t N> struct PMTree {
    std::array<uint8_t, N> entries;

    // 0x80 is a leaf for value 0, so a tree not yet built decodes to 0 without reading a bit.
    PMTree() { entries.fill(0x80); }

    void singleLeaf(unsigned value) {
        entries.fill(0x80);
        entries[0] = static_cast<uint8_t>(value | 0x80);
    }

    // Works level by level. Slots from first up to alloc are free nodes: each gets two children,
    // then the symbols of that length take the new slots in symbol order, and what is left is
    // split at the next level. Lengths {1, 2, 2} give the codes 0, 10 and 11, stored as 1, 0x80,
    // 3, 0x81, 0x82.
    void build(const uint8_t* lengths, int count) {
        entries.fill(0x80);
        int longest = 0;
        for (int i = 0; i < count; ++i) {
            longest = std::max<int>(longest, lengths[i]);
        }
        size_t first = 0;
        size_t alloc = 1;
        for (int len = 1; len <= longest; ++len) {
            if (alloc + 2 * (alloc - first) <= N) {
                const size_t oldAlloc = alloc;
                for (size_t s = first; s < oldAlloc; ++s) {
                    entries[s] = static_cast<uint8_t>(alloc);
                    alloc += 2;
                }
                first = oldAlloc;
            }
            for (int sym = 0; sym < count && first < alloc; ++sym) {
                if (lengths[sym] == len) {
                    entries[first++] = static_cast<uint8_t>(sym | 0x80);
                }
            }
        }
    }

    unsigned decode(LHABitReader& in) const {
        size_t index = 0;
        for (size_t depth = 0; !(entries[index] & 0x80); ++depth) {
            index = entries[index] + in.readBit();
            if (index >= N || depth > N) {
                throw LHAError::huffmanError();
            }
        }
        return entries[index] & 0x7F;
    }
};

class PM2Decoder {
public:
    PM2Decoder(ByteView packed, int64_t originalSize)
        : in_(packed), target_(static_cast<uint64_t>(originalSize)) {
        out_.reserve(lhaReserveFor(originalSize));
        // A copy that reaches back before the first output byte reads these spaces.
        ring_.fill(0x20);
    }

    Bytes decode() {
        in_.readBit();
        rebuild();
        while (out_.size() < target_) {
            const unsigned c = codeTree_.decode(in_);
            if (c < 8) {
                const Pm2BaseBits b = kByteCodes[c];
                emit(history_.entry(b.base + in_.readBits(b.bits)));
                continue;
            }
            if (c > 28) {
                throw LHAError::huffmanError();
            }
            // Codes 8 to 22 give counts 2 to 16 directly; from 23 on, extra bits extend that to
            // 256.
            unsigned count = c - 6;
            if (c >= 23) {
                const Pm2BaseBits b = kCountCodes[c - 23];
                count = b.base + in_.readBits(b.bits);
            }
            unsigned distance = 0;
            // Code 8 carries a plain 6-bit distance, and code 28 keeps distance 0, repeating the
            // newest byte. Codes 9 to 27 use the offset tree, where o = 1 gives 64 to 127 and o =
            // 7 gives 4096 to 8191.
            if (c == 8) {
                distance = in_.readBits(6);
            } else if (c != 28) {
                const unsigned o = offsetTree_.decode(in_);
                distance = o == 0 ? in_.readBits(6) : (1u << (o + 5)) + in_.readBits(static_cast<int>(o + 5));
            }
            int src = (ringPos_ - static_cast<int>(distance) - 1) & (kRing - 1);
            for (unsigned i = 0; i < count && out_.size() < target_; ++i) {
                emit(ring_[src]);
                src = (src + 1) & (kRing - 1);
            }
        }
        return std::move(out_);
    }

private:
    enum class RebuildState { unbuilt, build1, build2, build3, continuing };

    void emit(uint8_t b) {
        ring_[ringPos_] = b;
        ringPos_ = (ringPos_ + 1) & (kRing - 1);
        out_.push_back(b);
        history_.moveToFront(b);
        // Tree data lies in the stream at fixed output counts, so this must run right after the
        // byte is stored, even in the middle of a copy; decode() has read count and distance by
        // then.
        if (--rebuildRemaining_ == 0) {
            rebuild();
        }
    }

    // Runs before the first byte, then after 1024, 2048, 4096 and 8192 bytes of output and every
    // 4096 from there. The offset tree grows from 5 to 8 codes on the way, lifting the farthest
    // distance from 1023 to 8191.
    void rebuild() {
        switch (state_) {
        case RebuildState::unbuilt:
            readCodeTree();
            readOffsetTree(5);
            state_ = RebuildState::build1;
            rebuildRemaining_ = 1024;
            break;
        case RebuildState::build1:
            readOffsetTree(6);
            state_ = RebuildState::build2;
            rebuildRemaining_ = 1024;
            break;
        case RebuildState::build2:
            readOffsetTree(7);
            state_ = RebuildState::build3;
            rebuildRemaining_ = 2048;
            break;
        case RebuildState::build3:
            if (in_.readBit()) {
                readCodeTree();
            }
            readOffsetTree(8);
            state_ = RebuildState::continuing;
            rebuildRemaining_ = 4096;
            break;
        case RebuildState::continuing:
            // Here one bit decides for both trees; in build3 it decides for the code tree alone.
            if (in_.readBit()) {
                readCodeTree();
                readOffsetTree(8);
            }
            rebuildRemaining_ = 4096;
            break;
        }
    }

    void readCodeTree() {
        const unsigned n = in_.readBits(5);
        const unsigned m = in_.readBits(3);
        // 30 and 31 keep the current code tree and needOffsetTree_.
        if (n > 29) {
            return;
        }
        // Codes 9 to 27 read an offset, so n must reach 10; n = 29 with m = 0 is a lone code 28,
        // which needs none.
        needOffsetTree_ = n >= 10 && !(n == 29 && m == 0);
        if (m == 0) {
            if (n == 0) {
                throw LHAError::huffmanError();
            }
            codeTree_.singleLeaf(n - 1);
            return;
        }
        const int width = static_cast<int>(in_.readBits(3));
        std::array<uint8_t, 29> lengths{};
        for (unsigned i = 0; i < n; ++i) {
            const unsigned v = in_.readBits(width);
            // m is the length that v = 1 stands for: with m = 3, v = 2 gives 4, while v = 0 marks
            // an unused code.
            lengths[i] = static_cast<uint8_t>(v == 0 ? 0 : m + v - 1);
        }
        codeTree_.build(lengths.data(), static_cast<int>(n));
    }

    void readOffsetTree(int count) {
        // Reads no bits when the code tree has no use for offsets, so within a rebuild
        // readCodeTree() has to come first.
        if (!needOffsetTree_) {
            return;
        }
        std::array<uint8_t, 8> lengths{};
        int used = 0;
        int last = 0;
        for (int i = 0; i < count; ++i) {
            lengths[i] = static_cast<uint8_t>(in_.readBits(3));
            if (lengths[i] != 0) {
                ++used;
                last = i;
            }
        }
        // A lone code sits at the root and takes no bits; build() would make it as long as its
        // length says.
        if (used == 1) {
            offsetTree_.singleLeaf(static_cast<unsigned>(last));
        } else {
            offsetTree_.build(lengths.data(), count);
        }
    }

    LHABitReader in_;
    uint64_t target_;
    Bytes out_;
    PMHistory history_;
    std::array<uint8_t, kRing> ring_{};
    int ringPos_ = 0;
    PMTree<65> codeTree_;
    PMTree<17> offsetTree_;
    bool needOffsetTree_ = false;
    RebuildState state_ = RebuildState::unbuilt;
    int64_t rebuildRemaining_ = 0;
};

} // namespace

Bytes pm2Decode(ByteView packed, int64_t originalSize) {
    return PM2Decoder(packed, originalSize).decode();
}

} // namespace DiskKit
