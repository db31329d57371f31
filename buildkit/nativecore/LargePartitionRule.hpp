#pragma once

#include "buildkit/nativecore/NativeBuildCore.hpp"

namespace BuildKit::NativeBuildCore {

// A non-bootable FFS partition of at least 2 GiB (the size asked for; `resolvedBytes` for the one
// that takes the remaining space) is formatted with long names (DOS\7): the one rule every planned
// layout goes through, and what the editor shows before a build.
void applyLargePartitionRule(Partition& partition);

} // namespace BuildKit::NativeBuildCore
