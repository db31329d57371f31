/*
 * Finds a loop device by comparing its name with the ids in the lsblk disk list, returning a copy
 * of the first match.
 */
#include "Orvane/tests/support/LoopCards.hpp"

#include <stdexcept>

#include "Orvane/core/desktop/LsblkDiskService.hpp"
#include "testing/HangLimit.hpp"

namespace AppCoreTestSupport {

Orvane::Disk listedCard(const OrvaneTesting::LoopDevice& loop) {
    for (const Orvane::Disk& disk : Orvane::LsblkDiskService(OrvaneTesting::hangLimit(), true).listDisks())
        if (disk.id == loop.name())
            return disk;
    throw std::runtime_error(loop.name() + " is not in the disk list");
}

} // namespace AppCoreTestSupport
