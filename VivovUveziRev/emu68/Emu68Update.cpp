/*
 * Orders Emu68 version lists and sorts release tags by pattern.
 */
#include "VivovUveziRev/emu68/Emu68Update.hpp"

#include <algorithm>

#include "VivovUveziRev/inspect/TextPattern.hpp"

namespace VivovUveziRev::Emu68Update {

bool versionLess(const std::vector<int64_t>& a, const std::vector<int64_t>& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

bool isV11(const std::string& tag) {
    static const TextPattern minorNotZero("^v[0-9]+\\.([1-9][0-9]*)");
    // Two patterns are needed: "v10.0" fails this one because its minor number is 0, and passes
    // the next by its two-digit major number.
    static const TextPattern majorTwoOrMore("^v([2-9]|[1-9][0-9]+)\\.");
    return minorNotZero.matchAtStart(tag) || majorTwoOrMore.matchAtStart(tag);
}

} // namespace VivovUveziRev::Emu68Update
