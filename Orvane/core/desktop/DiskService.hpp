#pragma once

#include <stdexcept>
#include <vector>

#include "Orvane/core/desktop/Disk.hpp"

namespace Orvane {

// Why the disk list could not be made; the text is shown after "Failed to list disks: ".
class DiskListError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The computer's disks. Listing blocks while the system is asked, so callers run it off the
// main thread.
class DiskService {
public:
    virtual ~DiskService() = default;
    // The whole disks worth offering (removable cards, external drives, internal disks that
    // carry a partition table or sit in a card slot), sorted by `id`; throws DiskListError.
    virtual std::vector<Disk> listDisks() = 0;
};

} // namespace Orvane
