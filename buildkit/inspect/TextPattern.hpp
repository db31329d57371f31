#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unicode/regex.h>

namespace BuildKit {

// An ICU regular expression compiled once and shared read-only between threads; each search makes
// its own matcher. Texts go in and come out as UTF-8.
class TextPattern {
public:
    explicit TextPattern(const std::string& pattern);
    ~TextPattern();
    TextPattern(const TextPattern&) = delete;
    TextPattern& operator=(const TextPattern&) = delete;

    std::optional<std::string> firstMatch(const std::string& text) const;
    // The match only when it begins at the start of the text.
    std::optional<std::string> matchAtStart(const std::string& text) const;
    std::vector<std::string> allMatches(const std::string& text) const;

private:
    std::unique_ptr<icu::RegexPattern> pattern_;
};

} // namespace BuildKit
