// Host trees copied into FFS and OFS: names, bytes and protection bits (from UAE sidecars and
// execute permissions) survive flushing and reopening, and every item that could not be
// copied is reported instead of lost silently.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>

#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/tests/FfsVolumeFixture.hpp"
#include "diskkit/volume/CopySource.hpp"
#include "diskkit/volume/HostCopyReport.hpp"

using namespace DiskKit;
using namespace OrvaneTesting;
using FfsTestSupport::testPartition;
using FfsTestSupport::TestVolume;
namespace fs = std::filesystem;

namespace {

// What the volume must hold for one file after the copy. buildHostTree fills these while it writes
// the host tree, and copyAndCheck compares them with the reopened volume.
struct ExpectedFile {
    Bytes data;
    uint32_t protection;
};

// Writes one host file and records what is expected of it. The mode is set explicitly so that the
// umask of the test run cannot change the result, and the data is moved into the map only after it
// has been written.
void addFile(std::map<std::string, ExpectedFile>& expected, const fs::path& root, const std::string& path,
             Bytes data, uint32_t protection, fs::perms perms = fs::perms(0644)) {
    writeFile(root / path, data);
    fs::permissions(root / path, perms);
    expected[path] = {std::move(data), protection};
}

// About a thousand files: deep folders, a file that needs extension blocks, 30-byte names,
// sidecars and executable bits.
std::map<std::string, ExpectedFile> buildHostTree(const fs::path& root, std::set<std::string>& directories) {
    std::map<std::string, ExpectedFile> expected;
    uint32_t seed = 1;
    for (int top = 0; top < 20; ++top) {
        std::string folder = "Folder" + std::to_string(top);
        directories.insert(folder);
        fs::create_directories(root / folder);
        for (int i = 0; i < 47; ++i) {
            // Sizes run from 0 to 1499 bytes, so empty, one-block and multi-block files all occur.
            // Seed 1 gives 7919 % 1500 = 419 and seed 2 gives 838; the seed moves on only in the
            // call below.
            const size_t size = (seed * 7919u) % 1500;
            addFile(expected, root, folder + "/file" + std::to_string(i) + ".dat",
                    pseudoRandomBytes(size, seed++), 0);
        }
        std::string deep = folder;
        // Folder0 goes twelve levels deep and the other nineteen go two, which adds 12 + 38 = 50
        // folders with one file in each.
        for (int level = 0; level < (top == 0 ? 12 : 2); ++level) {
            deep += "/Level" + std::to_string(level);
            directories.insert(deep);
            fs::create_directories(root / deep);
            addFile(expected, root, deep + "/in" + std::to_string(level), pseudoRandomBytes(100, seed++), 0);
        }
    }
    // With 512-byte blocks this takes 235 data blocks in FFS and 246 in OFS, which stores 488
    // bytes in each. A header lists 72 of them, so the file needs its header and three extension
    // blocks either way.
    addFile(expected, root, "Big/extension-blocks.bin", pseudoRandomBytes(120000, 99), 0);
    directories.insert("Big");
    // 26 letters and 4 digits make 30 bytes, the longest name these DOS types take; the skip test
    // below uses 31.
    addFile(expected, root, "abcdefghijklmnopqrstuvwxyz0123", Bytes{'3', '0'}, 0);
    addFile(expected, root, "Folder1/ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", Bytes{'x'}, 0);
    // This file and C/Program are both 0755 yet expect 0x40 and 0, so the execute permission alone
    // must not set the script bit.
    addFile(expected, root, "S/Startup-Sequence", Bytes{'e', 'c', 'h', 'o'}, 0x40, fs::perms(0755));
    directories.insert("S");
    addFile(expected, root, "C/Program", Bytes{0, 0, 3, 0xF3, 0, 0, 0, 0}, 0, fs::perms(0755));
    directories.insert("C");
    // The letters stand for the bits 0x80 down to 0x01. The first four set their bit when present,
    // the last four when absent: "----rw-d" lacks only e and gives 0x02, while "hspa----" gives
    // 0xF0 + 0x0F = 0xFF.
    const std::pair<const char*, uint32_t> sidecars[] = {
        {"----rw-d", 0x02}, {"-s--rwed", 0x40}, {"hspa----", 0xFF}};
    for (int i = 0; i < 3; ++i) {
        // These files already exist from the loop above, so only their expected protection
        // changes. The sidecars themselves are not added to the expected tree: a sidecar copied as
        // a file would break the entry count in copyAndCheck.
        const std::string path = "Folder2/file" + std::to_string(i) + ".dat";
        writeText(root / (path + ".uaem"),
                  std::string(sidecars[i].first) + " 2020-01-02 03:04:05.06 a comment\n");
        expected[path].protection = sidecars[i].second;
    }
    // A sidecar that does not parse leaves the host permissions in charge.
    writeText(root / "S/Startup-Sequence.uaem", "not a sidecar\n");
    return expected;
}

// Copies the tree with sidecars applied, then flushes and reopens read-only, so that the checks
// see what reached the image and not what the writing volume still held in memory.
void copyAndCheck(uint32_t dosType) {
    TempDir host;
    std::set<std::string> directories;
    const auto expected = buildHostTree(host.path(), directories);
    // 20 × 47 files, 50 in the nested levels and 5 single ones make 995. A smaller number means
    // that the tree was not built as intended.
    ASSERT_GE(expected.size(), 995u);
    TestVolume t(testPartition(dosType, 20, 1008));
    t.volume->copyFromHost(host.path(), "", true);
    t.volume->flush();
    t.reopen(true);
    auto& v = *t.volume;

    const auto paths = v.listRecursive("");
    // Folders are listed as entries too. This equality also catches extra entries, which the loop
    // over the expected files would not notice.
    EXPECT_EQ(paths.size(), expected.size() + directories.size());
    // The recursive listing is used only for its count, so protection bits are gathered folder by
    // folder. The root comes separately because its entries have no folder prefix.
    std::map<std::string, uint32_t> protections;
    for (const auto& directory : directories) {
        for (const auto& entry : v.listEntries(directory)) {
            protections[directory + "/" + entry.name] = entry.protection;
        }
    }
    for (const auto& entry : v.listEntries("")) {
        protections[entry.name] = entry.protection;
    }
    for (const auto& [path, file] : expected) {
        ASSERT_EQ(v.readFile(path), file.data) << path;
        EXPECT_EQ(protections.at(path), file.protection) << path;
    }
    t.expectBitmapConsistent();
}

} // namespace

