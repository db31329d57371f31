#pragma once

#include <functional>
#include <optional>
#include <string>

namespace Orvane {

class BuildController;
class CardWriteProgress;

// What one progress strip says: a symbol, a one-line label, a fraction or a running bar without
// one, and an optional action button.
struct StatusBannerContent {
    std::string systemImage; // "hammer.fill", "sdcard.fill"
    std::string label;
    double fraction = 0;
    bool indeterminate = false;
    std::optional<std::string> actionTitle;
    bool actionDisabled = false;
    std::function<void()> action;

    // The button is drawn only with both a title and an action.
    bool hasAction() const { return actionTitle.has_value() && static_cast<bool>(action); }
    // The fraction shown by the bar: clamped to 0...1 (the percentage is not).
    double barFraction() const;
};

// The percentage of a fraction, rounded half away from zero ("13%" for 0.125, "120%" for 1.2,
// "-5%" for -0.05); nothing for a fraction that is not a number or whose percentage reaches a
// thousand million, which no real progress comes near.
std::optional<std::string> percentText(double fraction);

// The strip under the top bar while a build runs: the build's own progress with its Cancel, or,
// once the card write that follows it is active, "Step 2 of 2: " and the write's progress.
// Nothing while no build runs (a card write started on its own shows its own overlay).
std::optional<StatusBannerContent> buildProgressBanner(BuildController& build, CardWriteProgress& cardWrite);

} // namespace Orvane
