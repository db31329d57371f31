#pragma once

#include <cstdint>
#include <limits>
#include <optional>

namespace BuildKit {

// Sizes come from profiles other people wrote, so byte arithmetic on them is checked: signed
// overflow would be undefined and could let an impossible layout pass.
inline std::optional<int64_t> checkedMul(int64_t a, int64_t b) {
    int64_t r = 0;
    if (__builtin_mul_overflow(a, b, &r))
        return std::nullopt;
    return r;
}

inline std::optional<int64_t> checkedAdd(int64_t a, int64_t b) {
    int64_t r = 0;
    if (__builtin_add_overflow(a, b, &r))
        return std::nullopt;
    return r;
}

inline std::optional<int64_t> checkedSub(int64_t a, int64_t b) {
    int64_t r = 0;
    if (__builtin_sub_overflow(a, b, &r))
        return std::nullopt;
    return r;
}

// The same, clamped to the range instead of failing, where only an order of size matters.
inline int64_t saturate(std::optional<int64_t> value, bool positive) {
    if (value)
        return *value;
    return positive ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

inline int64_t saturatingMul(int64_t a, int64_t b) {
    return saturate(checkedMul(a, b), (a < 0) == (b < 0));
}

inline int64_t saturatingAdd(int64_t a, int64_t b) {
    return saturate(checkedAdd(a, b), b > 0);
}

inline int64_t saturatingSub(int64_t a, int64_t b) {
    return saturate(checkedSub(a, b), b < 0);
}

// Division rounding up, for non-negative values, without overflow.
inline int64_t ceilDiv(int64_t value, int64_t divisor) {
    return value / divisor + (value % divisor != 0 ? 1 : 0);
}

} // namespace BuildKit
