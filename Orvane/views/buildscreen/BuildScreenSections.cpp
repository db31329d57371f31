/*
 * Fills the section registry with a maker function for each section named below. No section is
 * built here: a maker, when called, gets the window's model and a parent widget and returns a new
 * section. The sections differ in what their constructors take, so some makers pass the window's
 * context and others the window's model itself.
 */
#include "Orvane/views/buildscreen/BuildScreenSections.hpp"

#include "Orvane/core/buildscreen/MainWindowModel.hpp"
#include "Orvane/views/buildscreen/DisplayAndNetworkSection.hpp"
#include "Orvane/views/buildscreen/ImageSizeSection.hpp"
#include "Orvane/views/buildscreen/LocaleAndAssetsSection.hpp"
#include "Orvane/views/buildscreen/MediaInputSection.hpp"
#include "Orvane/views/buildscreen/OtherSystemsSection.hpp"
#include "Orvane/views/buildscreen/PlatformAndHardwareSection.hpp"
#include "Orvane/views/buildscreen/SectionRegistry.hpp"
#include "Orvane/views/buildscreen/SimpleConfigurationSection.hpp"
#include "Orvane/views/buildscreen/SoftwareSelectionSection.hpp"
#include "Orvane/views/buildscreen/TransferFolderSection.hpp"
#include "Orvane/views/card/BuildDestinationSection.hpp"

namespace Orvane {

namespace {

// Gives a maker for a section whose constructor takes the context and a parent. The lambda
// captures nothing: the template argument fixes the type, and the context is fetched from the
// window when the section is made.
template <class Section> BuildScreenSectionMaker withContext() {
    return [](MainWindowModel& window, QWidget* parent) -> QWidget* {
        return new Section(window.context(), parent);
    };
}

} // namespace

void registerBuildScreenSections() {
    using S = BuildScreenSection;
    registerBuildScreenSection(S::platformAndHardware, withContext<PlatformAndHardwareSection>());
    registerBuildScreenSection(S::mediaInput, withContext<MediaInputSection>());
    registerBuildScreenSection(S::localeAndAssets, withContext<LocaleAndAssetsSection>());
    registerBuildScreenSection(S::displayAndNetwork, withContext<DisplayAndNetworkSection>());
    registerBuildScreenSection(S::transferFolder, withContext<TransferFolderSection>());
    registerBuildScreenSection(S::simpleConfiguration, withContext<SimpleConfigurationSection>());
    registerBuildScreenSection(S::softwareSelection, withContext<SoftwareSelectionSection>());
    // This section and the two after it take the MainWindowModel itself, so withContext does not
    // fit them.
    registerBuildScreenSection(S::imageSize, [](MainWindowModel& window, QWidget* parent) -> QWidget* {
        return new ImageSizeSection(window, parent);
    });
    registerBuildScreenSection(S::otherSystems, [](MainWindowModel& window, QWidget* parent) -> QWidget* {
        return new OtherSystemsSection(window, parent);
    });
    registerBuildScreenSection(S::buildDestination, [](MainWindowModel& window, QWidget* parent) -> QWidget* {
        return new BuildDestinationSection(window, parent);
    });
}

} // namespace Orvane
