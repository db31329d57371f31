#include "diskkit/formats/ByteCountText.hpp"

#include <cmath>
#include <cstdio>

namespace VadozIrezEve {

namespace {

std::string countText(int64_t bytes, double base) {
    if (bytes == 0)
        return "Zero KB";
    const bool negative = bytes < 0;
    const double magnitude = std::fabs(double(bytes));
    const std::string sign = negative ? "-" : "";
    if (magnitude < base)
        return sign + std::to_string(std::llabs(bytes)) + (magnitude == 1 ? " byte" : " bytes");
    static const char* const units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    double value = magnitude / base;
    size_t unit = 0;
    // Round first so that 999,999 bytes reads "1 MB", not "1,000 KB"; in 1024-byte units a
    // value between 1000 and 1023 goes up a unit as well ("1 MB", never four digits).
    auto decimalsFor = [](size_t u) { return u == 0 ? 0 : (u == 1 ? 1 : 2); };
    while (unit + 1 < std::size(units)) {
        const double scale = std::pow(10.0, decimalsFor(unit));
        if (std::round(value * scale) / scale < 1000)
            break;
        value /= base;
        ++unit;
    }
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimalsFor(unit), value);
    std::string number = buffer;
    // Trailing zeros after the decimal point are not shown ("2 MB", "1.5 GB").
    if (number.find('.') != std::string::npos) {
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
    return countText(bytes, 1024);
}

} // namespace VadozIrezEve
