#pragma once

#include <array>
#include <cstdint>

namespace DiskKit {

// PMarc codes literals as positions in a move-to-front list of the 256 byte values, kept as a
// circular doubly linked list: prev_ goes one step older, next_ one step newer.
class PMHistory {
public:
    PMHistory() {
        for (int i = 0; i < 256; ++i) {
            prev_[i] = static_cast<uint8_t>(i + 1);
            next_[i] = static_cast<uint8_t>(i - 1);
        }
        link(127, 0);
        link(31, 160);
        link(223, 128);
        link(159, 224);
        link(255, 32);
        head_ = 32;
    }

    // Entry k counted from the most recent value.
    uint8_t entry(unsigned k) const {
        uint8_t v = head_;
        if (k < 128) {
            for (unsigned i = 0; i < k; ++i) {
                v = prev_[v];
            }
        } else {
            for (unsigned i = 0; i < 256 - k; ++i) {
                v = next_[v];
            }
        }
        return v;
    }

    void moveToFront(uint8_t b) {
        if (b == head_) {
            return;
        }
        next_[prev_[b]] = next_[b];
        prev_[next_[b]] = prev_[b];
        const uint8_t oldest = next_[head_];
        prev_[b] = head_;
        next_[head_] = b;
        next_[b] = oldest;
        prev_[oldest] = b;
        head_ = b;
    }

private:
    void link(int from, int to) {
        prev_[from] = static_cast<uint8_t>(to);
        next_[to] = static_cast<uint8_t>(from);
    }

    std::array<uint8_t, 256> prev_{};
    std::array<uint8_t, 256> next_{};
    uint8_t head_ = 0;
};

} // namespace DiskKit
