/*
 * Turns the file names of install ADFs into lists of numbers and compares those lists to filter,
 * order and choose disks. The number list comes from a file name through version or from typed
 * text through components. release then cuts it to the part that tells one release from another,
 * and belongsTo, sorted and newestReleaseVersion build on that cut. buildRelease prefers the typed
 * version and falls back on the disks. Nothing but constants is kept between calls.
 */
#include "buildkit/inspect/ADFVersionOrder.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "buildkit/inspect/InstallDiskRecognition.hpp"
#include "buildkit/inspect/TextPattern.hpp"
#include "buildkit/inspect/Utf8Text.hpp"

namespace BuildKit::ADFVersionOrder {

namespace {

// The whole piece must be a number that fits 64 bits: an empty piece, "2b" or an overflowing run
// of digits gives none.
std::optional<int64_t> decimal(std::string_view piece) {
    int64_t value = 0;
    const auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    if (ec != std::errc() || end != piece.data() + piece.size())
        return std::nullopt;
    return value;
}

// The pieces are views into `text`, which must outlive them. Leading, trailing and doubled
// separators add nothing: "3..1" gives "3" and "1".
std::vector<std::string_view> nonEmptyPieces(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    size_t start = 0;
    while (start <= text.size()) {
        // With no separator left, find returns npos and min turns it into the end of the text;
        // start then moves past that end and the loop stops.
        const size_t end = std::min(text.find(separator, start), text.size());
        if (end > start)
            pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

const TextPattern& versionPattern() {
    static const TextPattern pattern("[0-9]+(\\.[0-9]+)+");
    return pattern;
}

std::string nameOf(const std::filesystem::path& p) {
    return p.filename().string();
}

// Tried in order as prefixes of what is left of the name, so longer spellings match too: "deutsch"
// through "de", "german1" through "german".
constexpr std::array<std::pair<const char*, const char*>, 30> localePrefixes{{
    {"de", "de"}, {"german", "de"},  {"dk", "dk"}, {"danish", "dk"},  {"es", "es"}, {"spanish", "es"},
    {"fr", "fr"}, {"french", "fr"},  {"gb", "gb"}, {"british", "gb"}, {"it", "it"}, {"italian", "it"},
    {"nl", "nl"}, {"dutch", "nl"},   {"no", "no"}, {"norweg", "no"},  {"pl", "pl"}, {"polish", "pl"},
    {"pt", "pt"}, {"portug", "pt"},  {"se", "se"}, {"swedish", "se"}, {"en", "en"}, {"englis", "en"},
    {"fi", "fi"}, {"finnish", "fi"}, {"cz", "cz"}, {"czech", "cz"},   {"ru", "ru"}, {"russia", "ru"},
}};

bool isNumberCharacter(UChar32 c) {
    const int8_t type = u_charType(c);
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// The language code in a locale disk's name, none for other disks. "Locale-3.2_DE.adf" is reduced
// step by step to "-3.2_de", "3.2_de", "_de" and "de".
std::optional<std::string> localeCode(const std::string& adfName) {
    std::string name = lowercasedText(adfName);
    if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".adf") == 0)
        name.resize(name.size() - 4);
    if (!name.starts_with("locale"))
        return std::nullopt;
    icu::UnicodeString rest = icu::UnicodeString::fromUTF8(name.substr(6));
    const auto dropDash = [&] {
        if (rest.length() > 0 && (rest.charAt(0) == u'-' || rest.charAt(0) == u'_'))
            rest.remove(0, 1);
    };
    dropDash();
    while (rest.length() > 0) {
        const UChar32 c = rest.char32At(0);
        if (c != U'.' && !isNumberCharacter(c))
            break;
        // A code point above U+FFFF takes two UTF-16 units, and both must go.
        rest.remove(0, U16_LENGTH(c));
    }
    dropDash();
    std::string remainder;
    rest.toUTF8String(remainder);
    for (const auto& [prefix, code] : localePrefixes)
        if (remainder.starts_with(prefix))
            return std::string(code);
    // A language not in the table still gets a code if two to four code points are left: "hun"
    // gives "hu".
    const int32_t characters = rest.countChar32();
    if (characters >= 2 && characters <= 4) {
        std::string firstTwo;
        rest.tempSubString(0, rest.moveIndex32(0, 2)).toUTF8String(firstTwo);
        return firstTwo;
    }
    return std::nullopt;
}

} // namespace

// Disks with no language code and English ones pass whatever was chosen. `locales` must hold
// codes: "D E" is compared as "de", while "german" matches nothing.
bool passesLocaleFilter(const std::string& adfName, const std::vector<std::string>& locales) {
    if (locales.empty())
        return true;
    const auto code = localeCode(adfName);
    if (!code || *code == "en" || *code == "gb")
        return true;
    return std::any_of(locales.begin(), locales.end(), [&](const std::string& chosen) {
        std::string id = lowercasedText(chosen);
        std::erase(id, ' ');
        return id == *code;
    });
}

std::optional<Version> version(const std::string& adfName) {
    std::string stem = adfName;
    // Only the last dot starts the extension, so "Update3.2.2.adf" keeps "Update3.2.2"; a dot that
    // opens the name does not count.
    const size_t dot = stem.rfind('.');
    if (dot != std::string::npos && dot != 0)
        stem.resize(dot);
    const auto matches = versionPattern().allMatches(stem);
    if (matches.empty())
        return std::nullopt;
    Version v;
    for (const auto piece : nonEmptyPieces(matches.back(), '.'))
        if (const auto n = decimal(piece))
            v.push_back(*n);
    return v;
}

// Compares number by number, so 3.9 comes before 3.10, and a version comes before its own
// extensions: 3.1 before 3.1.4.
bool isLess(const Version& a, const Version& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

std::vector<std::filesystem::path> sorted(const std::vector<std::filesystem::path>& adfs) {
    std::vector<std::optional<Version>> versions;
    std::optional<Version> smallest;
    for (const auto& adf : adfs) {
        versions.push_back(version(nameOf(adf)));
        if (versions.back() && (!smallest || isLess(*versions.back(), *smallest)))
            smallest = versions.back();
    }
    if (!smallest)
        return adfs;
    // Disks without a version sort as the release of the smallest one found. With Update3.2.1 the
    // smallest, they count as 3.2 and so come before it.
    const Version fallback = release(*smallest);
    std::vector<size_t> order(adfs.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    const auto key = [&](size_t i) -> const Version& { return versions[i] ? *versions[i] : fallback; };
    // Stability keeps disks with equal keys in the order they were given.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return isLess(key(a), key(b)); });
    std::vector<std::filesystem::path> out;
    for (const size_t i : order)
        out.push_back(adfs[i]);
    return out;
}

Version release(const Version& v) {
    // 3.1.4 came as a whole set of disks of its own (Workbench3.1.4, Install3.1.4...), not as
    // update disks for 3.1: unpacked together, the two releases' files would mix.
    static const Version ownSet{3, 1, 4};
    // The size is checked first because std::equal would otherwise read past the end of a shorter
    // version.
    const bool ofOwnSet = v.size() >= ownSet.size() && std::equal(ownSet.begin(), ownSet.end(), v.begin());
    return Version(v.begin(), v.begin() + long(std::min<size_t>(v.size(), ofOwnSet ? ownSet.size() : 2)));
}

bool belongsTo(const Version& disk, const Version& built) {
    // A release chosen by its own number ("3.2") takes its point releases' disks too
    // ("Update3.2.2.adf"); a point release chosen ("3.2.2") takes none of a later one.
    const Version builtRelease = release(built);
    const bool wholeRelease = built.size() <= builtRelease.size();
    return release(disk) == builtRelease && (wholeRelease || !isLess(built, disk));
}

std::vector<std::filesystem::path> matching(const std::vector<std::filesystem::path>& adfs,
                                            const Version& wanted) {
    std::vector<std::filesystem::path> out;
    for (const auto& adf : adfs) {
        const auto v = version(nameOf(adf));
        if (!v || belongsTo(*v, wanted))
            out.push_back(adf);
    }
    return out;
}

// Two passes: Workbench disks alone settle the release, then disks of every role may raise it
// within that release. Workbench3.2, Update3.2.2 and Install3.9 give 3.2.2.
std::optional<Version> newestReleaseVersion(const std::vector<std::filesystem::path>& adfs) {
    std::optional<Version> newestRelease;
    for (const auto& adf : adfs) {
        if (InstallDiskRecognition::role(nameOf(adf)) != InstallDiskRecognition::Role::workbench)
            continue;
        if (const auto v = version(nameOf(adf)); v && (!newestRelease || isLess(*newestRelease, release(*v))))
            newestRelease = release(*v);
    }
    if (!newestRelease)
        return std::nullopt;
    std::optional<Version> best;
    for (const auto& adf : adfs) {
        const auto v = version(nameOf(adf));
        if (v && release(*v) == *newestRelease && (!best || isLess(*best, *v)))
            best = v;
    }
    return best ? best : newestRelease;
}

std::optional<Version> buildRelease(const std::vector<std::filesystem::path>& adfs,
                                    const std::optional<std::string>& chosen) {
    // The typed version wins without being checked against the disks; text that is not a version,
    // such as "auto", leaves the choice to them.
    if (auto version = components(chosen))
        return version;
    return newestReleaseVersion(adfs);
}

std::optional<Version> components(const std::optional<std::string>& text) {
    if (!text)
        return std::nullopt;
    const auto pieces = nonEmptyPieces(*text, '.');
    if (pieces.empty())
        return std::nullopt;
    Version v;
    for (auto piece : pieces) {
        // One sign at most; from_chars reads a '-' itself.
        if (!piece.empty() && piece.front() == '+') {
            piece.remove_prefix(1);
            if (!piece.empty() && piece.front() == '-')
                return std::nullopt;
        }
        // One unreadable piece rejects the whole text, so "3.x" does not pass as 3.
        const auto n = decimal(piece);
        if (!n)
            return std::nullopt;
        v.push_back(*n);
    }
    return v;
}

} // namespace BuildKit::ADFVersionOrder
