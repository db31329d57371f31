#pragma once

namespace Orvane::MainWindowLayout {

// Widths in points of the main window's content area (W).
inline constexpr double sideBySideMinimumWidth = 1120; // narrower: the log pane goes under the options
inline constexpr double configurationMinimumWidth = 560;
inline constexpr double dragHandleWidth = 6;
inline constexpr double logPaneLeadingPadding = 6;
inline constexpr double outerPadding = 16;
inline constexpr double logPaneMinimumWidth = 360;
inline constexpr double logPaneMaximumWidth = 760;
inline constexpr double initialLogPaneWidth = 520;
inline constexpr double stackedLogPaneMinimumHeight = 260;

bool isSideBySide(double windowWidth);
// The widest the log pane may be in a window this wide: what the options pane leaves, between
// 360 and 760.
double logPaneLimit(double windowWidth);
// The log pane as shown: the width the user gave it, narrowed to what the window has room for.
// The user's width itself is kept, so widening the window brings it back.
double shownLogPaneWidth(double windowWidth, double userWidth);
// The user's width after dragging the handle `translation` points to the right (left widens).
double draggedLogPaneWidth(double windowWidth, double userWidth, double translation);

} // namespace Orvane::MainWindowLayout
