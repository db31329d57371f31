/*
 * Converts between one line of sidecar text and protection bits, date and comment, and reads the
 * bits back from disk. serialized() builds the line with maskString(); parse() takes it apart with
 * protectionFromMask() and parseDate(). The mask alone decides whether parse() succeeds, so a bad
 * date or an absent comment still leaves a result. load() chains sidecarURL(), the size and
 * encoding checks and parse(), then passes on the protection alone.
 */
#include "diskkit/formats/UaeMetafile.hpp"

#include <cctype>
#include <cstdio>
#include <vector>

#include <unicode/unistr.h>

#include "diskkit/formats/HostFile.hpp"
#include "diskkit/formats/TextEncoding.hpp"

namespace DiskKit {

namespace {

// "yyyy-MM-dd HH:mm:ss.SS" in UTC, fields checked for range.
std::optional<std::chrono::system_clock::time_point> parseDate(std::string_view text) {
    // The layout has a fixed width, so after this check the indexes used below are in bounds.
    if (text.size() != 22) {
        return std::nullopt;
    }
    // Takes exactly `count` digits; a sign or blank inside a field fails the parse.
    auto digits = [&](size_t at, size_t count, int& value) {
        value = 0;
        for (size_t i = at; i < at + count; ++i) {
            if (!std::isdigit(static_cast<unsigned char>(text[i]))) {
                return false;
            }
            value = value * 10 + (text[i] - '0');
        }
        return true;
    };
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, hundredths = 0;
    if (!digits(0, 4, year) || text[4] != '-' || !digits(5, 2, month) || text[7] != '-' ||
        !digits(8, 2, day) || text[10] != ' ' || !digits(11, 2, hour) || text[13] != ':' ||
        !digits(14, 2, minute) || text[16] != ':' || !digits(17, 2, second) || text[19] != '.' ||
        !digits(20, 2, hundredths)) {
        return std::nullopt;
    }
    using namespace std::chrono;
    const year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                              std::chrono::day(static_cast<unsigned>(day))};
    // ok() knows month lengths and leap years: 2023-02-29 fails here. Second 60 is refused as
    // well.
    if (!date.ok() || hour > 23 || minute > 59 || second > 59) {
        return std::nullopt;
    }
    // The clock counts nanoseconds in 64 bits (about 1678 to 2261): a date it cannot hold is no date.
    const sys_seconds at = sys_days(date) + hours(hour) + minutes(minute) + seconds(second);
    // Compared in whole seconds, before the conversion to the clock's finer unit could overflow.
    // Both limits are excluded, which leaves room for the up to 990 ms added at the return.
    if (at <= time_point_cast<seconds>(system_clock::time_point::min()) ||
        at >= time_point_cast<seconds>(system_clock::time_point::max())) {
        return std::nullopt;
    }
    return system_clock::time_point(at) + milliseconds(hundredths * 10);
}

} // namespace

std::string UaeMetafile::serialized() const {
    using namespace std::chrono;
    // floor rounds towards the past before 1970 too, so the time of day cannot turn negative: 1 ms
    // before the epoch prints as 1969-12-31 23:59:59.99.
    const auto when = floor<milliseconds>(date.value_or(system_clock::time_point{}));
    const auto day = floor<days>(when);
    const year_month_day ymd{day};
    const hh_mm_ss<milliseconds> time{when - day};
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02lld:%02lld:%02lld.%02lld", int(ymd.year()),
                  unsigned(ymd.month()), unsigned(ymd.day()), static_cast<long long>(time.hours().count()),
                  static_cast<long long>(time.minutes().count()),
                  static_cast<long long>(time.seconds().count()),
                  static_cast<long long>(time.subseconds().count() / 10));
    return maskString(protection) + " " + text + " " + comment;
}

std::filesystem::path UaeMetafile::sidecarURL(const std::filesystem::path& hostFile) {
    std::filesystem::path sidecar = hostFile;
    // Appended to the full name, not put in place of the extension: "Disk.info" gives
    // "Disk.info.uaem", so it does not share a sidecar with "Disk".
    sidecar += std::string(".") + fileExtension;
    return sidecar;
}

// The two halves have opposite senses: a flag letter shows a set bit, an access letter a clear
// one. Protection 0 gives "----rwed" and 0x41 gives "-s--rwe-". Bits above 0x80 do not appear in
// the mask.
std::string UaeMetafile::maskString(uint32_t protection) {
    std::string mask = "--------";
    const char* flagLetters = "hspa";
    const uint32_t flagBits[] = {0x80, 0x40, 0x20, 0x10};
    for (int i = 0; i < 4; ++i) {
        if (protection & flagBits[i]) {
            mask[static_cast<size_t>(i)] = flagLetters[i];
        }
    }
    const char* accessLetters = "rwed";
    const uint32_t accessBits[] = {0x08, 0x04, 0x02, 0x01};
    for (int i = 0; i < 4; ++i) {
        if (!(protection & accessBits[i])) {
            mask[static_cast<size_t>(4 + i)] = accessLetters[i];
        }
    }
    return mask;
}

