#include <gtest/gtest.h>

#include <QApplication>

#include "testing/qt/OffscreenScreen.hpp"

// The view tests draw offscreen: no display is needed, and none is touched.
int main(int argc, char** argv) {
    OrvaneTesting::useOffscreenScreen();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
