/*
 * Holds the wizard's pages as one fixed table and answers lookups by step and by identifier. The
 * title functions fetch a row through guidedStepInfo and hand its English text to screenText, so
 * the table keeps translation keys, not the words shown.
 */
#include "Orvane/core/wizard/GuidedStep.hpp"

#include "Orvane/core/buildscreen/ScreenText.hpp"

namespace Orvane {

const std::array<GuidedStepInfo, 11>& guidedSteps() {
    static const std::array<GuidedStepInfo, 11> steps{{
        {GuidedStep::welcome, "welcome", "Start", "Welcome"},
        {GuidedStep::platform, "platform", "Platform", "What are you building for?"},
        {GuidedStep::hardware, "hardware", "Hardware", "Hardware"},
        {GuidedStep::media, "media", "OS & files", "AmigaOS & install files"},
        {GuidedStep::extras, "extras", "Licensed", "Licensed files"},
        {GuidedStep::display, "display", "Display", "Display"},
        {GuidedStep::language, "language", "Language", "Language & region"},
        {GuidedStep::software, "software", "Software", "Software"},
        {GuidedStep::transfer, "transfer", "Your files", "Your own files"},
        {GuidedStep::destination, "destination", "Destination", "Size & destination"},
        {GuidedStep::review, "review", "Review", "Review & build"},
    }};
    return steps;
}

const GuidedStepInfo& guidedStepInfo(GuidedStep step) {
    // The step's numeric value is the row's index, so the rows must stand in the enum's order:
    // review, the eleventh step, reads index 10. A row out of place would answer for another step.
    return guidedSteps()[size_t(step)];
}

std::optional<GuidedStep> guidedStepFromID(std::string_view id) {
    for (const auto& info : guidedSteps())
        if (id == info.id)
            return info.step;
    return std::nullopt;
}

std::string guidedStepShortTitle(GuidedStep step) {
    return screenText(guidedStepInfo(step).shortTitle);
}

std::string guidedStepTitle(GuidedStep step) {
    return screenText(guidedStepInfo(step).title);
}

} // namespace Orvane
