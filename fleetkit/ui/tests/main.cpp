#include <QApplication>

#include <gtest/gtest.h>

// The fleet windows draw offscreen: no display is needed, and the widgets are grabbed into
// pictures for people to look at. A test that must also pass on a real X server starts this
// program again on a screen of its own, naming the platform in ORVANE_VIEWS_PLATFORM ("xcb").
int main(int argc, char** argv) {
    const QByteArray platform = qgetenv("ORVANE_VIEWS_PLATFORM");
    qputenv("QT_QPA_PLATFORM", platform.isEmpty() ? QByteArray("offscreen") : platform);
    QApplication app(argc, argv);
    QApplication::setApplicationName("Orvane");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
