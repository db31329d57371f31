#include <QApplication>

#include <gtest/gtest.h>

// The window tests draw offscreen: no display is needed, and the widgets are grabbed into
// pictures. The Xvfb smoke tests start their windows in child processes on a screen of their own.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName("Orvane");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
