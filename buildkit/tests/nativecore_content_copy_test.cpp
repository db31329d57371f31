// Filling partitions of a new image from partitions of other images.

#include <gtest/gtest.h>

#include "buildkit/nativecore/NativeBuildCore.hpp"
#include "buildkit/nativecore/NativeBuildEngineError.hpp"
#include "buildkit/tests/NativeCoreSettings.hpp"
#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/ffs/FFSFileSystem.hpp"
#include "diskkit/open/OpenAmigaVolume.hpp"
#include "diskkit/partitions/RigidDiskBlock.hpp"
#include "diskkit/volume/AmigaVolumeCopy.hpp"
#include "testing/FfsBitmapCheck.hpp"
#include "testing/Fixtures.hpp"
#include "testing/Pfs3Checker.hpp"
#include "testing/VolumeTree.hpp"

using namespace BuildKit;
using namespace DiskKit;
using namespace OrvaneTesting;
using namespace NativeCoreTestSupport;
namespace fs = std::filesystem;

namespace {

// Builds a small four-partition disk image and runs NativeBuildCore::copyPartitionContent on it,
// then judges the result by reading the image back. Each test makes its own image through
// fourPartitionImage, describes a copy with mapping, and passes a log sink whose lines are part of
// what is checked. targetTree reads the written partition and manifestTree the fixture's list,
// both in one form, so that a plain map comparison shows a missing, extra or altered entry. Later
// copies in a test see what earlier ones wrote, so their order and their target partitions matter.
constexpr int64_t kContentMiB = 1048576;

// DH0 DOS\3, DH1 and DH2 DOS\7, DH3 PFS3 on the rest.
fs::path fourPartitionImage(const TempDir& dir) {
    // The image lives in the caller's TempDir, so that object must outlive the returned path. The
    // three fixed partitions take 32 MiB each, the 96 MiB term of the size, and DH3 gets what
    // remains.
    const auto image = dir / "target.hdf";
    auto settings =
        blankSettings(image, 68 * 516096 + 96 * kContentMiB + 300 * kContentMiB,
                      partitionArgs({"DH0:Sys:32:Ffs:512:1:0", "DH1:One:32:FfsLong:512:0:0",
                                     "DH2:Two:32:FfsLong:512:0:0", "DH3:Pfs:remaining:Pfs3:512:0:0"}));
    // Both handler paths must be set before planLayout and buildDisk, which are given these same
    // settings.
    settings.adfDirPath = adfFolder(dir / "adfs").string();
    settings.pfs3AioPath = pfs3Handler(dir / "pfs3aio").string();
    NativeBuildCore::buildDisk(NativeBuildCore::planLayout(settings), settings, image,
                               [](const std::string&) {});
    return image;
}

PartitionContentMapping mapping(const std::string& target, const fs::path& source,
                                const std::string& partition, std::optional<int64_t> slice = std::nullopt) {
    PartitionContentMapping m;
    m.partitionName = target;
    m.hostPath = source.string();
    m.sourcePartitionName = partition;
    // Without a slice the field stays nullopt, as for a source whose partition table is not inside
    // a slice of a larger card.
    m.sourceSliceLBA = slice;
    return m;
}

// The fixture's manifest rows of one partition, as a volume tree would list them.
std::map<std::string, std::string> manifestTree(const std::string& fixture, const std::string& container) {
    std::map<std::string, std::string> tree;
    // Rows of the fixture's other containers are skipped. A file becomes "file " plus its hash and
    // a directory just "dir", so the comparison covers contents and kinds but not dates or
    // comments.
    for (const auto& row : manifestEntries(fixture))
        if (row.container == container)
            tree[row.path] = row.type == "dir" ? "dir" : "file " + row.sha256;
    return tree;
}

std::map<std::string, std::string> targetTree(const fs::path& image, const std::string& partition) {
    // Opened read-only, so looking at the result cannot alter the image that later checks read.
    auto volume = openAmigaVolume(image, partition, std::nullopt, true);
    std::map<std::string, std::string> tree;
    for (const auto& [path, content] : volumeTree(*volume))
        tree[path] = content == "<dir>" ? "dir" : "file " + sha256Hex(Bytes(content.begin(), content.end()));
    return tree;
}

} // namespace

