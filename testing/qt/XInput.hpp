#pragma once

#include <QPoint>

#include <string>

class QWidget;

namespace OrvaneTesting::XInput {

// Real input through the X server (xdotool), for the tests that expectPassesOnOwnXvfb runs on a
// server of their own: the events reach Qt as they do from a mouse and a keyboard, focus handling
// and all. Each call returns once the application has handled what it sent; a failure is a test
// failure (gtest ASSERT), so callers check HasFatalFailure() where they go on.

// Whether this run is on an X server (ORVANE_VIEWS_PLATFORM names the platform).
bool onXServer();
// The window holding `widget` made the active one, as the user's click on it makes it.
void activate(QWidget* widget);
// A left click at `at`, in `widget`'s coordinates; `widget` must be what is under that point.
void click(QWidget* widget, QPoint at);
// One notch of the wheel with the pointer over the middle of `widget`; `down` scrolls towards
// the end.
void wheel(QWidget* widget, bool down);
// Keys for the focused window, as xdotool names them ("ctrl+a", "Return"), then text typed as it is.
void keys(const std::string& names);
void type(const std::string& text);

} // namespace OrvaneTesting::XInput
