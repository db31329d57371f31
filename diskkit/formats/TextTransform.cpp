#include "diskkit/formats/TextTransform.hpp"

#include <memory>
#include <system_error>
#include <vector>

#include <unicode/locid.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include "diskkit/device/AmigaText.hpp"
#include "diskkit/formats/HostFile.hpp"
#include "diskkit/formats/TextEncoding.hpp"
#include "diskkit/formats/ToolingError.hpp"

namespace DiskKit {

namespace {

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t from = 0;
    while (true) {
        const size_t to = text.find('\n', from);
        if (to == std::string::npos) {
            lines.push_back(text.substr(from));
            return lines;
        }
        lines.push_back(text.substr(from, to - from));
        from = to + 1;
    }
}

std::string joinLines(const std::vector<std::string>& lines) {
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            out.push_back('\n');
        out += lines[i];
    }
    return out;
}

// A text file as lines, remembering how it was stored.
struct LineFile {
    std::vector<std::string> lines;
    TextEncoding encoding;
};

LineFile readLines(const std::string& path) {
    DecodedText decoded = decodeUtf8OrLatin1(readOrThrow(path));
    return {splitLines(decoded.text), decoded.encoding};
}

// A Latin-1 file stays Latin-1: inserted characters outside Latin-1 become "?", as the Amiga
// could not show them anyway.
void writeLines(const std::string& path, const LineFile& file) {
    const std::string text = joinLines(file.lines);
    if (file.encoding == TextEncoding::latin1)
        writeOrThrow(path, amigaLatin1Bytes(text));
    else
        writeOrThrow(path, Bytes(text.begin(), text.end()));
}

icu::UnicodeString unicode(const std::string& utf8) {
    return icu::UnicodeString::fromUTF8(utf8);
}

std::string utf8(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

std::unique_ptr<icu::RegexPattern> compile(const std::string& pattern, bool caseInsensitive) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(
        unicode(pattern), caseInsensitive ? UREGEX_CASE_INSENSITIVE : 0, parseError, status));
    if (U_FAILURE(status) || !compiled)
        throw ToolingError::invalidPattern(pattern);
    return compiled;
}

std::unique_ptr<icu::RegexMatcher> matcherFor(icu::RegexPattern& pattern) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(status));
    if (U_FAILURE(status) || !matcher)
        throw ToolingError::invalidPattern(utf8(pattern.pattern()));
    return matcher;
}

} // namespace

void TextTransform::stripBOM(const std::string& path) {
    const Bytes data = readOrThrow(path);
    if (data.size() >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF)
        writeOrThrow(path, ByteView(data).subspan(3));
}

void TextTransform::normalizeEndings(const std::string& path) {
    const Bytes data = readOrThrow(path);
    Bytes out;
    out.reserve(data.size());
    bool sawReturn = false;
    for (size_t i = 0; i < data.size(); ++i) {
        if (data[i] == 0x0D) {
            sawReturn = true;
            out.push_back(0x0A);
            if (i + 1 < data.size() && data[i + 1] == 0x0A)
                ++i;
        } else {
            out.push_back(data[i]);
        }
    }
    if (sawReturn)
        writeOrThrow(path, out);
}

void TextTransform::replaceLinePrefix(const std::string& path, const std::string& prefix,
                                      const std::string& replacement) {
    LineFile file = readLines(path);
    const icu::UnicodeString lowerPrefix = unicode(prefix).toLower(icu::Locale::getRoot());
    bool changed = false;
    for (auto& line : file.lines) {
        if (unicode(line).toLower(icu::Locale::getRoot()).startsWith(lowerPrefix)) {
            line = replacement;
            changed = true;
        }
    }
    if (changed)
        writeLines(path, file);
}

void TextTransform::insertBeforeLine(const std::string& path, const std::string& pattern,
                                     const std::string& text) {
    LineFile file = readLines(path);
    auto compiled = compile(pattern, true);
    auto matcher = matcherFor(*compiled);
    for (size_t i = 0; i < file.lines.size(); ++i) {
        const icu::UnicodeString line = unicode(file.lines[i]);
        matcher->reset(line);
        UErrorCode status = U_ZERO_ERROR;
        if (matcher->lookingAt(status) && U_SUCCESS(status)) {
            const auto inserted = splitLines(text);
            file.lines.insert(file.lines.begin() + int64_t(i), inserted.begin(), inserted.end());
            writeLines(path, file);
            return;
        }
    }
}

void TextTransform::regexReplace(const std::string& path, const std::string& pattern,
                                 const std::string& replacement, bool caseInsensitive) {
    LineFile file = readLines(path);
    auto compiled = compile(pattern, caseInsensitive);
    auto matcher = matcherFor(*compiled);
    std::string templ = replacement;
    for (char digit = '9'; digit >= '1'; --digit) {
        const std::string from = std::string("{") + digit + "}";
        const std::string to = std::string("$") + digit;
        for (size_t at = templ.find(from); at != std::string::npos; at = templ.find(from, at + to.size()))
            templ.replace(at, from.size(), to);
    }
    const icu::UnicodeString replacementTemplate = unicode(templ);
    bool changed = false;
    for (auto& line : file.lines) {
        const icu::UnicodeString original = unicode(line);
        matcher->reset(original);
        UErrorCode status = U_ZERO_ERROR;
        const icu::UnicodeString result = matcher->replaceAll(replacementTemplate, status);
        // A template naming a group the pattern lacks cannot be applied to any line.
        if (U_FAILURE(status))
            throw ToolingError::invalidPattern(pattern);
        if (result != original) {
            line = utf8(result);
            changed = true;
        }
    }
    if (changed)
        writeLines(path, file);
}

} // namespace DiskKit
