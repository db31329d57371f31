#pragma once

#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "Orvane/core/partitions/PartitionBar.hpp"

namespace Orvane {

// One segment of the partition bar: a rounded block in its colour with its two-line label when
// it is wide enough, a white border and the marker under it when highlighted. A click runs the
// segment's action ("Over by" has none).
class PartitionSegmentView : public QWidget {
    Q_OBJECT
public:
    PartitionSegmentView(QWidget* parent);
    void setSegment(const PartitionBar::Segment& segment, const QColor& colour);
    const PartitionBar::Segment& segment() const { return segment_; }
    // What the label shows at the segment's width: each line in full when it fits, else in fewer
    // words (the name, the size), else left out; no word is ever cut.
    std::pair<QString, QString> shownLines() const;
    // The font of the label's first or second line.
    QFont lineFont(int line) const;

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    PartitionBar::Segment segment_;
    QColor colour_;
};

// The proportional overview of the card: the segments side by side, 1 point apart, in a strip
// 64 points high. `select` gets a partition's id, or none for the boot and EXCHANGE segments.
class PartitionBarView : public QWidget {
    Q_OBJECT
public:
    using Select = std::function<void(const std::optional<BuildKit::Uuid>&)>;
    using Make = std::function<std::vector<PartitionBar::Segment>(double width)>;

    PartitionBarView(Make make, Select select, QWidget* parent = nullptr);
    // Lays the segments out again from the model.
    void refresh();
    std::vector<PartitionSegmentView*> segmentViews() const { return views_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    Make make_;
    Select select_;
    std::vector<PartitionSegmentView*> views_;
};

} // namespace Orvane
