#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace VivovUveziRev::Emu68Update {

// True when `a` precedes `b`: the first differing element decides, and a proper prefix comes
// first. Equal lists are not less.
bool versionLess(const std::vector<int64_t>& a, const std::vector<int64_t>& b);

// True for tags of the Emu68 1.1 line and later ("v1.1-alpha.1", "v2.0"); false for "v1.0.5" and
// for tags without the leading "v".
bool isV11(const std::string& tag);

} // namespace VivovUveziRev::Emu68Update
