/*
 * Finds Emu68 and VideoCore version numbers in binaries, ranks release tags, and infers the board
 * from config.txt. A kernel's bytes can go through idString to get the naming text, through tag to
 * get a release tag, and on to isNewer, which compares two tagSortKey lists with versionLess. The
 * only state kept between calls is the patterns, each built on first use. Input that does not
 * settle the answer yields nullopt.
 */
#include "buildkit/inspect/Emu68Update.hpp"

#include <algorithm>
#include <limits>

#include "buildkit/inspect/Emu68Text.hpp"
#include "buildkit/inspect/TextPattern.hpp"
#include "buildkit/inspect/Utf8Text.hpp"

namespace BuildKit::Emu68Update {

using namespace Emu68Text;

namespace {

const TextPattern& idPattern() {
    // The third number and the suffix are optional: "Emu68 1.1", "Emu68 1.0.5" and "Emu68
    // 1.1-alpha.1" all match.
    static const TextPattern pattern("Emu68 ([0-9]+\\.[0-9]+(\\.[0-9]+)?(-[A-Za-z]+\\.?[0-9]*)?)");
    return pattern;
}

// Decimal digits to a number that stops at the largest int64 instead of wrapping.
int64_t saturatingDecimal(std::string_view digits) {
    int64_t value = 0;
    constexpr int64_t max = std::numeric_limits<int64_t>::max();
    for (const char c : digits) {
        const int d = c - '0';
        // Checked before multiplying, as signed overflow is undefined. At 922337203685477580 a
        // further 7 still fits and gives exactly the maximum, while an 8 returns it early.
        if (value > (max - d) / 10)
            return max;
        value = value * 10 + d;
    }
    return value;
}

bool allDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<size_t> findBytes(DiskKit::ByteView data, std::string_view needle, size_t from) {
    if (needle.empty() || data.size() < needle.size())
        return std::nullopt;
    // The start is clamped to the end of the data, and the result counts from the beginning of the
    // data, not from the starting point.
    const auto it = std::search(data.begin() + static_cast<std::ptrdiff_t>(std::min(from, data.size())),
                                data.end(), needle.begin(), needle.end(),
                                [](uint8_t a, char b) { return a == static_cast<uint8_t>(b); });
    if (it == data.end())
        return std::nullopt;
    return static_cast<size_t>(it - data.begin());
}

} // namespace

bool versionLess(const std::vector<int64_t>& a, const std::vector<int64_t>& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

bool isV11(const std::string& tag) {
    static const TextPattern minorNotZero("^v[0-9]+\\.([1-9][0-9]*)");
    // The second branch takes majors of two or more digits, so "v10.0" passes while "v1.0.5" fails
    // both patterns.
    static const TextPattern majorTwoOrMore("^v([2-9]|[1-9][0-9]+)\\.");
    return minorNotZero.matchAtStart(tag) || majorTwoOrMore.matchAtStart(tag);
}

bool isValidTag(std::string_view tag) {
    if (tag.empty() || tag.size() > 64 || tag.find("..") != std::string_view::npos)
        return false;
    const auto alnum = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    };
    // The first character is stricter than the rest, so a tag cannot begin with a dot or a dash.
    if (!alnum(tag.front()))
        return false;
    return std::all_of(tag.begin(), tag.end(),
                       [&](char c) { return alnum(c) || c == '.' || c == '_' || c == '+' || c == '-'; });
}

std::vector<int64_t> tagSortKey(std::string_view tag) {
    if (startsWith(tag, "v"))
        tag.remove_prefix(1);
    std::string_view numeric = tag;
    std::string_view suffix;
    if (const size_t dash = tag.find('-'); dash != std::string_view::npos) {
        numeric = tag.substr(0, dash);
        suffix = tag.substr(dash + 1);
    }
    std::vector<int64_t> key;
    size_t start = 0;
    while (start <= numeric.size()) {
        size_t dot = numeric.find('.', start);
        if (dot == std::string_view::npos)
            dot = numeric.size();
        const auto piece = numeric.substr(start, dot - start);
        if (!piece.empty())
            key.push_back(allDigits(piece) ? saturatingDecimal(piece) : 0);
        start = dot + 1;
    }
    // Three numbers exactly, so the suffix grade sits at the same index in every key: "v1.1"
    // becomes 1, 1, 0, and a fourth number is dropped.
    key.resize(3, 0);
    if (suffix.empty()) {
        // The highest grade puts a release after its own previews: "v1.1" ends in 3, 0 and
        // "v1.1-beta.2" in 1, 2.
        key.push_back(3);
        key.push_back(0);
        return key;
    }
    const std::string lower = lowerASCII(suffix);
    // Any other suffix ranks with alpha.
    key.push_back(startsWith(lower, "beta") ? 1 : startsWith(lower, "rc") ? 2 : 0);
    std::string digits;
    for (const char c : lower)
        if (c >= '0' && c <= '9')
            digits += c;
    // All digits of the suffix are joined, so "rc.1.2" counts as 12; a suffix without digits gives
    // 0.
    key.push_back(saturatingDecimal(digits));
    return key;
}

bool isNewer(std::string_view tag, std::string_view than) {
    // The arguments are swapped on purpose: the tag is newer when the other key is less. Equal
    // keys, as for "v1.1" and "1.1.0", are not newer.
    return versionLess(tagSortKey(than), tagSortKey(tag));
}

std::optional<std::string> tag(std::string_view fromIdString) {
    const auto match = idPattern().firstMatch(std::string(fromIdString));
    if (!match)
        return std::nullopt;
    std::string result = "v";
    // Skips the six characters of "Emu68 ", leaving the number after the "v".
    result.append(*match, 6);
    if (!isValidTag(result))
        return std::nullopt;
    return result;
}

std::optional<std::string> idString(DiskKit::ByteView kernel) {
    size_t from = 0;
    while (const auto hit = findBytes(kernel, "Emu68 ", from)) {
        // Shortened near the end of the kernel, so the window never reads past it.
        const size_t length = std::min<size_t>(80, kernel.size() - *hit);
        const std::string window = decodeUtf8Replacing(kernel.subspan(*hit, length));
        // The name alone is not enough: a version and an opening bracket must both be in the
        // window, else the search goes on.
        if (idPattern().firstMatch(window) && window.find('(') != std::string::npos)
            return window;
        from = *hit + 6;
    }
    return std::nullopt;
}

std::optional<PiStormBoard> detectBoard(std::string_view configTxt) {
    std::vector<std::string_view> lines;
    for (const auto raw : nonEmptyLines(configTxt)) {
        const auto line = trimBlanks(raw);
        if (!line.empty() && line.front() != '#')
            lines.push_back(line);
    }
    const auto any = [&](std::string_view needle) {
        return std::any_of(lines.begin(), lines.end(),
                           [&](std::string_view l) { return l.find(needle) != std::string_view::npos; });
    };
    const auto anyEqual = [&](std::string_view text) {
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    };
    // These arguments decide before any kernel line is looked at, and match anywhere within an
    // uncommented line.
    if (any("args=ps16"))
        return PiStormBoard::pistorm16;
    if (any("args=ps32"))
        return PiStormBoard::pistorm32lite;
    std::vector<std::string> kernels;
    for (const auto line : lines)
        if (startsWith(lowerASCII(line), "kernel="))
            kernels.push_back(lowerASCII(line));
    // With no kernel line or several, the file does not say which one counts, so the weaker hints
    // below are not used.
    if (kernels.size() != 1)
        return std::nullopt;
    if (kernels.front().find("classic") != std::string::npos)
        return PiStormBoard::classic;
    // Whole lines are compared here, case included, so "gpu_mem=320" is not taken for
    // "gpu_mem=32".
    if (anyEqual("dtparam=ant2"))
        return PiStormBoard::pistorm32lite;
    if (anyEqual("gpu_mem=32"))
        return PiStormBoard::pistorm16;
    return std::nullopt;
}

std::optional<std::string> videoCoreVersion(DiskKit::ByteView card) {
    const auto hit = findBytes(card, "VideoCore ", 0);
    if (!hit)
        return std::nullopt;
    // Ten is the length of "VideoCore " with its space. Only the first occurrence is examined.
    const size_t start = *hit + 10;
    const size_t length = std::min<size_t>(12, card.size() - start);
    const std::string text = decodeUtf8Replacing(card.subspan(start, length));
    size_t end = 0;
    while (end < text.size() && ((text[end] >= '0' && text[end] <= '9') || text[end] == '.'))
        ++end;
    // The text must open with a digit or dot: "1.5 (x" yields "1.5", "x1.5" nothing.
    if (end == 0)
        return std::nullopt;
    return text.substr(0, end);
}

} // namespace BuildKit::Emu68Update
