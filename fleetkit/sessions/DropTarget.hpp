#pragma once

#include <optional>
#include <string>
#include <vector>

#include "fleetkit/agent/FleetUITree.hpp"

namespace FleetKit {

// The Amiga path a window title names: the title trimmed, its part before the first two
// consecutive spaces trimmed again; that part itself when it holds ":", the part + ":" when text
// followed the two spaces (a Workbench disk window: "Work  12% full"), else none.
std::optional<std::string> volumePath(const std::string& title);

// Where files dropped at framebuffer point (x, y) go: the smallest window containing the point
// (the first of equal ones), as volumePath of its title; "RAM:" when no window contains the point
// or its title names no path.
std::string dropTargetPath(const std::vector<FleetUIWindow>& windows, double x, double y);

} // namespace FleetKit
