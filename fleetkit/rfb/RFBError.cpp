/*
 * Composes the user-facing text once, at construction, so that what() merely returns a pointer
 * into the error object and stays noexcept.
 */
#include "fleetkit/rfb/RFBError.hpp"

namespace FleetKit {

RFBError::RFBError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {
    switch (kind_) {
    case Kind::unreachable:
    case Kind::tooLarge:
        description_ = text_;
        break;
    case Kind::proto:
        description_ = "RFB protocol error: " + text_;
        break;
    case Kind::authFailed:
        description_ = "VNC authentication failed: " + text_;
        break;
    }
}

} // namespace FleetKit
