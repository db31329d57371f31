/*
 * Checks how the source set on a blank partition, a folder or a partition image from another disk,
 * becomes a copy assignment and a size. The tests build partitions in memory and point them at
 * real files in a temporary folder. Strict assignment stops with a SourceError at an unusable
 * source, while lenient assignment leaves out a source it can't reach. Automatic sizing measures a
 * folder on disk, but for an image it works from the counts stored with it.
 */
#include "buildkit/model/BlankPartitionSources.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "testing/TempFiles.hpp"

using namespace BuildKit;
using namespace BuildKit::BlankPartitionSources;
namespace fs = std::filesystem;

namespace {

AmigaPartition part(const std::string& name, int64_t mib) {
    AmigaPartition p;
    p.name = name;
    p.sizeMiB = mib;
    return p;
}

} // namespace

TEST(InspectBlankSources, StrictChecksNameTheFirstUnusableSourceLenientSkipsIt) {
    OrvaneTesting::TempDir dir;
    fs::create_directories(dir / "folder");
    OrvaneTesting::writeText(dir / "file", "x");
    OrvaneTesting::writeText(dir / "card.img", "image");

    auto folder = part("DH0", 500);
    // The spaces and newline around the path must be trimmed: the expected assignment holds the
    // bare folder path.
    folder.sourceDirectoryPath = "  " + (dir / "folder").string() + "\n";
    auto image = part("DH1", 300);
    image.imageSource =
        PartitionImageSource::make((dir / "card.img").string(), "DH0", "Work", 0x444F5303, 0, 0);
    image.imageSource->sliceStartLBA = 2048;
    // An assignment carries the partition's index in the full list, so DH2, which has no source,
    // leaves a gap: the indices are 0 and 2, not 0 and 1.
    const auto ok = assignments({folder, part("DH2", 300), image}, true);
    ASSERT_EQ(ok.size(), 2u);
    EXPECT_EQ(ok[0], (Assignment{0, "DH0", dir / "folder", std::nullopt, std::nullopt}));
    EXPECT_EQ(ok[1], (Assignment{2, "DH1", dir / "card.img", "DH0", 2048}));
    EXPECT_EQ(
        contentMappings({folder, image}),
        (std::vector<PartitionContentMapping>{{"DH0", (dir / "folder").string(), std::nullopt, std::nullopt},
                                              {"DH1", (dir / "card.img").string(), "DH0", 2048}}));

    auto autoNoSource = part("DH3", 300);
    autoNoSource.autoSizeFromSource = true;
    auto notFolder = part("DH4", 300);
    notFolder.sourceDirectoryPath = (dir / "file").string();
    auto missingFolder = part("DH5", 300);
    missingFolder.sourceDirectoryPath = (dir / "gone").string();
    auto missingImage = part("DH6", 300);
    missingImage.imageSource = PartitionImageSource::make((dir / "gone.img").string(), "DH0", "W", 0, 0, 0);
    // Copied from the valid image, so only the content counts make it fail: 524,288,000 bytes are
    // 500 MiB, already more than the partition's 300 MiB.
    auto tooSmall = image;
    tooSmall.imageSource->contentBytes = 524'288'000;
    tooSmall.imageSource->entryCount = 20'000;
    const struct {
        AmigaPartition partition;
        std::string message;
    } cases[] = {
        {autoNoSource, "DH3 is set to auto-size, but no source directory is assigned."},
        {notFolder, "Source path for DH4 is not a directory: " + (dir / "file").string()},
        {missingFolder, "Source directory for DH5 is not accessible: " + (dir / "gone").string()},
        {missingImage, "The image DH6 is copied from is not accessible: " + (dir / "gone.img").string()},
        {tooSmall, "DH1 is too small for its content; it needs at least 592 MiB."},
    };
    for (const auto& c : cases) {
        try {
            assignments({folder, c.partition}, true);
            ADD_FAILURE() << c.message;
        } catch (const SourceError& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
        // DH0 is assigned in each case. The undersized DH1 stays too, because its image can be
        // read and only the size is wrong; the other four give no assignment.
        EXPECT_EQ(assignments({folder, c.partition}, false).size(), c.partition.name == "DH1" ? 2u : 1u)
            << c.message;
    }
}

TEST(InspectBlankSources, AutoSizingUsesFolderBytesAndImageFootprints) {
    OrvaneTesting::TempDir dir;
    fs::create_directories(dir / "src" / ".hidden");
    // Allocated without writing: the count is of blocks the files occupy.
    for (const auto& [file, bytes] : {std::pair{dir / "src" / "a.bin", 300 << 20},
                                      std::pair{dir / "src" / ".hidden" / "skip.bin", 400 << 20}}) {
        const int fd = ::open(file.c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        // posix_fallocate returns the error number itself instead of setting errno, so zero is the
        // value to test for.
        ASSERT_EQ(::posix_fallocate(fd, 0, bytes), 0);
        ::close(fd);
    }
    OrvaneTesting::writeText(dir / "src" / "sparse.bin", "");
    // Growing the empty file leaves a hole: its length becomes 1 GiB without data blocks being
    // written.
    fs::resize_file(dir / "src" / "sparse.bin", 1 << 30);
    // The hidden tree is left out and the sparse gigabyte counts only what the filesystem holds
    // for it (nothing, or a block or two).
    const int64_t bytes = directoryContentBytes(dir / "src");
    EXPECT_GE(bytes, int64_t(300) << 20);
    // The 1 MiB of slack covers small extra blocks; counting the hidden 400 MiB or the sparse
    // file's length would go far past it.
    EXPECT_LT(bytes, (int64_t(300) << 20) + (1 << 20));

    auto folder = part("DH0", 100);
    folder.sourceDirectoryPath = (dir / "src").string();
    folder.autoSizeFromSource = true;
    OrvaneTesting::writeText(dir / "card.img", "image");
    auto image = part("DH1", 100);
    image.fileSystemID = "PFS3 (PDS3)";
    image.autoSizeFromSource = true;
    image.imageSource =
        PartitionImageSource::make((dir / "card.img").string(), "DH0", "Work", 0, 524'288'000, 20'000);
    // Has the same folder but not the auto-size flag, so it keeps its 100 MiB although the folder
    // holds more.
    auto fixed = part("DH2", 100);
    fixed.sourceDirectoryPath = (dir / "src").string();
    const auto sized = autoSized({folder, image, fixed}, true);
    EXPECT_GE(sized[0].sizeMiB, 441); // 300 MiB x 1.15 + 96
    EXPECT_LE(sized[0].sizeMiB, 443);
    // The image's counts stand for 500 MiB in 20,000 entries. The folder rule would give 500 x
    // 1.15 + 96 = 671, so images follow a rule of their own.
    EXPECT_EQ(sized[1].sizeMiB, 631);
    EXPECT_EQ(sized[2].sizeMiB, 100) << "only auto-sized partitions change";

    // The margin does not grow in proportion: going from 8 to 16 more than triples it, while 16 to
    // 256 adds only 500.
    EXPECT_EQ(CardMargin::defaultMB(4), 0);
    EXPECT_EQ(CardMargin::defaultMB(8), 300);
    EXPECT_EQ(CardMargin::defaultMB(16), 1000);
    EXPECT_EQ(CardMargin::defaultMB(256), 1500);
}
