#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

#include <string>

namespace Orvane {

// The icon for one of the symbol names the windows use ("hammer.fill", "sdcard.fill",
// "xmark.circle"...): our own picture where we draw one (SymbolPictures.hpp), else the desktop
// theme's icon for it when there is one, else a standard icon of
// the widget style. Unknown names give an empty icon.
QIcon symbolIcon(const std::string& name);
// The symbol's shape filled with one colour (status marks: green, yellow, red), `size` pixels
// square; an empty pixmap for an unknown name.
QPixmap tintedSymbol(const std::string& name, const QColor& colour, int size = 14);

} // namespace Orvane
