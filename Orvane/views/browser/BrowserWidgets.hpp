#pragma once

#include <QFont>

class QFrame;
class QWidget;

namespace Orvane {

// A thin horizontal line between the parts of a pane or a panel.
QFrame* horizontalDivider(QWidget* parent);
// The fixed-width font at `scale` times its size, for protection bits, tool types and dumps.
QFont monospacedFont(double scale = 1.0);
// The padlock and "Read-Only" in the small secondary style, not clickable: the tag of a source
// opened read-only that cannot be switched to writing here. Its text label is "readOnlyLabel".
QWidget* readOnlyTag(QWidget* parent);

} // namespace Orvane
