#include "Orvane/tests/support/LoopCards.hpp"

#include <stdexcept>

#include "Orvane/core/desktop/LsblkDiskService.hpp"

namespace AppCoreTestSupport {

Orvane::Disk listedCard(const OrvaneTesting::LoopDevice& loop) {
    for (const Orvane::Disk& disk : Orvane::LsblkDiskService(std::chrono::seconds(30), true).listDisks())
        if (disk.id == loop.name())
            return disk;
    throw std::runtime_error(loop.name() + " is not in the disk list");
}

} // namespace AppCoreTestSupport
