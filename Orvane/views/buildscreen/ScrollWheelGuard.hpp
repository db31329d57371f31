#pragma once

class QObject;
class QEvent;

namespace Orvane {

// Turning the mouse wheel must never change a setting the pointer happens to pass over. A combo
// box, spin box or slider takes the wheel only while it has the keyboard focus (given by a click
// or Tab: the wheel itself never gives it one); otherwise the wheel scrolls the pane the control
// sits in, or does nothing where there is none. One filter on the application does this for every
// control of every window; the windows install it.
namespace ScrollWheelGuard {

// Installs the filter on the application once; later calls do nothing.
void install();

} // namespace ScrollWheelGuard

} // namespace Orvane
