#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace FleetKit {

// The VNC Authentication response: the 16-byte challenge encrypted with DES (ECB, two blocks)
// under a key made of the password's first 8 UTF-8 bytes, zero-padded, each byte's bits reversed.
std::array<uint8_t, 16> vncAuthResponse(const std::array<uint8_t, 16>& challenge,
                                        const std::string& password);

// The DES key vncAuthResponse uses for `password` (for checks against other DES implementations).
std::array<uint8_t, 8> vncAuthKey(const std::string& password);

} // namespace FleetKit
