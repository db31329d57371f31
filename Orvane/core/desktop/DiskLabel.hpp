#pragma once

#include <string>

#include "Orvane/core/desktop/Disk.hpp"

namespace Orvane {

// How disk lists describe a disk in one line: its bus ("Unknown" when none is reported), whether
// it sits inside the computer (internal wins when both flags are set) and its size as file
// browsers show sizes: "USB · External · 32 GB".
std::string displayLabel(const Disk& disk);

} // namespace Orvane
