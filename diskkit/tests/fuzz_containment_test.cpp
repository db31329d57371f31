// The fuzz targets' containment check of an extraction: each way out of the extraction folder an
// extractor could take is planted by hand here and must be reported; a tree that stays inside is
// not.

#include <gtest/gtest.h>

#include <fstream>

#include "fuzz/FuzzSupport.hpp"
#include "testing/ScopedEnvironment.hpp"
#include "testing/TempFiles.hpp"

namespace fs = std::filesystem;

TEST(FuzzContainment, EveryEscapeIsReportedAndAContainedTreeIsNot) {
    OrvaneTesting::TempDir dir;
    // The scratch folder is chosen once per process, on first use.
    const OrvaneTesting::ScopedEnvironment scratch("ORVANE_FUZZ_SCRATCH", dir.path().string());
    ASSERT_EQ(OrvaneFuzz::scratchFolderPath().parent_path(), dir.path());
    const auto write = [](const fs::path& path) { std::ofstream(path) << "x"; };

    const struct {
        const char* what;
        std::function<void(const fs::path& tree)> extract;
        bool escapes;
    } cases[] = {
        {"files, folders and a link inside",
         [&](const fs::path& tree) {
             fs::create_directories(tree / "Deep" / "Er");
             write(tree / "Deep" / "Er" / "file");
             fs::create_symlink("../Deep/Er/file", tree / "Deep" / "link");
         },
         false},
        {"a file written through a planted link", [&](const fs::path& tree) { write(tree / "Docs" / "x"); },
         true},
        {"a file beside the extraction folder", [&](const fs::path& tree) { write(tree / ".." / "beside"); },
         true},
        {"a file in the scratch folder", [&](const fs::path& tree) { write(tree / ".." / ".." / "top"); },
         true},
        {"a link leading out",
         [&](const fs::path& tree) {
             fs::create_directories(tree / "Sub");
             fs::create_symlink("../../../..", tree / "Sub" / "out");
         },
         true},
    };
    for (const auto& c : cases) {
        const OrvaneFuzz::ContainedTree out("box", true);
        c.extract(out.path());
        EXPECT_EQ(out.breach().has_value(), c.escapes) << c.what << ": " << out.breach().value_or("(none)");
    }
    // Without planted links the tree starts empty.
    const OrvaneFuzz::ContainedTree plain("plain", false);
    EXPECT_TRUE(fs::is_empty(plain.path()));
    EXPECT_FALSE(plain.breach().has_value());
}
