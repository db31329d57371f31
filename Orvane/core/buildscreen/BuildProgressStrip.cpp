/*
 * Keeps the status strip filled across a build's end: buildProgressBanner supplies it while the
 * build runs, and afterwards content() makes it from the controller's last ending. The one piece
 * of state held here is whether that ending was dismissed; the rest is read afresh, and changed()
 * tells the view to ask again.
 */
#include "Orvane/core/buildscreen/BuildProgressStrip.hpp"

#include "Orvane/core/buildscreen/BuildProgressBanner.hpp"
#include "Orvane/core/cardwrite/CardWriteProgress.hpp"
#include "Orvane/core/run/BuildController.hpp"
#include "buildkit/model/Localization.hpp"

namespace Orvane {

using BuildKit::localized;

BuildProgressStrip::BuildProgressStrip(BuildController& build, CardWriteProgress& cardWrite, QObject* parent)
    : QObject(parent), build_(build), cardWrite_(cardWrite) {
    // A new build clears the dismissal so that its own ending will show. The end of a build leaves
    // the flag alone.
    connect(&build_, &BuildController::isBuildingChanged, this, [this](bool building) {
        if (building)
            dismissed_ = false;
        emit changed();
    });
    connect(&build_, &BuildController::isCancellingBuildChanged, this, &BuildProgressStrip::changed);
    connect(build_.progress(), &BuildProgress::changed, this, &BuildProgressStrip::changed);
    connect(&cardWrite_, &CardWriteProgress::changed, this, [this] {
        // A card write of its own has its own strip; the ended build's gives way for good, so it
        // never comes back in the place of that write's Cancel.
        if (!build_.isBuilding() && cardWrite_.active())
            dismissed_ = true;
        emit changed();
    });
}

std::optional<StatusBannerContent> BuildProgressStrip::content() {
    if (build_.isBuilding())
        return buildProgressBanner(build_, cardWrite_);
    using Ending = BuildController::Ending;
    const Ending ending = build_.lastEnding();
    if (ending == Ending::none || dismissed_)
        return std::nullopt;
    StatusBannerContent banner;
    switch (ending) {
    case Ending::succeeded:
        banner.systemImage = "checkmark.circle.fill";
        banner.label = build_.doneText();
        banner.fraction = 1;
        break;
    case Ending::cancelled:
        banner.systemImage = "xmark.circle";
        banner.label = localized("Cancelled");
        // The bar takes the fraction the progress object still holds instead of being filled as
        // after a success.
        banner.fraction = build_.progress()->fraction();
        break;
    // Ending::none has already returned above; it is listed here so that the switch names it.
    case Ending::failed:
    case Ending::none:
        banner.systemImage = "xmark.circle.fill";
        banner.label = localized("Build failed");
        banner.fraction = build_.progress()->fraction();
        break;
    }
    banner.actionTitle = localized("Dismiss");
    banner.action = [this] { dismiss(); };
    return banner;
}

// A running build cannot be dismissed, and a repeated call sends no second changed().
void BuildProgressStrip::dismiss() {
    if (dismissed_ || build_.isBuilding())
        return;
    dismissed_ = true;
    emit changed();
}

} // namespace Orvane
