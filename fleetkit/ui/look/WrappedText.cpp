/*
 * Measures and draws wrapped plain text through one routine, layOut, so the size hints, the line
 * count and the painting agree on where lines break. Nothing is cached: each call lays the text
 * out afresh from the current text, font and width. The setters do nothing when the value is
 * unchanged.
 */
#include "fleetkit/ui/look/WrappedText.hpp"

#include <QPainter>
#include <QTextLayout>

#include <cmath>

namespace FleetKit {

namespace {

// The width a text asks for before it wraps: what a short message needs, no more.
constexpr int preferredWidth = 280;

} // namespace

WrappedText::WrappedText(const QFont& font, const QColor& colour, QWidget* parent)
    : QWidget(parent), colour_(colour) {
    setFont(font);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void WrappedText::setColour(const QColor& colour) {
    if (colour == colour_)
        return;
    colour_ = colour;
    update();
}

void WrappedText::setText(const QString& text) {
    if (text == text_)
        return;
    text_ = text;
    // A new text may need another height, so the parent layout has to ask again; a new colour
    // needs only the repaint.
    updateGeometry();
    update();
}

// Lays the text out at `width` (every paragraph of it), drawing it when a painter is given.
WrappedText::Layout WrappedText::layOut(int width, QPainter* painter) const {
    Layout out;
    if (text_.isEmpty())
        return out;
    const QFontMetricsF metrics(font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    double y = 0;
    // An empty paragraph still yields one line, so "a\n\nb" takes three.
    for (const QString& paragraph : text_.split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, font());
        layout.setTextOption(option);
        layout.beginLayout();
        while (true) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(std::max(1, width));
            line.setPosition(QPointF(0, y));
            // y runs on across paragraphs, which is why each layout can be drawn at the origin.
            y += metrics.lineSpacing();
            ++out.lines;
        }
        layout.endLayout();
        if (painter)
            layout.draw(painter, QPointF(0, 0));
    }
    // Rounded up so that the last line is not cut: 43.5 becomes 44.
    out.height = int(std::ceil(y));
    return out;
}

int WrappedText::lineCount() const {
    return layOut(width(), nullptr).lines;
}

int WrappedText::heightForWidth(int width) const {
    return layOut(width, nullptr).height;
}

QSize WrappedText::sizeHint() const {
    // Only the first paragraph counts: 500 pixels are cut to 280, while 90 stay 90 and longer
    // later paragraphs wrap at that.
    const int natural = int(std::ceil(QFontMetricsF(font()).horizontalAdvance(text_.section('\n', 0, 0))));
    const int width = std::min(preferredWidth, natural);
    return QSize(width, heightForWidth(width));
}

QSize WrappedText::minimumSizeHint() const {
    const int width = QFontMetrics(font()).horizontalAdvance(QStringLiteral("WWWW"));
    // The height is taken at the current width when that is wider than four Ws, or a wide widget
    // would demand the height of a narrow one.
    return QSize(width, heightForWidth(std::max(width, this->width())));
}

void WrappedText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(colour_);
    layOut(width(), &painter);
}

} // namespace FleetKit
