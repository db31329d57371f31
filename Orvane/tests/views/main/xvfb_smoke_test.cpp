// The real program's windows on a real X server.

#include <sstream>

#include <gtest/gtest.h>

#include "Orvane/tests/support/AppCoreTestSupport.hpp"
#include "testing/qt/PrivateDesktopSession.hpp"
#include "testing/qt/Screenshot.hpp"
#include "testing/qt/XvfbSmoke.hpp"

namespace {

// The window came up and was photographed, and the program ended on SIGTERM in time, cleanly and
// without a warning: the program's own notes carry "[Orvane]"; anything else is a warning of Qt or
// the desktop.
void expectCleanRun(const OrvaneTesting::XvfbSmokeResult& run, const std::filesystem::path& shot) {
    EXPECT_TRUE(run.windowSeen) << run.windowTree << run.programErrors;
    EXPECT_TRUE(run.screenshotTaken);
    EXPECT_TRUE(OrvaneTesting::checkScreenshot(shot));
    EXPECT_TRUE(run.endedInTime) << "SIGTERM ends the program within five seconds";
    EXPECT_EQ(run.exitStatus, 0) << run.programErrors;
    std::istringstream lines(run.programErrors);
    for (std::string line; std::getline(lines, line);)
        EXPECT_EQ(line.rfind("[Orvane]", 0), 0u) << line;
}

} // namespace

TEST(XvfbSmoke, MainWindow) {
    ORVANE_IN_FRESH_PROCESS({
        OrvaneTesting::PrivateDesktopSession session(
            OrvaneTesting::PrivateDesktopSession::Services::secretService);
        const auto shot = OrvaneTesting::screenshotFolder() / "xvfb-main.png";
        expectCleanRun(OrvaneTesting::runXvfbSmoke({ORVANE_EXECUTABLE}, "Orvane", shot), shot);
    });
}

TEST(XvfbSmoke, Settings) {
    ORVANE_IN_FRESH_PROCESS({
        OrvaneTesting::PrivateDesktopSession session(
            OrvaneTesting::PrivateDesktopSession::Services::secretService);
        const auto shot = OrvaneTesting::screenshotFolder() / "xvfb-settings.png";
        // Ctrl+, in the main window opens the Settings window.
        expectCleanRun(OrvaneTesting::runXvfbSmoke({ORVANE_EXECUTABLE}, "Settings — Orvane", shot, 30,
                                                   "Orvane", {"ctrl+comma"}),
                       shot);
    });
}
