/*
 * Draws the card's layout as a strip of clickable blocks. The bar asks `make_` for the segments at
 * its current width, keeps one child view per segment and hands each its data, colour and
 * geometry. Views are reused by position, so the same view can stand for another partition after a
 * refresh. A click travels from the segment's clicked() signal to `select_`. The bar does not
 * refresh itself when the model changes: apart from a resize, refresh() has to be called.
 */
#include "Orvane/views/buildscreen/PartitionBarView.hpp"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include "Orvane/views/buildscreen/SectionComponents.hpp"
#include "Orvane/views/buildscreen/ViewText.hpp"

namespace Orvane {

namespace {

constexpr int partitionBarHeight = 64;
constexpr int partitionBarTopPadding = 4;

// Boot, exchange and over-budget segments have fixed colours, while partitions take theirs from
// the palette. The index wraps round, so with a palette of 8 colours index 9 gets the second one
// again. The palette must not be empty.
QColor segmentColour(const PartitionBar::Segment& segment) {
    switch (segment.kind) {
    case PartitionBar::SegmentKind::boot:
        return QColor(0, 122, 255);
    case PartitionBar::SegmentKind::exchange:
        return QColor(48, 176, 199);
    case PartitionBar::SegmentKind::over:
        return errorColour();
    case PartitionBar::SegmentKind::partition:
        break;
    }
    return partitionPalette()[segment.colourIndex % partitionPalette().size()];
}

} // namespace

PartitionSegmentView::PartitionSegmentView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_Hover);
}

void PartitionSegmentView::setSegment(const PartitionBar::Segment& segment, const QColor& colour) {
    // The bar is laid out again on every change of the configuration; most leave this segment as
    // it was, and a segment set again would be drawn again.
    if (segment == segment_ && colour == colour_)
        return;
    segment_ = segment;
    colour_ = colour;
    setObjectName(QString::fromStdString(segment.objectName));
    // A narrow segment shows its label in fewer words, or none: the whole of it is a hover away.
    setToolTip(segment.toolTip.isEmpty() ? segment.line1 + "\n" + segment.line2 : segment.toolTip);
    // The arrow cursor goes with mouseReleaseEvent(), which emits no click for this kind.
    setCursor(segment.kind == PartitionBar::SegmentKind::over ? Qt::ArrowCursor : Qt::PointingHandCursor);
    setAccessibleName(segment.line1 + " " + segment.line2);
    update();
}

void PartitionSegmentView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The block covers only the upper part of the widget; the space below it is left for the
    // highlight marker.
    const QRectF block(0, 0, width(), PartitionBar::segmentHeight);
    QColor fill = colour_;
    fill.setAlphaF(segment_.highlighted ? 1.0 : 0.65);
    QPainterPath shape;
    shape.addRoundedRect(block, 6, 6);
    painter.fillPath(shape, fill);
    if (segment_.highlighted) {
        // The 2-pixel pen is centred on its path, so the path is moved in by 1 to keep the whole
        // border inside the block. The corner radius shrinks from 6 to 5 to match.
        painter.setPen(QPen(Qt::white, 2));
        painter.drawRoundedRect(block.adjusted(1, 1, -1, -1), 5, 5);
        // The marker just under the segment, in the accent colour.
        const double centre = block.center().x();
        const double top = PartitionBar::segmentHeight + 3;
        QPainterPath marker;
        marker.moveTo(centre - 5, top + 6);
        marker.lineTo(centre + 5, top + 6);
        marker.lineTo(centre, top);
        marker.closeSubpath();
        painter.fillPath(marker, accentColour());
    }
    const auto [line1, line2] = shownLines();
    if (line1.isEmpty() && line2.isEmpty())
        return;
    const QFont first = lineFont(1), second = lineFont(2);
    const QFontMetricsF m1(first), m2(second);
    // Leaves 4 points free on either side, the same 8 that shownLines() subtracts when it tests
    // what fits. The two must agree, or a line judged to fit could be cut off.
    const double textWidth = std::max(0.0, block.width() - 8);
    const double total = (line1.isEmpty() ? 0 : m1.height()) + (line1.isEmpty() || line2.isEmpty() ? 0 : 2) +
                         (line2.isEmpty() ? 0 : m2.height());
    double y = (block.height() - total) / 2;
    // White on the dark colours, black on the light ones, so every label keeps its contrast; a
    // shadow under white text only.
    const QColor ink = labelColourOn(fill, palette().color(QPalette::Window));
    auto draw = [&](const QFont& f, const QFontMetricsF& m, const QString& text) {
        painter.setFont(f);
        const QRectF line(4, y, textWidth, m.height());
        if (ink == QColor(Qt::white)) {
            painter.setPen(QColor(0, 0, 0, 128));
            painter.drawText(line.translated(0, 1), Qt::AlignCenter, text);
        }
        painter.setPen(ink);
        painter.drawText(line, Qt::AlignCenter, text);
        y += m.height() + 2;
    };
    if (!line1.isEmpty())
        draw(first, m1, line1);
    if (!line2.isEmpty())
        draw(second, m2, line2);
}

