#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "buildkit/model/BuildChoices.hpp"

namespace Orvane {

struct UpdateStatus;

namespace TopBarRules {

// The segments of the screen-mode control: the blank-image mode only while the setting offers it.
std::vector<std::pair<BuildKit::BuildMode, std::string>> modeSegments(bool showBlankImageMode);

// The guided-build hint: until dismissed or used, and only while nothing runs outside the flash
// mode. Once a build has begun (`buildBegun`: one runs or has ended since the program started) it
// does not come back: appearing as the build ends, it would push the progress strip and its button
// down from under the pointer.
bool showsGuidedBuildHint(bool hintSeen, BuildKit::BuildMode mode, bool buildBegun, bool running);
bool guidedBuildEnabled(bool busy, BuildKit::BuildMode mode);

// One of the buttons that open the application's other windows.
struct WindowButton {
    std::string title;
    std::string symbol;
    std::string help;
    std::string scene; // the window's identifier
};
const std::vector<WindowButton>& windowButtons();

// "Update available: v1.2.0" while an update is known.
std::optional<std::string> updateBannerText(const UpdateStatus& status);
// The address "Details" opens: only a web page (http or https with a host); a feed may name
// anything, and nothing else is handed to the desktop.
std::optional<std::string> updateDetailsAddress(const UpdateStatus& status);

// The banner asking the user to let the disk helper open cards without a password each time.
struct HelperBannerText {
    std::string caption;
    std::string detail;
};
HelperBannerText helperAccessBanner();

} // namespace TopBarRules

} // namespace Orvane
