/*
 * Extracts VideoCore facts from raw bytes: board values from a chunked settings file, a version
 * from a driver binary, and tool types from an icon. The functions are pure and share no state.
 * Damaged or unexpected input ends in an empty or partial list, or in none. The version reader
 * builds on numberRuns, and the list from readToolTypes is in the form toolTypesWithLegacyID
 * takes.
 */
#include "buildkit/inspect/VideoCoreReaders.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "buildkit/inspect/Utf8Text.hpp"
#include "diskkit/formats/IconMetadata.hpp"

namespace BuildKit::VideoCoreReaders {

using DiskKit::ByteView;

std::vector<uint32_t> videoCoreBoardValues(ByteView settings) {
    std::vector<uint32_t> values;
    // The first chunk starts after a 12-byte header. Refusing shorter data also keeps the unsigned
    // subtraction in the loop condition from wrapping.
    if (settings.size() < 12 || std::memcmp(settings.data(), "FORM", 4) != 0)
        return values;
    // The value of the last STHD chunk, until the BDNM chunk after it names its board.
    bool pending = false;
    uint32_t pendingValue = 0;
    size_t offset = 12;
    while (settings.size() - offset >= 8) {
        const auto id = settings.subspan(offset, 4);
        const uint32_t length = DiskKit::readBE32(settings, offset + 4);
        const size_t bodyStart = offset + 8;
        // Compares with the bytes left instead of adding length to an offset, so a huge length
        // cannot wrap around. Values found before the bad chunk are kept.
        if (length > settings.size() - bodyStart)
            break;
        const auto body = settings.subspan(bodyStart, length);
        if (std::memcmp(id.data(), "STHD", 4) == 0 && length >= 4) {
            pendingValue = DiskKit::readBE32(body, 0);
            pending = true;
        } else if (std::memcmp(id.data(), "BDNM", 4) == 0 && pending) {
            // The name ends at its first zero byte, or at the end of the chunk when there is none.
            const auto end = std::find(body.begin(), body.end(), uint8_t(0));
            const std::string name = decodeUtf8Replacing(ByteView(body.data(), size_t(end - body.begin())));
            if (lowercasedText(name) == "videocore")
                values.push_back(pendingValue);
            // A name uses up the pending value whether it matched or not, so a second BDNM without
            // a new STHD adds nothing.
            pending = false;
        }
        // Chunks are padded to an even length: a body of 5 bytes advances by 8 + 5 + 1 = 14. When
        // the last pad byte is absent, offset lands one past the end, and the check below stops
        // before the loop condition wraps.
        offset = bodyStart + length + (length % 2);
        if (offset > settings.size())
            break;
    }
    return values;
}

// Walks whole code points, so characters outside the BMP are not split. "v1.4 (2.0)" gives "1.4"
// and "2.0"; a lone dot is a run too.
std::vector<std::string> numberRuns(const std::string& text) {
    std::vector<std::string> runs;
    const auto unicode = icu::UnicodeString::fromUTF8(text);
    icu::UnicodeString run;
    const auto flush = [&] {
        if (!run.isEmpty()) {
            std::string s;
            run.toUTF8String(s);
            runs.push_back(std::move(s));
            run.remove();
        }
    };
    for (int32_t i = 0; i < unicode.length();) {
        const UChar32 c = unicode.char32At(i);
        const int8_t type = u_charType(c);
        if (c == U'.' || type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER)
            run.append(c);
        else
            flush();
        i += U16_LENGTH(c);
    }
    flush();
    return runs;
}

std::optional<std::pair<int64_t, int64_t>> videoCoreVersion(ByteView driver) {
    static constexpr char marker[] = "VideoCore ";
    const auto found = std::search(driver.begin(), driver.end(), marker, marker + 10);
    if (found == driver.end())
        return std::nullopt;
    const size_t start = size_t(found - driver.begin()) + 10;
    // Only the 12 bytes after the marker are looked at, so digits further on in the driver are not
    // taken for its version.
    const auto runs =
        numberRuns(decodeUtf8Replacing(driver.subspan(start, std::min<size_t>(12, driver.size() - start))));
    if (runs.empty())
        return std::nullopt;
    std::vector<std::string> parts;
    size_t from = 0;
    const std::string& run = runs.front();
    while (from <= run.size()) {
        const size_t dot = std::min(run.find('.', from), run.size());
        // Empty pieces are skipped, so "1.4." and "1..4" both give "1" and "4". Pieces after the
        // second are ignored.
        if (dot > from)
            parts.push_back(run.substr(from, dot - from));
        from = dot + 1;
    }
    if (parts.size() < 2)
        return std::nullopt;
    int64_t major = 0, minor = 0;
    for (auto [part, value] : {std::pair{&parts[0], &major}, std::pair{&parts[1], &minor}}) {
        // The whole piece must be ASCII digits that fit 64 bits. numberRuns also lets through
        // other Unicode numerals, and those end here as no version.
        const auto [end, ec] = std::from_chars(part->data(), part->data() + part->size(), *value);
        if (ec != std::errc() || end != part->data() + part->size())
            return std::nullopt;
    }
    return std::pair{major, minor};
}

std::optional<std::vector<std::string>> toolTypesWithLegacyID(const std::vector<std::string>& toolTypes) {
    bool videoCore = false;
    for (const auto& t : toolTypes) {
        const size_t first = t.find_first_not_of(" \t");
        const size_t last = t.find_last_not_of(" \t");
        // Trimming and upper-casing apply to a copy used for comparison; the returned list keeps
        // the original spelling.
        std::string normal = first == std::string::npos ? "" : t.substr(first, last - first + 1);
        std::transform(normal.begin(), normal.end(), normal.begin(),
                       [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; });
        // A match anywhere in the entry counts, so "(VC4_LEGACY_ID)" or "VC4_LEGACY_ID=1" also
        // prevents a second one. The board type, in contrast, must be the complete entry.
        if (normal.find("VC4_LEGACY_ID") != std::string::npos)
            return std::nullopt;
        videoCore = videoCore || normal == "BOARDTYPE=VIDEOCORE";
    }
    if (!videoCore)
        return std::nullopt;
    auto out = toolTypes;
    out.push_back("VC4_LEGACY_ID");
    return out;
}

std::optional<std::vector<std::string>> readToolTypes(ByteView iconData) {
    const auto icon = DiskKit::IconMetadataParser::parse(iconData);
    if (!icon)
        return std::nullopt;
    std::vector<std::string> out;
    for (const auto& t : icon->toolTypes)
        if (!t.empty())
            out.push_back(t);
    return out;
}

} // namespace BuildKit::VideoCoreReaders
