#pragma once

#include <chrono>
#include <cstdint>

namespace DiskKit {

// Days, minutes and ticks (1/50 s) since 1 January 1978 UTC. No time zone is ever applied.
struct AmigaDate {
    static constexpr double epoch = 252460800.0;

    uint32_t days = 0;
    uint32_t minutes = 0;
    uint32_t ticks = 0;

    AmigaDate() = default;
    AmigaDate(uint32_t d, uint32_t m, uint32_t t) : days(d), minutes(m), ticks(t) {}

    // Times before 1978 (and NaN) become (0, 0, 0); ticks are rounded half away from zero.
    static AmigaDate fromSecondsSince1970(double seconds);
    static AmigaDate fromTimePoint(std::chrono::system_clock::time_point tp);

    double secondsSince1970() const;
    // Dates past the clock's range (about the year 2262) give time_point::max().
    std::chrono::system_clock::time_point timePoint() const;

    bool operator==(const AmigaDate&) const = default;
};

} // namespace DiskKit
