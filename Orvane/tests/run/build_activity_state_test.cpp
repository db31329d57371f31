/*
 * Checks how BuildActivityState decides whether a source may be opened while a build, a disk flash
 * or the software manager is using it. The tests set the path or disk in use and ask through busy,
 * which turns a thrown BrowserError into its message. Images are compared by the file they lead to
 * and devices by disk id. Part of the state sits outside the object: HeldHostFiles holds count for
 * as long as the returned value lives.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "Orvane/core/model/HeldHostFiles.hpp"
#include "Orvane/core/run/BuildActivityState.hpp"
#include "testing/TempFiles.hpp"

using namespace Orvane;
using OrvaneTesting::TempDir;
namespace fs = std::filesystem;

namespace {

using D = BrowserSourceDescriptor;

// The refusal message, or "" when the source may be opened.
std::string busy(const BuildActivityState& state, const D& descriptor) {
    // busyReason answers by throwing, so a normal return means free. An exception of another type
    // is not caught and fails the test.
    try {
        state.busyReason(descriptor);
        return "";
    } catch (const BrowserError& e) {
        EXPECT_EQ(e.kind(), BrowserError::Kind::sourceBusy);
        return e.what();
    }
}

} // namespace

TEST(BuildActivityState, ImagesAreBusyUnderEveryName) {
    TempDir dir;
    fs::create_directory(dir / "real");
    OrvaneTesting::writeText(dir / "real" / "a.hdf", "image");
    fs::create_symlink(dir / "real" / "a.hdf", dir / "link.hdf");
    fs::create_directory_symlink(dir / "real", dir / "alias");
    // A hard link has a real path of its own, so resolving links cannot match it; the files
    // themselves have to be compared.
    fs::create_hard_link(dir / "real" / "a.hdf", dir / "second.hdf");

    BuildActivityState state;
    state.setBuildingImagePath(BuildActivityState::standardizedPath(dir / "real" / "a.hdf"));
    for (const fs::path& name : {dir / "real" / "a.hdf", dir / "link.hdf", dir / "alias" / "a.hdf",
                                 dir / "real" / "." / ".." / "real" / "a.hdf", dir / "second.hdf"})
        EXPECT_EQ(busy(state, D{D::Image{name}}),
                  name.filename().string() + " is currently being written by a build.")
            << name;
    EXPECT_EQ(busy(state, D{D::Adf{dir / "link.hdf"}}), "link.hdf is currently being written by a build.");
    EXPECT_EQ(busy(state, D{D::Image{dir / "other.hdf"}}), "");

    // An image that does not exist yet (the build has not made it): matched through its folder.
    state.setBuildingImagePath(BuildActivityState::standardizedPath(dir / "real" / "new.hdf"));
    EXPECT_EQ(busy(state, D{D::Image{dir / "alias" / "new.hdf"}}),
              "new.hdf is currently being written by a build.");

    // The build wins over the software manager; alone, the software manager's message.
    const auto managed = HeldHostFiles::hold(dir / "link.hdf", HeldHostFiles::Holder::softwareManager);
    EXPECT_EQ(busy(state, D{D::Image{dir / "alias" / "new.hdf"}}),
              "new.hdf is currently being written by a build.");
    // The hold was taken through link.hdf and not passed to state, yet it is found under the real
    // name.
    EXPECT_EQ(busy(state, D{D::Image{dir / "real" / "a.hdf"}}),
              "a.hdf is open in Manage Amiga Software. Close it there first.");
}

TEST(BuildActivityState, DevicesFoldersArchivesAndKeys) {
    BuildActivityState state;
    state.setFlashingDiskID("disk4");
    // Both uses name the same disk so that flashing can be seen to win; clearing it uncovers the
    // other.
    state.setManagedDeviceID("disk4");
    EXPECT_EQ(busy(state, D{D::PhysicalDevice{"disk4", "SD Card"}}), "disk4 is currently being flashed.");
    state.setFlashingDiskID(std::nullopt);
    EXPECT_EQ(busy(state, D{D::PhysicalDevice{"disk4", "SD Card"}}),
              "disk4 is open in Manage Amiga Software. Close it there first.");
    EXPECT_EQ(busy(state, D{D::PhysicalDevice{"disk5", "x"}}), "");

    // A host folder is not refused even when its path equals the one being built.
    state.setBuildingImagePath("/");
    EXPECT_EQ(busy(state, D{D::HostFolder{"/"}}), "");
    EXPECT_EQ(busy(state, D{D::LhaArchive{"/a.lha", "k", "a.lha", false}}), "");

    TempDir dir;
    OrvaneTesting::writeText(dir / "img.hdf", "x");
    fs::create_symlink(dir / "img.hdf", dir / "link.hdf");
    const std::string key = D{D::Image{dir / "link.hdf"}}.identityKey();
    EXPECT_EQ(key, "file:" + fs::canonical(dir / "img.hdf").string());
    EXPECT_FALSE(state.isOpenInBrowser(dir / "img.hdf"));
    {
        const auto open = HeldHostFiles::hold(dir / "link.hdf", HeldHostFiles::Holder::fileManager);
        EXPECT_TRUE(state.isOpenInBrowser(dir / "img.hdf"));
    }
    EXPECT_FALSE(state.isOpenInBrowser(dir / "img.hdf"));
    // Keys are counted per holder: two retains need two releases, and the entry is removed at zero
    // rather than kept with a count of 0.
    state.retainBrowserKey(key);
    state.retainBrowserKey(key);
    EXPECT_EQ(state.browserOpenKeys().at(key), 2);
    state.releaseBrowserKey(key);
    EXPECT_EQ(state.browserOpenKeys().at(key), 1);
    state.releaseBrowserKey(key);
    EXPECT_TRUE(state.browserOpenKeys().empty());
    state.releaseBrowserKey("never:retained");
    EXPECT_TRUE(state.browserOpenKeys().empty());
    EXPECT_EQ((D{D::PhysicalDevice{"disk4", "x"}}.identityKey()), "device:disk4");
    EXPECT_EQ((D{D::LhaArchive{"/a.lha", "inner", "a", true}}.identityKey()), "lha:inner");

    QSignalSpy changes(&state, &BuildActivityState::changed);
    // Both values are already in place, the path from above and false from the start.
    state.setBuildingImagePath("/");
    state.setEmu68UpdateRunning(false);
    EXPECT_EQ(changes.count(), 0) << "an equal value notifies nobody";
    state.setEmu68UpdateRunning(true);
    EXPECT_EQ(changes.count(), 1);
}