// The low byte of the DOS type picks the variant: 3 is FFS with international names here, and 0 in
// the next test is plain OFS.
TEST(FfsHostCopy, ThousandFileTreeIntoFfs) {
    copyAndCheck(0x444F5303);
}

TEST(FfsHostCopy, ThousandFileTreeIntoOfs) {
    copyAndCheck(0x444F5300);
}

TEST(FfsHostCopy, SkippedItemsAreReportedAndTheRestIsCopied) {
    TempDir host;
    writeText(host / "good.txt", "good");
    // These are two files on a case-sensitive host but one name on the volume. The second must be
    // reported, not replace the first.
    writeText(host / "A.txt", "upper");
    writeText(host / "a.txt", "lower");
    writeText(host / std::string(31, 'n'), "too long");
    fs::create_symlink(host / "missing", host / "dangling");
    // A link to a file is followed; a FIFO is left out at once (opening it would block).
    fs::create_symlink(host / "good.txt", host / "linked.txt");
    ASSERT_EQ(::mkfifo((host / "pipe").c_str(), 0600), 0);
    fs::create_directories(host / "Sub");
    writeText(host / "Sub" / "inner.txt", "inner");
    TestVolume t(testPartition(0x444F5301, 20, 88));

    testing::internal::CaptureStderr();
    // The exception comes after the rest has been copied, so the files checked below must be there
    // even though the call threw.
    try {
        t.volume->copyFromHost(host.path(), "Dest", false);
        ADD_FAILURE() << "a lossy copy reported success";
    } catch (const HostCopyIncomplete& incomplete) {
        std::set<std::string> failed;
        for (const auto& failure : incomplete.failures()) {
            failed.insert(fs::path(failure.hostPath).filename().string());
        }
        EXPECT_EQ(failed, (std::set<std::string>{"a.txt", std::string(31, 'n'), "dangling", "pipe"}));
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("disk fs copy: skipping 'a.txt'"), std::string::npos) << err;
    EXPECT_NE(err.find("disk fs copy: skipping 'dangling'"), std::string::npos) << err;
    EXPECT_EQ(t.volume->readFile("Dest/A.txt"), (Bytes{'u', 'p', 'p', 'e', 'r'}));
    EXPECT_EQ(t.volume->readFile("Dest/good.txt").size(), 4u);
    EXPECT_EQ(t.volume->readFile("Dest/linked.txt"), (Bytes{'g', 'o', 'o', 'd'}));
    EXPECT_EQ(t.volume->readFile("Dest/Sub/inner.txt").size(), 5u);
    // Here the item that cannot be copied is the one asked for, first by its 31-byte name and then
    // because it does not exist.
    EXPECT_THROW(t.volume->copyFromHost(host / std::string(31, 'n'), std::string(31, 'n'), false),
                 AmigaDiskError);
    EXPECT_THROW(t.volume->copyFromHost(host / "nothing-here", "x", false), AmigaDiskError);
}

