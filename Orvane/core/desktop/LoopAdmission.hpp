#pragma once

#include <cstdlib>
#include <string_view>

namespace Orvane {

// Whether ORVANE_ADMIT_LOOP_DEVICES is "1": loop devices are then listed, checked and written as
// cards. It exists for tests, which use loop devices as cards; unset, nothing changes.
inline bool loopDevicesAdmitted() {
    const char* value = std::getenv("ORVANE_ADMIT_LOOP_DEVICES");
    return value && std::string_view(value) == "1";
}

} // namespace Orvane
