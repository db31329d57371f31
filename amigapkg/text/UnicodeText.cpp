/*
 * Lower-cases, composes, compares and case-folds UTF-8 text with ICU. Each public function first
 * tests for plain ASCII and then works on the bytes directly; other text is converted to UTF-16
 * for ICU. Nothing is cached here, and a normalization failure surfaces as a runtime_error.
 */
#include "amigapkg/text/UnicodeText.hpp"

#include <stdexcept>

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

namespace AmigaPkg {

namespace {

icu::UnicodeString fromUtf8(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string toUtf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// ICU owns the shared instance, so it is handed out by reference and must not be deleted.
const icu::Normalizer2& nfcNormalizer() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || normalizer == nullptr)
        throw std::runtime_error(std::string("ICU: no NFC data: ") + u_errorName(status));
    return *normalizer;
}

icu::UnicodeString normalized(const icu::UnicodeString& text) {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString out = nfcNormalizer().normalize(text, status);
    if (U_FAILURE(status))
        throw std::runtime_error(std::string("ICU: NFC failed: ") + u_errorName(status));
    return out;
}

// Plain ASCII is its own NFC form and lower-cases byte by byte: the common case (paths, ids,
// digests) skips ICU.
bool isASCII(std::string_view text) {
    // The cast matters where char is signed: a byte such as 0xC3 would be negative there and pass
    // as ASCII.
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

std::string asciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

} // namespace

std::string lowercased(std::string_view text) {
    if (isASCII(text))
        return asciiLower(text);
    icu::UnicodeString u = fromUtf8(text);
    // The root locale keeps the result independent of the user's settings; under Turkish rules "I"
    // would become a dotless i.
    u.toLower(icu::Locale::getRoot());
    return toUtf8(u);
}

std::string nfc(std::string_view text) {
    if (isASCII(text))
        return std::string(text);
    return toUtf8(normalized(fromUtf8(text)));
}

int compareStandard(std::string_view a, std::string_view b) {
    if (isASCII(a) && isASCII(b)) {
        const int c = a.compare(b);
        return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    // UTF-8 byte order is code-point order, unlike ICU's UTF-16 compare.
    const int c = nfc(a).compare(nfc(b));
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// Full case folding goes further than lower-casing: "ß" folds to "ss", so "Straße" equals
// "STRASSE".
bool equalIgnoringCase(std::string_view a, std::string_view b) {
    if (isASCII(a) && isASCII(b))
        return asciiLower(a) == asciiLower(b);
    icu::UnicodeString ua = normalized(fromUtf8(a));
    icu::UnicodeString ub = normalized(fromUtf8(b));
    ua.foldCase(U_FOLD_CASE_DEFAULT);
    ub.foldCase(U_FOLD_CASE_DEFAULT);
    // Folding can leave text that is no longer composed, so both sides are normalized again before
    // the comparison.
    return normalized(ua) == normalized(ub);
}

} // namespace AmigaPkg

namespace AmigaPkg {

std::string caseFoldedKey(std::string_view text) {
    if (isASCII(text))
        return asciiLower(text);
    // Unlike equalIgnoringCase this does not fold, so "ß" and "ss" keep different keys.
    icu::UnicodeString u = fromUtf8(text);
    u.toLower(icu::Locale::getRoot());
    return toUtf8(normalized(u));
}

} // namespace AmigaPkg
