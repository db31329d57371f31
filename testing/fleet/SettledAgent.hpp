#pragma once

#include "fleetkit/agent/AgentTransport.hpp"
#include "fleetkit/agent/TlsPins.hpp"
#include "testing/fleet/FakeAgent.hpp"

namespace OrvaneTesting {

// How a user who checked the test agent in the machine sheet settles it: TLS with the key it shows
// now trusted in `pins` when it speaks TLS, plain text when it does not. Found by the same check
// the sheet runs.
FleetKit::AgentTransport settleLikeTheUser(const FakeAgent& agent, FleetKit::TlsPins& pins);

} // namespace OrvaneTesting
