#pragma once

#include <memory>

#include "Orvane/core/browser/BrowserDeviceAccess.hpp"

namespace Orvane {

// The file manager's disk access through the system's (DeviceAccess): the disk helper, a direct
// open or pkexec for the node, udisksctl for unmounting and mounting. What a mount could not do is
// written to the system log.
std::shared_ptr<BrowserDeviceAccess> systemBrowserDeviceAccess();

} // namespace Orvane
