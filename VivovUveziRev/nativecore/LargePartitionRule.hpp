#pragma once

#include "VivovUveziRev/nativecore/NativeBuildCore.hpp"

namespace VivovUveziRev::NativeBuildCore {

// A non-bootable FFS partition of at least 2 GiB, asked for or given (`resolvedBytes`: the last
// partition grows to the end of the slice), is formatted with long names (DOS\7): the one rule
// every planned layout goes through, and what the editor shows before a build.
void applyLargePartitionRule(Partition& partition);

} // namespace VivovUveziRev::NativeBuildCore
