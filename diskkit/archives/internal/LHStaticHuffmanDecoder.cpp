// -lh4- to -lh7- and -lhx-: LZSS blocks, each with its own canonical Huffman tables.
#include <algorithm>
#include <array>
#include <vector>

#include "diskkit/archives/LHAError.hpp"
#include "diskkit/archives/internal/LHABitReader.hpp"
#include "diskkit/archives/internal/LHADecoders.hpp"

namespace VadozIrezEve {

namespace {

constexpr uint16_t kUnfilled = 0xFFFF;

// Direct-lookup table: entry = symbol | length << 9, indexed by the next `bits` bits. A table
// of width 0 holds one symbol and consumes no bits.
struct DecodingTable {
    std::vector<uint16_t> entries;
    int bits = 0;

    void single(unsigned symbol) {
        bits = 0;
        entries.assign(1, static_cast<uint16_t>(symbol));
    }

    void build(const uint8_t* lengths, int count, int minBits) {
        int longest = 0;
        for (int i = 0; i < count; ++i) {
            longest = std::max<int>(longest, lengths[i]);
        }
        bits = std::max(minBits, longest);
        if (bits > 16) {
            throw LHAError::huffmanError();
        }
        const size_t size = size_t{1} << bits;
        entries.assign(size, kUnfilled);
        std::array<int, 17> perLength{};
        for (int i = 0; i < count; ++i) {
            ++perLength[lengths[i]];
        }
        perLength[0] = 0;
        std::array<uint32_t, 18> next{};
        uint32_t code = 0;
        for (int len = 1; len <= 16; ++len) {
            code = (code + static_cast<uint32_t>(perLength[len - 1])) << 1;
            next[len] = code;
        }
        for (int sym = 0; sym < count; ++sym) {
            const int len = lengths[sym];
            if (len == 0) {
                continue;
            }
            const size_t first = static_cast<size_t>(next[len]++) << (bits - len);
            const size_t span = size_t{1} << (bits - len);
            if (first + span > size) {
                throw LHAError::huffmanError();
            }
            std::fill_n(entries.begin() + static_cast<ptrdiff_t>(first), span,
                        static_cast<uint16_t>(sym | (len << 9)));
        }
    }

    unsigned decode(LHABitReader& in) const {
        if (bits == 0) {
            return entries[0];
        }
        in.fill(bits);
        const uint16_t e = entries[in.peek(bits)];
        if (e == kUnfilled) {
            throw LHAError::huffmanError();
        }
        in.drop(e >> 9);
        return e & 0x1FF;
    }
};

class LHDecoder {
public:
    LHDecoder(ByteView packed, int64_t originalSize, int dictBits, int nc, int np, int pbit)
        : in_(packed), originalSize_(originalSize), dictBits_(dictBits), nc_(nc), np_(np), pbit_(pbit) {}

    Bytes decode() {
        Bytes out;
        out.reserve(lhaReserveFor(originalSize_));
        const size_t windowSize = size_t{1} << dictBits_;
        const size_t mask = windowSize - 1;
        std::vector<uint8_t> window(windowSize, 0x20);
        size_t wpos = 0;
        uint32_t blockLeft = 0;
        const auto target = static_cast<uint64_t>(originalSize_);

        while (out.size() < target) {
            if (blockLeft == 0) {
                blockLeft = in_.readBits(16);
                if (blockLeft == 0) {
                    break;
                }
                readLiteralTable();
                readPositionTable();
            }
            --blockLeft;
            const unsigned c = literals_.decode(in_);
            if (c < 256) {
                out.push_back(static_cast<uint8_t>(c));
                window[wpos] = static_cast<uint8_t>(c);
                wpos = (wpos + 1) & mask;
                continue;
            }
            const uint64_t length = c - 253;
            const unsigned p = positions_.decode(in_);
            uint64_t distance = p;
            if (p > 1) {
                distance = (uint64_t{1} << (p - 1)) | in_.readBits(static_cast<int>(p - 1));
            }
            size_t src = (wpos - static_cast<size_t>(distance) - 1) & mask;
            const uint64_t n = std::min<uint64_t>(length, target - out.size());
            for (uint64_t i = 0; i < n; ++i) {
                const uint8_t b = window[src];
                out.push_back(b);
                window[wpos] = b;
                src = (src + 1) & mask;
                wpos = (wpos + 1) & mask;
            }
        }
        return out;
    }

private:
    // Length field: 3 bits, and 7 extended by a run of 1 bits.
    unsigned readLength() {
        unsigned v = in_.readBits(3);
        if (v == 7) {
            while (in_.readBit() == 1) {
                if (++v > 16) {
                    throw LHAError::huffmanError();
                }
            }
        }
        return v;
    }

    void readPreTable() {
        const unsigned n = in_.readBits(5);
        if (n == 0) {
            pre_.single(in_.readBits(5));
            return;
        }
        std::array<uint8_t, 19> lengths{};
        const unsigned count = std::min(n, 19u);
        for (unsigned i = 0; i < count;) {
            lengths[i] = static_cast<uint8_t>(readLength());
            ++i;
            if (i == 3) {
                i += in_.readBits(2);
            }
        }
        pre_.build(lengths.data(), static_cast<int>(count), 6);
    }

    void readLiteralTable() {
        readPreTable();
        const unsigned n = in_.readBits(9);
        if (n == 0) {
            literals_.single(in_.readBits(9));
            return;
        }
        std::array<uint8_t, 512> lengths{};
        const unsigned count = std::min(n, static_cast<unsigned>(nc_));
        unsigned i = 0;
        while (i < count) {
            const unsigned t = pre_.decode(in_);
            if (t == 0) {
                ++i;
            } else if (t == 1) {
                i += in_.readBits(4) + 3;
            } else if (t == 2) {
                i += in_.readBits(9) + 20;
            } else {
                lengths[i++] = static_cast<uint8_t>(t - 2 > 255 ? 255 : t - 2);
            }
        }
        literals_.build(lengths.data(), static_cast<int>(count), 12);
    }

    void readPositionTable() {
        const unsigned n = in_.readBits(pbit_);
        if (n == 0) {
            const unsigned s = in_.readBits(pbit_);
            // A position symbol beyond the method's range names a distance outside any window.
            if (s >= static_cast<unsigned>(np_)) {
                throw LHAError::huffmanError();
            }
            positions_.single(s);
            return;
        }
        std::array<uint8_t, 32> lengths{};
        const unsigned count = std::min(n, static_cast<unsigned>(np_));
        for (unsigned i = 0; i < count; ++i) {
            lengths[i] = static_cast<uint8_t>(readLength());
        }
        positions_.build(lengths.data(), static_cast<int>(count), std::min(dictBits_, 16));
    }

    LHABitReader in_;
    int64_t originalSize_;
    int dictBits_;
    int nc_;
    int np_;
    int pbit_;
    DecodingTable pre_;
    DecodingTable literals_;
    DecodingTable positions_;
};

} // namespace

Bytes lhDecode(ByteView packed, int64_t originalSize, int dictBits, int nc, int np, int pbit) {
    return LHDecoder(packed, originalSize, dictBits, nc, np, pbit).decode();
}

} // namespace VadozIrezEve
