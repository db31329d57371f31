#include "fleetkit/agent/AmigaWireError.hpp"

namespace FleetKit {

AmigaWireError::AmigaWireError(Kind kind, std::string text)
    : kind_(kind), text_(std::move(text)),
      description_(kind == Kind::authRequired ? "agent wants a token (AUTH_REQUIRED)" : text_) {}

std::string AmigaWireError::fullText() const {
    switch (kind_) {
    case Kind::unreachable:
        return "unreachable(" + text_ + ")";
    case Kind::refused:
        return "refused(" + text_ + ")";
    case Kind::authRequired:
        break;
    }
    return "authRequired";
}

} // namespace FleetKit
