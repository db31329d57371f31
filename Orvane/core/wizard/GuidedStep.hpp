#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace Orvane {

// The pages of the guided build, in the order the user goes through them.
enum class GuidedStep {
    welcome,
    platform,
    hardware,
    media,
    extras,
    display,
    language,
    software,
    transfer,
    destination,
    review
};

struct GuidedStepInfo {
    GuidedStep step;
    const char* id;         // the step's identity, also the chip's object name ("chip.<id>")
    const char* shortTitle; // the chip's text (English; the translation key)
    const char* title;      // the chip's tooltip
};

// Every step once, in the wizard's order.
const std::array<GuidedStepInfo, 11>& guidedSteps();
const GuidedStepInfo& guidedStepInfo(GuidedStep step);
// The step whose identifier is exactly `id`; nothing for any other text.
std::optional<GuidedStep> guidedStepFromID(std::string_view id);
// The chip text and tooltip in the user's language.
std::string guidedStepShortTitle(GuidedStep step);
std::string guidedStepTitle(GuidedStep step);

} // namespace Orvane
