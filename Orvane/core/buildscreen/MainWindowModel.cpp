/*
 * Listens to the build screen context and the view model, and pushes the settings it reads back
 * into the view model and the process environment. Before windowShown() has run, a settings change
 * only refreshes the cached copies; windowShown() then applies everything once. From then on
 * followSettings() compares old and new values and acts on the differences. A new debug value may
 * have to wait in debugEnvironmentPending_ until the context is no longer busy.
 */
#include "Orvane/core/buildscreen/MainWindowModel.hpp"
#include "Orvane/core/cardread/PartitionImportModel.hpp"

#include <cstdlib>

#include "Orvane/core/settings/UserDefaults.hpp"
#include "Orvane/core/viewmodel/MainViewModel.hpp"
#include "buildkit/model/Localization.hpp"
#include "diskkit/formats/ByteCountText.hpp"

namespace Orvane {

using namespace BuildKit;

MainWindowModel::MainWindowModel(BuildScreenContext& context, QObject* parent)
    : QObject(parent), context_(context), uiMode_(context.uiMode()),
      debugMode_(BuildScreenSettings::debugMode(context.defaults())),
      showBlankImageMode_(BuildScreenSettings::showBlankImageMode(context.defaults())) {
    MainViewModel& vm = context_.vm();
    // Owned through its Qt parent, this model, so there is no delete for the raw pointer.
    partitionImports_ = new PartitionImportModel(vm, {}, this);
    context_.setPartitionImports(partitionImports_->imports());
    connect(&context_, &BuildScreenContext::settingsChanged, this, &MainWindowModel::followSettings);
    // Silent during loadProfile(): the guard would undo a profile's blank mode before the setting
    // that allows it is turned on.
    connect(&vm, &MainViewModel::sectionBuildChanged, this, [this] {
        if (shown_ && !loadingProfile_)
            blankModeGuard();
    });
    connect(&vm, &MainViewModel::onlyExternalChanged, this, [this] {
        if (shown_)
            context_.vm().refreshDisks();
    });
    // The environment is only changed while no build or card write runs: their threads read it,
    // and changing it under them is undefined.
    connect(&context_, &BuildScreenContext::busyChanged, this, [this] {
        // Picks up the value that applyDebugEnvironment() had to leave pending during a build or
        // card write.
        if (debugEnvironmentPending_ && !context_.isBusy())
            applyDebugEnvironment();
    });
}

void MainWindowModel::setSizePreset(SizePreset preset) {
    if (preset == sizePreset_)
        return;
    // Stored before the signal goes out, so a slot that asks for the preset gets the new one.
    sizePreset_ = preset;
    emit sizePresetChanged();
}

void MainWindowModel::chooseSizePreset(SizePreset preset) {
    // Picking the preset already recorded does nothing, so it does not lay its sizes over the
    // configuration again.
    if (preset == sizePreset_)
        return;
    setSizePreset(preset);
    context_.applySizePreset(preset);
}

void MainWindowModel::setSelectedPartitionID(const std::optional<Uuid>& id) {
    if (id == selectedPartitionID_)
        return;
    selectedPartitionID_ = id;
    emit selectedPartitionIDChanged();
}

void MainWindowModel::setLogPaneWidth(double width) {
    if (width == logPaneWidth_)
        return;
    logPaneWidth_ = width;
    emit logPaneWidthChanged();
}

void MainWindowModel::windowShown() {
    // Set first, so signals raised by the steps below already pass the shown_ checks.
    shown_ = true;
    const UserDefaults& defaults = context_.defaults();
    uiMode_ = context_.uiMode();
    debugMode_ = BuildScreenSettings::debugMode(defaults);
    showBlankImageMode_ = BuildScreenSettings::showBlankImageMode(defaults);
    context_.vm().refreshDisks();
    applyInterfaceMode();
    context_.applySizePreset(sizePreset_);
    // Pending even when debug mode is off, so the variable is written as "0" rather than left as
    // the process inherited it.
    debugEnvironmentPending_ = debugMode_;
    applyDebugEnvironment();
    blankModeGuard();
}

void MainWindowModel::followSettings() {
    const UserDefaults& defaults = context_.defaults();
    const UIMode uiMode = context_.uiMode();
    const bool debugMode = BuildScreenSettings::debugMode(defaults);
    const bool showBlank = BuildScreenSettings::showBlankImageMode(defaults);
    // std::exchange stores the new value and returns the old one. All three copies are refreshed
    // before the shown_ check, so they stay current while the window has not been shown.
    const bool uiModeChanged = std::exchange(uiMode_, uiMode) != uiMode;
    const bool debugChanged = std::exchange(debugMode_, debugMode) != debugMode;
    const bool showBlankChanged = std::exchange(showBlankImageMode_, showBlank) != showBlank;
    if (!shown_)
        return;
    if (debugChanged) {
        debugEnvironmentPending_ = debugMode;
        applyDebugEnvironment();
    }
    if (uiModeChanged)
        applyInterfaceMode();
    if (showBlankChanged)
        blankModeGuard();
}

void MainWindowModel::applyInterfaceMode() {
    context_.vm().setIsSimpleMode(context_.uiMode() == UIMode::simple);
}

void MainWindowModel::applyDebugEnvironment() {
    // An empty optional means nothing to write, while a contained false is a value to write as
    // "0". If the setting goes on and off again during one build, only the last value is written
    // afterwards.
    if (!debugEnvironmentPending_ || context_.isBusy())
        return;
    ::setenv(debugEnvironmentVariable, *debugEnvironmentPending_ ? "1" : "0", 1);
    debugEnvironmentPending_.reset();
}

void MainWindowModel::blankModeGuard() {
    // Reads the defaults, not showBlankImageMode_, so it sees a setting that loadProfile() has
    // just written.
    if (!BuildScreenSettings::showBlankImageMode(context_.defaults()) &&
        context_.vm().buildMode() == BuildMode::buildBlank)
        context_.vm().setBuildMode(BuildMode::buildBootable);
}

void MainWindowModel::loadProfile(const std::filesystem::path& file) {
    MainViewModel& vm = context_.vm();
    loadingProfile_ = true;
    vm.loadProfile(file);
    loadingProfile_ = false;
    // The setting has to be on before the guard below runs; otherwise the guard would switch the
    // loaded profile to a bootable build.
    if (vm.buildMode() == BuildMode::buildBlank &&
        !BuildScreenSettings::showBlankImageMode(context_.defaults())) {
        context_.defaults().setBool(BuildScreenSettings::showBlankImageModeKey, true);
        vm.appendLog("Blank-image mode turned on in Settings to build this profile.");
    }
    if (shown_)
        blankModeGuard();
}

std::string MainWindowModel::unfinishedImageTitle() {
    return localized("Keep the unfinished image?");
}

std::string MainWindowModel::unfinishedImageMessage(const BuildController::UnfinishedImage& image) {
    // Names the files without their folders. The sentence about an earlier image is added only
    // when there was one.
    std::string message =
        localized(image.wasCancelled ? "%@ is %@ and was left behind when you cancelled."
                                     : "%@ is %@ and was left behind when the build failed.",
                  {image.url.filename().string(), DiskKit::byteCountText(image.bytes)});
    if (image.earlierImage)
        message.append(" ").append(localized("%@, the image that was there before, was not changed.",
                                             {image.earlierImage->filename().string()}));
    return message.append("\n\n").append(localized(
        "It is incomplete and will not boot. Keeping it is only useful to see how far the build got."));
}

} // namespace Orvane
