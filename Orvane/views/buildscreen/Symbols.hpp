#pragma once

#include <QIcon>

#include <string>

namespace Orvane {

// The icon for one of the symbol names the build screen uses ("hammer.fill", "sdcard.fill",
// "xmark.circle"...): the desktop theme's icon for it when there is one, else a standard icon of
// the widget style. Unknown names give an empty icon.
QIcon symbolIcon(const std::string& name);

} // namespace Orvane
