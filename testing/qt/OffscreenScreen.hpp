#pragma once

#include <QByteArray>

namespace OrvaneTesting {

// The platform for window tests: offscreen, on one 1920 x 1080 screen at 96 dpi and a device pixel
// ratio of 1, so that windows lay out alike on every machine. Call before the QApplication is made.
// Also clears what a desktop session may set for Qt programs (scaling, font dpi, a style or a
// platform theme, which brings its own fonts), so the tests do not take the desktop's look
// from whoever runs them.
void useOffscreenScreen();

// The QT_QPA_PLATFORM value of that screen, for child processes that draw as the tests do.
QByteArray offscreenScreenPlatform();

} // namespace OrvaneTesting
