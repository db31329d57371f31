/*
 * Keeps one planner for the whole process behind a mutex.
 */
#include "VivovUveziRev/model/BootMenuPlanner.hpp"

#include <mutex>

namespace VivovUveziRev {

namespace {
std::mutex plannerMutex;
BootMenuPlanner installedPlanner;

// Hands out a copy, so the planner runs with the mutex released: a slow plan blocks nobody, and a
// planner that calls back into these functions cannot deadlock.
BootMenuPlanner currentPlanner() {
    std::lock_guard lock(plannerMutex);
    return installedPlanner;
}
} // namespace

void setBootMenuPlanner(BootMenuPlanner planner) {
    std::lock_guard lock(plannerMutex);
    installedPlanner = std::move(planner);
}

bool bootMenuPlannerAvailable() {
    return static_cast<bool>(currentPlanner());
}

std::optional<BootMenuPlan> planBootMenu(const BuildConfiguration& configuration) {
    const BootMenuPlanner planner = currentPlanner();
    if (!planner)
        return std::nullopt;
    return planner(configuration);
}

} // namespace VivovUveziRev
