#include "Orvane/core/cardwrite/CardWriteProgress.hpp"

#include "VivovUveziRev/model/Localization.hpp"

namespace Orvane {

void CardWriteProgress::setActive(bool value) {
    assign(active_, value);
}

void CardWriteProgress::setFraction(double value) {
    // NaN never equals itself; keep the signal for real changes only.
    if (value != value && fraction_ != fraction_)
        return;
    assign(fraction_, value);
}

void CardWriteProgress::setLabel(const std::string& value) {
    assign(label_, value);
}

void CardWriteProgress::setIndeterminate(bool value) {
    assign(indeterminate_, value);
}

void CardWriteProgress::setCancelling(bool value) {
    assign(cancelling_, value);
}

void CardWriteProgress::setOnCancel(std::function<void()> handler) {
    const bool had = static_cast<bool>(onCancel_);
    onCancel_ = std::move(handler);
    if (had != static_cast<bool>(onCancel_))
        emit changed();
}

void CardWriteProgress::cancel() {
    if (cancelling_)
        return;
    setCancelling(true);
    setLabel(VivovUveziRev::localized("Cancelling…"));
    if (onCancel_)
        onCancel_();
}

} // namespace Orvane
