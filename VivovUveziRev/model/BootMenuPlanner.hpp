#pragma once

#include <functional>
#include <optional>

#include "VivovUveziRev/model/BootMenuPlan.hpp"

namespace VivovUveziRev {

struct BuildConfiguration;

// Makes the boot menu plan of a configuration, or nothing when it has none. A pure function of the
// configuration: derivations call it several times and rely on getting the same plan.
using BootMenuPlanner = std::function<std::optional<BootMenuPlan>(const BuildConfiguration&)>;

// Until a planner is installed, no configuration has a boot menu, and a configuration that asks
// for one gets a blocking layout finding instead of a card without its menu. An empty function
// removes the installed planner.
void setBootMenuPlanner(BootMenuPlanner planner);
bool bootMenuPlannerAvailable();
std::optional<BootMenuPlan> planBootMenu(const BuildConfiguration& configuration);

} // namespace VivovUveziRev
