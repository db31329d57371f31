/*
 * Orders package versions by cutting each text into number and letter segments and comparing the
 * two lists position by position. The cut follows grapheme clusters, so an accent stays with its
 * letter, and numbers are parsed with an overflow check. isNewer puts the unknown test in front of
 * that comparison, because an unknown version still has a place in the order. The only state kept
 * between calls is one grapheme iterator per thread.
 */
#include "amigapkg/versions/PackageVersionOrder.hpp"

#include <memory>
#include <stdexcept>

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "amigapkg/text/UnicodeText.hpp"

namespace AmigaPkg::PackageVersionOrder {

namespace {

// Only a run of ASCII digits within int64 has a value; any other numeric run (a superscript two, a
// vulgar fraction, twenty nines) counts as 0.
int64_t numberValue(const std::string& digits) {
    int64_t value = 0;
    for (const char c : digits) {
        // The run holds the UTF-8 bytes of whole graphemes, so one non-ASCII digit voids all of
        // it: "2²" gives 0, not 2.
        if (c < '0' || c > '9')
            return 0;
        const int d = c - '0';
        // Tests for overflow before multiplying. With 922337203685477580 read so far, a next digit
        // 7 gives the limit 922337203685477580 and passes, while 8 gives 922337203685477579 and
        // the run counts as 0.
        if (value > (INT64_MAX - d) / 10)
            return 0;
        value = value * 10 + d;
    }
    return value;
}

std::unique_ptr<icu::BreakIterator> graphemeIterator() {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !it)
        throw std::runtime_error(std::string("ICU: no grapheme break data: ") + u_errorName(status));
    return it;
}

} // namespace

std::vector<Segment> segments(std::string_view version) {
    const icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(version.data(), static_cast<int32_t>(version.size())));
    std::vector<Segment> out;
    std::string digits;
    icu::UnicodeString letters;
    // At most one of the two buffers is filled at a time, since each kind of grapheme first emits
    // the other; this keeps the segments in text order.
    auto emitDigits = [&] {
        if (!digits.empty()) {
            out.emplace_back(numberValue(digits));
            digits.clear();
        }
    };
    auto emitLetters = [&] {
        if (!letters.isEmpty()) {
            // Lower-cases the run as a whole, because some mappings depend on neighbouring
            // letters, such as the Greek final sigma. NFC follows, so the stored text is composed.
            letters.toLower(icu::Locale::getRoot());
            std::string utf8;
            letters.toUTF8String(utf8);
            out.emplace_back(nfc(utf8));
            letters.remove();
        }
    };
    // An iterator carries a text and a position, so each thread has its own; it is built once and
    // given the new text on each call.
    thread_local const std::unique_ptr<icu::BreakIterator> iterator = graphemeIterator();
    iterator->setText(text);
    int32_t start = iterator->first();
    for (int32_t end = iterator->next(); end != icu::BreakIterator::DONE;
         start = end, end = iterator->next()) {
        // A grapheme is classified by its first code point, as its base character.
        const UChar32 first = text.char32At(start);
        const icu::UnicodeString grapheme(text, start, end - start);
        if (u_getIntPropertyValue(first, UCHAR_NUMERIC_TYPE) != U_NT_NONE) {
            emitLetters();
            grapheme.toUTF8String(digits);
        } else if (u_isalpha(first)) {
            emitDigits();
            letters.append(grapheme);
        } else {
            // A separator adds nothing itself but must close the open run, or "1.10" would read as
            // 110.
            emitDigits();
            emitLetters();
        }
    }
    // The last run has no following grapheme to close it, so it is emitted here.
    emitDigits();
    emitLetters();
    return out;
}

ComparisonResult compare(std::string_view a, std::string_view b) {
    const auto sa = segments(a);
    const auto sb = segments(b);
    for (size_t i = 0;; ++i) {
        if (i == sa.size() && i == sb.size())
            return ComparisonResult::same;
        // When all earlier segments are equal, the shorter list orders first: "2.0" comes before
        // "2.0beta".
        if (i == sa.size())
            return ComparisonResult::ascending;
        if (i == sb.size())
            return ComparisonResult::descending;
        const auto* na = std::get_if<int64_t>(&sa[i].value);
        const auto* nb = std::get_if<int64_t>(&sb[i].value);
        if (na && nb) {
            if (*na != *nb)
                return *na < *nb ? ComparisonResult::ascending : ComparisonResult::descending;
        } else if (na) {
            return ComparisonResult::descending; // a number is newer than text
        } else if (nb) {
            return ComparisonResult::ascending;
        } else {
            // Both NFC already: byte order of UTF-8 is code-point order.
            const int c = std::get<std::string>(sa[i].value).compare(std::get<std::string>(sb[i].value));
            if (c != 0)
                return c < 0 ? ComparisonResult::ascending : ComparisonResult::descending;
        }
    }
}

bool isUnknown(std::string_view version) {
    const icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(version.data(), static_cast<int32_t>(version.size())));
    auto blank = [](UChar32 c) { return c == U'\t' || u_charType(c) == U_SPACE_SEPARATOR; };
    int32_t start = 0;
    int32_t end = text.length();
    // Steps by code point, so a surrogate pair is never split. " - " ends with start 1 and end 2,
    // which leaves the lone hyphen.
    while (start < end && blank(text.char32At(start)))
        start = text.moveIndex32(start, 1);
    while (end > start && blank(text.char32At(text.moveIndex32(end, -1))))
        end = text.moveIndex32(end, -1);
    return start == end || (end - start == 1 && text.charAt(start) == u'-');
}

bool isNewer(std::string_view a, std::string_view than) {
    // Without this check any version with a segment would count as newer than an empty one or "-".
    if (isUnknown(a) || isUnknown(than))
        return false;
    return compare(a, than) == ComparisonResult::descending;
}

// The reference points into the entry, so it is valid only while the entry lives and the chosen
// string is unchanged.
const std::string& comparableVersion(const PackageIndex::Entry& entry) {
    return entry.sortVersion ? *entry.sortVersion : entry.version;
}

} // namespace AmigaPkg::PackageVersionOrder
