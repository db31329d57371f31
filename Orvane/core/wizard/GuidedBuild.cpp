/*
 * Drives the guided build: which steps show, which one is current, what each still lacks and when
 * the build may start. The inputs are not kept here but read from the view model of the main
 * window, so completeness is worked out afresh on each call. The state held here is the stored
 * position and the findings of the last review check. Moves go through setStoredIndex, which
 * refreshes those findings on arrival at the review, and build() hands over to the view model once
 * the review is complete.
 */
#include "Orvane/core/wizard/GuidedBuild.hpp"

#include <QPointer>

#include <algorithm>

#include "Orvane/core/buildscreen/BuildScreenContext.hpp"
#include "Orvane/core/buildscreen/BuildScreenSettings.hpp"
#include "Orvane/core/buildscreen/MainWindowModel.hpp"
#include "Orvane/core/buildscreen/ScreenText.hpp"
#include "Orvane/core/settings/UserDefaults.hpp"
#include "Orvane/core/viewmodel/MainViewModel.hpp"
#include "buildkit/model/Localization.hpp"

namespace Orvane {

using namespace BuildKit;

// The window is kept by reference and has to outlive this object. The connections are made to the
// view model and media model found now, and end with this object.
GuidedBuild::GuidedBuild(MainWindowModel& window, QObject* parent) : QObject(parent), window_(window) {
    MainViewModel& model = vm();
    // Checks that end while the review is up change what it must list.
    connect(&model, &MainViewModel::romValidationResultChanged, this, &GuidedBuild::revalidateWhileReviewing);
    connect(&model, &MainViewModel::mediaValidationResultChanged, this,
            &GuidedBuild::revalidateWhileReviewing);
    connect(&model.media(), &InstallMediaModel::adfInfoListChanged, this,
            &GuidedBuild::revalidateWhileReviewing);
    connect(&model.media(), &InstallMediaModel::boingBag1StatusChanged, this,
            &GuidedBuild::revalidateWhileReviewing);
    connect(&model.media(), &InstallMediaModel::boingBag2StatusChanged, this,
            &GuidedBuild::revalidateWhileReviewing);
}

// Works on the context's view model before the steps are shown. The package section is copied
// before the defaults run, since the comparison below needs the values from before. A file that
// was empty beforehand is not restored, so what the defaults put there stays.
void GuidedBuild::prepareOpening(BuildScreenContext& context) {
    MainViewModel& vm = context.vm();
    BuildScreenSettings::markGuidedBuildHintSeen(context.defaults());
    vm.setBuildMode(BuildMode::buildBootable);
    const auto packages = vm.sectionPackages();
    vm.applySimpleModeDefaults();
    // Put back what the defaults took, as the user's own choice, so that the build the review
    // leads to keeps it too.
    if (packages.p96IcompArchiveURL && vm.sectionPackages().p96IcompArchiveURL != packages.p96IcompArchiveURL)
        vm.setIcompP96Archive(packages.p96IcompArchiveURL);
    if (packages.ibrowseKeyFileURL && vm.sectionPackages().ibrowseKeyFileURL != packages.ibrowseKeyFileURL)
        vm.setIBrowseKeyFile(packages.ibrowseKeyFileURL);
    if (packages.govdKeyFileURL && vm.sectionPackages().govdKeyFileURL != packages.govdKeyFileURL)
        vm.setGoVDKeyFile(packages.govdKeyFileURL);
    context.normalizeScreenSelection();
}

BuildScreenContext& GuidedBuild::context() const {
    return window_.context();
}

MainViewModel& GuidedBuild::vm() const {
    return window_.context().vm();
}

SizePreset GuidedBuild::sizePreset() const {
    return window_.sizePreset();
}

void GuidedBuild::chooseSizePreset(SizePreset preset) {
    window_.chooseSizePreset(preset);
}

std::string GuidedBuild::buildDestination() const {
    return BuildScreenSettings::buildDestination(context().defaults());
}

// ---- the flow ----

std::vector<GuidedStep> GuidedBuild::visibleSteps(TargetPlatform platform) {
    // Leaving out the hardware step moves each later step down by one, so an index means something
    // only together with the current platform.
    std::vector<GuidedStep> steps;
    for (const auto& info : guidedSteps())
        if (info.step != GuidedStep::hardware || platform != TargetPlatform::emulator)
            steps.push_back(info.step);
    return steps;
}

std::vector<GuidedStep> GuidedBuild::visibleSteps() const {
    return visibleSteps(vm().targetPlatform());
}

// The stored index is not rewritten when the platform changes and the list gets shorter: with four
// visible steps, a stored 4 reads as 3. The clamp needs at least one visible step.
int GuidedBuild::currentIndex() const {
    const int count = int(visibleSteps().size());
    return std::clamp(storedIndex_, 0, count - 1);
}

GuidedStep GuidedBuild::currentStep() const {
    return visibleSteps()[size_t(currentIndex())];
}

bool GuidedBuild::isCardTargetMissing() const {
    return vm().isCardTargetMissing(buildDestination());
}

bool GuidedBuild::isStepComplete(GuidedStep step) const {
    const MainViewModel& model = vm();
    const auto& media = model.sectionMedia();
    switch (step) {
    case GuidedStep::review:
        // Combines the live state of the inputs with the findings of the last refresh, so the
        // second half is only as recent as refreshReviewIssues.
        return isReady() && !hasListedError();
    case GuidedStep::destination:
        return model.sectionOutput().builtImageURL && !isCardTargetMissing();
    case GuidedStep::media: {
        const bool iso = model.installMediaIsISO();
        // Version 3.9 needs the ISO and both Boing Bags, and an ADF folder does not stand in for
        // them. Other versions take either a folder or an ISO.
        if (model.effectiveAmigaOSVersion() == AmigaOSVersion::v39) {
            if (!iso || !media.boingBag1URL || !media.boingBag2URL)
                return false;
        } else if (!media.adfFolderOverrideURL && !iso) {
            return false;
        }
        return !(model.needsKickstartROM() && !media.kickstartURL);
    }
    // The remaining steps ask for nothing that must be filled in, so they never hold up the flow.
    default:
        return true;
    }
}

// The media conditions mirror those in isStepComplete and must change together with them;
// otherwise an incomplete step could end up with an empty list in its sentence.
std::optional<std::string> GuidedBuild::missingInputHint(GuidedStep step) const {
    if (isStepComplete(step))
        return std::nullopt;
    const MainViewModel& model = vm();
    switch (step) {
    case GuidedStep::review:
        return screenText("Resolve the issues above before building.");
    case GuidedStep::destination:
        if (!model.sectionOutput().builtImageURL)
            return screenText("Choose where to save the image to continue.");
        // An output is set at this point, so the step can only be incomplete because the card
        // target is missing.
        return screenText("Pick the SD/CF card to write to, or switch to Image file.");
    case GuidedStep::media: {
        const auto& media = model.sectionMedia();
        const bool iso = model.installMediaIsISO();
        const bool v39 = model.effectiveAmigaOSVersion() == AmigaOSVersion::v39;
        std::vector<std::string> items;
        if (model.needsKickstartROM() && !media.kickstartURL)
            items.push_back(screenText("a Kickstart ROM"));
        if (v39 && !iso)
            items.push_back(screenText("the AmigaOS 3.9 CD ISO"));
        if (!v39 && !media.adfFolderOverrideURL && !iso)
            items.push_back(screenText("an ADF folder or CD ISO"));
        // One item covers both updates, even if just one is missing. With the ROM missing as well,
        // the English sentence reads "Choose a Kickstart ROM and both Boing Bag updates to
        // continue."
        if (v39 && (!media.boingBag1URL || !media.boingBag2URL))
            items.push_back(screenText("both Boing Bag updates"));
        // Joins the missing install files in the sentence "Choose … to continue."
        const std::string separator = screenText(" and ");
        std::string joined;
        for (size_t i = 0; i < items.size(); ++i)
            joined += (i ? separator : std::string()) + items[i];
        return screenText("Choose ") + joined + screenText(" to continue.");
    }
    default:
        return std::nullopt;
    }
}

// Positions up to the stored one stay open even if an earlier step has since become incomplete.
// Going further needs every step before the target to be complete, but not the target itself.
bool GuidedBuild::isStepReachable(int index) const {
    if (storedIndex_ >= index)
        return true;
    const auto steps = visibleSteps();
    for (int i = 0; i < index && i < int(steps.size()); ++i)
        if (!isStepComplete(steps[size_t(i)]))
            return false;
    return true;
}

void GuidedBuild::setStoredIndex(int index) {
    if (index == storedIndex_)
        return;
    storedIndex_ = index;
    // Runs after the index is stored, because currentStep reads it, and before positionChanged, so
    // that listeners find the review's findings already renewed.
    if (currentStep() == GuidedStep::review)
        refreshReviewIssues();
    emit positionChanged();
}

bool GuidedBuild::goNext() {
    const int current = currentIndex();
    const GuidedStep step = currentStep();
    if (step == GuidedStep::review || !isStepComplete(step))
        return false;
    // Counts from the clamped index, so a stored index beyond the end of the list does not carry
    // over into the move.
    setStoredIndex(current + 1);
    return true;
}

bool GuidedBuild::goBack() {
    const int current = currentIndex();
    if (current == 0)
        return false;
    setStoredIndex(current - 1);
    return true;
}

bool GuidedBuild::goTo(int index) {
    if (index < 0 || index >= int(visibleSteps().size()) || !isStepReachable(index))
        return false;
    const int before = currentIndex();
    setStoredIndex(index);
    // Reports whether the visible position moved: choosing the current step gives false, even
    // where an out-of-range stored index was corrected.
    return currentIndex() != before;
}

// ---- review ----

bool GuidedBuild::isReady() const {
    return vm().canStartBuild() && !vm().resolvedPartitionLayout().hasBlockingIssues();
}

// Runs the full preflight, which reads the input files, and keeps the result until the next
// refresh.
void GuidedBuild::refreshReviewIssues() {
    reviewIssues_ = vm().preflightFindings();
    emit reviewIssuesChanged();
}

void GuidedBuild::revalidateWhileReviewing() {
    // Other steps can ignore the signal, since entering the review refreshes the findings anyway.
    if (currentStep() == GuidedStep::review)
        refreshReviewIssues();
}

std::vector<BuildIssue> GuidedBuild::listedIssues() const {
    return listedIssues(reviewIssues_);
}

std::vector<BuildIssue> GuidedBuild::listedIssues(const std::vector<BuildIssue>& issues) {
    std::vector<BuildIssue> listed;
    // One pass per severity puts errors first and keeps the order within each: warning A, error B,
    // warning C becomes B, A, C. Issues of any other severity are dropped.
    for (const auto severity : {IssueSeverity::error, IssueSeverity::warning})
        for (const auto& issue : issues)
            if (issue.severity == severity)
                listed.push_back(issue);
    return listed;
}

bool GuidedBuild::hasListedError() const {
    return std::any_of(reviewIssues_.begin(), reviewIssues_.end(),
                       [](const BuildIssue& issue) { return issue.severity == IssueSeverity::error; });
}

void GuidedBuild::build() {
    // Checked again here, so a call from another step or with unresolved errors does nothing.
    if (!isStepComplete(GuidedStep::review) || currentStep() != GuidedStep::review)
        return;
    emit closeRequested();
    // The sheet goes first; the build's progress and log belong to the main window.
    QPointer<MainViewModel> model(&vm());
    // The queued call runs once control is back in the event loop, after the close request has
    // been emitted. It captures the guarded pointer and not this object, and does nothing if the
    // view model is gone by then. Passing false makes build() show the summary instead of starting
    // at once.
    QMetaObject::invokeMethod(
        model.data(),
        [model] {
            if (model)
                model->build(false);
        },
        Qt::QueuedConnection);
}

std::string GuidedBuild::cancelNote() {
    return localized("Closes the guided build. What you chose in it stays in the main window, and the "
                     "next build uses it.");
}

// Leaves a log line and rolls nothing back.
void GuidedBuild::closedWithoutBuilding() {
    vm().appendLog(localized("Guided build closed without building: what you chose in it stays in the "
                             "main window, and the next build uses it."));
}

} // namespace Orvane
