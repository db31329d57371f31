/*
 * Breaks children into rows greedily and turns those rows into a total size or into frames.
 * Measuring and placing both go through computeRows, so they agree on the rows as long as they are
 * given the same sizes and width.
 */
#include "Orvane/core/wizard/FlowLayout.hpp"

#include <algorithm>

namespace Orvane {

std::vector<FlowLayout::Row> FlowLayout::computeRows(const std::vector<QSizeF>& sizes,
                                                     double maxWidth) const {
    std::vector<Row> rows;
    Row current;
    for (size_t i = 0; i < sizes.size(); ++i) {
        const double w = sizes[i].width();
        // With hSpacing 8, children 50 and 60 wide give 118: they share a row at maxWidth 118 and
        // split at 117.
        const double candidate = current.width != 0 ? current.width + hSpacing + w : w;
        // The check for indices keeps an oversized first child from pushing an empty row.
        if (candidate > maxWidth && !current.indices.empty()) {
            rows.push_back(std::move(current));
            current = Row{};
            current.width = w;
        } else {
            current.width = candidate;
        }
        current.indices.push_back(i);
        current.height = std::max(current.height, sizes[i].height());
    }
    if (!current.indices.empty())
        rows.push_back(std::move(current));
    return rows;
}

QSizeF FlowLayout::sizeThatFits(std::optional<double> proposedWidth, const std::vector<QSizeF>& sizes) const {
    double width = 0;
    if (proposedWidth) {
        width = *proposedWidth;
    } else {
        for (const auto& size : sizes)
            width = std::max(width, size.width());
    }
    const auto rows = computeRows(sizes, width);
    double height = 0;
    for (const auto& row : rows)
        height += row.height;
    // Without the guard, size() - 1 would wrap around for no rows.
    if (!rows.empty())
        height += vSpacing * double(rows.size() - 1);
    return {width, height};
}

std::vector<QRectF> FlowLayout::place(const QRectF& bounds, const std::vector<QSizeF>& sizes) const {
    std::vector<QRectF> frames(sizes.size());
    double y = bounds.top();
    for (const auto& row : computeRows(sizes, bounds.width())) {
        // A 60 wide row in 100 starts 20 in; a 140 wide one starts at -20.
        double x = bounds.left() + (bounds.width() - row.width) * 0.5;
        for (const size_t i : row.indices) {
            frames[i] = QRectF(QPointF(x, y), sizes[i]);
            x += sizes[i].width() + hSpacing;
        }
        y += row.height + vSpacing;
    }
    return frames;
}

} // namespace Orvane
