#include <QCoreApplication>

#include <gtest/gtest.h>

#include "Orvane/core/browser/BackgroundWork.hpp"

// The application's services post work to the Qt event loop, so every test runs inside a
// QCoreApplication; tests spin the loop with OrvaneTesting::spinUntil.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    // As the application does: the process ends once the file manager's work has, so that no
    // test's closing is still tearing down while the process exits.
    Orvane::BackgroundWork::waitUntilIdle();
    return status;
}
