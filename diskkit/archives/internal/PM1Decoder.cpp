// PMarc -pm1-: fixed prefix codes over a 16 KiB window, literals through the byte history.
#include <algorithm>
#include <array>
#include <vector>

#include "diskkit/archives/LHAError.hpp"
#include "diskkit/archives/internal/LHABitReader.hpp"
#include "diskkit/archives/internal/LHADecoders.hpp"
#include "diskkit/archives/internal/PMHistory.hpp"

namespace DiskKit {

namespace {

// Stands for the values from base to base + 2^bits - 1; {32, 5} covers 32 to 63.
struct BaseBits {
    uint16_t base;
    uint8_t bits;
};

// Selector trees: a nibble of 10 or more is the class (nibble - 10), a smaller one a forward jump.
const std::vector<uint8_t> kSelectorTrees[32] = {
    {0x12, 0x2D, 0xEF, 0x1C, 0xAB},
    {0x12, 0x23, 0xDE, 0xAB, 0xCF},
    {0x12, 0x2C, 0xD2, 0xAB, 0xEF},
    {0x12, 0xA2, 0xD2, 0xBC, 0xEF},
    {0x12, 0xA2, 0xC2, 0xBD, 0xEF},
    {0x12, 0xA2, 0xCD, 0xB1, 0xEF},
    {0x12, 0xAB, 0x12, 0xCD, 0xEF},
    {0x12, 0xAB, 0x1D, 0xC1, 0xEF},
    {0x12, 0xAB, 0xC1, 0xD1, 0xEF},
    {0xA1, 0x12, 0x2C, 0xDE, 0xBF},
    {0xA1, 0x1D, 0x1C, 0xB1, 0xEF},
    {0xA1, 0x12, 0x2D, 0xEF, 0xBC},
    {0xA1, 0x12, 0xB2, 0xDE, 0xCF},
    {0xA1, 0x12, 0xBC, 0xD1, 0xEF},
    {0xA1, 0x1C, 0xB1, 0xD1, 0xEF},
    {0xA1, 0xB1, 0x12, 0xCD, 0xEF},
    {0xA1, 0xB1, 0xC1, 0xD1, 0xEF},
    {0x12, 0x1C, 0xDE, 0xAB},
    {0x12, 0xA2, 0xCD, 0xBE},
    {0x12, 0xAB, 0xC1, 0xDE},
    {0xA1, 0x1D, 0x1C, 0xBE},
    {0xA1, 0x12, 0xBC, 0xDE},
    {0xA1, 0x1C, 0xB1, 0xDE},
    {0xA1, 0xB1, 0xC1, 0xDE},
    {0x1D, 0x1C, 0xAB},
    {0x1C, 0xA1, 0xBD},
    {0x12, 0xAB, 0xCD},
    {0xA1, 0x1C, 0xBD},
    {0xA1, 0xB1, 0xCD},
    {0xA1, 0xBC},
    {0xAB},
    {0x00},
};

constexpr BaseBits kLiteralClasses[6] = {{0, 4}, {16, 4}, {32, 5}, {64, 6}, {128, 6}, {192, 6}};

// Entries 0 to 5 are the classes offsetClass() returns. Entries 6 to 14 are shorter forms of 3, 4
// and 5 that copy() swaps in while there is too little output for the full range.
constexpr BaseBits kOffsetClasses[15] = {{0, 6},     {64, 8},   {0, 6},     {64, 9},    {576, 11},
                                         {2624, 13}, {64, 8},   {576, 8},   {576, 9},   {576, 10},
                                         {2624, 8},  {2624, 9}, {2624, 10}, {2624, 11}, {2624, 12}};

// Must stay a power of two, since positions wrap by masking with kWindow - 1.
constexpr int kWindow = 16384;
constexpr int kLongestRun = 216;

class PM1Decoder {
public:
    PM1Decoder(ByteView packed, int64_t originalSize)
        : in_(packed), target_(static_cast<uint64_t>(originalSize)) {
        out_.reserve(lhaReserveFor(originalSize));
    }

    Bytes decode() {
        tree_ = &kSelectorTrees[in_.readBits(5)];
        while (out_.size() < target_) {
            if (in_.readBit() == 1) {
                const unsigned run = runLength();
                for (unsigned i = 0; i < run && out_.size() < target_; ++i) {
                    const BaseBits c = kLiteralClasses[selectClass()];
                    emit(history_.entry(c.base + in_.readBits(c.bits)));
                }
                // A literal run is followed by a copy with no flag bit between them. Only a run of
                // 216 goes back to the flag, so a longer stretch of literals can continue in
                // another run.
                if (out_.size() >= target_ || run == kLongestRun) {
                    continue;
                }
            }
            copy();
        }
        return std::move(out_);
    }

private:
    // Walks the tree bit by bit, 0 taking the high nibble and 1 the low. In {0x12, 0x2D, 0xEF,
    // 0x1C, 0xAB} the bits 0, 1 jump to 0x2D and read D, which is class 3.
    unsigned selectClass() {
        const auto& tree = *tree_;
        // The {0x00} tree has just class 0 and spends no bits; its jump of 0 would never leave the
        // first byte.
        if (tree[0] == 0) {
            return 0;
        }
        size_t index = 0;
        for (;;) {
            const unsigned nibble = in_.readBit() ? (tree[index] & 0x0F) : (tree[index] >> 4);
            if (nibble >= 10) {
                return nibble - 10;
            }
            index += nibble;
            if (index >= tree.size()) {
                throw LHAError::huffmanError();
            }
        }
    }

