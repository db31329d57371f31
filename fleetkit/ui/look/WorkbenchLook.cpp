#include "fleetkit/ui/look/WorkbenchLook.hpp"

#include <QCheckBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTextDocument>
#include <QVBoxLayout>

namespace FleetKit {

namespace Workbench {

QColor gray() {
    return QColor::fromRgbF(0.66f, 0.66f, 0.66f);
}
QColor midGray() {
    return QColor::fromRgbF(0.45f, 0.45f, 0.45f);
}
QColor darkGray() {
    return QColor::fromRgbF(0.22f, 0.22f, 0.22f);
}
QColor white() {
    return QColor(Qt::white);
}
QColor blue() {
    return QColor::fromRgbF(0.0f, 0.33f, 0.67f);
}
QColor orange() {
    return QColor::fromRgbF(1.0f, 0.72f, 0.2f);
}
QColor green() {
    return QColor(40, 190, 70);
}
QColor red() {
    return QColor(210, 30, 30);
}
QColor faded(QColor colour, double opacity) {
    colour.setAlphaF(float(colour.alphaF() * opacity));
    return colour;
}

QColor over(const QColor& colour, double opacity, const QColor& background) {
    const auto mix = [opacity](float a, float b) { return float(a * opacity + b * (1 - opacity)); };
    return QColor::fromRgbF(mix(colour.redF(), background.redF()), mix(colour.greenF(), background.greenF()),
                            mix(colour.blueF(), background.blueF()));
}

QFont font(double points, bool bold) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(points);
    font.setWeight(bold ? QFont::Bold : QFont::Medium);
    return font;
}

void paintBevel(QPainter& painter, const QRectF& rect, bool sunken) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    // The lines lie just inside the rectangle, so that a widget shows the whole edge.
    const QRectF r = rect.adjusted(1, 1, -1, -1);
    QPainterPath topLeft;
    topLeft.moveTo(r.left(), r.bottom());
    topLeft.lineTo(r.left(), r.top());
    topLeft.lineTo(r.right(), r.top());
    QPainterPath bottomRight;
    bottomRight.moveTo(r.right(), r.top());
    bottomRight.lineTo(r.right(), r.bottom());
    bottomRight.lineTo(r.left(), r.bottom());
    QPen pen(sunken ? darkGray() : white(), 2.0, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.strokePath(topLeft, pen);
    pen.setColor(sunken ? white() : darkGray());
    painter.strokePath(bottomRight, pen);
    painter.restore();
}

QLabel* label(const QString& text, double points, const QColor& colour, bool bold, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font(points, bold));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    label->setPalette(palette);
    return label;
}

QCheckBox* barCheckBox(const QString& text, double points, QWidget* parent) {
    auto* box = new QCheckBox(text, parent);
    box->setFont(font(points));
    QPalette palette = box->palette();
    palette.setColor(QPalette::WindowText, white());
    box->setPalette(palette);
    box->setFocusPolicy(Qt::NoFocus);
    return box;
}

QString text(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

QString plainToolTip(const QString& text) {
    if (!Qt::mightBeRichText(text))
        return text;
    return QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

} // namespace Workbench

Surface::Surface(QColor fill, Edge edge, QWidget* parent) : QWidget(parent), fill_(fill), edge_(edge) {}

void Surface::setFill(QColor fill) {
    if (fill == fill_)
        return;
    fill_ = fill;
    update();
}

void Surface::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), fill_);
    if (edge_ != Edge::none)
        Workbench::paintBevel(painter, QRectF(rect()), edge_ == Edge::sunken);
}

WBButton::WBButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    setFont(Workbench::font(12));
    setFocusPolicy(Qt::NoFocus);
    // Return in a sheet's field only ends the editing; it presses no button.
    setAutoDefault(false);
}

QSize WBButton::sizeHint() const {
    const QFontMetrics metrics(font());
    const int content = icon().isNull() ? metrics.horizontalAdvance(text()) : metrics.height();
    return QSize(content + 20, metrics.height() + 8);
}

void WBButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Workbench::gray());
    if (!icon().isNull()) {
        const int side = QFontMetrics(font()).height() - 2;
        icon().paint(&painter, QRect((width() - side) / 2, (height() - side) / 2, side, side));
    } else {
        painter.setPen(Qt::black);
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
    }
    Workbench::paintBevel(painter, QRectF(rect()), isDown() || isChecked());
}

StatusLight::StatusLight(int diameter, bool outlined, QWidget* parent)
    : QWidget(parent), outlined_(outlined) {
    setFixedSize(diameter, diameter);
}

void StatusLight::setOn(bool on) {
    if (on == on_)
        return;
    on_ = on;
    update();
}

void StatusLight::setUnknown(bool unknown) {
    if (unknown == unknown_)
        return;
    unknown_ = unknown;
    update();
}

void StatusLight::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(unknown_ ? Workbench::faded(Workbench::white(), 0.6)
                     : on_    ? Workbench::green()
                              : Workbench::red());
    painter.setPen(outlined_ ? QPen(Workbench::darkGray(), 0.5) : Qt::NoPen);
    painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

BarredWindow barredWindow(QWidget* window, int padding) {
    window->setAutoFillBackground(true);
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, Workbench::gray());
    window->setPalette(palette);
    auto* column = new QVBoxLayout(window);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new Surface(Workbench::blue(), Surface::Edge::none, window);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(padding, padding, padding, padding);
    row->setSpacing(padding);
    return {column, bar, row};
}

} // namespace FleetKit
