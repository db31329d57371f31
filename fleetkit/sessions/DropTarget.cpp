/*
 * Chooses the destination of a drop from the window list: dropTargetPath finds the smallest window
 * under the point and volumePath reads a path from its title, with "RAM:" as the fallback for both
 * steps.
 */
#include "fleetkit/sessions/DropTarget.hpp"

namespace FleetKit {

namespace {

std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

} // namespace

std::optional<std::string> volumePath(const std::string& title) {
    const std::string whole = trimmed(title);
    const size_t gap = whole.find("  ");
    // Without a double space gap is npos, and substr then takes the whole title.
    const std::string first = trimmed(whole.substr(0, gap));
    if (first.empty())
        return std::nullopt;
    if (first.find(':') != std::string::npos)
        return first;
    if (gap != std::string::npos)
        return first + ":";
    return std::nullopt;
}

std::string dropTargetPath(const std::vector<FleetUIWindow>& windows, double x, double y) {
    const FleetUIWindow* best = nullptr;
    for (const auto& window : windows) {
        const bool inside = x >= double(window.x) && x < double(window.x + window.w) &&
                            y >= double(window.y) && y < double(window.y + window.h);
        // The strict comparison keeps the earlier of two equal areas; right and bottom edges lie
        // outside, so adjoining windows don't both match.
        if (inside && (!best || window.w * window.h < best->w * best->h))
            best = &window;
    }
    if (!best)
        return "RAM:";
    return volumePath(best->title).value_or("RAM:");
}

} // namespace FleetKit
