/*
 * Lays out the option column as data: groups are pushed in screen order, with sections added or
 * dropped by mode and target.
 */
#include "Orvane/core/buildscreen/SectionGroups.hpp"

#include "buildkit/model/Localization.hpp"

namespace Orvane {

using namespace BuildKit;
using S = BuildScreenSection;

std::vector<SectionGroup> sectionGroups(BuildMode mode, UIMode uiMode, TargetPlatform platform,
                                        bool usesBootManager) {
    if (mode == BuildMode::flashExisting)
        return {};
    const bool blank = mode == BuildMode::buildBlank;
    std::vector<SectionGroup> groups;
    groups.push_back({localized("Input"), {S::platformAndHardware, S::mediaInput, S::localeAndAssets}});
    // The blank case is tested first, so a blank image gets only its caption in either interface
    // mode.
    if (blank)
        groups.push_back({localized("Configuration"), {S::blankImageNote}});
    else if (uiMode == UIMode::advanced)
        groups.push_back({localized("Configuration"), {S::displayAndNetwork, S::transferFolder}});
    else
        groups.push_back({localized("Configuration"), {S::simpleConfiguration}});
    if (!blank)
        groups.push_back({localized("Software"), {S::softwareSelection}});
    // This group is built up step by step because its order matters: the divider comes only with
    // the destination, and the actions stay last. A blank image for an emulator gets just
    // imageSize and buildActions here.
    SectionGroup image{localized("Image & Build"), {S::imageSize}};
    if (usesBootManager && !blank)
        image.sections.push_back(S::otherSystems);
    if (platform != TargetPlatform::emulator) {
        image.sections.push_back(S::divider);
        image.sections.push_back(S::buildDestination);
    }
    image.sections.push_back(S::buildActions);
    groups.push_back(std::move(image));
    return groups;
}

std::string blankImageNote() {
    return localized(
        "Blank-image builds skip screen mode patching, network setup, locales, and optional software. "
        "Use the partition editor below to assign source directories per partition.");
}

} // namespace Orvane
