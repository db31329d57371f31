// The blank-image mode and the bootable modes each keep their own partition layout: what one makes
// of the partitions (PFS3 for a blank image, the user's edits) never reaches the other.

#include <gtest/gtest.h>

#include "Orvane/core/viewmodel/MainViewModel.hpp"
#include "Orvane/tests/support/AppCoreTestSupport.hpp"

using namespace Orvane;
using namespace BuildKit;
using AppCoreTestSupport::IsolatedUser;

namespace {

const std::vector<AmigaPartition>& modeLayout(const MainViewModel& model) {
    return model.sectionPartitions().amigaPartitions;
}

std::vector<std::string> layoutFileSystems(const MainViewModel& model) {
    std::vector<std::string> ids;
    for (const auto& p : modeLayout(model))
        ids.push_back(p.fileSystemID + "/" + std::to_string(p.blockSize));
    return ids;
}

void setPartitionLabel(MainViewModel& model, size_t index, const std::string& label) {
    model.editConfiguration(
        [&](BuildConfiguration& c) { c.partitions.amigaPartitions.at(index).label = label; });
}

} // namespace

TEST(MainViewModelModes, EachModeKeepsItsOwnLayoutAcrossSwitches) {
    IsolatedUser user;
    MainViewModel model(true, *user.defaults, user.secrets);
    model.setTargetPlatform(TargetPlatform::emulator);
    const auto bootable = modeLayout(model);
    const auto bootableTransfer = model.sectionTransfer().transferTargetPartitionName;

    // The first visit makes the untouched default layout PFS3 for the blank image...
    model.setBuildMode(BuildMode::buildBlank);
    EXPECT_EQ(layoutFileSystems(model), (std::vector<std::string>{"PFS3 (PDS3)/512", "PFS3 (PDS3)/512"}));
    setPartitionLabel(model, 1, "Scratch");
    const auto blank = modeLayout(model);

    // ...and the bootable layout comes back as it was, not turned into PFS3.
    model.setBuildMode(BuildMode::buildBootable);
    EXPECT_EQ(modeLayout(model), bootable);
    EXPECT_EQ(model.sectionTransfer().transferTargetPartitionName, bootableTransfer);
    EXPECT_EQ(model.sectionPartitions().dh0FS.fileSystem, AmigaFileSystem::ffs)
        << "the legacy mirrors follow";

    // An edit in one mode stays in it; the other mode's layout comes back with its own edits.
    setPartitionLabel(model, 0, "System");
    const auto editedBootable = modeLayout(model);
    model.setBuildMode(BuildMode::buildBlank);
    EXPECT_EQ(modeLayout(model), blank);
    model.setBuildMode(BuildMode::flashExisting);
    EXPECT_EQ(modeLayout(model), editedBootable) << "writing an existing image shares the bootable layout";
    model.setBuildMode(BuildMode::buildBootable);
    EXPECT_EQ(modeLayout(model), editedBootable);
}

TEST(MainViewModelModes, TheKeptLayoutFollowsThePlatformAndAProfileReplacesIt) {
    IsolatedUser user;
    MainViewModel model(true, *user.defaults, user.secrets);
    model.setTargetPlatform(TargetPlatform::emulator);
    model.setBuildMode(BuildMode::buildBlank);
    model.setTargetPlatform(TargetPlatform::pistorm);
    const std::string pistormFirst = modeLayout(model).front().name;
    model.setBuildMode(BuildMode::buildBootable);
    ASSERT_EQ(modeLayout(model).size(), 2u);
    EXPECT_EQ(modeLayout(model).front().name, pistormFirst)
        << "the kept layout is named for the platform now chosen";
    EXPECT_EQ(layoutFileSystems(model), (std::vector<std::string>{"FFS (DOS1)/2048", "FFS (DOS1)/2048"}));

    // A profile brings its own layout: the one kept from before it is not handed to the other mode.
    model.setBuildMode(BuildMode::buildBlank);
    BuildConfiguration saved;
    saved.partitions.amigaPartitions.front().label = "FromProfile";
    model.applyProfile(BuildProfile{"p", saved, {}});
    ASSERT_EQ(model.buildMode(), BuildMode::buildBootable);
    model.setBuildMode(BuildMode::buildBlank);
    EXPECT_EQ(modeLayout(model).front().label, "FromProfile");
}
