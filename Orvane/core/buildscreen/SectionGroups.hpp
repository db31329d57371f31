#pragma once

#include <string>
#include <vector>

#include "Orvane/core/buildscreen/BuildScreenSettings.hpp"
#include "buildkit/model/BuildChoices.hpp"
#include "buildkit/model/HardwareCatalogues.hpp"

namespace Orvane {

// The places of the build screen's option column, in the order they are shown.
enum class BuildScreenSection {
    platformAndHardware,
    mediaInput,
    localeAndAssets,
    blankImageNote,
    displayAndNetwork,
    transferFolder,
    simpleConfiguration,
    softwareSelection,
    imageSize,
    otherSystems,
    divider, // a line above the build destination
    buildDestination,
    buildActions,
};

struct SectionGroup {
    std::string title; // translated
    std::vector<BuildScreenSection> sections;

    bool operator==(const SectionGroup&) const = default;
};

// The four titled groups of the option column when the screen builds an image ("Input",
// "Configuration", "Software" and "Image & Build"), by build mode, interface mode, target and
// boot menu. Nothing in the flash-existing mode, which shows its own cards.
std::vector<SectionGroup> sectionGroups(BuildKit::BuildMode mode, UIMode uiMode,
                                        BuildKit::TargetPlatform platform, bool usesBootManager);

// The caption that stands in for the configuration sections of a blank image.
std::string blankImageNote();

} // namespace Orvane
