#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace Orvane {

// The question the build summary asks before a build may replace a file at its output. The old
// file stays until the new image is complete, and a failed build never replaces it, but once the
// build succeeds the old one is gone: the user says so first.
struct ReplaceOutputQuestion {
    std::string title;
    std::string message;
    std::string confirm; // the button that replaces

    bool operator==(const ReplaceOutputQuestion&) const = default;
};

// None when nothing is at `output` (a dangling link counts as something: it is replaced too).
std::optional<ReplaceOutputQuestion>
replaceOutputQuestion(const std::optional<std::filesystem::path>& output);

} // namespace Orvane
