#pragma once

#include <QRectF>
#include <QSizeF>

#include <optional>
#include <vector>

namespace Orvane {

// Children in rows from left to right, a new row when the next child would not fit, each row
// centred. Children keep their ideal sizes: one wider than the width offered stands alone on its
// row and overflows both edges equally. Nothing is cached between measuring and placing.
struct FlowLayout {
    double hSpacing = 0;
    double vSpacing = 0;

    struct Row {
        std::vector<size_t> indices; // ascending
        double width = 0;            // the children plus the spacing between them
        double height = 0;           // the tallest child
        bool operator==(const Row&) const = default;
    };

    // The rows for children of these ideal sizes within `maxWidth`. A row that comes out exactly
    // `maxWidth` wide still takes the child; spacing is added only after a row's width is not 0.
    std::vector<Row> computeRows(const std::vector<QSizeF>& sizes, double maxWidth) const;
    // The size needed: the proposed width (the widest child when none is proposed) by the rows'
    // heights plus the spacing between them.
    QSizeF sizeThatFits(std::optional<double> proposedWidth, const std::vector<QSizeF>& sizes) const;
    // Where each child goes within `bounds`, in child order.
    std::vector<QRectF> place(const QRectF& bounds, const std::vector<QSizeF>& sizes) const;
};

} // namespace Orvane
