#pragma once

#include <optional>
#include <string>

#include "Orvane/core/buildscreen/BuildScreenSettings.hpp"
#include "buildkit/model/HardwareCatalogues.hpp"

namespace Orvane {

class MainViewModel;

// The Build button's title: what the build makes and where it goes. The destination counts only
// for targets other than the emulator, and only the exact text "card" sends the image to a card.
std::string buildButtonTitle(BuildKit::TargetPlatform platform, const std::string& destination, bool blank);

// Everything the build-action row shows, from the view model and the two settings it reads.
struct BuildActionsState {
    std::string buildTitle;
    bool buildEnabled = false;
    bool useBuiltImageShown = false; // not for emulator targets
    bool useBuiltImageEnabled = false;
    bool profileButtonsShown = false; // advanced mode only; never disabled
    // "Done", "Failed" after a build that failed, or nothing while a build runs or while the error
    // shown is a refused start's.
    std::optional<std::string> statusWord;
    bool statusIsFailure = false;
    std::optional<std::string> errorLine;  // the view model's build error, verbatim
    std::optional<std::string> layoutNote; // a blocking layout finding while no build runs

    bool operator==(const BuildActionsState&) const = default;
};

BuildActionsState buildActionsState(const MainViewModel& vm, const std::string& destination, UIMode uiMode);

} // namespace Orvane
