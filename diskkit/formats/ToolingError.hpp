/*
 * Pairs a kind that code can branch on with a finished message for people. Objects come from the
 * named factories, since the constructor is private, and each factory supplies the prefix that
 * belongs to its kind. The texts are built once, so the accessors and what() only hand out stored
 * strings.
 */
#pragma once

#include <exception>
#include <string>

namespace DiskKit {

// The one error of the tooling that edits host files (icon and preferences patchers, text
// transforms, file-name sanitising). The command line prints the description unchanged.
class ToolingError : public std::exception {
public:
    enum class Kind { cannotRead, cannotWrite, invalidFormat, invalidPattern, enumerationFailed };

    static ToolingError cannotRead(std::string path) {
        return {Kind::cannotRead, std::move(path), "Cannot read: "};
    }
    static ToolingError cannotWrite(std::string path) {
        return {Kind::cannotWrite, std::move(path), "Cannot write: "};
    }
    static ToolingError invalidFormat(std::string message) {
        return {Kind::invalidFormat, std::move(message), ""};
    }
    static ToolingError invalidPattern(std::string pattern) {
        return {Kind::invalidPattern, std::move(pattern), "invalid pattern: "};
    }
    static ToolingError enumerationFailed(std::string folder) {
        return {Kind::enumerationFailed, std::move(folder), "Cannot enumerate: "};
    }

    Kind kind() const noexcept { return kind_; }
    const std::string& detail() const noexcept { return detail_; }
    const std::string& description() const noexcept { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    // description_ reads the member detail_, because the parameter has been moved from by then.
    // This relies on detail_ being declared before description_. cannotRead("a.info") gives
    // "Cannot read: a.info".
    ToolingError(Kind kind, std::string detail, const char* prefix)
        : kind_(kind), detail_(std::move(detail)), description_(prefix + detail_) {}

    Kind kind_;
    std::string detail_;
    std::string description_;
};

} // namespace DiskKit
