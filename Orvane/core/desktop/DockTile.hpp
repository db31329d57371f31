#pragma once

#include <optional>
#include <string>

namespace Orvane {

// The application's presence on the desktop outside its windows: a short badge label and a
// request for the user's attention. The windowed executable implements it (window title and
// urgency hint); without one nothing is shown.
class DockTile {
public:
    virtual ~DockTile() = default;
    // Nothing removes the badge.
    virtual void setBadgeLabel(const std::optional<std::string>& label) = 0;
    // Asks for attention until the application becomes active.
    virtual void requestCriticalAttention() = 0;
};

} // namespace Orvane
