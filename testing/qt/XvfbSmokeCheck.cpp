#include <gtest/gtest.h>

#include <sstream>

#include "testing/qt/Screenshot.hpp"
#include "testing/qt/XvfbSmoke.hpp"

namespace OrvaneTesting {

void expectCleanRun(const XvfbSmokeResult& run, const std::filesystem::path& screenshot) {
    EXPECT_TRUE(run.windowSeen) << run.windowTree << run.programErrors;
    EXPECT_TRUE(run.screenshotTaken);
    EXPECT_TRUE(checkScreenshot(screenshot));
    EXPECT_TRUE(run.endedInTime) << "SIGTERM ends the program within five seconds";
    EXPECT_EQ(run.exitStatus, 0) << run.programErrors;
    std::istringstream lines(run.programErrors);
    for (std::string line; std::getline(lines, line);)
        EXPECT_EQ(line.rfind("[Orvane]", 0), 0u) << line;
}

} // namespace OrvaneTesting
