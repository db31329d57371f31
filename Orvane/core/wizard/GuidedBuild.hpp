#pragma once

#include <QObject>

#include <optional>
#include <string>
#include <vector>

#include "Orvane/core/settings/SizePresets.hpp"
#include "Orvane/core/wizard/GuidedStep.hpp"
#include "buildkit/model/BuildIssue.hpp"
#include "buildkit/model/HardwareCatalogues.hpp"

namespace Orvane {

class BuildScreenContext;
class MainViewModel;
class MainWindowModel;

// The guided build: the same view model as the build screen, shown one topic per page. It keeps
// only its place among the pages and the findings its review last listed; every choice is made on
// the view model at once, so the main window shows it and it survives Cancel. Main thread only.
class GuidedBuild : public QObject {
    Q_OBJECT
public:
    explicit GuidedBuild(MainWindowModel& window, QObject* parent = nullptr);

    // What the main window's "Guided Build" does before the wizard comes up: marks the hint as
    // seen, switches to the bootable build, fills in the simple-mode defaults while keeping the
    // user's own Picasso96 archive and key files (chosen in a profile or the build screen), and
    // keeps the screen mode valid for the hardware.
    static void prepareOpening(BuildScreenContext& context);

    MainWindowModel& window() const { return window_; }
    BuildScreenContext& context() const;
    MainViewModel& vm() const;

    // The main window's card-size preset, shared with the size page.
    SizePreset sizePreset() const;
    // Picks a preset; a different one is applied to the configuration at once.
    void chooseSizePreset(SizePreset preset);
    // The build-destination setting ("file" or "card"), as the main window keeps it.
    std::string buildDestination() const;

    // ---- the flow ----
    // The pages for a target: the hardware page only for PiStorm and Classic Amiga targets.
    static std::vector<GuidedStep> visibleSteps(BuildKit::TargetPlatform platform);
    std::vector<GuidedStep> visibleSteps() const;
    // The stored place, as the user left it; it is not corrected when the list shrinks.
    int storedIndex() const { return storedIndex_; }
    // The place clamped to the visible pages, and its page.
    int currentIndex() const;
    GuidedStep currentStep() const;

    bool isStepComplete(GuidedStep step) const;
    // What is missing before the page can be left, as the footer says it; none when complete.
    std::optional<std::string> missingInputHint(GuidedStep step) const;
    // Back is always possible; forward only over complete pages.
    bool isStepReachable(int index) const;
    bool isCardTargetMissing() const;

    // Next (from a complete page), Back, and a click on a reachable chip. Each answers whether
    // the place changed.
    bool goNext();
    bool goBack();
    bool goTo(int index);

    // ---- review ----
    // Everything a build needs is chosen and the partition layout has no blocking issue.
    bool isReady() const;
    // The validator's findings as last asked; refreshed when the review comes up and again when
    // a check of the ROM or the install media ends while it is shown.
    const std::vector<BuildKit::BuildIssue>& reviewIssues() const { return reviewIssues_; }
    void refreshReviewIssues();
    // Errors, then warnings, each in the validator's order; findings of note only are left out.
    std::vector<BuildKit::BuildIssue> listedIssues() const;
    static std::vector<BuildKit::BuildIssue> listedIssues(const std::vector<BuildKit::BuildIssue>& issues);
    bool hasListedError() const;

    // Build: closes the sheet, then on a later turn of the event loop asks the view model to
    // build: it validates again and opens the build summary in the main window, the final
    // confirmation the review page promises, so nothing is written before the user confirms
    // there. Nothing happens unless the review is complete.
    void build();

    // The guided build edits the main window's settings as it goes, so closing it without a
    // build keeps every choice made in it. Said on the Cancel button and, once it is closed that
    // way, in the main window's log, so no one builds with choices they believe were dropped.
    static std::string cancelNote();
    void closedWithoutBuilding();

signals:
    void positionChanged();
    void reviewIssuesChanged();
    // The sheet is to close (Build).
    void closeRequested();

private:
    void setStoredIndex(int index);
    void revalidateWhileReviewing();

    MainWindowModel& window_;
    int storedIndex_ = 0;
    std::vector<BuildKit::BuildIssue> reviewIssues_;
};

} // namespace Orvane
