/*
 * Keeps one maker per section in a single map, which registration fills and both lookups read.
 */
#include "Orvane/views/buildscreen/SectionRegistry.hpp"

#include <map>

namespace Orvane {

namespace {

std::map<BuildScreenSection, BuildScreenSectionMaker>& makers() {
    // Built on the first call, so a maker registered during another source file's static
    // initialisation already finds a constructed table.
    static std::map<BuildScreenSection, BuildScreenSectionMaker> table;
    return table;
}

} // namespace

void registerBuildScreenSection(BuildScreenSection section, BuildScreenSectionMaker maker) {
    makers()[section] = std::move(maker);
}

bool hasBuildScreenSection(BuildScreenSection section) {
    return makers().count(section) > 0;
}

QWidget* makeBuildScreenSection(BuildScreenSection section, MainWindowModel& window, QWidget* parent) {
    const auto found = makers().find(section);
    return found == makers().end() ? nullptr : found->second(window, parent);
}

} // namespace Orvane
