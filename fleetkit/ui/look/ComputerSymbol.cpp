#include "fleetkit/ui/look/ComputerSymbol.hpp"

#include <QPainter>

#include <algorithm>

namespace FleetKit {

ComputerSymbol::ComputerSymbol(int size, QWidget* parent) : QWidget(parent) {
    setFixedSize(size, size);
}

void ComputerSymbol::setColour(const QColor& colour) {
    if (colour == colour_)
        return;
    colour_ = colour;
    update();
}

void ComputerSymbol::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const double s = width();
    const double line = std::max(1.5, s / 14);
    // A monitor with its screen, on a neck and a foot.
    QRectF monitor(s * 0.06, s * 0.12, s * 0.88, s * 0.6);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour_);
    painter.drawRoundedRect(monitor, s * 0.06, s * 0.06);
    painter.setBrush(QColor(255, 255, 255, 90));
    painter.drawRect(monitor.adjusted(line, line, -line, -line * 2.2));
    painter.setBrush(colour_);
    painter.drawRect(QRectF(s * 0.42, monitor.bottom(), s * 0.16, s * 0.12));
    painter.drawRoundedRect(QRectF(s * 0.26, monitor.bottom() + s * 0.12, s * 0.48, s * 0.07), line / 2,
                            line / 2);
}

} // namespace FleetKit
