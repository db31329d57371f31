// The fuzz targets' containment check of an extraction: each way out of the extraction folder an
// extractor could take is planted by hand here and must be reported; a tree that stays inside is
// not. And the host errors an extraction may throw at the targets: only the refusals the kit names.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "diskkit/archives/internal/ExtractionRoot.hpp"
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

// The extracting targets let through only the host refusals the kit names: each one out of a real
// extraction passes, and a host error no refusal names, as the kit would throw it, is a finding.
TEST(FuzzContainment, OnlyTheNamedHostRefusalsPass) {
    const auto thrown = [](int code) {
        return fs::filesystem_error("cannot create the file", fs::path("tree/x"),
                                    std::error_code(code, std::generic_category()));
    };
    const struct {
        int code;
        bool named;
    } cases[] = {{EISDIR, true},        {ENOTDIR, true}, {ELOOP, true},  {EPERM, true},
                 {ENAMETOOLONG, false}, {ENOSPC, false}, {EIO, false},   {ENOENT, false},
                 {EEXIST, false},       {EACCES, false}, {EROFS, false}, {EMLINK, false}};
    for (const auto& c : cases)
        EXPECT_EQ(OrvaneFuzz::isNamedHostRefusal(thrown(c.code)), c.named) << std::strerror(c.code);
    // The same code from another category is no refusal of the kit's.
    EXPECT_FALSE(OrvaneFuzz::isNamedHostRefusal(
        fs::filesystem_error("x", std::error_code(EISDIR, std::iostream_category()))));

    // A folder in a file's way, as ExtractionRoot refuses it, goes through.
    OrvaneTesting::TempDir dir;
    fs::create_directories(dir.path() / "member");
    DiskKit::ExtractionRoot root(dir.path(), DiskKit::ExtractionRoot::Durability::scratch);
    const DiskKit::Bytes bytes{'x'};
    bool refused = false;
    OrvaneFuzz::namedHostRefusalsOnly([&] {
        try {
            root.writeFile({"member"}, bytes);
        } catch (const fs::filesystem_error&) {
            refused = true;
            throw;
        }
    });
    EXPECT_TRUE(refused);
    // A name too long for the host that escapes aborts the run, naming the error.
    EXPECT_DEATH(OrvaneFuzz::namedHostRefusalsOnly([&] { throw thrown(ENAMETOOLONG); }),
                 "unexpected host error out of an extraction: .*File name too long");
}
