/*
 * Divides the window's width between options and log pane, using only its arguments and the
 * header's constants.
 */
#include "Orvane/core/buildscreen/MainWindowLayout.hpp"

#include <algorithm>

namespace Orvane::MainWindowLayout {

bool isSideBySide(double windowWidth) {
    return windowWidth >= sideBySideMinimumWidth;
}

double logPaneLimit(double windowWidth) {
    // At 1120 points: 1120 - 560 - 6 - 6 - 32 = 516, so the initial 520 is shown as 516.
    const double room =
        windowWidth - configurationMinimumWidth - dragHandleWidth - logPaneLeadingPadding - 2 * outerPadding;
    return std::min(std::max(room, logPaneMinimumWidth), logPaneMaximumWidth);
}

double shownLogPaneWidth(double windowWidth, double userWidth) {
    return std::min(logPaneLimit(windowWidth), userWidth);
}

double draggedLogPaneWidth(double windowWidth, double userWidth, double translation) {
    return std::max(std::min(userWidth - translation, logPaneLimit(windowWidth)), logPaneMinimumWidth);
}

} // namespace Orvane::MainWindowLayout
