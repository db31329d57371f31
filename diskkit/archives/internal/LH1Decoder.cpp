// -lh1-: LZSS over a 4 KiB window with adaptive-Huffman literals and lengths (LHarc 1.x).
#include <algorithm>
#include <array>

#include "diskkit/archives/LHAError.hpp"
#include "diskkit/archives/internal/LHABitReader.hpp"
#include "diskkit/archives/internal/LHADecoders.hpp"

namespace DiskKit {

namespace {

// Unpacks a member by walking a Huffman tree that is adjusted after every symbol, so no code table
// is read from the input. decode() goes from node 0 down to a leaf, lets update() raise the counts
// from that leaf to the root, then emits a literal or copies a match from the ring. The nodes stay
// sorted: counts never rise with the index, siblings are adjacent, and nodes of equal count form a
// group, so one swap per level is enough to restructure.
constexpr int kSymbols = 314;
constexpr int kNodes = kSymbols * 2 - 1;
constexpr int kLast = kNodes - 1;
constexpr int kRingSize = 4096;

// Fixed prefix code for the upper six bits of a match distance: lookup is indexed by the next 8
// input bits, lengths tells how many to consume.
struct PositionCodes {
    std::array<uint8_t, 256> lookup{};
    std::array<uint8_t, 64> lengths{};

    PositionCodes() {
        // 1, 3, 8, 12, 24 and 16 codes of lengths 3 to 8, taken in value order from code 0.
        constexpr int counts[] = {1, 3, 8, 12, 24, 16};
        int value = 0;
        int entry = 0;
        for (int i = 0; i < 6; ++i) {
            const int len = 3 + i;
            for (int k = 0; k < counts[i]; ++k, ++value) {
                lengths[value] = static_cast<uint8_t>(len);
                // A code owns every 8-bit index that begins with it: value 0 (3 bits) fills
                // entries 0 to 31, value 1 (4 bits) 32 to 47. In all, 32+48+64+48+48+16 = 256
                // entries are filled.
                for (int e = 0; e < (1 << (8 - len)); ++e) {
                    lookup[entry++] = static_cast<uint8_t>(value);
                }
            }
        }
    }
};

const PositionCodes& positionCodes() {
    static const PositionCodes codes;
    return codes;
}

class LH1Decoder {
public:
    LH1Decoder(ByteView packed, int64_t originalSize) : in_(packed), originalSize_(originalSize) {
        for (int i = 0; i < kNodes; ++i) {
            groups_[i] = i;
        }
        const int g = takeGroup();
        for (int s = 0; s < kSymbols; ++s) {
            const int node = kLast - s;
            leaf_[node] = true;
            child_[node] = s;
            freq_[node] = 1;
            group_[node] = g;
            leafNodes_[s] = node;
        }
        leader_[g] = kLast - (kSymbols - 1);
        // Built from high to low so both children already have counts: node 312 joins 626 and 625
        // with count 2, and the root ends at 314.
        for (int i = kSymbols - 2; i >= 0; --i) {
            makeBranch(i, 2 * i + 2);
            freq_[i] = freq_[2 * i + 2] + freq_[2 * i + 1];
            if (freq_[i] == freq_[i + 1]) {
                group_[i] = group_[i + 1];
            } else {
                group_[i] = takeGroup();
            }
            leader_[group_[i]] = i;
        }
    }

    Bytes decode() {
        Bytes out;
        out.reserve(lhaReserveFor(originalSize_));
        std::array<uint8_t, kRingSize> ring;
        // A match may reach back before the first output byte and then reads spaces.
        ring.fill(0x20);
        int ringPos = 0;
        const auto& codes = positionCodes();
        const auto target = static_cast<uint64_t>(originalSize_);
        while (out.size() < target) {
            int node = 0;
            while (!leaf_[node]) {
                // child_ holds the higher index of a sibling pair, so a 1 bit picks the node below
                // it.
                node = child_[node] - static_cast<int>(in_.readBit());
            }
            const int symbol = child_[node];
            update(symbol);
            if (symbol < 256) {
                out.push_back(static_cast<uint8_t>(symbol));
                ring[ringPos] = static_cast<uint8_t>(symbol);
                ringPos = (ringPos + 1) & (kRingSize - 1);
                continue;
            }
            // Symbols 256 to 313 code lengths 3 to 60.
            const int length = symbol - 253;
            in_.fill(8);
            const int high = codes.lookup[in_.peek(8)];
            in_.drop(codes.lengths[high]);
            const int distance = high * 64 + static_cast<int>(in_.readBits(6));
            // Distance 0 is the byte just written; 4095 wraps to ringPos itself, the oldest byte.
            int src = (ringPos - distance - 1) & (kRingSize - 1);
            const uint64_t n = std::min<uint64_t>(static_cast<uint64_t>(length), target - out.size());
            // Copied byte by byte because a match may overlap its own output: distance 0 repeats
            // one byte n times.
            for (uint64_t i = 0; i < n; ++i) {
                const uint8_t b = ring[src];
                out.push_back(b);
                ring[ringPos] = b;
                src = (src + 1) & (kRingSize - 1);
                ringPos = (ringPos + 1) & (kRingSize - 1);
            }
        }
        return out;
    }

private:
    int takeGroup() { return groups_[numGroups_++]; }
    void giveGroup(int g) { groups_[--numGroups_] = g; }

