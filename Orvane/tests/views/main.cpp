#include <QApplication>

#include <gtest/gtest.h>

// The window tests draw offscreen: no display is needed, and the widgets are grabbed into
// pictures. The Xvfb smoke tests start their windows in child processes on a screen of their own;
// some start this program again there, naming the platform in ORVANE_VIEWS_PLATFORM ("xcb").
int main(int argc, char** argv) {
    const QByteArray platform = qgetenv("ORVANE_VIEWS_PLATFORM");
    qputenv("QT_QPA_PLATFORM", platform.isEmpty() ? QByteArray("offscreen") : platform);
    QApplication app(argc, argv);
    QApplication::setApplicationName("Orvane");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
