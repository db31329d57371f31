#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "diskkit/device/BlockDevice.hpp"

namespace Orvane {

// The partitions of an image's MBR and Rigid Disk Blocks that start inside the image and end past
// its end (an image cut short, or a table made for a larger card), each as a line for the log:
// they are written only as far as the image holds them.
std::vector<std::string> cutOffPartitions(DiskKit::BlockDevice& image, int64_t imageBytes);

} // namespace Orvane