// Reverses maskString() for the low eight bits, ignoring case. Anything but the letter expected at
// a position reads as "-", which leaves a flag bit clear but sets an access bit: "-S--RWE-" gives
// 0x40 | 0x01 = 0x41, and "--------" gives 0x0F.
std::optional<uint32_t> UaeMetafile::protectionFromMask(std::string_view mask) {
    std::string lower;
    icu::UnicodeString::fromUTF8(icu::StringPiece(mask.data(), static_cast<int32_t>(mask.size())))
        .toLower()
        .toUTF8String(lower);
    const icu::UnicodeString scalars = icu::UnicodeString::fromUTF8(lower);
    // Counted in code points after lowercasing, because lowercasing can change the number of
    // characters. The fixed indexes 0 to 7 below depend on this check.
    if (scalars.countChar32() != 8) {
        return std::nullopt;
    }
    std::u32string letters;
    for (int32_t i = 0; i < scalars.length(); i = scalars.moveIndex32(i, 1)) {
        letters.push_back(static_cast<char32_t>(scalars.char32At(i)));
    }
    uint32_t bits = 0;
    const char32_t flagLetters[] = {U'h', U's', U'p', U'a'};
    const uint32_t flagBits[] = {0x80, 0x40, 0x20, 0x10};
    for (size_t i = 0; i < 4; ++i) {
        if (letters[i] == flagLetters[i]) {
            bits |= flagBits[i];
        }
    }
    const char32_t accessLetters[] = {U'r', U'w', U'e', U'd'};
    const uint32_t accessBits[] = {0x08, 0x04, 0x02, 0x01};
    for (size_t i = 0; i < 4; ++i) {
        if (letters[4 + i] != accessLetters[i]) {
            bits |= accessBits[i];
        }
    }
    return bits;
}

std::optional<UaeMetafile> UaeMetafile::parse(std::string_view text) {
    std::string_view line = text;
    size_t at = 0;
    // Finds the first line with content. CR and LF each end a line, so a CRLF pair just yields an
    // empty piece that is passed over.
    while (at < text.size()) {
        size_t end = text.find_first_of("\r\n", at);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        if (end > at) {
            line = text.substr(at, end - at);
            break;
        }
        at = end + 1;
    }
    std::vector<std::string_view> parts;
    size_t from = 0;
    // Splits at most twice, so the third part keeps its spaces for the comment. A line without
    // spaces still yields one part, so parts[0] exists.
    while (parts.size() < 2) {
        const size_t space = line.find(' ', from);
        if (space == std::string_view::npos) {
            break;
        }
        parts.push_back(line.substr(from, space - from));
        from = space + 1;
    }
    parts.push_back(line.substr(from));

    const auto bits = protectionFromMask(parts[0]);
    if (!bits) {
        return std::nullopt;
    }
    UaeMetafile result;
    result.protection = *bits;
    // A mask alone, or a mask and one more word, is accepted without date and comment.
    if (parts.size() < 3) {
        return result;
    }
    const std::string_view rest = parts[2];
    size_t wordStart = 0;
    while (wordStart < rest.size() && rest[wordStart] == ' ') {
        ++wordStart;
    }
    // find gives npos when the time is the last word; the minimum turns that into the end of the
    // text.
    const size_t wordEnd = std::min(rest.find(' ', wordStart), rest.size());
    const std::string dateText =
        std::string(parts[1]) + " " + std::string(rest.substr(wordStart, wordEnd - wordStart));
    result.date = parseDate(dateText);
    const size_t firstSpace = rest.find(' ');
    if (firstSpace != std::string_view::npos) {
        std::string_view comment = rest.substr(firstSpace + 1);
        while (!comment.empty() && (comment.front() == ' ' || comment.front() == '\t')) {
            comment.remove_prefix(1);
        }
        while (!comment.empty() && (comment.back() == ' ' || comment.back() == '\t')) {
            comment.remove_suffix(1);
        }
        result.comment = std::string(comment);
    }
    return result;
}

std::optional<uint32_t> UaeMetafile::load(const std::filesystem::path& hostFile) {
    try {
        const std::filesystem::path sidecar = sidecarURL(hostFile);
        std::error_code error;
        const auto size = std::filesystem::file_size(sidecar, error);
        if (error || size > uintmax_t(maxSidecarBytes)) {
            return std::nullopt;
        }
        const auto bytes = readHostFile(sidecar);
        // The size is tested again on the bytes read, since the file can grow after the first
        // check.
        if (!bytes || bytes->size() > size_t(maxSidecarBytes) || !isValidUtf8(*bytes)) {
            return std::nullopt;
        }
        const auto parsed =
            parse(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
        if (!parsed) {
            return std::nullopt;
        }
        return parsed->protection;
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace DiskKit
