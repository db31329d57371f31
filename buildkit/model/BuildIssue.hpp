#pragma once

#include <compare>
#include <string>

#include "buildkit/model/RawEnum.hpp"
#include "buildkit/model/Uuid.hpp"

namespace BuildKit {

// How much a finding matters; ordered info < warning < error. Only errors block a build.
enum class IssueSeverity { info, warning, error };
template <> struct EnumTable<IssueSeverity> {
    static constexpr std::array<EnumCase<IssueSeverity>, 3> cases{{
        {IssueSeverity::info, "info"},
        {IssueSeverity::warning, "warning"},
        {IssueSeverity::error, "error"},
    }};
};

// One finding of the pre-build validation. Each one made gets its own identity.
struct BuildIssue {
    using Severity = IssueSeverity;

    Uuid id;
    Severity severity = Severity::info;
    std::string title;
    std::string detail;

    static BuildIssue make(Severity severity, std::string title, std::string detail) {
        return BuildIssue{Uuid::random(), severity, std::move(title), std::move(detail)};
    }
    bool operator==(const BuildIssue&) const = default;
};

} // namespace BuildKit
