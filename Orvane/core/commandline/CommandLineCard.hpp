#pragma once

#include <cstdint>
#include <string>

#include "Orvane/core/desktop/Disk.hpp"
#include "diskhelper/kit/WholeDiskPolicy.hpp"

namespace Orvane {

class DiskService;
struct DeviceAccessEnvironment;

// The card named with --card, checked before anything is built: the device path (a node under
// /dev, or a /dev/disk/by-* link to one) of a whole disk the disk list shows, free (nothing is
// unmounted in this mode), large enough for the planned image, and passing the write-target
// check. Throws WriteTargetRefusal with the reason.
Disk commandLineCard(const std::string& device, int64_t plannedImageBytes, DiskService& service,
                     const DiskHelperKit::PolicyOptions& policy);

// Opens the card for writing as its write will, and closes it again: a card that nothing here
// may open for writing (no disk helper, no password prompt in a terminal) is found before the
// build, not after it. Throws WriteTargetRefusal with the reason.
void checkCardOpensForWriting(const Disk& card, const DeviceAccessEnvironment& environment);

} // namespace Orvane
