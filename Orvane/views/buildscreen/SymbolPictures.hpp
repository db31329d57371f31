#pragma once

#include <QColor>
#include <QPixmap>

#include <string>

namespace Orvane {

// Our own line picture for a symbol name ("hammer", "ladybug", "sdcard"...): 32×32, transparent,
// drawn in the palette's text colour so that it reads on the window's background at 16-18 px.
// A null pixmap for a name we draw no picture of.
QPixmap symbolPicture(const std::string& name);
// The same picture in another colour (the highlighted text's, on a selected row).
QPixmap symbolPicture(const std::string& name, const QColor& ink);

} // namespace Orvane
