/*
 * Turns runs on a private X server into gtest expectations, for a program driven by runXvfbSmoke
 * or for a test of this binary started again under onOwnXvfb.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "testing/PeerTool.hpp"
#include "testing/qt/Screenshot.hpp"
#include "testing/qt/XvfbSmoke.hpp"

namespace OrvaneTesting {

void expectCleanRun(const XvfbSmokeResult& run, const std::filesystem::path& screenshot) {
    EXPECT_TRUE(run.windowSeen) << run.windowTree << run.programErrors;
    EXPECT_TRUE(run.screenshotTaken);
    EXPECT_TRUE(checkScreenshot(screenshot));
    EXPECT_TRUE(run.endedInTime) << "SIGTERM ends the program within five seconds";
    EXPECT_EQ(run.exitStatus, 0) << run.programErrors;
    // rfind from position 0 matches only at the start of a line, so an empty line fails too.
    std::istringstream lines(run.programErrors);
    for (std::string line; std::getline(lines, line);)
        EXPECT_EQ(line.rfind("[Orvane]", 0), 0u) << line;
}

void expectPassesOnOwnXvfb(const std::string& test, int timeoutSeconds) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const auto run = runTool(
        onOwnXvfb({"env", "ORVANE_VIEWS_PLATFORM=xcb", "LSAN_OPTIONS=suppressions=" ORVANE_LSAN_SUPPRESSIONS,
                   self, "--gtest_filter=" + test}),
        "dash", timeoutSeconds);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    // Exit code 0 alone proves little: a skipped test gives it too, as can a filter that matches
    // nothing.
    EXPECT_NE(run.out.find("[       OK ] " + test), std::string::npos) << run.out << run.err;
    EXPECT_EQ(run.out.find("[  SKIPPED ]"), std::string::npos) << run.out;
}

} // namespace OrvaneTesting
