#pragma once

#include <vector>

#include "Orvane/core/desktop/Disk.hpp"
#include "Orvane/core/desktop/DiskService.hpp"

namespace Orvane {

// The disks the file manager offers to browse: the external or removable ones of the list, without
// any disk that holds a mounted system volume ("/", "/boot", "/usr", "/var", "/home") or that
// cannot be told apart from one (no device number, or the mount table cannot be read). Blocking:
// the list comes from lsblk; call it from a worker thread. Throws what the list throws.
std::vector<Disk> browsableDisks(DiskService& service);

} // namespace Orvane
