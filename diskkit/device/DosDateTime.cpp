/*
 * Unpacks the bit fields of a DOS date and time into a local calendar time and has mktime turn it
 * into a moment.
 */
#include "diskkit/device/DosDateTime.hpp"

#include <ctime>

namespace DiskKit {

std::optional<std::chrono::system_clock::time_point> dosDateTimeMoment(uint16_t date, uint16_t time) {
    if (date == 0)
        return std::nullopt;
    std::tm local{};
    // DOS years count from 1980, tm_year from 1900: date 0x5821 gives 124, month 0 and day 1,
    // which is 1 January 2024.
    local.tm_year = 80 + (date >> 9);
    local.tm_mon = ((date >> 5) & 0x0F) - 1;
    local.tm_mday = date & 0x1F;
    local.tm_hour = (time >> 11) & 0x1F;
    local.tm_min = (time >> 5) & 0x3F;
    // Seconds are stored halved, so 29 means 58.
    local.tm_sec = (time & 0x1F) * 2;
    // A negative value leaves it to mktime whether daylight saving time applies.
    local.tm_isdst = -1;
    const std::tm asked = local;
    const std::time_t t = std::mktime(&local);
    // mktime rolls impossible fields over (month 13, 31 February, hour 31); those form no date.
    if (t == std::time_t(-1) || local.tm_mon != asked.tm_mon || local.tm_mday != asked.tm_mday ||
        local.tm_hour != asked.tm_hour || local.tm_min != asked.tm_min || local.tm_sec != asked.tm_sec)
        return std::nullopt;
    return std::chrono::system_clock::from_time_t(t);
}

} // namespace DiskKit
