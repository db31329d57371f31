#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <sstream>
#include <tuple>

#include "buildkit/inspect/DataFolder.hpp"
#include "buildkit/model/ResourceFolder.hpp"
#include "buildkit/packages/PinnedDownload.hpp"
#include "buildkit/packages/StepEndpoints.hpp"
#include "diskkit/device/DiskFault.hpp"
#include "testing/FaultSeam.hpp"
#include "testing/TempFiles.hpp"

using namespace BuildKit;
namespace fs = std::filesystem;

namespace {

const std::string zeros(64, '0');

} // namespace

TEST(StepEndpoints, ReadsTheTableForgivingAndNeverGuessing) {
    const auto table = StepEndpoints::parse("# comment\r\n"
                                            "key\taddress\tsize\tsha256\tsource\r\n"
                                            "\r\n"
                                            "a\thttps://example.org/a.lha\t12\t" +
                                            std::string(64, 'A') +
                                            "\tthe maker\r\n"
                                            "short\n"
                                            "  spaced  \t https://example.org/s \t\t\t\n"
                                            "bad-pin\thttps://example.org/b\t12kB\t" +
                                            zeros.substr(1) +
                                            "\tsource\n"
                                            "a\thttps://example.org/later\t\t\tlater rows of a key win\n");
    EXPECT_EQ(table.entries.size(), 4u);
    EXPECT_EQ(table.endpoint("a"), (StepEndpoint{"a", "https://example.org/later", std::nullopt, std::nullopt,
                                                 "later rows of a key win"}));
    EXPECT_EQ(table.endpoint("short"), (StepEndpoint{"short", "", std::nullopt, std::nullopt, ""}));
    EXPECT_EQ(table.endpoint("spaced").address, "https://example.org/s");
    // A size that is no number or a digest of the wrong length is no pin at all.
    EXPECT_FALSE(table.endpoint("bad-pin").size);
    EXPECT_FALSE(table.endpoint("bad-pin").sha256);
    EXPECT_EQ(table.endpoint("unknown"), (StepEndpoint{"unknown", "", std::nullopt, std::nullopt, ""}));

    const auto pinned = StepEndpoints::parse("p\tfile:///x\t12\t" + std::string(64, 'A') + "\tsrc\n");
    EXPECT_EQ(pinned.endpoint("p").sha256, std::string(64, 'a'));
    EXPECT_TRUE(pinned.endpoint("p").hasPin());
    EXPECT_EQ(StepEndpoints::parse(pinned.text()), pinned);
    EXPECT_EQ(StepEndpoints::parse(table.text()), table);
}

TEST(StepEndpoints, OnlyAddressesADownloadCanUseCount) {
    const std::vector<std::pair<std::string, bool>> cases = {{"", false},
                                                             {"http://", false},
                                                             {"file:", false},
                                                             {"not an address", false},
                                                             {"ftp://example.org/a", false},
                                                             {"https://example.org/a.lha", true},
                                                             {"http://127.0.0.1:8080/a", true},
                                                             {"file:///tmp/a314-amiga.zip", true}};
    for (const auto& [address, usable] : cases)
        EXPECT_EQ((StepEndpoint{"k", address, std::nullopt, std::nullopt, ""}.hasUsableAddress()), usable)
            << address;
}

