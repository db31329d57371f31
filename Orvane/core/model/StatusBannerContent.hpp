#pragma once

#include <functional>
#include <optional>
#include <string>

namespace Orvane {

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

} // namespace Orvane
