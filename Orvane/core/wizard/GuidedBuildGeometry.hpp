#pragma once

#include <QRect>
#include <QSize>

namespace Orvane::GuidedBuildGeometry {

// The sheet's own size, when the screen has room for it.
inline constexpr QSize sheetSize{940, 700};
// The least main window the sheet is opened over.
inline constexpr QSize roomForSheet{1000, 780};

// The main window's frame grown to make room for the sheet: at least 1000 x 780 with its top-left
// corner kept; a window that large already is left as it is. The grown frame never leaves the
// screen's available area (a smaller screen gets a smaller window, moved up or left just enough),
// so nothing the sheet needs ends up below a panel or off the screen.
QRect grownWindowFrame(const QRect& frame, const QRect& available);

// Where the sheet stands: centred over the window, 940 x 700 or as much of that as the screen
// has, and always within the screen's available area. Its step area scrolls.
QRect sheetFrame(const QRect& windowFrame, const QRect& available);

} // namespace Orvane::GuidedBuildGeometry
