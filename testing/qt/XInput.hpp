#pragma once

#include <QPoint>

#include <string>

class QWidget;

namespace OrvaneTesting::XInput {

// Real input through the X server (RealInput) that returns only once the program has handled it,
// for the tests that expectPassesOnOwnXvfb runs on a server of their own: a check that nothing
// changed must not run before the input arrived. A failure is a test failure (gtest ASSERT), so
// callers check HasFatalFailure() where they go on.

// Whether this run is on an X server (ORVANE_VIEWS_PLATFORM names the platform).
bool onXServer();
// The window holding `widget` made the active one, as the user's click on it makes it.
void activate(QWidget* widget);
// A left click at `at`, in `widget`'s coordinates; `widget` must be what is under that point.
void click(QWidget* widget, QPoint at);
// One notch of the wheel with the pointer over the middle of `widget`; `down` scrolls towards
// the end.
void wheel(QWidget* widget, bool down);
// A key or chord for the focused window, as xdotool names it ("ctrl+a", "Return"); text typed as
// it is.
void key(const std::string& chord);
void type(const std::string& text);

} // namespace OrvaneTesting::XInput
