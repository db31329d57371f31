#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

// The view tests draw offscreen: no display is needed, and none is touched.
int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
