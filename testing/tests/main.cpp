#include <QCoreApplication>

#include <gtest/gtest.h>

// The Qt helpers post to and spin the event loop, which needs an application.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
