#pragma once

#include <QIcon>

namespace Orvane {

// The application's icon: the desktop theme's (the installed copy's hicolor files), else the
// pictures compiled into the program.
QIcon applicationIcon();

// Names the windowed application to the desktop as its installed entry does: the name the windows
// show, the desktop entry that matches them to the menu (org.orvane.Orvane.desktop), and the
// icon of every window and of the sheets that show it.
void applyApplicationIdentity();

} // namespace Orvane
