#pragma once

#include <string>
#include <vector>

namespace Orvane {

// Refuses, with BrowserError::namesMeet naming both host paths, a tree in which two items would
// be one on an Amiga volume: `amigaPaths[i]` is the name `hostPaths[i]` gets there ("/"-joined,
// relative to one drawer), and two paths whose components fold to one name below one drawer
// would meet, the second replacing the first. A drawer only implied by what is below it counts
// as an item of its own.
void requireNamesApart(const std::vector<std::string>& hostPaths, const std::vector<std::string>& amigaPaths);

} // namespace Orvane
