#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "buildkit/model/BuildConfiguration.hpp"

namespace BuildKit::BuiltFileSystem {

// What the build formats a partition with, taken from the build's own layout plan: FFS Intl and
// FFS are both DOS\3, a partition with long names from its source image is DOS\7, and so is a
// non-bootable FFS partition of 2 GiB or more (the last partition counted with the space it grows
// over).
struct Choice {
    std::string tag;               // "DOS3", "DOS7" or "PDS3"
    int64_t blockBytes = 0;        // set by the filesystem, not by the block size the configuration names
    bool longNamesForSize = false; // DOS\7 because of the partition's size
    bool operator==(const Choice&) const = default;
};

// One choice per partition of `partitions.amigaPartitions`, in its order. A layout the build
// would refuse is read with the fixed sizes it asks for, so a partition still shows what it
// would become once the layout fits.
std::vector<Choice> forPartitions(const BuildConfiguration& configuration);

// "FFS Intl (DOS3)", "FFS with long file names (DOS7)", "PFS3 (PDS3)", in the user's language.
std::string title(const Choice& choice);
// The same in a word, for narrow places: "FFS-I", "FFS-Long", "PFS3".
std::string shortTitle(const Choice& choice);

} // namespace BuildKit::BuiltFileSystem
