// Host files read ahead of a tree copy: whatever the helper threads manage to do first, every
// file taken is the one asked for, with its own bytes, or with the very error opening or
// reading it directly gives.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <string>
#include <tuple>
#include <variant>

#include "diskkit/device/HostFileChange.hpp"
#include "diskkit/volume/HostFileReadAhead.hpp"
#include "testing/TempFiles.hpp"

using namespace DiskKit;
using namespace OrvaneTesting;
namespace fs = std::filesystem;

namespace {

// The bytes of the file, or the message of the error it gave.
using Outcome = std::variant<Bytes, std::string>;

Outcome readDirectly(const std::string& path) {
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

std::vector<std::string> smallFiles(const fs::path& folder, int count, uint32_t seed) {
    fs::create_directories(folder);
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
        paths.push_back(folder / ("file" + std::to_string(i)));
        writeFile(paths.back(), pseudoRandomBytes(size_t(1 + (i * 37) % 3000), seed + uint32_t(i)));
    }
    return paths;
}

} // namespace

TEST(VolumeHostReadAhead, EachFileComesWithItsOwnBytesOrItsOwnError) {
    TempDir dir;
    std::vector<std::string> paths = smallFiles(dir / "A", 300, 1);
    // Mid-folder: a file that is gone, a folder where a file was listed, a file too large to be
    // read ahead, and the excluded file (read by the taker, never ahead).
    writeFile(dir / "large", pseudoRandomBytes(3 << 20, 7));
    writeFile(dir / "image", pseudoRandomBytes(4096, 8));
    const std::string odd[] = {dir / "gone", dir / "A", dir / "large", dir / "image"};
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

namespace {

// A listing as a comparable value, in name order (the listing's own order is the folder's).
std::vector<std::tuple<std::string, bool, bool>> sortedEntries(std::vector<HostFolderEntry> entries) {
    std::vector<std::tuple<std::string, bool, bool>> sorted;
    for (const auto& entry : entries) {
        sorted.emplace_back(entry.name, entry.file, entry.folder);
    }
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

} // namespace

TEST(VolumeHostReadAhead, FoldersListedAheadGiveWhatListingThemAtOnceGives) {
    TempDir dir;
    std::vector<std::string> folders;
    for (int k = 0; k < 40; ++k) {
        const fs::path folder = dir / ("F" + std::to_string(k));
        smallFiles(folder, k % 5, uint32_t(k));
        fs::create_directories(folder / "sub");
        folders.push_back(folder.native());
    }
    // Links are neither files nor folders to the copy: it looks at them when their turn comes.
    fs::create_symlink(dir / "F1" / "file0", dir / "F0" / "link to a file");
    fs::create_symlink(dir / "F1", dir / "F0" / "link to a folder");
    folders.push_back((dir / "missing").native());

    HostFileReadAhead readAhead(std::nullopt);
    readAhead.listAhead(folders);
    for (const std::string& folder : folders) {
        if (folder == (dir / "missing").native()) {
            EXPECT_THROW(readAhead.list(folder), fs::filesystem_error);
            continue;
        }
        EXPECT_EQ(sortedEntries(readAhead.list(folder)), sortedEntries(listHostFolder(folder))) << folder;
    }
    const auto first = sortedEntries(listHostFolder(folders[0]));
    using Entry = std::tuple<std::string, bool, bool>;
    EXPECT_EQ(first, (std::vector<Entry>{{"link to a file", false, false},
                                         {"link to a folder", false, false},
                                         {"sub", false, true}}));
    EXPECT_EQ(sortedEntries(listHostFolder(folders[3])).front(), (Entry{"file0", true, false}));
}

// Small files share one slab: each keeps its own bytes, also one that grew or shrank between
// being opened and being read.
// A slab holds many small files one after another, of the sizes their reads gave; a file that was
// rewritten after its open (to another size) is refused and takes no other file's bytes with it.
TEST(VolumeHostReadAhead, FilesReadIntoOneSlabKeepTheirOwnBytes) {
    TempDir dir;
    struct Case {
        size_t opened;
        // After the open, rewritten in place to this many bytes: the descriptor would read them.
        std::optional<size_t> rewritten;
    };
    const Case cases[] = {{1000, {}}, {1000, 5000}, {7000, {}}, {1000, 10},
                          {0, {}},    {4000, 4001}, {3000, {}}, {3000, 30000}};
    std::vector<std::unique_ptr<HostFileToCopy>> files;
    std::vector<Bytes> expected;
    for (size_t k = 0; k < std::size(cases); ++k) {
        const fs::path path = dir / ("file" + std::to_string(k));
        expected.push_back(pseudoRandomBytes(cases[k].opened, uint32_t(k)));
        writeFile(path, expected.back());
        files.push_back(std::make_unique<HostFileToCopy>(path));
        if (cases[k].rewritten)
            std::ofstream(path, std::ios::binary | std::ios::trunc)
                .write(reinterpret_cast<const char*>(pseudoRandomBytes(*cases[k].rewritten, 0).data()),
                       std::streamsize(*cases[k].rewritten));
    }
    HostReadSlab slab;
    for (size_t k = 0; k < files.size(); ++k) {
        if (cases[k].rewritten)
            EXPECT_THROW(files[k]->readAhead(&slab), HostFileChanged) << k;
        else
            files[k]->readAhead(&slab);
    }
    for (size_t k = 0; k < files.size(); ++k)
        if (!cases[k].rewritten)
            EXPECT_EQ(files[k]->readAll(), expected[k]) << k;
}
