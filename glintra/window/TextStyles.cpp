/*
 * Derives fonts from the application's font by a size factor and a weight. The font is read at
 * each call, so one handed out earlier keeps its size.
 */
#include "glintra/window/TextStyles.hpp"

#include <QApplication>
#include <QPalette>
#include <QWidget>

namespace Glintra::TextStyles {

namespace {

// From a 10 point font, title2() gets 16 points and caption() 8.5.
QFont scaled(double factor, bool bold) {
    QFont font = QApplication::font();
    font.setPointSizeF(font.pointSizeF() * factor);
    font.setBold(bold);
    return font;
}

} // namespace

QFont title2() {
    return scaled(1.6, true);
}

QFont headline() {
    return scaled(1.1, true);
}

QFont subheadline() {
    return scaled(0.95, true);
}

QFont callout() {
    return scaled(0.95, false);
}

QFont caption() {
    return scaled(0.85, false);
}

// Works on a copy of the palette, which setPalette() then gives back.
void makeSecondary(QWidget* widget) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    palette.setColor(QPalette::Text, palette.color(QPalette::PlaceholderText));
    widget->setPalette(palette);
}

} // namespace Glintra::TextStyles
