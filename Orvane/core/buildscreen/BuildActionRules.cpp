#include "Orvane/core/buildscreen/BuildActionRules.hpp"

#include "Orvane/core/viewmodel/MainViewModel.hpp"
#include "buildkit/model/Localization.hpp"

namespace Orvane {

using namespace BuildKit;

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
        // The word says how the last build ended: "Failed" while its error shows. An error of a
        // refused start or choice says why in its own line; no build ran to give a word for, and
        // before the first build there is none either.
        using Ending = BuildController::Ending;
        state.statusIsFailure = vm.buildError() && vm.buildErrorEndedABuild();
        const Ending ending = vm.buildController().lastEnding();
        if (state.statusIsFailure)
            state.statusWord = localized("Failed");
        else if (!vm.buildError() && ending == Ending::succeeded)
            state.statusWord = vm.buildController().doneText();
        else if (!vm.buildError() && ending == Ending::cancelled)
            state.statusWord = localized("Cancelled");
    }
    state.errorLine = vm.buildError();
    if (blocked && !building)
        state.layoutNote = localized("Fix partition layout errors before building.");
    return state;
}

} // namespace Orvane
