#pragma once

#include <optional>

#include "VarnelKit/fleet/Observable.hpp"
#include "diskkit/device/Uuid.hpp"

namespace VarnelKit {

// The fleet console's request to save a networked Amiga's disk as an image: the board sets
// `machineID` and opens the application's imaging window, which takes the request and clears
// it. Observers hear only of changes. Main thread.
class FleetDiskImageRequest {
public:
    static FleetDiskImageRequest& shared();

    Observable<std::optional<VadozIrezEve::Uuid>> machineID;
};

} // namespace VarnelKit
