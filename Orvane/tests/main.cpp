#include <QCoreApplication>

#include <gtest/gtest.h>

// The application's services post work to the Qt event loop, so every test runs inside a
// QCoreApplication; tests spin the loop with OrvaneTesting::spinUntil.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
