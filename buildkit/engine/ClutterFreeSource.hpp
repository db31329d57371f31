#pragma once

#include <memory>

#include "diskkit/volume/CopySource.hpp"

namespace BuildKit {

class HostClutter;

// A tree the build made itself in memory (no links, nothing unreadable, none of the build's own
// files inside), as a copy onto a volume takes it: without what `clutter` names. The folder
// filter of host trees looks at each entry on the host, which such a tree has no entry on.
std::unique_ptr<DiskKit::CopySourceItem>
clutterFreeCopySource(std::unique_ptr<DiskKit::CopySourceItem> source, const HostClutter& clutter);

} // namespace BuildKit
