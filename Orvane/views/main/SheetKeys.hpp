#pragma once

class QWidget;

namespace Orvane {

// Ctrl+W and Ctrl+Q while a sheet (a dialog) of `window` has the keyboard: the sheet is a window of
// its own, so the shortcuts of `window` never see the keys. Ctrl+W closes the sheet as Esc does;
// Ctrl+Q quits the application as the window's Quit does. A sheet that answers the keys itself
// keeps them.
void addSheetKeys(QWidget* window);

} // namespace Orvane
