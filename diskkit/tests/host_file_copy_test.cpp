// The kit's copy of a host file answers as std::filesystem::copy_file does, so the build's copies
// can go through the host calls a fault run fails; and a copy the disk fails leaves no part of it.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "diskkit/device/HostIO.hpp"
#include "diskkit/formats/HostFile.hpp"
#include "testing/TempFiles.hpp"

using namespace DiskKit;
namespace fs = std::filesystem;

namespace {

struct CopyOutcome {
    bool copied = false;
    std::error_code error;
    std::string destination; // its bytes, or "(none)" / "(folder)"
    unsigned mode = 0;
};

std::string copiedFileState(const fs::path& path) {
    std::error_code ec;
    if (fs::is_directory(path, ec))
        return "(folder)";
    if (!fs::exists(path, ec))
        return "(none)";
    const Bytes bytes = OrvaneTesting::readFile(path);
    return {bytes.begin(), bytes.end()};
}

unsigned permissionBitsOf(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0;
}

} // namespace

TEST(HostFileCopy, AnswersAsTheStandardCopy) {
    using O = fs::copy_options;
    struct Case {
        std::string name;
        // Makes "from" and "to" below the folder; answers the destination to copy onto.
        std::function<fs::path(const fs::path&)> setUp;
        O options;
    };
    const auto source = [](const fs::path& dir) {
        OrvaneTesting::writeText(dir / "from", "new contents");
        fs::permissions(dir / "from", fs::perms(0750));
        return dir / "to";
    };
    // A destination file dated `daysOlder` before the source (a negative figure: after it).
    const auto existing = [&](const fs::path& dir, int daysOlder) {
        source(dir);
        OrvaneTesting::writeText(dir / "to", "old");
        fs::permissions(dir / "to", fs::perms(0600));
        fs::last_write_time(dir / "to",
                            fs::last_write_time(dir / "from") - std::chrono::hours(24 * daysOlder));
        return dir / "to";
    };
    const std::vector<Case> cases{
        {"onto nothing", source, O::none},
        {"onto nothing, overwriting", source, O::overwrite_existing},
        {"onto a file", [&](const fs::path& d) { return existing(d, 2); }, O::none},
        {"onto a file, skipping", [&](const fs::path& d) { return existing(d, 2); }, O::skip_existing},
        {"onto a file, overwriting", [&](const fs::path& d) { return existing(d, 2); },
         O::overwrite_existing},
        {"onto an older file, updating", [&](const fs::path& d) { return existing(d, 2); },
         O::update_existing},
        {"onto a newer file, updating", [&](const fs::path& d) { return existing(d, -2); },
         O::update_existing},
        {"from nothing", [](const fs::path& d) { return d / "to"; }, O::overwrite_existing},
        {"from a folder",
         [](const fs::path& d) {
             fs::create_directory(d / "from");
             return d / "to";
         },
         O::overwrite_existing},
        {"onto a folder",
         [&](const fs::path& d) {
             source(d);
             fs::create_directory(d / "to");
             return d / "to";
         },
         O::overwrite_existing},
        {"onto itself",
         [&](const fs::path& d) {
             source(d);
             return d / "from";
         },
         O::overwrite_existing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OrvaneTesting::TempDir dir;
        const auto run = [&](const fs::path& folder, bool standard) {
            fs::create_directory(folder);
            const fs::path to = c.setUp(folder);
            CopyOutcome outcome;
            outcome.copied = standard ? fs::copy_file(folder / "from", to, c.options, outcome.error)
                                      : copyHostFile(folder / "from", to, c.options, outcome.error);
            outcome.destination = copiedFileState(to);
            outcome.mode = permissionBitsOf(to);
            return outcome;
        };
        const CopyOutcome expected = run(dir / "standard", true);
        const CopyOutcome got = run(dir / "kit", false);
        EXPECT_EQ(got.copied, expected.copied);
        EXPECT_EQ(got.error.value(), expected.error.value())
            << got.error.message() << " / " << expected.error.message();
        EXPECT_EQ(got.destination, expected.destination);
        EXPECT_EQ(got.mode, expected.mode);
    }
    // The throwing form names both paths, as the standard one does.
    const OrvaneTesting::TempDir dir;
    OrvaneTesting::writeText(dir / "a", "a");
    OrvaneTesting::writeText(dir / "b", "b");
    try {
        copyHostFile(dir / "a", dir / "b");
        ADD_FAILURE() << "a copy onto an existing file without an option went through";
    } catch (const fs::filesystem_error& e) {
        EXPECT_EQ(e.path1(), dir / "a");
        EXPECT_EQ(e.path2(), dir / "b");
        EXPECT_EQ(e.code(), std::errc::file_exists);
    }
}

// Each call of a copy failed in turn: the copy reports the disk's error and leaves at the
// destination what was there before it began or nothing, never a part of the file that would pass
// for all of it.
TEST(HostFileCopy, ACopyTheDiskFailsLeavesNoPartOfTheFile) {
    const OrvaneTesting::TempDir dir;
    // Larger than one buffer, so the copy reads and writes more than once.
    OrvaneTesting::writeText(dir / "from", std::string(600 * 1024, 'f'));
    struct Disarm {
        ~Disarm() { HostIO::disarmForTest(); }
    } disarm;
    for (const bool replacing : {false, true}) {
        SCOPED_TRACE(replacing ? "replacing a file" : "onto nothing");
        const auto attempt = [&](uint64_t failAt) {
            fs::remove(dir / "to");
            if (replacing)
                OrvaneTesting::writeText(dir / "to", "old");
            HostIO::armForTest(failAt);
            std::error_code error;
            const bool copied =
                copyHostFile(dir / "from", dir / "to", fs::copy_options::overwrite_existing, error);
            HostIO::disarmForTest();
            return std::pair{copied, error};
        };
        ASSERT_TRUE(attempt(0).first);
        const uint64_t calls = HostIO::callsSoFar();
        ASSERT_GE(calls, 6u); // two opens, three reads and more than one write
        for (uint64_t n = 1; n <= calls; ++n) {
            SCOPED_TRACE("call " + std::to_string(n));
            const auto [copied, error] = attempt(n);
            EXPECT_FALSE(copied);
            EXPECT_EQ(error, std::errc::io_error);
            const std::string left = copiedFileState(dir / "to");
            EXPECT_TRUE(left == "(none)" || (replacing && left == "old")) << left.size() << " bytes left";
        }
    }
}
