#include "Orvane/core/buildscreen/BuildActionRules.hpp"

#include "Orvane/core/viewmodel/MainViewModel.hpp"
#include "VivovUveziRev/model/Localization.hpp"

namespace Orvane {

using namespace VivovUveziRev;

std::string buildButtonTitle(TargetPlatform platform, const std::string& destination, bool blank) {
    if (platform == TargetPlatform::emulator)
        return localized(blank ? "Build Blank HDF" : "Build HDF");
    if (destination == "card")
        return localized(blank ? "Build Blank & Write to Card" : "Build & Write to Card");
    return localized(blank ? "Build Blank Image" : "Build Image");
}

BuildActionsState buildActionsState(const MainViewModel& vm, const std::string& destination, UIMode uiMode) {
    const bool building = vm.isBuilding();
    const TargetPlatform platform = vm.sectionHardware().targetPlatform;
    const bool blocked = vm.resolvedPartitionLayout().hasBlockingIssues();
    BuildActionsState state;
    state.buildTitle =
        buildButtonTitle(platform, destination, vm.sectionBuild().mode == BuildMode::buildBlank);
    state.buildEnabled = !building && !vm.isRunning() && vm.canStartBuild() && !blocked &&
                         !vm.isCardTargetMissing(destination);
    state.useBuiltImageShown = platform != TargetPlatform::emulator;
    state.useBuiltImageEnabled = vm.sectionOutput().builtImageURL && !building && !vm.isRunning();
    state.profileButtonsShown = uiMode == UIMode::advanced;
    if (!building) {
        // "Failed" is how a build that ran ended. An error of a refused start or choice says why in
        // its own line; no build ran to give a word for.
        state.statusIsFailure = vm.buildError() && vm.buildErrorEndedABuild();
        if (state.statusIsFailure || !vm.buildError())
            state.statusWord = state.statusIsFailure ? localized("Failed") : vm.buildController().doneText();
    }
    state.errorLine = vm.buildError();
    if (blocked && !building)
        state.layoutNote = localized("Fix partition layout errors before building.");
    return state;
}

} // namespace Orvane
