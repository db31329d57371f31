// The real program opens the file manager on a real X server for a disk image it is handed, and
// ends cleanly: every source closed and given back, no temporary file left, no warning.

#include <sstream>

#include <gtest/gtest.h>

#include "Orvane/tests/support/AppCoreTestSupport.hpp"
#include "testing/Fixtures.hpp"
#include "testing/qt/PrivateDesktopSession.hpp"
#include "testing/qt/Screenshot.hpp"
#include "testing/qt/XvfbSmoke.hpp"

namespace fs = std::filesystem;

TEST(XvfbSmoke, FileManagerWithACardImage) {
    ORVANE_IN_FRESH_PROCESS({
        OrvaneTesting::PrivateDesktopSession session(
            OrvaneTesting::PrivateDesktopSession::Services::secretService);
        const fs::path card =
            OrvaneTesting::scratchCopy("fat/card-mbr-fat32-rdb.img", session.home() / "card.img");
        const auto shot = OrvaneTesting::screenshotFolder() / "xvfb-file-manager.png";
        const auto run = OrvaneTesting::runXvfbSmoke({ORVANE_EXECUTABLE, card.string()},
                                                     "Amiga File Manager — Orvane", shot);
        OrvaneTesting::expectCleanRun(run, shot);
        // Nothing of the file manager's is left in the private temporary folder but its two
        // empty kept folders.
        const fs::path temporary = session.home() / ".cache" / "Orvane" / "tmp";
        if (fs::exists(temporary))
            for (const auto& item : fs::recursive_directory_iterator(temporary))
                EXPECT_TRUE(item.is_directory() && fs::is_empty(item.path())) << item.path();
        // The image is as it was: opened, listed, closed.
        EXPECT_EQ(OrvaneTesting::sha256HexOfFile(card),
                  OrvaneTesting::sha256HexOfFile(OrvaneTesting::fixturePath("fat/card-mbr-fat32-rdb.img")));
    });
}
