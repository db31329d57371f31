/*
 * Pure rectangle arithmetic that settles how large the main window becomes and where the sheet
 * stands; both results pass through keptWithin when the screen's available area is valid, and an
 * invalid area means no screen limit at all.
 */
#include "Orvane/core/wizard/GuidedBuildGeometry.hpp"

#include <algorithm>

namespace Orvane::GuidedBuildGeometry {

namespace {

// `frame` moved (never resized) so that it lies within `area` where it can.
QRect keptWithin(QRect frame, const QRect& area) {
    if (frame.right() > area.right())
        frame.moveRight(area.right());
    if (frame.bottom() > area.bottom())
        frame.moveBottom(area.bottom());
    // Left and top come last so that they win when the frame is larger than the area: its top-left
    // corner stays in view and the excess runs off right and down.
    if (frame.left() < area.left())
        frame.moveLeft(area.left());
    if (frame.top() < area.top())
        frame.moveTop(area.top());
    return frame;
}

} // namespace

QRect grownWindowFrame(const QRect& frame, const QRect& available) {
    if (frame.width() >= roomForSheet.width() && frame.height() >= roomForSheet.height())
        return frame;
    int width = std::max(frame.width(), roomForSheet.width());
    int height = std::max(frame.height(), roomForSheet.height());
    if (available.isValid()) {
        // The inner max stops the screen limit from shrinking a window. A 900 x 600 window on a
        // 1280 x 720 area becomes 1000 x 720.
        width = std::min(width, std::max(frame.width(), available.width()));
        height = std::min(height, std::max(frame.height(), available.height()));
    }
    QRect grown(frame.topLeft(), QSize(width, height));
    return available.isValid() ? keptWithin(grown, available) : grown;
}

QRect sheetFrame(const QRect& windowFrame, const QRect& available) {
    QSize size = sheetSize;
    if (available.isValid())
        size = size.boundedTo(available.size());
    QRect sheet(QPoint(0, 0), size);
    sheet.moveCenter(windowFrame.center());
    return available.isValid() ? keptWithin(sheet, available) : sheet;
}

} // namespace Orvane::GuidedBuildGeometry
