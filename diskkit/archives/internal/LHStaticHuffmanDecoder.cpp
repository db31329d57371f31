// -lh4- to -lh7- and -lhx-: LZSS blocks, each with its own canonical Huffman tables.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "diskkit/archives/LHAError.hpp"
#include "diskkit/archives/internal/LHABitReader.hpp"
#include "diskkit/archives/internal/LHADecoders.hpp"

namespace DiskKit {

namespace {

constexpr uint16_t kUnfilled = 0xFFFF;
// Output is handed on in pieces of at least this size.
constexpr size_t kPieceBytes = size_t{128} << 10;
// The longest match any of these methods codes (symbol 511 of -lh7-'s 512 is 258 bytes).
constexpr size_t kLongestMatch = 512;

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

    // The output is made in one buffer: the window's worth of history (spaces before the
    // start, as the format wants), then the bytes being made, handed on a piece at a time. A
    // match is copied within the buffer, and the history slides to the front after each piece,
    // so memory stays at the window plus one piece whatever the member's size.
    void decode(const LHAOutput& emit) {
        const size_t windowSize = size_t{1} << dictBits_;
        const size_t piece = std::max(kPieceBytes, windowSize);
        std::vector<uint8_t> buffer(windowSize + piece + kLongestMatch, 0x20);
        uint8_t* const buf = buffer.data();
        size_t pos = windowSize; // where the next byte goes
        size_t handed = windowSize;
        uint64_t left = static_cast<uint64_t>(originalSize_);
        uint32_t blockLeft = 0;

        while (left > 0) {
            if (pos >= windowSize + piece) {
                emit(ByteView(buf + handed, pos - handed));
                std::memmove(buf, buf + pos - windowSize, windowSize);
                pos = windowSize;
                handed = windowSize;
            }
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
                buf[pos++] = static_cast<uint8_t>(c);
                --left;
                continue;
            }
            const unsigned p = positions_.decode(in_);
            uint64_t distance = p;
            if (p > 1) {
                distance = (uint64_t{1} << (p - 1)) | in_.readBits(static_cast<int>(p - 1));
            }
            // Distances reach at most one window back; a longer one (possible in -lh4-, whose
            // position codes outrun its window) wraps around it, as in a circular window.
            size_t back = static_cast<size_t>((distance + 1) & (windowSize - 1));
            if (back == 0) {
                back = windowSize;
            }
            const size_t n = static_cast<size_t>(std::min<uint64_t>(c - 253, left));
            uint8_t* const to = buf + pos;
            const uint8_t* const from = to - back;
            if (back >= n) {
                std::memcpy(to, from, n);
            } else {
                // The match overlaps the bytes it makes: byte by byte, each read after it was written.
                for (size_t i = 0; i < n; ++i) {
                    to[i] = from[i];
                }
            }
            pos += n;
            left -= n;
        }
        if (pos > handed) {
            emit(ByteView(buf + handed, pos - handed));
        }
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

void lhDecode(ByteView packed, int64_t originalSize, int dictBits, int nc, int np, int pbit,
              const LHAOutput& emit) {
    LHDecoder(packed, originalSize, dictBits, nc, np, pbit).decode(emit);
}

} // namespace DiskKit
