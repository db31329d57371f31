/*
 * Takes the banner's state from idle through running and cancelling back to idle; assign() signals
 * at once, so listeners can run between two assignments.
 */
#include "Orvane/core/cardwrite/CardWriteProgress.hpp"

#include <cmath>

#include "buildkit/model/Localization.hpp"

namespace Orvane {

void CardWriteProgress::begin(const std::string& label, std::function<void()> onCancel) {
    assign(label_, label);
    assign(fraction_, 0.0);
    assign(indeterminate_, true);
    assign(cancelling_, false);
    onCancel_ = std::move(onCancel);
    // Last, so that no listener sees the banner shown with the previous write's label or fraction.
    assign(active_, true);
}

void CardWriteProgress::update(double fraction, const std::string& label) {
    assign(indeterminate_, false);
    // Reports come several times a second; steps under a percent would only redraw the banner.
    if (std::abs(fraction - fraction_) >= 0.01 || (fraction >= 1 && fraction_ < 1))
        assign(fraction_, fraction);
    assign(label_, label);
}

void CardWriteProgress::cancel() {
    if (cancelling_)
        return;
    // Set before the callback runs, so a repeated request returns early.
    assign(cancelling_, true);
    assign(label_, BuildKit::localized("Cancelling…"));
    if (onCancel_)
        onCancel_();
}

void CardWriteProgress::end() {
    // Hidden first, so listeners never see an active banner without its label.
    assign(active_, false);
    assign(label_, std::string());
    assign(fraction_, 0.0);
    assign(cancelling_, false);
    onCancel_ = nullptr;
}

} // namespace Orvane
