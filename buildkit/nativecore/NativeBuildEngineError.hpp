#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace BuildKit {

// What the native engines and their build steps throw when a build cannot go on. what() is the
// one line the user sees, localised when it is made.
class NativeBuildEngineError : public std::exception {
public:
    // `refused`: the build stopped before it wrote anything (what it needs is not there), and
    // what() is the detail alone.
    enum class Kind {
        unsupportedConfiguration,
        toolMissing,
        commandFailed,
        layoutError,
        buildFailed,
        refused
    };

    static NativeBuildEngineError unsupportedConfiguration(std::string detail);
    static NativeBuildEngineError toolMissing(std::string detail);
    static NativeBuildEngineError commandFailed(std::string command, int32_t exitCode);
    static NativeBuildEngineError layoutError(std::string detail);
    static NativeBuildEngineError buildFailed(std::string detail);
    static NativeBuildEngineError refused(std::string detail);

    Kind kind() const noexcept { return kind_; }
    // The detail, or for commandFailed the command.
    const std::string& detail() const noexcept { return detail_; }
    int32_t exitCode() const noexcept { return exitCode_; }
    const std::string& errorDescription() const noexcept { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    NativeBuildEngineError(Kind kind, std::string detail, int32_t exitCode);

    Kind kind_;
    std::string detail_;
    int32_t exitCode_ = 0;
    std::string description_;
};

// "1 partition", "3 partitions", "0 files", "2 entries" (with the plural "entries"): the counted
// phrase of log lines, looked up in the build library's strings so a translation can replace it.
std::string localizedCount(int64_t count, const std::string& noun, const std::string& plural = {});

} // namespace BuildKit