// The shipped table leaves what the product does not know empty; the user's file in the data
// folder replaces whole rows of it, over the shipped table or over one a test set.
TEST(StepEndpoints, TheUsersFileLiesOverTheShippedTable) {
    OrvaneTesting::TempDir data;
    overrideApplicationSupportDirectory(data.path());
    StepEndpoints::override(std::nullopt);
    const auto shipped = StepEndpoints::current();
    for (const char* key : {"a314-amiga", "acatool", "bigmig-guest", "codesets"}) {
        ASSERT_TRUE(shipped.entries.contains(key)) << key;
        EXPECT_EQ(shipped.endpoint(key).address, "") << key;
        EXPECT_FALSE(shipped.endpoint(key).hasPin()) << key;
        EXPECT_FALSE(shipped.endpoint(key).source.empty()) << key;
    }
    EXPECT_EQ(StepEndpoints::userFile(), data.path() / "Orvane/Assets/UserFiles/StepEndpoints.tsv");

    fs::create_directories(StepEndpoints::userFile().parent_path());
    OrvaneTesting::writeText(StepEndpoints::userFile(), "a314-amiga\tfile:///home/me/a314-amiga.zip\n");
    auto seen = StepEndpoints::current();
    EXPECT_EQ(seen.endpoint("a314-amiga").address, "file:///home/me/a314-amiga.zip");
    EXPECT_EQ(seen.endpoint("a314-amiga").source, "");
    EXPECT_EQ(seen.endpoint("acatool"), shipped.endpoint("acatool"));

    StepEndpoints test;
    test.entries["a314-amiga"] = {"a314-amiga", "http://127.0.0.1/a", 1, zeros, "test"};
    test.entries["acatool"] = {"acatool", "http://127.0.0.1/b", std::nullopt, std::nullopt, "test"};
    StepEndpoints::override(test);
    seen = StepEndpoints::current();
    EXPECT_EQ(seen.endpoint("a314-amiga").address, "file:///home/me/a314-amiga.zip");
    EXPECT_FALSE(seen.endpoint("a314-amiga").hasPin()) << "a user row replaces the pin too";
    EXPECT_EQ(seen.endpoint("acatool").address, "http://127.0.0.1/b");

    StepEndpoints::override(std::nullopt);
    overrideApplicationSupportDirectory(std::nullopt);
}

TEST(PinnedDownload, TellsSizeDigestAndReadFailuresApart) {
    OrvaneTesting::TempDir dir;
    OrvaneTesting::writeText(dir / "five", "12345");
    const std::string digest = "5994471abb01112afcc18159f6cc74b4f511b99806da59b3caf5a9c173cacfc5";
    EXPECT_EQ(pinnedFileMismatch(dir / "five", {"", "five", 9, digest, ""}), "5 bytes, expected 9");
    EXPECT_EQ(pinnedFileMismatch(dir / "five", {"", "five", 5, digest, ""}), std::nullopt);
    EXPECT_EQ(pinnedFileMismatch(dir / "five", {"", "five", 5, zeros, ""}), "SHA-256 " + digest);
    std::string upper = digest;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return char(std::toupper(c)); });
    EXPECT_EQ(pinnedFileMismatch(dir / "five", {"", "five", 5, upper, ""}), "SHA-256 " + digest);
    EXPECT_EQ(pinnedFileMismatch(dir / "missing", {"", "missing", 5, digest, ""}), "-1 bytes, expected 5");
    // What is unset is not compared; with nothing pinned a missing file is still no match.
    EXPECT_EQ(pinnedFileMismatch(dir / "five", {"", "five", std::nullopt, digest, ""}), std::nullopt);
    EXPECT_EQ(pinnedFileMismatch(dir / "five", {"", "five", std::nullopt, zeros, ""}), "SHA-256 " + digest);
    EXPECT_EQ(pinnedFileMismatch(dir / "five", {"", "five", 5, std::nullopt, ""}), std::nullopt);
    EXPECT_EQ(pinnedFileMismatch(dir / "missing", {"", "missing", std::nullopt, std::nullopt, ""}),
              "unreadable");
    EXPECT_FALSE((PinnedDownload{"", "five", 5, std::nullopt, ""}.isPinned()));
    EXPECT_TRUE((PinnedDownload{"", "five", 5, digest, ""}.isPinned()));
    // Something of the pinned size that cannot be hashed: a folder.
    fs::create_directories(dir / "folder");
    struct stat st {};
    ASSERT_EQ(::stat((dir / "folder").c_str(), &st), 0);
    const int64_t folderSize = st.st_size;
    EXPECT_EQ(pinnedFileMismatch(dir / "folder", {"", "folder", folderSize, digest, ""}), "unreadable");
}

// A pinned file this computer's disk fails to read, whichever read fails: the disk's error naming
// the file, never "unreadable" or the digest of the part that was read, which a build would tell
// as a changed file on the server.
TEST(PinnedDownload, AFileTheDiskFailsToReadIsTheDisksErrorNoMismatch) {
    OrvaneTesting::TempDir dir;
    OrvaneTesting::writeText(dir / "five", "12345");
    const PinnedDownload pin{"", "five", 5, OrvaneTesting::sha256HexOfFile(dir / "five"), ""};
    OrvaneTesting::failEachCallInTurn([&](uint64_t n, const std::function<void()>& arm) {
        arm();
        try {
            EXPECT_EQ(pinnedFileMismatch(dir / "five", pin), std::nullopt) << "failed call " << n;
        } catch (const std::exception& e) {
            EXPECT_NE(n, 0u) << e.what();
            EXPECT_TRUE(DiskKit::isDiskFault(e)) << e.what();
            EXPECT_NE(std::string(e.what()).find((dir / "five").string()), std::string::npos) << e.what();
        }
    });
}

