#pragma once

class QObject;
class QEvent;

namespace Orvane {

// Scrolling a pane with the mouse wheel must never change a setting the pointer happens to pass
// over. A combo box, spin box or slider inside a scrolling pane takes the wheel only while it has
// the keyboard focus (given by a click or Tab: the wheel itself never gives it one); otherwise the
// wheel scrolls the pane. One filter on the application does this for every pane of every window;
// the windows install it.
namespace ScrollWheelGuard {

// Installs the filter on the application once; later calls do nothing.
void install();

} // namespace ScrollWheelGuard

} // namespace Orvane
