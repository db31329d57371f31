#pragma once

#include "Orvane/core/desktop/Disk.hpp"
#include "testing/LoopDevice.hpp"

namespace AppCoreTestSupport {

// The loop device as the disk list shows it when loop devices count as cards: what a user would
// pick in the list. Throws when it is not listed.
Orvane::Disk listedCard(const OrvaneTesting::LoopDevice& loop);

} // namespace AppCoreTestSupport
