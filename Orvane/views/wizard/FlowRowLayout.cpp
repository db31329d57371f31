/*
 * Adapts the row-wrapping arithmetic of FlowLayout to Qt's layout interface. The size queries and
 * setGeometry all start from idealSizes, so the height promised for a width and the final
 * placement come from the same numbers. The layout owns its items, from addItem until takeAt gives
 * them away.
 */
#include "Orvane/views/wizard/FlowRowLayout.hpp"

#include <QWidget>

#include <algorithm>
#include <cmath>

namespace Orvane {

FlowRowLayout::FlowRowLayout(double hSpacing, double vSpacing, QWidget* parent)
    : QLayout(parent), flow_{hSpacing, vSpacing} {
    setContentsMargins(0, 0, 0, 0);
}

// QLayout leaves the items to its subclass. Deleting an item that wraps a widget does not delete
// the widget.
FlowRowLayout::~FlowRowLayout() {
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowRowLayout::addItem(QLayoutItem* item) {
    items_.append(item);
}

int FlowRowLayout::count() const {
    return int(items_.size());
}

// Qt walks a layout by counting up until it gets null, so an index past the end must not fail.
QLayoutItem* FlowRowLayout::itemAt(int index) const {
    return index >= 0 && index < items_.size() ? items_[index] : nullptr;
}

QLayoutItem* FlowRowLayout::takeAt(int index) {
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

Qt::Orientations FlowRowLayout::expandingDirections() const {
    return {};
}

bool FlowRowLayout::hasHeightForWidth() const {
    return true;
}

// One entry per item, in order, with hidden ones as 0 by 0. Skipping them would shift the indexes
// that setGeometry uses.
std::vector<QSizeF> FlowRowLayout::idealSizes() const {
    std::vector<QSizeF> sizes;
    for (QLayoutItem* item : items_)
        sizes.push_back(item->isEmpty() ? QSizeF(0, 0) : QSizeF(item->sizeHint()));
    return sizes;
}

int FlowRowLayout::heightForWidth(int width) const {
    // Rounded up so that a fraction of a pixel does not cut off the last row.
    return int(std::ceil(flow_.sizeThatFits(double(width), idealSizes()).height()));
}

QSize FlowRowLayout::sizeHint() const {
    // Every chip on one row when there is room for it.
    const auto sizes = idealSizes();
    double width = 0;
    // Spacing goes between items, not before the first: widths 40, 60 and 50 with spacing 8 give
    // 40 + 68 + 58 = 166.
    for (size_t i = 0; i < sizes.size(); ++i)
        width += sizes[i].width() + (i ? flow_.hSpacing : 0);
    return flow_.sizeThatFits(width, sizes).toSize();
}

QSize FlowRowLayout::minimumSize() const {
    // Any width will do (rows wrap); the height for a width comes from heightForWidth.
    double tallest = 0;
    for (const auto& size : idealSizes())
        tallest = std::max(tallest, size.height());
    return QSize(0, int(std::ceil(tallest)));
}

void FlowRowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const auto frames = flow_.place(QRectF(rect), idealSizes());
    for (int i = 0; i < items_.size(); ++i)
        items_[i]->setGeometry(frames[size_t(i)].toRect());
}

} // namespace Orvane
