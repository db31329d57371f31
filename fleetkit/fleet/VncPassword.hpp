#pragma once

#include <string>

#include "fleetkit/settings/FleetSettings.hpp"

namespace FleetKit {

// The one VNC password, used both to start AmiVNC and to authenticate to it. It is made once, at
// random (8 letters and digits: VNC authentication uses at most 8 bytes), and kept in the secret
// store; there is no built-in password. A secret store that fails is reported by throwing
// std::runtime_error, never worked around.
struct VncPassword {
    static constexpr const char* account = "varnel-vnc-password";

    static std::string get(FleetSecrets& secrets);
    static std::string makeRandom();
};

} // namespace FleetKit
