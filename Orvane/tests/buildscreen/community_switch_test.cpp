// The community switch against the tables that ship: it ticks only what a build can install, and
// turning it off takes back only what it ticked.

#include <gtest/gtest.h>

#include "Orvane/core/buildscreen/SoftwareSelection.hpp"
#include "Orvane/core/downloads/AminetDownloader.hpp"
#include "Orvane/core/viewmodel/MainViewModel.hpp"
#include "Orvane/tests/support/AppCoreTestSupport.hpp"
#include "buildkit/packages/PackageInstallCatalog.hpp"
#include "buildkit/packages/StepEndpoints.hpp"

using namespace Orvane;
using namespace BuildKit;
using AppCoreTestSupport::IsolatedUser;

namespace {

template <class Edit> void editSwitchBuild(MainViewModel& vm, Edit change) {
    vm.editConfiguration(change);
}

} // namespace

// Every package the switch ticks is one a build fetches: each direct download has an http(s)
// address the catalogue gives, and a ScummVM game only while the endpoint table has the ScummVM
// file server's address. What it cannot fetch is marked in the lists instead, the switch's note
// says how many were left out.
TEST(CommunitySwitch, TicksOnlyWhatTheShippedTablesCanFetch) {
    const std::vector<std::function<void(BuildConfiguration&)>> hardware{
        [](BuildConfiguration& c) { c.hardware.targetPlatform = TargetPlatform::pistorm; },
        [](BuildConfiguration& c) {
            c.hardware.targetPlatform = TargetPlatform::classic;
            c.hardware.classicAccelerator = ClassicAccelerator::mc68060;
        },
        [](BuildConfiguration& c) {
            c.hardware.targetPlatform = TargetPlatform::emulator;
            c.hardware.emulatorProfile = EmulatorProfile::uae;
        },
    };
    const bool gamesServer = StepEndpoints::current().endpoint("scummvm-files").hasUsableAddress();
    for (size_t i = 0; i < hardware.size(); ++i) {
        SCOPED_TRACE("hardware " + std::to_string(i));
        IsolatedUser user;
        MainViewModel vm(false, *user.defaults, user.secrets);
        editSwitchBuild(vm, [&](BuildConfiguration& c) {
            hardware[i](c);
            c.packages.selectedPackageIDs.clear();
        });
        SoftwareSelection::setCommunityTools(vm, true);
        const auto& selected = vm.sectionPackages().selectedPackageIDs;
        ASSERT_FALSE(selected.empty());
        const auto plan = vm.packageResolver().resolvedBuildPlan();
        for (const auto& download : vm.packageDownloads(plan))
            if (const auto* direct = download.source.direct()) {
                EXPECT_NO_THROW(OrvaneCore::AminetDownloader::requireHTTPURL(direct->url))
                    << download.id << " is ticked but has no address: \"" << direct->url << "\"";
            }
        if (!gamesServer)
            for (const auto& game : PackageInstallCatalog::scummvmGameIDs())
                EXPECT_EQ(selected.count(game), 0u)
                    << game << " is ticked, the ScummVM file server has no address";
        const auto unreachable = SoftwareSelection::packagesWithoutAddress(vm);
        for (const char* id : {"amissl", "lumipass", "lumireg", "wbdock"})
            EXPECT_EQ(unreachable.count(id), 1u) << id;
        const auto tools = SoftwareSelection::communityTools(vm);
        EXPECT_TRUE(SoftwareSelection::communityToolsOn(tools, selected));
        EXPECT_GT(tools.withoutAddress, 0);
        EXPECT_NE(SoftwareSelection::communityToolsNote(tools, "/rules").find("no download address"),
                  std::string::npos);
    }
}

// render.library and Picasso96 ticked by hand stay ticked when the switch goes on and off again;
// the switch's own ticks go.
TEST(CommunitySwitch, OffKeepsTheUsersOwnTicks) {
    IsolatedUser user;
    MainViewModel vm(false, *user.defaults, user.secrets);
    editSwitchBuild(vm, [](BuildConfiguration& c) {
        c.hardware.targetPlatform = TargetPlatform::pistorm;
        c.packages.selectedPackageIDs = {"renderlib"};
    });
    SoftwareSelection::setCommunityTools(vm, true);
    ASSERT_GT(vm.sectionPackages().selectedPackageIDs.size(), 2u);
    SoftwareSelection::setPackageSelected(vm, "picasso96", true);
    SoftwareSelection::setCommunityTools(vm, false);
    EXPECT_EQ(vm.sectionPackages().selectedPackageIDs, (std::set<std::string>{"picasso96", "renderlib"}));
    EXPECT_FALSE(SoftwareSelection::communityToolsOn(SoftwareSelection::communityTools(vm),
                                                     vm.sectionPackages().selectedPackageIDs));
}
