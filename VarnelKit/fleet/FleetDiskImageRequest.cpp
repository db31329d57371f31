#include "VarnelKit/fleet/FleetDiskImageRequest.hpp"

namespace VarnelKit {

FleetDiskImageRequest& FleetDiskImageRequest::shared() {
    static FleetDiskImageRequest request;
    return request;
}

} // namespace VarnelKit
