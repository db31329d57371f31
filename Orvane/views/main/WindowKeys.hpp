#pragma once

class QWidget;

namespace Orvane {

// The keys every window of the application but the main one answers, as desktop windows do:
// Esc, Ctrl+W (and the desktop's own Close keys) close the window; Ctrl+Q quits the application
// as the main window's Quit does. A dialog or sheet open over the window takes its own Esc first.
void addWindowKeys(QWidget* window);

} // namespace Orvane
