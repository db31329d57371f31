/*
 * Turns the fraction into a length the bar can draw.
 */
#include "Orvane/core/model/StatusBannerContent.hpp"

#include <algorithm>
#include <cmath>

namespace Orvane {

double StatusBannerContent::barFraction() const {
    // NaN and minus infinity give an empty bar, plus infinity a full one.
    if (!std::isfinite(fraction))
        return fraction > 0 ? 1 : 0;
    return std::clamp(fraction, 0.0, 1.0);
}

} // namespace Orvane
