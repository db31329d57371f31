#include "Orvane/views/buildscreen/ViewText.hpp"

#include <QPalette>
#include <QWidget>

#include "Orvane/core/buildscreen/ScreenText.hpp"

namespace Orvane {

QString uiText(const char* english) {
    return QString::fromStdString(screenText(english));
}

QString notYetAvailable() {
    return uiText("Not available in this version yet.");
}

QColor errorColour() {
    return QColor(215, 0, 21);
}

QColor warningColour() {
    return QColor(201, 100, 0);
}

QColor successColour() {
    return QColor(36, 138, 61);
}

QColor cautionColour() {
    return QColor(214, 168, 0);
}

QColor accentColour() {
    return QColor(0, 100, 210);
}

void setTextColour(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::ButtonText, colour);
    // Views set their colours again on every refresh; a palette set again, even an equal one, is
    // worked out afresh against the widget's natural palette.
    const QPalette& current = widget->palette();
    if (widget->testAttribute(Qt::WA_SetPalette) && palette == current &&
        palette.resolveMask() == current.resolveMask())
        return;
    widget->setPalette(palette);
}

QFont scaledFont(const QFont& font, double scale) {
    QFont scaled = font;
    scaled.setPointSizeF(font.pointSizeF() * scale);
    return scaled;
}

} // namespace Orvane
