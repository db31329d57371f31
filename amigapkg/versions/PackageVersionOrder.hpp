#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "amigapkg/index/PackageIndex.hpp"

namespace AmigaPkg {

enum class ComparisonResult : int { ascending = -1, same = 0, descending = 1 };

// The one order of package version texts (1.10, 2.0b3, 43.12, "-"): a segment order over runs of
// numeric and of letter characters, punctuation ignored, so any text gets an answer in linear time.
namespace PackageVersionOrder {

struct Segment {
    // A number, or a text in lower case and NFC (so canonically equal texts compare equal as bytes).
    std::variant<int64_t, std::string> value;
    bool operator==(const Segment&) const = default;
};

std::vector<Segment> segments(std::string_view version);

ComparisonResult compare(std::string_view a, std::string_view b);

// True only when neither side is unknown and `a` orders after `b`.
bool isNewer(std::string_view a, std::string_view than);

// Empty, blank (spaces and tabs; line breaks are not blank) or a lone "-", blanks around it allowed.
bool isUnknown(std::string_view version);

// The text an entry is ordered by: its sortVersion when present (even empty), else its version.
const std::string& comparableVersion(const PackageIndex::Entry& entry);

} // namespace PackageVersionOrder

} // namespace AmigaPkg
