#include "fleetkit/ui/look/Badge.hpp"

#include <QPainter>
#include <QPainterPath>

#include "fleetkit/ui/look/WorkbenchLook.hpp"

namespace FleetKit {

Badge::Badge(const QColor& plate, const QFont& font, QMargins padding, QWidget* parent)
    : QWidget(parent), plate_(plate), padding_(padding) {
    setFont(font);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void Badge::setText(const QString& text) {
    text_ = text;
    resize(sizeHint());
    update();
}

QSize Badge::sizeHint() const {
    const QFontMetrics metrics(font());
    return QSize(metrics.horizontalAdvance(text_) + padding_.left() + padding_.right(),
                 metrics.height() + padding_.top() + padding_.bottom());
}

void Badge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath plate;
    plate.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    painter.fillPath(plate, plate_);
    painter.setPen(QPen(Workbench::darkGray(), 1));
    painter.drawPath(plate);
    painter.setPen(Workbench::white());
    painter.drawText(rect().marginsRemoved(padding_), Qt::AlignCenter | Qt::TextSingleLine, text_);
}

} // namespace FleetKit
