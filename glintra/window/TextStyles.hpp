#pragma once

#include <QFont>

class QWidget;

namespace Glintra {

// Text styles as sizes relative to the desktop's font, so the preview follows the user's choice.
namespace TextStyles {
QFont title2();      // the card's file name
QFont headline();    // message titles
QFont subheadline(); // volume headers
QFont callout();     // message details
QFont caption();     // type names and file sizes
// The muted colour of secondary text, from the widget's palette.
void makeSecondary(QWidget* widget);
} // namespace TextStyles

} // namespace Glintra
