#pragma once

#include <functional>
#include <optional>

#include "buildkit/model/BootMenuPlan.hpp"

namespace BuildKit {

struct BuildConfiguration;

// Makes the boot menu plan of a configuration, or nothing when it has none. A pure function of the
// configuration: derivations call it several times and rely on getting the same plan.
using BootMenuPlanner = std::function<std::optional<BootMenuPlan>(const BuildConfiguration&)>;

// The plan of the configuration's layout: the built system first, then the imported systems,
// each with its members, card names, Kickstart and Emu68 line.
std::optional<BootMenuPlan> makeBootMenuPlan(const BuildConfiguration& configuration);

// Tests may put another planner in its place; an empty function brings back `makeBootMenuPlan`.
void setBootMenuPlanner(BootMenuPlanner planner);
std::optional<BootMenuPlan> planBootMenu(const BuildConfiguration& configuration);

} // namespace BuildKit
