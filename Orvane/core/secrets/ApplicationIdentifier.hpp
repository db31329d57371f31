#pragma once

namespace Orvane {

// The application's reverse-DNS identifier, fixed in the program (never read from the install):
// the service of its keychain items and the stem of its desktop names.
inline constexpr char applicationIdentifier[] = "org.orvane.Orvane";

} // namespace Orvane
