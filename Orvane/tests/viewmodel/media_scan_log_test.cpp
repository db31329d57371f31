// The log's account of an install-disk folder: one line for the folder, with the counts of the
// release its disk names reveal, not first a line for a release not yet known.

#include <gtest/gtest.h>

#include "Orvane/core/viewmodel/MainViewModel.hpp"
#include "Orvane/tests/support/AppCoreTestSupport.hpp"
#include "Orvane/tests/support/InstallMediaStandIns.hpp"
#include "testing/qt/EventLoop.hpp"

using namespace Orvane;
using namespace BuildKit;
using AppCoreTestSupport::IsolatedUser;

TEST(MainViewModelMedia, AFolderWhoseNamesTellTheReleaseIsLoggedOnceWithItsCounts) {
    IsolatedUser user;
    MainViewModel model(true, *user.defaults, user.secrets);
    model.setTargetPlatform(TargetPlatform::classic);
    const std::filesystem::path disks = user.dir / "3.2";
    // Two of the release's disks are left out: the counts must say so.
    for (const char* disk : {"Workbench3.2", "Install3.2", "Storage3.2", "Extras3.2", "Fonts", "Locale",
                             "Classes3.2", "GlowIcons3.2", "Backdrops3.2"})
        OrvaneTesting::makeStandInADF(disks / (std::string(disk) + ".adf"), disk);
    model.setAdfFolderOverrideURL(disks);
    const auto scanLines = [&] {
        std::vector<std::string> found;
        for (const auto& line : model.log().lines())
            if (line.rfind("ADF scan", 0) == 0)
                found.push_back(line);
        return found;
    };
    // The scan for the release the names reveal counts the two disks left out.
    const auto countsTheMissing = [&] {
        for (const auto& line : scanLines())
            if (line.find(", 0 missing") == std::string::npos)
                return true;
        return false;
    };
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] {
        model.handOnLoggedLines();
        return model.detectedAmigaOSVersion() != AmigaOSVersion::unknown &&
               !model.media().isEnumeratingADFs() && !model.media().scanInFlight() && countsTheMissing();
    })) << ::testing::PrintToString(scanLines());
    const auto lines = scanLines();
    EXPECT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
}
