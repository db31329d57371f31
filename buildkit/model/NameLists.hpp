#pragma once

#include <string>
#include <vector>

namespace BuildKit {

// The first few of `names` joined with ", ", and how many more there are: "a, b, c and 2 more".
// Every message that names a list of items shows it this way.
std::string firstFewNames(const std::vector<std::string>& names);

// The clause a folder copy's line adds for the items it stored under other names on the volume
// (each "host name → Amiga name"): ", 2 renamed for AmigaDOS (★ → __2, é✓ → é_)". Nothing for none.
std::string renamedForAmigaDOSClause(const std::vector<std::string>& renames);

} // namespace BuildKit
