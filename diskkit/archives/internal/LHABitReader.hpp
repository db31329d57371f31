#pragma once

#include <cstdint>

#include "diskkit/device/ByteFields.hpp"

namespace DiskKit {

// Raised by a decoder that keeps reading well past the end of its packed bytes; the archive
// reader turns it into the member's truncated-data error.
struct LHAInputExhausted {};

// Most-significant-bit-first reader shared by every LHA decoder. Past the end of the data it
// delivers zero bits, as the formats expect for the last code; a decoder that goes on
// consuming zeros long after the end is stopped, so a cut-off member cannot run on.
class LHABitReader {
public:
    explicit LHABitReader(ByteView src) : data_(src.data()), size_(src.size()) {}

    // Makes at least n (<= 57) bits pending.
    void fill(int n) {
        while (count_ < n) {
            uint64_t byte = 0;
            if (pos_ < size_) {
                byte = data_[pos_++];
            } else if (++padBytes_ > kPadLimit) {
                throw LHAInputExhausted{};
            }
            bits_ |= byte << (56 - count_);
            count_ += 8;
        }
    }

    // The next n bits (0..32) as an unsigned number, most significant first.
    uint32_t readBits(int n) {
        if (n == 0) {
            return 0;
        }
        fill(n);
        auto v = static_cast<uint32_t>(bits_ >> (64 - n));
        bits_ <<= n;
        count_ -= n;
        return v;
    }

    uint32_t readBit() { return readBits(1); }

    // The top n pending bits without consuming them (call fill(n) first).
    uint32_t peek(int n) const { return n == 0 ? 0 : static_cast<uint32_t>(bits_ >> (64 - n)); }
    int pending() const { return count_; }
    void drop(int n) {
        bits_ <<= n;
        count_ -= n;
    }

private:
    // A 64-bit buffer fills up to 8 bytes ahead; beyond that, zero bits are only consumed by a
    // stream that is cut off or damaged.
    static constexpr int kPadLimit = 16;

    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    uint64_t bits_ = 0;
    int count_ = 0;
    int padBytes_ = 0;
};

} // namespace DiskKit