TEST(FfsHostCopy, DiskFullStopsTheCopyAndTheImageIsNeverCopiedIntoItself) {
    TempDir host;
    // Five files of 100 blocks need 500 blocks for data alone, while the partition has 2 × 100 =
    // 200, so the second file cannot fit.
    for (int i = 0; i < 5; ++i) {
        writeFile(host / ("big" + std::to_string(i)), pseudoRandomBytes(100 * 512, uint32_t(i)));
    }
    TestVolume t(testPartition(0x444F5301, 2, 100));
    // The image met as a file inside a copied folder is left out too.
    testing::internal::CaptureStderr();
    // Copies the folder that holds the image itself. The image is left out with a warning and no
    // exception, and the folder is still made, empty.
    t.volume->copyFromHost(t.dir.path(), "folder", false);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("it is the disk image being written"),
              std::string::npos);
    EXPECT_TRUE(t.volume->listEntries("folder").empty());
    try {
        t.volume->copyFromHost(host.path(), "", false);
        ADD_FAILURE() << "disk full went unnoticed";
    } catch (const AmigaDiskError& error) {
        // A full disk must end the copy with its own kind of error and not be counted as one more
        // skipped item.
        EXPECT_EQ(error.kind(), AmigaDiskError::Kind::diskFull);
    }

    testing::internal::CaptureStderr();
    // The same rule holds when the image is the item asked for: the call returns normally, and the
    // failing read below shows that no entry was made.
    t.volume->copyFromHost(t.image, "self", false);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("it is the disk image being written"),
              std::string::npos);
    EXPECT_THROW(t.volume->readFile("self"), AmigaDiskError);
}

namespace {

// A source item made by hand: a file, or a folder whose listing gives `children` or fails.
class HandMadeItem : public CopySourceItem {
public:
    // Without data the item is a folder. An empty Bytes still makes a file, since only the
    // presence of the optional is tested.
    HandMadeItem(std::string name, std::optional<Bytes> data)
        : name_(std::move(name)), data_(std::move(data)) {}

    std::vector<std::unique_ptr<HandMadeItem>> children;
    bool listingFails = false;

    const std::string& name() const override { return name_; }
    std::string location() const override { return "hand/" + name_; }
    bool listedAsFile() const override { return data_.has_value(); }
    Kind kind() override { return data_ ? Kind::file : Kind::folder; }
    bool isHostFile(const std::optional<HostFileIdentity>&) const override { return false; }
    std::optional<std::pair<int64_t, uint64_t>> folderIdentity() const override { return std::nullopt; }
    // Moves the children out, so an item can be listed only once; a second call would hand out
    // null pointers. The error thrown is the type the standard library uses for a folder that
    // cannot be read.
    std::vector<std::unique_ptr<CopySourceItem>> list() override {
        if (listingFails) {
            throw fs::filesystem_error("cannot list host folder", fs::path(location()),
                                       std::make_error_code(std::errc::permission_denied));
        }
        std::vector<std::unique_ptr<CopySourceItem>> items;
        for (auto& child : children) {
            items.push_back(std::move(child));
        }
        return items;
    }
    // Valid only for files: a folder has no data to dereference.
    CopySourceFile read(bool) override { return CopySourceFile(*data_, 0); }

private:
    std::string name_;
    std::optional<Bytes> data_;
};

} // namespace

// A folder the copy makes holds only what the copy put there, so new names in it are not looked
// up; but a subfolder whose listing failed stays behind, and an item of the same name later in
// that folder must take its place (as anywhere else), not stand beside it.
TEST(FfsHostCopy, AnEntryLeftByAFailedItemIsReplacedInAFolderTheCopyMade) {
    TestVolume t(testPartition(0x444F5301, 4, 88));
    HandMadeItem root("Root", std::nullopt);
    auto made = std::make_unique<HandMadeItem>("New", std::nullopt);
    auto unlistable = std::make_unique<HandMadeItem>("Data", std::nullopt);
    unlistable->listingFails = true;
    // "Data" must come before "data", so that its empty folder is already on the volume when the
    // file of the same folded name arrives.
    made->children.push_back(std::move(unlistable));
    made->children.push_back(std::make_unique<HandMadeItem>("data", Bytes{1, 2, 3}));
    made->children.push_back(std::make_unique<HandMadeItem>("other", Bytes{4}));
    root.children.push_back(std::move(made));

    testing::internal::CaptureStderr();
    // The failed listing is still reported at the end, although "data" and "other" are copied
    // after it.
    EXPECT_THROW(t.volume->copyFromSource(root, "Dest", false), HostCopyIncomplete);
    testing::internal::GetCapturedStderr();
    t.volume->flush();
    std::map<std::string, bool> listed;
    for (const auto& entry : t.volume->listEntries("Dest/New")) {
        EXPECT_TRUE(listed.emplace(entry.name, entry.isDirectory).second) << entry.name;
    }
    // The emplace above catches only the same spelling listed twice. This comparison catches
    // "Data" left beside "data", and the false values show that files, not folders, hold both
    // names.
    EXPECT_EQ(listed, (std::map<std::string, bool>{{"data", false}, {"other", false}}));
    EXPECT_EQ(t.volume->readFile("Dest/New/data"), (Bytes{1, 2, 3}));
}
