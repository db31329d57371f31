/*
 * Converts text between the kit's UTF-8 and the Latin-1 bytes kept in on-disk fields. Writing goes
 * through amigaLatin1Bytes, which composes the text and maps each character to one byte; reading
 * takes the field's bytes through latin1ToUtf8. Two field layouts sit on top of that pair: one led
 * by a length byte and one of fixed width that a NUL may cut short. The field functions check
 * their range as a precondition before they touch the text bytes. None of the functions keeps
 * state between calls.
 */
#include "diskkit/device/AmigaText.hpp"

#include <algorithm>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "diskkit/device/Precondition.hpp"

namespace DiskKit {

bool isPlainASCII(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string nfc(std::string_view utf8) {
    // Plain ASCII is its own composed form; names nearly always are, and the round trip
    // through ICU cost more than the rest of a file's bookkeeping on a tree copy.
    if (isPlainASCII(utf8))
        return std::string(utf8);
    UErrorCode status = U_ZERO_ERROR;
    // The normaliser is a shared instance that ICU owns, so it must not be deleted here.
    const icu::Normalizer2* norm = icu::Normalizer2::getNFCInstance(status);
    DISKKIT_PRECONDITION(U_SUCCESS(status), "ICU NFC data is unavailable");
    icu::UnicodeString src =
        icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), int32_t(utf8.size())));
    icu::UnicodeString out = norm->normalize(src, status);
    // A failed normalisation gives the text back as it came, so a decomposed name stays
    // decomposed.
    if (U_FAILURE(status))
        return std::string(utf8);
    std::string result;
    out.toUTF8String(result);
    return result;
}

namespace {
// U8_NEXT moves i past at least one byte, so the loop ends even on broken input; a sequence it
// cannot decode yields a negative c, passed on as U+FFFD.
template <typename F> void forEachScalar(std::string_view s, F f) {
    int32_t i = 0;
    const int32_t n = int32_t(s.size());
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    while (i < n) {
        UChar32 c;
        U8_NEXT(p, i, n, c);
        f(c < 0 ? 0xFFFD : c);
    }
}
} // namespace

Bytes lossyLatin1Bytes(std::string_view utf8) {
    Bytes out;
    out.reserve(utf8.size());
    // "é" (C3 A9) decodes to U+00E9 and becomes the byte E9, while "€" (U+20AC) and U+FFFD become
    // "?". A character gives one byte, so the UTF-8 length reserved above is enough.
    forEachScalar(utf8, [&](UChar32 c) { out.push_back(c < 0x100 ? uint8_t(c) : uint8_t('?')); });
    return out;
}

Bytes amigaLatin1Bytes(std::string_view utf8) {
    // Plain ASCII, by far the most common name, is its own composed form and its own Latin-1.
    if (isPlainASCII(utf8))
        return Bytes(utf8.begin(), utf8.end());
    // Strict Latin-1 of the NFC form and the lossy form of it agree byte for byte whenever the
    // strict one succeeds, so one lossy pass over the composed text covers both steps.
    return lossyLatin1Bytes(nfc(utf8));
}

std::string latin1ToUtf8(ByteView bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (uint8_t b : bytes) {
        if (b < 0x80) {
            out.push_back(char(b));
        } else {
            // Two bytes suffice for values up to 0xFF: E9 gives C0 | 03 = C3 and 80 | 29 = A9.
            out.push_back(char(0xC0 | (b >> 6)));
            out.push_back(char(0x80 | (b & 0x3F)));
        }
    }
    return out;
}

std::string readBSTR(ByteView buf, size_t at, size_t maxLength) {
    DISKKIT_PRECONDITION(maxLength >= 1, "BCPL field needs a length byte");
    // A stored length beyond the field is cut to it: in a 32-byte field a length byte of 200 reads
    // 31 characters.
    size_t n = std::min<size_t>(readBE8(buf, at), maxLength - 1);
    if (n < 1)
        return {};
    DISKKIT_PRECONDITION(at + 1 + n <= buf.size(), "BCPL string outside buffer");
    return latin1ToUtf8(buf.subspan(at + 1, n));
}

void writeBSTR(MutableByteView buf, std::string_view text, size_t at, size_t maxLength) {
    DISKKIT_PRECONDITION(maxLength >= 1 && maxLength <= 256, "BCPL field length out of range");
    Bytes bytes = amigaLatin1Bytes(text);
    // The cut falls on Latin-1 bytes, after conversion, so it cannot split a character.
    size_t n = std::min(bytes.size(), maxLength - 1);
    // Subtracting from the buffer size keeps the test free of wrap-around for a large `at`. Bytes
    // of the field after the text are left as they were.
    DISKKIT_PRECONDITION(at < buf.size() && 1 + n <= buf.size() - at, "BCPL string outside buffer");
    buf[at] = uint8_t(n);
    std::copy_n(bytes.begin(), n, buf.begin() + at + 1);
}

std::string readAmigaString(ByteView buf, size_t at, size_t length) {
    DISKKIT_PRECONDITION(at <= buf.size() && length <= buf.size() - at, "text field outside buffer");
    auto field = buf.subspan(at, length);
    size_t end = 0;
    // The NUL ends the text before any trimming, so " DH0 " followed by a NUL and old bytes reads
    // as "DH0". A field without a NUL is read to its full width.
    while (end < field.size() && field[end] != 0)
        ++end;
    size_t begin = 0;
    while (begin < end && field[begin] == ' ')
        ++begin;
    while (end > begin && field[end - 1] == ' ')
        --end;
    return latin1ToUtf8(field.subspan(begin, end - begin));
}

// Writes neither a terminator nor padding, so the caller must pass a field that is already
// cleared: "Work" written over "Backup" would read back as "Workup".
void writeAmigaString(MutableByteView buf, std::string_view text, size_t at, size_t length) {
    Bytes bytes = amigaLatin1Bytes(text);
    size_t n = std::min(bytes.size(), length);
    DISKKIT_PRECONDITION(at <= buf.size() && n <= buf.size() - at, "text field outside buffer");
    std::copy_n(bytes.begin(), n, buf.begin() + at);
}

bool isExecutableBinary(ByteView buf) {
    if (buf.size() < 4)
        return false;
    uint32_t magic = readBE32(buf, 0);
    return magic == 0x000003F3u || magic == 0x7F454C46u;
}

std::vector<std::string> splitPathComponents(std::string_view path) {
    std::vector<std::string> parts;
    size_t start = 0;
    // For "a//b/" the pieces are "a", an empty one, "b" and an empty one at start 5, the path's
    // size; the next start, 6, ends the loop.
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string_view::npos)
            slash = path.size();
        if (slash > start)
            parts.emplace_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    return parts;
}

std::string joinPathComponents(const std::vector<std::string>& components, size_t count) {
    std::string out;
    // A count above the number of components joins them all, and a count of 0 gives the empty
    // text.
    for (size_t i = 0; i < count && i < components.size(); ++i) {
        if (i)
            out += "/";
        out += components[i];
    }
    return out;
}

} // namespace DiskKit
