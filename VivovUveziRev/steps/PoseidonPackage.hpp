#pragma once

#include <string_view>

namespace VivovUveziRev {

// True when the comma-separated package list names the Poseidon USB stack ("poseidon"; blanks
// ignored, letter case ignored).
bool packageListIncludesPoseidon(std::string_view packagesCSV);

} // namespace VivovUveziRev