TEST(PartitionContentCopy, CopiesTheThreeFixturesIntoFfsAndPfs3) {
    TempDir dir;
    const auto image = fourPartitionImage(dir);
    const auto hdf = fixturePath("amiga/hdf-rdb-2part.hdf");
    const auto card = fixturePath("fat/card-mbr-fat32-rdb.img");
    const auto pfs3 = fixturePath("pfs3/pfs3-handler-written.hdf");
    // Taken before the first copy, because this fixture is the source of two copies and is hashed
    // again after them.
    const auto hdfBefore = sha256Hex(readFile(hdf));

    Logged logged;
    NativeBuildCore::copyPartitionContent(mapping("DH3", hdf, "DH0"), image, logged.log());
    // The card's partition table sits inside a slice, so the mapping names the slice's first
    // block: 71680 blocks of 512 bytes is 35 MiB into the card.
    NativeBuildCore::copyPartitionContent(mapping("DH1", card, "DH1", 71680), image, logged.log());
    NativeBuildCore::copyPartitionContent(mapping("DH2", pfs3, "PDH0"), image, logged.log());
    NativeBuildCore::copyPartitionContent(mapping("DH0", hdf, "DH0"), image, logged.log());

    EXPECT_EQ(targetTree(image, "DH3"), manifestTree("amiga/hdf-rdb-2part.hdf", "DH0"));
    EXPECT_EQ(targetTree(image, "DH1"), manifestTree("fat/card-mbr-fat32-rdb.img", "DH1"));
    EXPECT_EQ(targetTree(image, "DH2"), manifestTree("pfs3/pfs3-handler-written.hdf", "PDH0"));
    EXPECT_EQ(targetTree(image, "DH0"), manifestTree("amiga/hdf-rdb-2part.hdf", "DH0"));
    EXPECT_EQ(sha256Hex(readFile(hdf)), hdfBefore) << "sources are opened read-only";

    // The kit's own checks of what was written.
    auto device = BlockDevice::open(image, 512, true);
    const auto rdb = RigidDiskBlock::scan(*device, 0);
    // DH3 is left out because it holds PFS3, which has no FFS bitmap; it gets its own checker
    // below.
    for (const char* name : {"DH0", "DH1", "DH2"}) {
        auto ffs = FFSFileSystem::open(device, name);
        const auto& layout = ffs->layout();
        OrvaneTesting::expectBitmapConsistent(*device, ffs->partitionStartByte(), layout.fsBlockSize,
                                              layout.totalFSBlocks, layout.reserved, ffs->rootBlock(), false);
    }
    const auto* dh3 = rdb.findPartition("DH3");
    ASSERT_NE(dh3, nullptr);
    // Partition bounds are in cylinders while the checker takes a first block and a block count.
    // highCyl is inclusive, hence the + 1: with 1008 blocks per cylinder, cylinders 10 to 14 start
    // at block 10080 and span 5040 blocks. The cast keeps the product in 64 bits.
    const int64_t cylinderBlocks = int64_t(dh3->surfaces) * dh3->blocksPerTrack;
    const auto check = checkPfs3Volume(*device, dh3->lowCyl * cylinderBlocks,
                                       uint32_t((dh3->highCyl - dh3->lowCyl + 1) * cylinderBlocks));
    EXPECT_TRUE(check.ok()) << check.text();

    EXPECT_TRUE(logged.has("==> [native-engine] Copying DH0 of hdf-rdb-2part.hdf -> DH3")) << logged.text();
    EXPECT_TRUE(logged.has("+ [VadozIrezEve] 99 files, 6 dirs, 0 MiB \u2192 DH3")) << logged.text();
    EXPECT_TRUE(logged.has("==> [native-engine] Copying PDH0 of pfs3-handler-written.hdf -> DH2"));
}

TEST(PartitionContentCopy, LongNamesIntoShortNamesAndCommentsIntoLongNames) {
    TempDir dir;
    const auto image = fourPartitionImage(dir);
    Logged logged;
    // DOS\7 names longer than 30 characters cannot go into DOS\3.
    NativeBuildCore::copyPartitionContent(mapping("DH0", fixturePath("amiga/hdf-rdb-2part.hdf"), "DH1"),
                                          image, logged.log());
    // A name that does not fit (this one has 58 characters) costs only that file: the copy warns
    // and returns normally instead of throwing.
    EXPECT_TRUE(logged.has("WARN: DH0:A file name that is much longer than thirty characters.txt not copied "
                           "(name longer than 30 characters, the target's limit)"))
        << logged.text();

    // Comments of a DOS\3 source have no place on DOS\7.
    {
        // The block closes the volume after its flush, so the file copy below finds both new files
        // in the image.
        auto source = openAmigaVolume(image, "DH0", std::nullopt, false);
        source->writeFile("Noted", Bytes{'n'}, AmigaEntryMetadata{0, "a comment", std::nullopt});
        // Has no comment, so the expected count of 1 shows that the note counts comments rather
        // than files.
        source->writeFile("Plain", Bytes{'p'}, AmigaEntryMetadata{});
        source->flush();
    }
    // A copy is needed because the image being built is refused as its own source.
    fs::copy_file(image, dir / "source.hdf");
    // Drops the first copy's lines, so that the last line can only come from the second.
    logged.lines.clear();
    NativeBuildCore::copyPartitionContent(mapping("DH2", dir / "source.hdf", "DH0"), image, logged.log());
    EXPECT_EQ(logged.lines.back(),
              "    note: 1 file comments not kept \u2014 long-filename FFS has no comment field");
}