    // The ranges join up: 2 bits give 1 to 3, 3 more give 4 to 10, 4 more give 11 to 24, and their
    // two top values lead to 25 to 88 and 89 to 216.
    unsigned runLength() {
        const unsigned v = in_.readBits(2);
        if (v <= 2) {
            return v + 1;
        }
        const unsigned w = in_.readBits(3);
        if (w <= 6) {
            return w + 4;
        }
        const unsigned x = in_.readBits(4);
        if (x <= 13) {
            return x + 11;
        }
        return x == 14 ? 25 + in_.readBits(6) : 89 + in_.readBits(7);
    }

    // Yields 3 to 244 without gaps, leaving length 2 to classes 0 and 1. Fields of 3, 5 and 2 give
    // 11 + 2 = 13.
    unsigned copyLength() {
        const unsigned v = in_.readBits(2);
        if (v <= 2) {
            return v + 3;
        }
        const unsigned w = in_.readBits(3);
        if (w <= 4) {
            return w + 6;
        }
        if (w == 5) {
            return 11 + in_.readBits(2);
        }
        if (w == 6) {
            return 15 + in_.readBits(3);
        }
        const unsigned x = in_.readBits(6);
        if (x <= 61) {
            return x + 23;
        }
        return x == 62 ? 85 + in_.readBits(5) : 117 + in_.readBits(7);
    }

    // A class is offered only once done_ has reached its base, so the code grows with the output:
    // 1 bit below 64 bytes, 2 below 576, then 2 or 3.
    unsigned offsetClass() {
        const uint64_t b = done_;
        if (b < 64) {
            return in_.readBit() ? 2 : 0;
        }
        if (b < 576) {
            static constexpr unsigned kTwoBits[4] = {0, 1, 3, 2};
            return kTwoBits[in_.readBits(2)];
        }
        if (in_.readBit() == 0) {
            if (in_.readBit() == 1) {
                return 4;
            }
            return in_.readBit();
        }
        if (in_.readBit() == 0) {
            return 3;
        }
        if (b < 2624) {
            return 2;
        }
        return in_.readBit() ? 2 : 5;
    }

    void copy() {
        unsigned cls = offsetClass();
        // The length precedes the offset bits in the stream, so this read has to stay above the
        // one for e.
        const unsigned length = cls <= 1 ? 2 : copyLength();
        if (cls == 3 && done_ < 320) {
            cls = 6;
        } else if (cls == 4) {
            // Each limit is 576 plus the span of the narrower field: with 700 bytes out, class 7
            // reads 8 bits for 576 to 831 where class 4 would read 11.
            cls = done_ < 832 ? 7 : done_ < 1088 ? 8 : done_ < 1600 ? 9 : 4;
        } else if (cls == 5) {
            cls = done_ < 2880   ? 10
                  : done_ < 3136 ? 11
                  : done_ < 3648 ? 12
                  : done_ < 4672 ? 13
                  : done_ < 6720 ? 14
                                 : 5;
        }
        const BaseBits c = kOffsetClasses[cls];
        const uint64_t e = c.base + in_.readBits(c.bits);
        // e counts back from the newest byte, which is 0, so it must stay below done_ to land on a
        // byte already written.
        if (e >= done_) {
            throw LHAError::huffmanError();
        }
        int src = (wpos_ - static_cast<int>(e) - 1) & (kWindow - 1);
        for (unsigned i = 0; i < length && out_.size() < target_; ++i) {
            emit(window_[src]);
            src = (src + 1) & (kWindow - 1);
        }
    }

    // Literals and copies both pass through here, keeping the window, the history and done_ in
    // step. A copied byte also moves to the front of the history and so changes what later literal
    // codes mean.
    void emit(uint8_t b) {
        window_[wpos_] = b;
        wpos_ = (wpos_ + 1) & (kWindow - 1);
        out_.push_back(b);
        history_.moveToFront(b);
        ++done_;
    }

    LHABitReader in_;
    uint64_t target_;
    Bytes out_;
    PMHistory history_;
    std::array<uint8_t, kWindow> window_{};
    int wpos_ = 0;
    uint64_t done_ = 0;
    const std::vector<uint8_t>* tree_ = nullptr;
};

} // namespace

Bytes pm1Decode(ByteView packed, int64_t originalSize) {
    return PM1Decoder(packed, originalSize).decode();
}

} // namespace DiskKit
