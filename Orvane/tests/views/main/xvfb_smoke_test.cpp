// The real program's windows on a real X server.

#include <sstream>

#include <gtest/gtest.h>

#include "Orvane/core/buildscreen/BuildScreenSettings.hpp"
#include "Orvane/core/settings/UserDefaults.hpp"
#include "Orvane/tests/support/AppCoreTestSupport.hpp"
#include "Orvane/tests/support/InstallMediaStandIns.hpp"
#include "testing/qt/PrivateDesktopSession.hpp"
#include "testing/qt/Screenshot.hpp"
#include "testing/qt/XvfbSmoke.hpp"

TEST(XvfbSmoke, MainWindow) {
    ORVANE_IN_FRESH_PROCESS({
        OrvaneTesting::PrivateDesktopSession session(
            OrvaneTesting::PrivateDesktopSession::Services::secretService);
        const auto shot = OrvaneTesting::screenshotFolder() / "xvfb-main.png";
        OrvaneTesting::expectCleanRun(OrvaneTesting::runXvfbSmoke({ORVANE_EXECUTABLE}, "Orvane", shot), shot);
    });
}

TEST(XvfbSmoke, Settings) {
    ORVANE_IN_FRESH_PROCESS({
        OrvaneTesting::PrivateDesktopSession session(
            OrvaneTesting::PrivateDesktopSession::Services::secretService);
        const auto shot = OrvaneTesting::screenshotFolder() / "xvfb-settings.png";
        // Ctrl+, in the main window opens the Settings window.
        OrvaneTesting::expectCleanRun(OrvaneTesting::runXvfbSmoke({ORVANE_EXECUTABLE}, "Settings — Orvane",
                                                                  shot, 30, "Orvane", {"ctrl+comma"}),
                                      shot);
    });
}

// Advanced mode, a Classic target and a stored AmigaOS 3.2 disk folder: the window comes up, its
// media section scans the folder on its own (the log file says so) and the program ends cleanly.
TEST(XvfbSmoke, MainAdvanced) {
    ORVANE_IN_FRESH_PROCESS({
        OrvaneTesting::PrivateDesktopSession session(
            OrvaneTesting::PrivateDesktopSession::Services::secretService);
        const std::filesystem::path disks = session.home() / "Amiga" / "3.2";
        for (const char* disk : {"Workbench3.2", "Install3.2", "Storage3.2", "Extras3.2", "Fonts", "Locale",
                                 "Classes3.2", "GlowIcons3.2", "Backdrops3.2", "DiskDoctor", "Locale-EN"})
            OrvaneTesting::makeStandInADF(disks / (std::string(disk) + ".adf"), disk);
        {
            Orvane::UserDefaults defaults(Orvane::UserDefaults::standardFilePath());
            Orvane::BuildScreenSettings::setUIMode(defaults, Orvane::UIMode::advanced);
            defaults.setString("emu68.targetPlatform", "classic");
            defaults.setString("emu68.adfFolderPath", QString::fromStdString(disks.string()));
            ASSERT_TRUE(defaults.synchronize());
        }
        const auto shot = OrvaneTesting::screenshotFolder() / "xvfb-main-advanced.png";
        // The scan runs after the window shows: the run ends only once its line is in the log.
        const auto run = OrvaneTesting::runXvfbSmoke({ORVANE_EXECUTABLE}, "Orvane", shot, 30, {}, {},
                                                     "ADF scan (folder): 11 found", session.home());
        OrvaneTesting::expectCleanRun(run, shot);
        std::string logged;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(session.home()))
            if (entry.is_regular_file() && entry.path().parent_path().filename() == "Logs")
                logged += AppCoreTestSupport::readText(entry.path());
        EXPECT_NE(logged.find("ADF scan (folder): 11 found"), std::string::npos) << logged;
    });
}

// A build profile handed to the program, as a file manager's "Open with" does: the main window
// loads it as its Load Profile action would (the log file says so); no file manager takes it for a
// disk.
TEST(XvfbSmoke, MainLoadsAProfileHandedToIt) {
    ORVANE_IN_FRESH_PROCESS({
        OrvaneTesting::PrivateDesktopSession session(
            OrvaneTesting::PrivateDesktopSession::Services::secretService);
        const std::filesystem::path profile = session.home() / "Profiles" / "blank.json";
        std::filesystem::create_directories(profile.parent_path());
        std::filesystem::copy_file(std::filesystem::path(ORVANE_PROFILES_DIR) / "blank-emulator.json",
                                   profile);
        const auto shot = OrvaneTesting::screenshotFolder() / "xvfb-main-opened-profile.png";
        const auto run =
            OrvaneTesting::runXvfbSmoke({ORVANE_EXECUTABLE, profile.string()}, "Orvane", shot, 30, {}, {},
                                        "Profile loaded: Blank emulator HDF", session.home());
        OrvaneTesting::expectCleanRun(run, shot);
        std::string logged;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(session.home()))
            if (entry.is_regular_file() && entry.path().parent_path().filename() == "Logs")
                logged += AppCoreTestSupport::readText(entry.path());
        EXPECT_NE(logged.find("Profile loaded: Blank emulator HDF"), std::string::npos) << logged;
        EXPECT_EQ(run.windowTree.find("File Manager"), std::string::npos) << run.windowTree;
    });
}