// The shipped file as written, not as parsed (parsing reads a malformed pin as none): a pin is
// either unset or whole, a size in bytes and 64 lower-case hexadecimal digits.
TEST(StepEndpoints, ShippedPinsAreUnsetOrWhole) {
    const auto bytes = OrvaneTesting::readFile(resourcesDirectory() / "StepEndpoints.tsv");
    const std::string text(bytes.begin(), bytes.end());
    std::istringstream lines(text);
    std::string line;
    int rows = 0;
    while (std::getline(lines, line)) {
        if (line.empty() || line.starts_with("#") || line.starts_with("key\t"))
            continue;
        ++rows;
        std::vector<std::string> cells;
        std::istringstream row(line);
        for (std::string cell; std::getline(row, cell, '\t');)
            cells.push_back(cell);
        ASSERT_EQ(cells.size(), 5u) << line;
        const std::string& size = cells[2];
        const std::string& sha256 = cells[3];
        EXPECT_EQ(size.empty(), sha256.empty()) << cells[0] << ": a pin is a size and a digest";
        EXPECT_TRUE(std::all_of(size.begin(), size.end(), [](char c) { return c >= '0' && c <= '9'; }))
            << cells[0];
        EXPECT_TRUE(sha256.empty() ||
                    (sha256.size() == 64 &&
                     std::all_of(sha256.begin(), sha256.end(),
                                 [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); })))
            << cells[0];
        EXPECT_FALSE(cells[4].empty()) << cells[0] << ": every row says where its file comes from";
    }
    EXPECT_GT(rows, 0);
}

// The shipped table and the user's file as the build reads them: a disk that fails any read of
// either is the disk's error naming the file. Taken as no table, the build went on with other
// addresses and pins than the user set (or none) and told what it left out as a failed download.
TEST(StepEndpoints, ATableTheDiskFailsToReadIsTheDisksError) {
    OrvaneTesting::TempDir data;
    overrideApplicationSupportDirectory(data.path());
    fs::create_directories(StepEndpoints::userFile().parent_path());
    OrvaneTesting::writeText(StepEndpoints::userFile(), "a314-amiga\tfile:///home/me/a314-amiga.zip\n");
    StepEndpoints test;
    test.entries["acatool"] = {"acatool", "http://127.0.0.1/b", std::nullopt, std::nullopt, "test"};
    const fs::path shipped = resourcesDirectory() / "StepEndpoints.tsv";
    const std::vector<std::tuple<std::string, std::optional<StepEndpoints>, std::vector<fs::path>>> cases{
        {"shipped table and user's file", std::nullopt, {shipped, StepEndpoints::userFile()}},
        {"user's file over a set table", test, {StepEndpoints::userFile()}},
    };
    for (const auto& [name, table, read] : cases) {
        SCOPED_TRACE(name);
        StepEndpoints::override(table);
        const auto whole = StepEndpoints::current();
        EXPECT_EQ(whole.endpoint("a314-amiga").address, "file:///home/me/a314-amiga.zip");
        OrvaneTesting::failEachCallInTurn([&](uint64_t n, const std::function<void()>& arm) {
            arm();
            try {
                EXPECT_EQ(StepEndpoints::current(), whole);
                EXPECT_EQ(n, 0u) << "the table was read past its failed call";
            } catch (const std::exception& e) {
                EXPECT_NE(n, 0u) << e.what();
                EXPECT_TRUE(DiskKit::isDiskFault(e)) << e.what();
                const std::string what = e.what();
                EXPECT_TRUE(std::any_of(read.begin(), read.end(), [&](const fs::path& file) {
                    return what.find(file.string()) != std::string::npos;
                })) << what;
            }
        });
    }
    // A user's file that is not there still leaves the table as set.
    fs::remove(StepEndpoints::userFile());
    StepEndpoints::override(test);
    EXPECT_EQ(StepEndpoints::current(), test);
    StepEndpoints::override(std::nullopt);
    overrideApplicationSupportDirectory(std::nullopt);
}
