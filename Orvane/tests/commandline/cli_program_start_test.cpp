// The program the user runs for a build without a window loads no window library, and hands the
// windows over to orvane-windows beside it: run alone, it says the windows cannot start and why.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testing/PeerTool.hpp"
#include "testing/TempFiles.hpp"

namespace fs = std::filesystem;

TEST(CliProgramStart, TheCommandLineProgramLoadsNoWindowLibrary) {
    // Every library the dynamic loader would map for it, its dependencies' included.
    const auto libraries = OrvaneTesting::runTool({"ldd", ORVANE_EXECUTABLE}, "libc-bin");
    ASSERT_EQ(libraries.exitCode, 0) << libraries.err;
    ASSERT_NE(libraries.out.find("libQt6Core.so"), std::string::npos) << libraries.out;
    for (const char* window :
         {"libQt6Gui.so", "libQt6Widgets.so", "libX11.so", "libEGL.so", "libxkbcommon.so"})
        EXPECT_EQ(libraries.out.find(window), std::string::npos) << window << " in\n" << libraries.out;

    const fs::path windows = fs::path(ORVANE_EXECUTABLE).parent_path() / "orvane-windows";
    const auto windowed = OrvaneTesting::runTool({"ldd", windows.string()}, "libc-bin");
    ASSERT_EQ(windowed.exitCode, 0) << windowed.err;
    EXPECT_NE(windowed.out.find("libQt6Widgets.so"), std::string::npos) << windowed.out;
}

TEST(CliProgramStart, WithoutItsWindowsProgramItSaysSoAndStillAnswersTheCommandLine) {
    OrvaneTesting::TempDir alone;
    const fs::path program = alone / "Orvane";
    fs::copy_file(ORVANE_EXECUTABLE, program);
    const auto run = OrvaneTesting::runTool({"env", "DISPLAY=:97", program.string()}, "coreutils");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("Orvane: cannot start the windows (" + (alone / "orvane-windows").string() +
                           "): No such file or directory; reinstall Orvane, or use --build-profile to "
                           "build without a window."),
              std::string::npos)
        << run.out << run.err;
    // What needs no window is answered without the windows program.
    const auto version = OrvaneTesting::runTool({program.string(), "--version"}, "coreutils");
    EXPECT_EQ(version.exitCode, 0) << version.err;
    EXPECT_EQ(version.out.rfind("Orvane ", 0), 0u) << version.out;
    const auto noDisplay = OrvaneTesting::runTool(
        {"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM", program.string()},
        "coreutils");
    EXPECT_EQ(noDisplay.exitCode, 1);
    EXPECT_NE(noDisplay.err.find("no display to show the window on"), std::string::npos) << noDisplay.err;
}
