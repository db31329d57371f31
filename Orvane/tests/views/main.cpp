#include <QApplication>
#include <QLocale>

#include <gtest/gtest.h>

#include "Orvane/core/browser/BackgroundWork.hpp"

#include "Orvane/views/main/ApplicationIdentity.hpp"
#include "buildkit/model/HostLocale.hpp"
#include "testing/qt/OffscreenScreen.hpp"

// The window tests draw offscreen on one 1920 x 1080 screen: no display is needed, and the widgets
// are grabbed into pictures. The Xvfb smoke tests start their windows in child processes on a
// screen of their own; some start this program again there, naming the platform in
// ORVANE_VIEWS_PLATFORM ("xcb", or "offscreen:configfile=FILE" for another screen). They read
// their texts in US English whatever the machine's language is: the user's locale decides how the
// number fields read what is typed and which Amiga locales a build starts with.
int main(int argc, char** argv) {
    const QByteArray platform = qgetenv("ORVANE_VIEWS_PLATFORM");
    OrvaneTesting::useOffscreenScreen();
    if (!platform.isEmpty())
        qputenv("QT_QPA_PLATFORM", platform);
    QApplication app(argc, argv);
    // As the application names itself, so the windows show what they show there.
    Orvane::applyApplicationIdentity();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    BuildKit::setHostLocaleProvider([] { return BuildKit::HostLocale{{"en-US"}, "US"}; });
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    // As the application does: the process ends once the file manager's work has, so that no
    // test's closing is still tearing down while the process exits.
    Orvane::BackgroundWork::waitUntilIdle();
    return status;
}