TEST(PartitionContentCopy, RefusesMissingSourcesAndTheImageItself) {
    TempDir dir;
    const auto image = fourPartitionImage(dir);
    const auto before = sha256Hex(readFile(image));
    Logged logged;

    // No source partition is named, which makes this a folder mapping. It returns without a log
    // line or an error even though the folder does not exist.
    PartitionContentMapping folder;
    folder.partitionName = "DH0";
    folder.hostPath = "/nonexistent/folder";
    NativeBuildCore::copyPartitionContent(folder, image, logged.log());
    EXPECT_TRUE(logged.lines.empty()) << "a folder mapping is not this copy's";

    EXPECT_EQ(layoutErrorOf([&] {
                  NativeBuildCore::copyPartitionContent(mapping("DH0", dir / "gone.hdf", "DH0"), image,
                                                        logged.log());
              }),
              "source image missing for DH0: " + (dir / "gone.hdf").string());
    fs::create_symlink(image, dir / "link.hdf");
    // A hard link is a second name with no link to resolve, so comparing resolved paths would miss
    // it; the refusal has to recognise the file itself.
    fs::create_hard_link(image, dir / "hard.hdf");
    for (const char* alias : {"link.hdf", "hard.hdf"})
        EXPECT_EQ(layoutErrorOf([&] {
                      NativeBuildCore::copyPartitionContent(mapping("DH1", dir / alias, "DH0"), image,
                                                            logged.log());
                  }),
                  "DH1 cannot be copied from the image being built")
            << alias;

    // Kit errors pass unchanged: a partition named in another case, a source without an RDB.
    EXPECT_THROW(NativeBuildCore::copyPartitionContent(
                     mapping("DH1", fixturePath("amiga/hdf-rdb-2part.hdf"), "dh0"), image, logged.log()),
                 AmigaDiskError);
    writeFile(dir / "blank.hdf", Bytes(1024 * 1024, 0));
    EXPECT_THROW(
        NativeBuildCore::copyPartitionContent(mapping("DH1", dir / "blank.hdf", "DH0"), image, logged.log()),
        AmigaDiskError);
    // One hash covers the whole test: neither the ignored folder mapping nor any refused copy may
    // have changed a byte of the target.
    EXPECT_EQ(sha256Hex(readFile(image)), before);
}

TEST(PartitionContentCopy, ProgressLinesFollowTheInjectedClock) {
    TempDir dir;
    const auto image = fourPartitionImage(dir);
    const auto source = fixturePath("pfs3/pfs3-handler-written.hdf");
    auto countProgress = [&](std::chrono::seconds step, const std::string& target) {
        // clock-ok: an injected clock the test moves by hand
        auto now = std::chrono::steady_clock::time_point{};
        Logged logged;
        NativeBuildCore::copyPartitionContent(mapping(target, source, "PDH0"), image, logged.log(), {}, [&] {
            // Time moves only when the copy reads the clock, so the number of progress lines
            // depends on the number of readings and not on the computer's speed.
            now += step;
            return now;
        });
        return std::count_if(logged.lines.begin(), logged.lines.end(), [](const std::string& line) {
            // The closing summary also mentions MiB, so the indent is required too; the zero-step
            // run expecting 0 shows that no other line slips through.
            return line.rfind("    ", 0) == 0 && line.find(" MiB") != std::string::npos;
        });
    };
    EXPECT_EQ(countProgress(std::chrono::seconds(0), "DH1"), 0);
    // One clock reading before the copy and one per file: a line every second file.
    EXPECT_EQ(countProgress(std::chrono::seconds(1), "DH2"), 279 / 2);
}

TEST(PartitionContentCopy, CancelStopsTheCopy) {
    TempDir dir;
    const auto image = fourPartitionImage(dir);
    int polls = 0;
    // The first ten polls answer no and the eleventh yes, so the copy must keep polling while it
    // works: one that asked only at its start would finish without throwing.
    EXPECT_THROW(NativeBuildCore::copyPartitionContent(
                     mapping("DH2", fixturePath("pfs3/pfs3-handler-written.hdf"), "PDH0"), image,
                     [](const std::string&) {}, [&] { return ++polls > 10; }),
                 AmigaVolumeCopyCancelled);
}
