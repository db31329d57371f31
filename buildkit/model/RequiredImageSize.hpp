#pragma once

#include <cstdint>

#include "buildkit/model/BuildConfiguration.hpp"

namespace BuildKit {

// An estimate of the image size in whole GB (10^9 bytes, at least 2) that the configuration's
// partitions need, with a little room: the partitions (a remaining-space one as 256 MiB), the
// boot partition, the exchange partition, the boot menu's own partition when `bootMenuPlanned`,
// 3 % and the size reduction. Sizes beyond what 64 bits hold give the largest size instead of
// wrapping.
int64_t estimatedImageGB(const BuildConfiguration& configuration, bool bootMenuPlanned);

// The smallest image size in whole GB (2 ... 1000) that validation accepts for the configuration:
// the image is large enough after the boot menu and exchange partitions come off, the partitions
// fit, and the PiStorm boot partition gets the size the configuration keeps for it. A layout that
// fits no image up to 1000 GB gets the estimate, which says how far off it is.
int64_t requiredImageGB(const BuildConfiguration& configuration, bool bootMenuPlanned);

} // namespace BuildKit
