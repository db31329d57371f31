#pragma once

#include <memory>
#include <string>

#include <unicode/utypes.h>

U_NAMESPACE_BEGIN
class RegexPattern;
U_NAMESPACE_END

namespace BuildKit {

// A case-insensitive regular expression matched at the start of one script line. The patterns
// of the steps are fixed; one that does not compile matches nothing, as a script edit must never
// stop the build on its own account.
class LinePattern {
public:
    explicit LinePattern(const char* expression);
    ~LinePattern();
    LinePattern(const LinePattern&) = delete;
    LinePattern& operator=(const LinePattern&) = delete;

    bool matches(const std::string& line) const;
    // Whether any line of the text (split at line feeds) matches.
    bool matchesAnyLine(const std::string& text) const;

private:
    std::unique_ptr<icu::RegexPattern> pattern_;
};

} // namespace BuildKit
