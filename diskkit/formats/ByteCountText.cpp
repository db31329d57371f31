/*
 * Turns counts of bytes, MiB or MB into short labels. The decimal byte text goes through
 * countText, which works in double and rounds; the other functions stay in integers and cut. No
 * function keeps state, and each puts the sign in front of a magnitude or lets integer division
 * carry it.
 */
#include "diskkit/formats/ByteCountText.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <iterator>

namespace DiskKit {

namespace {

std::string countText(int64_t bytes, double base) {
    if (bytes == 0)
        return "Zero KB";
    const bool negative = bytes < 0;
    const double magnitude = std::fabs(double(bytes));
    const std::string sign = negative ? "-" : "";
    // llabs runs only for counts below base, so it never meets the most negative one.
    if (magnitude < base)
        return sign + std::to_string(std::llabs(bytes)) + (magnitude == 1 ? " byte" : " bytes");
    static const char* const units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    double value = magnitude / base;
    size_t unit = 0;
    // Round first so that 999,999 bytes reads "1 MB", not "1,000 KB"; in 1024-byte units a
    // value between 1000 and 1023 goes up a unit as well ("1 MB", never four digits).
    auto decimalsFor = [](size_t u) { return u == 0 ? 0 : (u == 1 ? 1 : 2); };
    // The test rounds to the decimals the current unit will show. 999,999 bytes start as 999.999
    // KB, round to 1000 and move on to 0.999999 MB, which prints as "1.0" and is trimmed to "1".
    while (unit + 1 < std::size(units)) {
        const double scale = std::pow(10.0, decimalsFor(unit));
        if (std::round(value * scale) / scale < 1000)
            break;
        value /= base;
        ++unit;
    }
    // to_chars, not printf: the application sets the user's locale, whose decimal comma would
    // otherwise read "1,20 GB" and escape the trimming below.
    char buffer[64];
    const auto written =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimalsFor(unit));
    std::string number(buffer, written.ptr);
    // Trailing zeros after the decimal point are not shown ("2 MB", "1.5 GB").
    if (number.find('.') != std::string::npos) {
        // Runs only behind a decimal point, so a whole "120" keeps its zero.
        while (number.back() == '0')
            number.pop_back();
        if (number.back() == '.')
            number.pop_back();
    }
    return sign + number + " " + units[unit];
}

} // namespace

std::string byteCountText(int64_t bytes) {
    return countText(bytes, 1000);
}

std::string binaryByteCountText(int64_t bytes) {
    const std::string sign = bytes < 0 ? "-" : "";
    // Unsigned, so that the most negative count has a magnitude too.
    const uint64_t magnitude = bytes < 0 ? uint64_t(0) - uint64_t(bytes) : uint64_t(bytes);
    if (magnitude == 0)
        return "Zero KiB";
    if (magnitude < 1024)
        return sign + std::to_string(magnitude) + (magnitude == 1 ? " byte" : " bytes");
    static const char* const units[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    size_t unit = 0;
    unsigned __int128 scale = 1024;
    // Tests the cut quotient, so four digits can occur here: 1,048,575 bytes stay at "1023 KiB".
    while (unit + 1 < std::size(units) && magnitude / scale >= 1024) {
        scale *= 1024;
        ++unit;
    }
    const int decimals = unit == 0 ? 0 : (unit == 1 ? 1 : 2);
    const uint64_t factor = decimals == 0 ? 1 : (decimals == 1 ? 10 : 100);
    // The product can pass 64 bits, hence the wide type. For 1,850,000,000 bytes scale is 2^30 and
    // factor 100, so shown is 172: whole part 1, fraction 72.
    const auto shown = static_cast<uint64_t>(static_cast<unsigned __int128>(magnitude) * factor / scale);
    std::string number = std::to_string(shown / factor);
    uint64_t fraction = shown % factor;
    int digits = decimals;
    while (digits > 0 && fraction % 10 == 0) {
        fraction /= 10;
        --digits;
    }
    if (digits > 0) {
        std::string tail = std::to_string(fraction);
        // Puts back zeros that the integer fraction lost: shown = 105 leaves fraction 5 with two
        // digits, which must read "1.05" and not "1.5".
        number += "." + std::string(size_t(digits) - tail.size(), '0') + tail;
    }
    return sign + number + " " + units[unit];
}

std::string mebibyteCountText(int64_t mib) {
    if (mib >= 1024 && mib % 1024 == 0)
        return std::to_string(mib / 1024) + " GiB";
    // The bound keeps mib * 10 from overflowing. 1536 gives 15360, which is 15 * 1024, so "1.5
    // GiB"; 1100 gives 11000, which does not divide, and stays "1100 MiB".
    if (mib >= 1024 && mib <= INT64_MAX / 10 && mib * 10 % 1024 == 0)
        return std::to_string(mib / 1024) + "." + std::to_string(mib * 10 / 1024 % 10) + " GiB";
    return std::to_string(mib) + " MiB";
}

std::string gigabyteCountText(int64_t megabytes) {
    const std::string sign = megabytes < 0 ? "-" : "";
    const uint64_t magnitude = megabytes < 0 ? uint64_t(0) - uint64_t(megabytes) : uint64_t(megabytes);
    // Tenths of a GB, cut: 15,560 MB give 155 and read "15.5 GB", while anything under 100 MB
    // reads "0 GB".
    const uint64_t tenths = magnitude / 100;
    return sign + std::to_string(tenths / 10) + (tenths % 10 ? "." + std::to_string(tenths % 10) : "") +
           " GB";
}

std::string wholeMebibyteText(int64_t bytes) {
    if (bytes > 0 && bytes < 1048576)
        return "less than 1 MiB";
    // Division cuts toward zero, so a negative count above -1 MiB reads "0 MiB".
    return std::to_string(bytes / 1048576) + " MiB";
}

} // namespace DiskKit
