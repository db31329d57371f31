#include <QGuiApplication>

#include <gtest/gtest.h>

// Fonts are looked up through the platform's font database, which needs an application; the
// offscreen one needs no display.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
