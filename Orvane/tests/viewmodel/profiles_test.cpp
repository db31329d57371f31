/*
 * Checks how build profiles leave and enter the main view model: through a file, as an object
 * applied directly, and through a load that fails. Each test has its own isolated user folder,
 * defaults and secret store, so no settings pass between tests. A test edits a copy of the
 * configuration and hands it back with setConfiguration, then reads the result through the section
 * getters.
 */
#include "Orvane/core/viewmodel/MainViewModel.hpp"

#include <gtest/gtest.h>

#include "Orvane/tests/support/AppCoreTestSupport.hpp"
#include "testing/qt/EventLoop.hpp"

using namespace Orvane;
using namespace BuildKit;
using AppCoreTestSupport::IsolatedUser;
namespace fs = std::filesystem;

TEST(ProfilesRoundTrip, EverythingButSecretsTravelsAndSecretsStayLocal) {
    IsolatedUser user;
    MainViewModel model(false, *user.defaults, user.secrets);
    auto c = model.configuration();
    c.hardware.targetPlatform = TargetPlatform::classic;
    c.partitions.totalImageGB = 16;
    c.network.wifiConfig = {"Home", "secret-one"};
    c.options.rovikToken = "token-one";
    c.media.kickstartURL = user.dir / "kick.rom";
    model.setConfiguration(c);
    const fs::path file = user.dir / "my.build.json";
    model.saveProfile(file);
    EXPECT_EQ(AppCoreTestSupport::readText(file).find("secret-one"), std::string::npos);
    EXPECT_EQ(AppCoreTestSupport::readText(file).find("token-one"), std::string::npos);

    // These values differ from the saved ones, so the load has something to undo: 8 GB must go
    // back to 16, while the second password and token must survive.
    auto other = model.configuration();
    other.hardware.targetPlatform = TargetPlatform::pistorm;
    other.partitions.totalImageGB = 8;
    other.network.wifiConfig = {"Home", "secret-two"};
    other.options.rovikToken = "token-two";
    model.setConfiguration(other);

    std::vector<std::string> lines;
    // The handler is attached after the save, yet the "Profile saved" line is expected too, so the
    // wait is for two lines, not one.
    model.setLiveLogHandler([&](const std::string& line) { lines.push_back(line); });
    model.loadProfile(file);
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return lines.size() == 2; }));
    EXPECT_EQ(model.sectionHardware().targetPlatform, TargetPlatform::classic);
    EXPECT_EQ(model.sectionPartitions().totalImageGB, 16);
    EXPECT_EQ(model.sectionMedia().kickstartURL, user.dir / "kick.rom");
    EXPECT_EQ(model.sectionNetwork().wifiConfig.password, "secret-two");
    EXPECT_EQ(model.sectionOptions().rovikToken, "token-two");
    EXPECT_EQ(lines, (std::vector<std::string>{"Profile saved: my.build.json", "Profile loaded: my.build"}));
}

TEST(ProfilesApply, AProfileWithoutAssetsKeepsTheFolderInUseAndPackagesMatchAcrossCase) {
    IsolatedUser user;
    const fs::path assets = user.dir / "assets";
    for (const char* package : {"Games", "Picasso96"})
        fs::create_directories(assets / "AmigaFiles" / "Packages" / package);
    MainViewModel model(true, *user.defaults, user.secrets);
    auto c = model.configuration();
    c.media.assetsRootURL = assets;
    model.setConfiguration(c);

    // "games" must select the folder "Games" despite its case. "Unknown" matches no folder and
    // must add no entry, so the list stays at two.
    BuildProfile profile{"p", BuildConfiguration{}, {"games", "Unknown"}};
    profile.configuration.media.assetsRootURL.reset();
    model.applyProfile(profile);
    EXPECT_EQ(model.sectionMedia().assetsRootURL, assets);
    ASSERT_EQ(model.assetPackages().size(), 2u);
    EXPECT_EQ(model.assetPackages()[0].id, "Games");
    EXPECT_TRUE(model.assetPackages()[0].isSelected);
    EXPECT_FALSE(model.assetPackages()[1].isSelected);
}

TEST(ProfilesApply, AFailedLoadChangesNothing) {
    IsolatedUser user;
    MainViewModel model(true, *user.defaults, user.secrets);
    const auto before = model.configuration();
    // The file was never written, so the load must throw before it touches the configuration.
    EXPECT_THROW(model.loadProfileForCommandLine(user.dir / "missing.json"), std::exception);
    EXPECT_EQ(model.configuration(), before);
}
