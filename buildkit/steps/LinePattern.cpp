/*
 * Holds one ICU regular expression, compiled once and run against single lines or a whole script.
 * A failed compile leaves pattern_ null, which matches() reports as no match.
 */
#include "buildkit/steps/LinePattern.hpp"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include "buildkit/steps/HostScript.hpp"

namespace BuildKit {

LinePattern::LinePattern(const char* expression) {
    UErrorCode status = U_ZERO_ERROR;
    pattern_.reset(icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(expression),
                                              UREGEX_CASE_INSENSITIVE, status));
    if (U_FAILURE(status))
        pattern_.reset();
}

LinePattern::~LinePattern() = default;

bool LinePattern::matches(const std::string& line) const {
    if (!pattern_)
        return false;
    UErrorCode status = U_ZERO_ERROR;
    // The matcher refers to this string instead of copying it, so it needs a name and must outlive
    // the matcher.
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(line);
    std::unique_ptr<icu::RegexMatcher> matcher(pattern_->matcher(text, status));
    // lookingAt ties the match to the start of the line but not its end: the pattern "echo"
    // accepts "Echo hello" and rejects " echo".
    return U_SUCCESS(status) && matcher->lookingAt(status) && U_SUCCESS(status);
}

bool LinePattern::matchesAnyLine(const std::string& text) const {
    for (const std::string& line : splitScriptLines(text))
        if (matches(line))
            return true;
    return false;
}

} // namespace BuildKit
