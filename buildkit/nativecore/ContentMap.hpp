#pragma once

#include <functional>
#include <string>
#include <vector>

#include "buildkit/nativecore/BuildOwnFiles.hpp"
#include "buildkit/nativecore/NativeBuildCore.hpp"

namespace BuildKit {
class BuildOutcome;
}

namespace BuildKit::NativeBuildCore {

// Fills the partitions of a freshly built image as the mappings say, in their order: host folders
// entry by entry (hidden entries skipped, names in code point order, one flush per entry),
// partitions of other images through copyPartitionContent. `folderLinePrefix` starts the line
// logged before a folder ("==> Copying " or "==> [native-engine] Copying "). Mappings before a
// failing one stay applied. Each folder ends with the line of what it copied, renamed and did not
// copy; with an `outcome` the copy goes into the build's account, and items the volume refused
// are left out there while the rest goes on; without one such an item fails the build. The
// build's `own` files (its image, the files beside it, its staging folders) are passed over at
// every depth with a line in the log, no part of what the folder gives and no shortfall.
void applyContentMappings(const std::vector<PartitionContentMapping>& mappings,
                          const std::vector<Partition>& partitions, const std::filesystem::path& imageURL,
                          const BuildLog& log, const std::string& folderLinePrefix, BuildOutcome* outcome,
                          const BuildOwnFiles* own = nullptr, const std::function<bool()>& shouldCancel = {});

// What applyContentMappings writes, for the room check before a build: each folder's files and
// folders (without the build's own files, `own`, which the copy passes over), and each partition
// copied from another image by the bytes and entries its volume holds.
void plannedContentMappings(const std::vector<PartitionContentMapping>& mappings, const BuildOwnFiles& own,
                            BuildWrites& writes);

} // namespace BuildKit::NativeBuildCore
