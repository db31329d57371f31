/*
 * Turns a build's step counts into one overall fraction from 0 to 1, which updates can raise but
 * not lower until a reset.
 */
#include "Orvane/core/run/BuildProgress.hpp"

#include <algorithm>

namespace Orvane {

void BuildProgress::setStatusText(const std::string& text) {
    assign(statusText_, text);
}

void BuildProgress::setCardWriteFollows(bool follows) {
    assign(cardWriteFollows_, follows);
}

// Zeroes the fraction directly, since apply would refuse to lower it; status text and the
// card-write flag stay.
void BuildProgress::reset() {
    assign(current_, int64_t{0});
    assign(total_, int64_t{0});
    assign(detail_, std::string());
    assign(phase_, Phase::building);
    assign(fraction_, 0.0);
}

void BuildProgress::apply(const Update& update) {
    assign(phase_, update.phase);
    assign(total_, update.total);
    assign(current_, update.current);
    if (update.detail)
        assign(detail_, *update.detail);
    const double next = fraction(update.current, update.total, update.phase);
    if (next > fraction_)
        assign(fraction_, next);
}

double BuildProgress::fraction(int64_t current, int64_t total, Phase phase) {
    // With no total yet the result is 0, so apply leaves the fraction where it was.
    if (total <= 0)
        return 0;
    const double c = static_cast<double>(current);
    const double t = static_cast<double>(total);
    if (phase == Phase::preparing)
        return 0.05 * std::min(c / t, 1.0);
    // The current step counts as unfinished: 3 of 4 gives 0.05 + 0.95 * 2/4 = 0.525.
    return 0.05 + 0.95 * std::min(std::max(c - 1.0, 0.0) / t, 1.0);
}

} // namespace Orvane
