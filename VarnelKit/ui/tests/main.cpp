#include <QApplication>

#include <gtest/gtest.h>

// The fleet windows draw offscreen: no display is needed, and the widgets are grabbed into
// pictures for people to look at.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName("Orvane");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
