#pragma once

#include <optional>

#include "diskkit/device/Uuid.hpp"
#include "fleetkit/fleet/Observable.hpp"

namespace FleetKit {

// The fleet console's request to save a networked Amiga's disk as an image: the board sets
// `machineID` and opens the application's imaging window, which takes the request and clears
// it. Observers hear only of changes. Main thread.
class FleetDiskImageRequest {
public:
    static FleetDiskImageRequest& shared();

    Observable<std::optional<DiskKit::Uuid>> machineID;
};

} // namespace FleetKit
