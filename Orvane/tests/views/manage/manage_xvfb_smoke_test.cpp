// The software manager window on a real X server: it opens with an image, draws, and ends cleanly;
// closing it releases the image's mark.

#include <gtest/gtest.h>

#include "Orvane/tests/manage/ManageTestSupport.hpp"
#include "Orvane/tests/support/AppCoreTestSupport.hpp"
#include "testing/qt/PrivateDesktopSession.hpp"
#include "testing/qt/Screenshot.hpp"
#include "testing/qt/XvfbSmoke.hpp"

TEST(XvfbSmoke, ManageSoftware) {
    ORVANE_IN_FRESH_PROCESS({
        OrvaneTesting::PrivateDesktopSession session(OrvaneTesting::PrivateDesktopSession::Services::busOnly);
        const auto image = ManageTesting::buildHDF(session.home() / "system.hdf");
        const auto report = session.home() / "report.txt";
        const auto shot = OrvaneTesting::screenshotFolder() / "xvfb-manage-software.png";
        const auto run =
            OrvaneTesting::runXvfbSmoke({ORVANE_MANAGE_WINDOW_SMOKE, image.string(), report.string()},
                                        "Manage Amiga Software", shot, 150);
        OrvaneTesting::expectCleanRun(run, shot);
        EXPECT_EQ(AppCoreTestSupport::readText(report), "opened: yes\nmarked: yes\nreleased: yes\n");
    });
}
