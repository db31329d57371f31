#pragma once

#include <functional>

#include "Orvane/core/buildscreen/SectionGroups.hpp"

class QWidget;

namespace Orvane {

class MainWindowModel;

// The sections the option groups are made of. A section's view registers its maker here when the
// program starts; a place with no maker stays empty. The groups' own pieces (the blank-image note,
// the divider and the build actions) are always there.
using BuildScreenSectionMaker = std::function<QWidget*(MainWindowModel& window, QWidget* parent)>;

void registerBuildScreenSection(BuildScreenSection section, BuildScreenSectionMaker maker);
bool hasBuildScreenSection(BuildScreenSection section);
// The section's view, or nullptr when none is registered.
QWidget* makeBuildScreenSection(BuildScreenSection section, MainWindowModel& window, QWidget* parent);

} // namespace Orvane
