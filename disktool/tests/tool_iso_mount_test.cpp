// hdiutil-find-mount through the built executable, on a real loop device mounted where the kernel's
// mount table has to escape the mount point.
#include <gtest/gtest.h>

#include <filesystem>

#include "disktool/tests/ToolRun.hpp"
#include "testing/LoopDevice.hpp"
#include "testing/TempFiles.hpp"

namespace fs = std::filesystem;
using ToolTest::runExecutable;

TEST(ToolIsoMount, NamesWhereALoopDeviceOfTheImageIsMounted) {
    ORVANE_REQUIRE_LOOP_DEVICES();
    OrvaneTesting::TempDir dir;
    const fs::path image = fs::canonical(OrvaneTesting::ext4Image(dir.path(), "install.img", 8 << 20));
    const auto before = runExecutable({"hdiutil-find-mount", image.string()});
    EXPECT_EQ(before.status, 0);
    EXPECT_EQ(before.out, "");

    OrvaneTesting::LoopDevice loop(image, OrvaneTesting::LoopDevice::Options{.readOnly = true});
    // The table holds a space, a tab and a backslash as "\040", "\011" and "\134".
    const fs::path point = fs::canonical(dir.path()) / "My Card\tand\\more";
    loop.mount(point, true);
    const auto found = runExecutable({"hdiutil-find-mount", image.string()});
    EXPECT_EQ(found.status, 0) << found.err;
    EXPECT_EQ(found.out, point.string() + "\n");
}
