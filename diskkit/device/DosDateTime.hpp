#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace DiskKit {

// An MS-DOS date word and time word (as FAT directory entries and LHA headers of levels 0 and 1
// hold them) as a moment of the computer's time zone; none for a date word of 0 or words that
// form no calendar date.
std::optional<std::chrono::system_clock::time_point> dosDateTimeMoment(uint16_t date, uint16_t time);

} // namespace DiskKit
