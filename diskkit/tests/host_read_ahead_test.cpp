// Host files read ahead of a tree copy: whatever the helper threads manage to do first, every
// file taken is the one asked for, with its own bytes, or with the very error opening or
// reading it directly gives.

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "diskkit/volume/HostFileReadAhead.hpp"
#include "testing/TempFiles.hpp"

using namespace VadozIrezEve;
using namespace OrvaneTesting;
namespace fs = std::filesystem;

namespace {

// The bytes of the file, or the message of the error it gave.
using Outcome = std::variant<Bytes, std::string>;

Outcome readDirectly(const fs::path& path) {
    try {
        return HostFileToCopy(path).readAll();
    } catch (const fs::filesystem_error& error) {
        return std::string(error.what());
    }
}

Outcome taken(HostFileReadAhead::Folder& folder, size_t index) {
    try {
        return folder.take(index)->readAll();
    } catch (const fs::filesystem_error& error) {
        return std::string(error.what());
    }
}

std::vector<fs::path> smallFiles(const fs::path& folder, int count, uint32_t seed) {
    fs::create_directories(folder);
    std::vector<fs::path> paths;
    for (int i = 0; i < count; ++i) {
        paths.push_back(folder / ("file" + std::to_string(i)));
        writeFile(paths.back(), pseudoRandomBytes(size_t(1 + (i * 37) % 3000), seed + uint32_t(i)));
    }
    return paths;
}

} // namespace

TEST(VolumeHostReadAhead, EachFileComesWithItsOwnBytesOrItsOwnError) {
    TempDir dir;
    std::vector<fs::path> paths = smallFiles(dir / "A", 300, 1);
    // Mid-folder: a file that is gone, a folder where a file was listed, a file too large to be
    // read ahead, and the excluded file (read by the taker, never ahead).
    writeFile(dir / "large", pseudoRandomBytes(3 << 20, 7));
    writeFile(dir / "image", pseudoRandomBytes(4096, 8));
    const fs::path odd[] = {dir / "gone", dir / "A", dir / "large", dir / "image"};
    paths.insert(paths.begin() + 150, std::begin(odd), std::end(odd));

    HostFileReadAhead readAhead(HostFileIdentity::ofPath(dir / "image"));
    auto folder = readAhead.queue(paths);
    for (size_t k = 0; k < paths.size(); ++k) {
        const Outcome expected = readDirectly(paths[k]);
        ASSERT_EQ(taken(folder, k), expected) << paths[k];
    }
    EXPECT_TRUE(std::holds_alternative<std::string>(readDirectly(dir / "gone")));
    EXPECT_TRUE(std::holds_alternative<std::string>(readDirectly(dir / "A")));
}

TEST(VolumeHostReadAhead, NestedFoldersAndFilesLeftUntakenKeepEveryFileInItsPlace) {
    TempDir dir;
    const auto parent = smallFiles(dir / "P", 400, 100);
    const auto child = smallFiles(dir / "P" / "C", 60, 1000);
    const auto skipped = smallFiles(dir / "S", 200, 5000);

    HostFileReadAhead readAhead(std::nullopt);
    auto parentFolder = readAhead.queue(parent);
    for (size_t k = 0; k < 10; ++k) {
        ASSERT_EQ(taken(parentFolder, k), readDirectly(parent[k]));
    }
    {
        // A copy in the middle of a folder enters a subfolder and finishes it first; a folder
        // whose files are not all taken (names the volume refuses) is given up half-read.
        auto childFolder = readAhead.queue(child);
        for (size_t k = 0; k < child.size(); ++k) {
            ASSERT_EQ(taken(childFolder, k), readDirectly(child[k]));
        }
        auto skippedFolder = readAhead.queue(skipped);
        ASSERT_EQ(taken(skippedFolder, 3), readDirectly(skipped[3]));
    }
    for (size_t k = 10; k < parent.size(); ++k) {
        ASSERT_EQ(taken(parentFolder, k), readDirectly(parent[k]));
    }
    EXPECT_THROW(parentFolder.take(0), std::logic_error);
}
