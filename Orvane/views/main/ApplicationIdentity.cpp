/*
 * Sets the process-wide names and icon on QApplication, with one shared name for the theme lookup
 * and the desktop entry.
 */
#include "Orvane/views/main/ApplicationIdentity.hpp"

#include <QApplication>

#include "Orvane/core/desktop/ApplicationIcon.hpp"

namespace Orvane {

QIcon applicationIcon() {
    // The pictures all go into one icon, from which Qt picks the size that fits.
    QIcon compiledIn;
    for (const QString& picture : applicationIconPictures())
        compiledIn.addFile(picture);
    return QIcon::fromTheme(QLatin1String(applicationIconName), compiledIn);
}

void applyApplicationIdentity() {
    QApplication::setApplicationName("Orvane");
    QApplication::setApplicationDisplayName("Orvane");
    QApplication::setDesktopFileName(QLatin1String(applicationIconName));
    QApplication::setWindowIcon(applicationIcon());
}

} // namespace Orvane
