/*
 * Wraps ICU regular expressions behind UTF-8 strings. The constructor compiles the pattern once,
 * and the searches convert the text to UTF-16, run a matcher of their own over it and convert the
 * matched part back. An ICU error during a search looks the same to the caller as finding nothing
 * more.
 */
#include "buildkit/inspect/TextPattern.hpp"

#include <cstdio>
#include <cstdlib>

#include <unicode/regex.h>
#include <unicode/unistr.h>

namespace BuildKit {

namespace {

std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

} // namespace

TextPattern::TextPattern(const std::string& pattern) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    pattern_.reset(icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(pattern), parseError, status));
    if (U_FAILURE(status) || !pattern_) {
        // Patterns are constants of the program: a bad one is a programming error.
        std::fprintf(stderr, "bad regular expression: %s\n", pattern.c_str());
        std::abort();
    }
}

TextPattern::~TextPattern() = default;

std::optional<std::string> TextPattern::firstMatch(const std::string& text) const {
    // The matcher refers to this string without copying it, so it must be a named local that
    // outlives the matcher.
    const auto input = icu::UnicodeString::fromUTF8(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern_->matcher(input, status));
    if (U_FAILURE(status) || !matcher->find(status) || U_FAILURE(status))
        return std::nullopt;
    return utf8(matcher->group(status));
}

std::optional<std::string> TextPattern::matchAtStart(const std::string& text) const {
    const auto input = icu::UnicodeString::fromUTF8(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern_->matcher(input, status));
    // lookingAt ties the match to the start but not to the end: \d+ gives "12" for "12ab" and none
    // for "ab12".
    if (U_FAILURE(status) || !matcher->lookingAt(status) || U_FAILURE(status))
        return std::nullopt;
    return utf8(matcher->group(status));
}

std::vector<std::string> TextPattern::allMatches(const std::string& text) const {
    const auto input = icu::UnicodeString::fromUTF8(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern_->matcher(input, status));
    std::vector<std::string> out;
    if (U_FAILURE(status))
        return out;
    // Each find resumes after the previous match, so matches do not overlap and come in text
    // order.
    while (matcher->find(status) && U_SUCCESS(status))
        out.push_back(utf8(matcher->group(status)));
    return out;
}

} // namespace BuildKit
