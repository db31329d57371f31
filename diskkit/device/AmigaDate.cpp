#include "diskkit/device/AmigaDate.hpp"

#include <cmath>

#include "diskkit/device/Precondition.hpp"

namespace DiskKit {

AmigaDate AmigaDate::fromSecondsSince1970(double seconds) {
    double t = seconds - epoch;
    if (std::isnan(t) || t < 0)
        t = 0;
    double totalTicks = std::round(t * 50.0);
    DISKKIT_PRECONDITION(totalTicks < 4320000.0 * 4294967296.0, "date too far in the future");
    auto total = static_cast<uint64_t>(totalTicks);
    constexpr uint64_t ticksPerDay = 4320000, ticksPerMinute = 3000;
    return AmigaDate(uint32_t(total / ticksPerDay), uint32_t((total % ticksPerDay) / ticksPerMinute),
                     uint32_t(total % ticksPerMinute));
}

AmigaDate AmigaDate::fromTimePoint(std::chrono::system_clock::time_point tp) {
    using namespace std::chrono;
    return fromSecondsSince1970(duration<double>(tp.time_since_epoch()).count());
}

double AmigaDate::secondsSince1970() const {
    int64_t whole = int64_t(days) * 86400 + int64_t(minutes) * 60 + 252460800;
    return double(whole) + double(ticks) / 50.0;
}

std::chrono::system_clock::time_point AmigaDate::timePoint() const {
    using namespace std::chrono;
    // Whole seconds of three 32-bit fields stay far inside 64 bits, but the clock counts
    // nanoseconds and ends in 2262: a later date (a damaged block can hold any day count) is
    // shown as the clock's last instant rather than wrapping around.
    const int64_t whole = int64_t(days) * 86400 + int64_t(minutes) * 60 + int64_t(ticks / 50) + 252460800;
    const int64_t lastWholeSecond = duration_cast<seconds>(system_clock::duration::max()).count() - 1;
    if (whole > lastWholeSecond)
        return system_clock::time_point::max();
    return system_clock::time_point(
        duration_cast<system_clock::duration>(seconds(whole) + milliseconds(int64_t(ticks % 50) * 20)));
}

} // namespace DiskKit
