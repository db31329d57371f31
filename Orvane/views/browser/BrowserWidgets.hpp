#pragma once

#include <QFont>

class QFrame;
class QWidget;

namespace Orvane {

// A thin horizontal line between the parts of a pane or a panel.
QFrame* horizontalDivider(QWidget* parent);
// The fixed-width font at `scale` times its size, for protection bits, tool types and dumps.
QFont monospacedFont(double scale = 1.0);

} // namespace Orvane
