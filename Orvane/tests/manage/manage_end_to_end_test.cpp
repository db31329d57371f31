// Manages an image the person running the tests names, with the system's real services:
//   ORVANE_TEST_MANAGE_IMAGE=/path/to/built.img   the image (copied, never changed)
//   ORVANE_TEST_MANAGE_PACKAGE=id                 a package to install on the copy (optional)
//   ORVANE_TEST_KEEP_DIR=/folder                  where the copy stays, as managed.img (optional)
// Without ORVANE_TEST_MANAGE_IMAGE the test is skipped.

#include <iostream>

#include "Orvane/tests/manage/ManageTestSupport.hpp"

using namespace ManageTesting;

TEST(ManageEndToEnd, ManagesTheGivenImage) {
    const char* given = std::getenv("ORVANE_TEST_MANAGE_IMAGE");
    if (!given || !*given)
        GTEST_SKIP() << "ORVANE_TEST_MANAGE_IMAGE names no image to manage";
    OrvaneTesting::TempDir temp;
    const char* keep = std::getenv("ORVANE_TEST_KEEP_DIR");
    const fs::path folder = keep && *keep ? fs::path(keep) : temp.path();
    fs::create_directories(folder);
    const fs::path managed = folder / "managed.img";
    fs::copy_file(given, managed, fs::copy_options::overwrite_existing);

    Orvane::BuildActivityState activity;
    auto env = Orvane::ManageEnvironment::standard();
    env.activity = &activity;
    Orvane::ManageSoftwareModel model(env);
    model.openImage(managed);
    ASSERT_TRUE(settle(model, std::chrono::minutes(10)));
    if (const char* package = std::getenv("ORVANE_TEST_MANAGE_PACKAGE");
        package && *package && model.session()) {
        model.install(package);
        ASSERT_TRUE(settle(model, std::chrono::minutes(30)));
    }
    model.close();
    ASSERT_TRUE(settle(model, std::chrono::minutes(10)));
    for (const auto& line : model.logLines())
        std::cout << line << "\n";
    std::cout << "lastError: " << model.lastError().value_or("(none)") << std::endl;
    EXPECT_FALSE(model.lastError());
}
