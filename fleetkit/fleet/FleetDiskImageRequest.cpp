#include "fleetkit/fleet/FleetDiskImageRequest.hpp"

namespace FleetKit {

FleetDiskImageRequest& FleetDiskImageRequest::shared() {
    static FleetDiskImageRequest request;
    return request;
}

} // namespace FleetKit