    void makeBranch(int node, int child) {
        leaf_[node] = false;
        child_[node] = child;
        parent_[child] = node;
        parent_[child - 1] = node;
    }

    void relink(int node) {
        if (leaf_[node]) {
            leafNodes_[child_[node]] = node;
        } else {
            parent_[child_[node]] = node;
            parent_[child_[node] - 1] = node;
        }
    }

    // Moves the node's contents to the front of its group; returns that position.
    int moveToFront(int node) {
        const int l = leader_[group_[node]];
        // Both nodes have equal counts, so only their contents trade places; freq_, group_ and
        // parent_ belong to the position. A parent outcounts its child, so a node never swaps with
        // its own ancestor.
        if (l != node) {
            std::swap(leaf_[l], leaf_[node]);
            std::swap(child_[l], child_[node]);
            relink(l);
            relink(node);
        }
        return l;
    }

    // Needs i to be the front of its group and not the root; node i - 1 then has a larger count,
    // so adding one keeps the order. Raising the middle of 5, 3, 3 opens a new group for the 4; in
    // 4, 3, 3 it joins the first node's group.
    void increment(int i) {
        ++freq_[i];
        if (i < kLast && group_[i + 1] == group_[i]) {
            leader_[group_[i]] = i + 1;
            if (freq_[i] == freq_[i - 1]) {
                group_[i] = group_[i - 1];
            } else {
                const int g = takeGroup();
                group_[i] = g;
                leader_[g] = i;
            }
        } else if (freq_[i] == freq_[i - 1]) {
            giveGroup(group_[i]);
            group_[i] = group_[i - 1];
        }
    }

    void update(int symbol) {
        if (freq_[0] >= 0x8000) {
            rebuild();
        }
        ++freq_[0];
        int node = leafNodes_[symbol];
        while (node != 0) {
            // The climb goes on from the position after the swap, whose parent may differ from the
            // old one.
            node = moveToFront(node);
            increment(node);
            node = parent_[node];
        }
    }

    void rebuild() {
        std::array<int, kSymbols> symbols{};
        std::array<int, kSymbols> freqs{};
        int gathered = 0;
        for (int i = 0; i < kNodes; ++i) {
            if (leaf_[i]) {
                symbols[gathered] = child_[i];
                // Rounding up keeps every count at least 1: 1 stays 1, 5 becomes 3.
                freqs[gathered] = (freq_[i] + 1) / 2;
                ++gathered;
            }
        }
        int next = gathered - 1;
        int i = kLast;
        int c = kLast;
        auto placeLeaf = [&] {
            if (next < 0 || i < 0) {
                throw LHAError::huffmanError();
            }
            leaf_[i] = true;
            child_[i] = symbols[next];
            freq_[i] = freqs[next];
            leafNodes_[symbols[next]] = i;
            --next;
            --i;
        };
        while (i >= 0) {
            while (c - i < 2) {
                placeLeaf();
            }
            const int f = freq_[c] + freq_[c - 1];
            // Leaves no heavier than the new pair go in first, at higher indices, to keep the
            // counts sorted: with f = 2, remaining leaves of count 1 or 2 precede the branch.
            while (next >= 0 && f >= freqs[next]) {
                placeLeaf();
            }
            if (i < 0) {
                throw LHAError::huffmanError();
            }
            makeBranch(i, c);
            freq_[i] = f;
            --i;
            c -= 2;
        }
        for (int k = 0; k < kNodes; ++k) {
            groups_[k] = k;
        }
        numGroups_ = 0;
        group_[0] = takeGroup();
        leader_[group_[0]] = 0;
        for (int k = 1; k < kNodes; ++k) {
            if (freq_[k] == freq_[k - 1]) {
                group_[k] = group_[k - 1];
            } else {
                const int g = takeGroup();
                group_[k] = g;
                leader_[g] = k;
            }
        }
    }

    LHABitReader in_;
    int64_t originalSize_;
    std::array<bool, kNodes> leaf_{};
    std::array<int, kNodes> child_{};
    std::array<int, kNodes> parent_{};
    std::array<int, kNodes> freq_{};
    std::array<int, kNodes> group_{};
    std::array<int, kSymbols> leafNodes_{};
    std::array<int, kNodes> groups_{};
    int numGroups_ = 0;
    std::array<int, kNodes> leader_{};
};

} // namespace

Bytes lh1Decode(ByteView packed, int64_t originalSize) {
    return LH1Decoder(packed, originalSize).decode();
}

} // namespace DiskKit