QFont PartitionSegmentView::lineFont(int line) const {
    QFont f = font();
    f.setPointSizeF(line == 1 ? 10 : 9);
    if (line == 1)
        f.setWeight(QFont::DemiBold);
    return f;
}

// Each line is decided on its own, trying the full text before the brief one. At a width of 60
// there is room for 52: a full text of 70 is passed over, a brief one of 40 is used, and if that
// needed 55 the line would be empty.
std::pair<QString, QString> PartitionSegmentView::shownLines() const {
    if (!segment_.showsLabel)
        return {};
    const double textWidth = std::max(0.0, double(width()) - 8);
    auto fitting = [textWidth](const QFont& font, const QString& full, const QString& brief) {
        const QFontMetricsF metrics(font);
        for (const QString& text : {full, brief})
            if (!text.isEmpty() && metrics.horizontalAdvance(text) <= textWidth)
                return text;
        return QString();
    };
    return {fitting(lineFont(1), segment_.line1, segment_.shortLine1),
            fitting(lineFont(2), segment_.line2, segment_.shortLine2)};
}

// A release outside the segment does not count, so a press can be called off by dragging away
// before letting go.
void PartitionSegmentView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
        segment_.kind != PartitionBar::SegmentKind::over)
        emit clicked();
    QWidget::mouseReleaseEvent(event);
}

// Both functions are called without a check, so neither may be empty.
PartitionBarView::PartitionBarView(Make make, Select select, QWidget* parent)
    : QWidget(parent), make_(std::move(make)), select_(std::move(select)) {
    setObjectName("partitionBar");
    setFixedHeight(partitionBarHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize PartitionBarView::sizeHint() const {
    return {400, partitionBarHeight};
}

QSize PartitionBarView::minimumSizeHint() const {
    return {100, partitionBarHeight};
}

void PartitionBarView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Segment widths depend on the width of the bar, so they are computed again after each resize.
    refresh();
}

void PartitionBarView::refresh() {
    const auto segments = make_(width());
    while (views_.size() > segments.size()) {
        // It may be the segment whose click led here.
        views_.back()->hide();
        // Detached at once so that it no longer counts as a child of the bar, although the object
        // itself lives on until the event loop deletes it.
        views_.back()->setParent(nullptr);
        views_.back()->deleteLater();
        views_.pop_back();
    }
    while (views_.size() < segments.size()) {
        auto* view = new PartitionSegmentView(this);
        // The segment is read at the time of the click, because a later refresh may have given
        // this view a different one.
        connect(view, &PartitionSegmentView::clicked, this, [this, view] {
            const auto& s = view->segment();
            if (s.kind == PartitionBar::SegmentKind::partition)
                select_(s.partitionID);
            else if (s.kind != PartitionBar::SegmentKind::over)
                select_(std::nullopt);
        });
        view->show();
        views_.push_back(view);
    }
    // Wider than the bar when the 8-point floors add up: the rest is cut off at the right.
    double x = 0;
    for (size_t i = 0; i < segments.size(); ++i) {
        views_[i]->setSegment(segments[i], segmentColour(segments[i]));
        // Hostile sizes can ask for widths beyond any screen; geometry takes ints.
        const int left = int(std::lround(std::min(x, 1e6)));
        // Both edges are rounded, not the width, so errors do not add up along the bar. With a
        // spacing of 1, a first segment 100.4 wide covers 0 to 100 and the next starts at 101.4,
        // which rounds to 101. Past the limit the edges become 1000000 and 1000001, leaving a
        // width of 1.
        const int right = int(std::lround(std::min(x + segments[i].width, 1e6 + 1)));
        views_[i]->setGeometry(left, partitionBarTopPadding, std::max(1, right - left),
                               partitionBarHeight - partitionBarTopPadding);
        x += segments[i].width + PartitionBar::segmentSpacing;
    }
}

} // namespace Orvane
