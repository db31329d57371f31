#pragma once

#include <optional>
#include <string>

#include "Orvane/core/model/StatusBannerContent.hpp"

namespace Orvane {

class BuildController;
class CardWriteProgress;

// The percentage of a fraction, rounded half away from zero ("13%" for 0.125, "120%" for 1.2,
// "-5%" for -0.05); nothing for a fraction that is not a number or whose percentage reaches a
// thousand million, which no real progress comes near.
std::optional<std::string> percentText(double fraction);

// The strip under the top bar while a build runs: the build's own progress with its Cancel, or,
// once the card write that follows it is active, "Step 2 of 2: " and the write's progress.
// Nothing while no build runs (a card write started on its own shows its own overlay).
std::optional<StatusBannerContent> buildProgressBanner(BuildController& build, CardWriteProgress& cardWrite);

} // namespace Orvane
