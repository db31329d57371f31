#pragma once

#include <QPoint>

#include <string>

class QWidget;

namespace OrvaneTesting {

// Input through the X server, as a user's mouse, keyboard and window manager give it, for tests
// that run on an X display of their own (xcb platform): the pointer through the server's XTest
// extension, keys through xdotool (which knows the keyboard's map). Each call returns once the X
// server has taken the input; the program sees it at its next turn of the event loop.

// Moves the pointer to `at` (in the widget's coordinates; its middle by default) and clicks
// `button` (1 left, 2 middle, 3 right).
void realClick(const QWidget* widget, int button = 1);
void realClick(const QWidget* widget, QPoint at, int button = 1, int times = 1);
// Presses the left button at one widget's point, moves in steps to another's and lets go there.
void realDrag(const QWidget* from, QPoint start, const QWidget* to, QPoint end);
// A drag step by step, for one that leaves the program, whose other half answers in its own time:
// the button pressed at the widget's point and the pointer moved a few pixels on; the pointer moved
// to a point of the screen (another program's window); the button let go.
void realPressAndNudge(const QWidget* from, QPoint start);
void realMoveTo(QPoint onScreen);
void realRelease();
// One notch of the wheel with the pointer at the widget's point; `down` scrolls towards the end.
void realWheel(const QWidget* widget, QPoint at, bool down);
// Presses and releases a key or a chord, named as xdotool names them ("Escape", "ctrl+w").
void realKey(const std::string& chord);
// Types the text, key by key, into whatever has the keyboard.
void realType(const std::string& text);
// Asks the top-level window to close, as the close button of a window manager's frame does: the
// WM_DELETE_WINDOW message of the ICCCM, sent through the server by another client.
void askWindowToClose(const QWidget* window);

} // namespace OrvaneTesting
