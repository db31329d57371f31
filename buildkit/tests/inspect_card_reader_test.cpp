/*
 * Checks how a card or disk image is turned into a list of byte regions and how these are copied
 * into an image file. The partition tables give the regions, normalized() sorts, clips and merges
 * them, and copy or save writes them to a temporary file that replaces the target once complete.
 * Slice starts are counted in 512-byte blocks but regions in bytes, hence the factors of 512.
 * After a failure the tests look at the folder as well as the target, since a leftover temporary
 * file is an error too.
 */
#include "buildkit/inspect/CardImageReader.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "InspectCardHelpers.hpp"
#include "buildkit/inspect/ReplacementImageFile.hpp"
#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/partitions/RigidDiskBlock.hpp"
#include "testing/Fixtures.hpp"
#include "testing/KilledProcess.hpp"
#include "testing/ScopedUmask.hpp"
#include "testing/TempFiles.hpp"
#include "testing/TreeListing.hpp"

using namespace BuildKit;
using namespace BuildKit::CardImageReader;
using DiskKit::BlockDevice;
using OrvaneTesting::entryNames;
using OrvaneTesting::fixturePath;
using OrvaneTesting::TempDir;
using Candidate = PartitionImageImport::Candidate;

namespace {

// One MiB: the stretch at the start of a card that regions() includes even when no partition is
// asked for.
constexpr int64_t kCardMiB = 1024 * 1024;

// The slice is given by its first block on the card, not by its running number or a byte offset.
Candidate named(const std::string& name, std::optional<int64_t> slice = std::nullopt) {
    Candidate c;
    c.partitionName = name;
    c.sliceStartLBA = slice;
    return c;
}

} // namespace

TEST(InspectCardReaderPeer, FixtureImagesGiveTheirDisksAndPlans) {
    BlockDevice hdf(fixturePath("amiga/hdf-rdb-2part.hdf"), 512, true);
    const auto hdfDisks = amigaDisks(hdf);
    ASSERT_EQ(hdfDisks.size(), 1u);
    EXPECT_EQ(hdfDisks[0].sliceStartLBA, 0);
    EXPECT_EQ(hdfDisks[0].number, 1);
    EXPECT_EQ(hdfDisks[0].partitionNames, (std::vector<std::string>{"DH0", "DH1"}));
    // A plan holds the regions in source offsets, the source offset that becomes 0 in the output,
    // and the output size.
    EXPECT_EQ(hdfDisks[0].plan, (ExportPlan{{{0, 5160960}}, 0, 5160960}));

    BlockDevice card(fixturePath("fat/card-mbr-fat32-rdb.img"), 512, true);
    const auto cardDisks = amigaDisks(card);
    ASSERT_EQ(cardDisks.size(), 1u);
    EXPECT_EQ(cardDisks[0].number, 1);
    EXPECT_EQ(cardDisks[0].id(), 71680);
    // The slice starts at byte 71680 * 512 = 36700160. The size of 5160960 bytes is ten cylinders
    // of 1008 sectors, so the plan covers the Amiga disk and not the FAT partition or the rest of
    // the card.
    EXPECT_EQ(cardDisks[0].plan, (ExportPlan{{{71680 * 512, 5160960}}, 71680 * 512, 5160960}));

    BlockDevice fatOnly(fixturePath("fat/card-mbr-fat32-only.img"), 512, true);
    EXPECT_TRUE(amigaDisks(fatOnly).empty());
    EXPECT_EQ(regions(fatOnly, {}), (std::vector<Region>{{0, kCardMiB}}));

    // The card's DH0 (cylinders 1-4 of 1008 sectors) with the first MiB and the RDB area.
    const auto rdb = DiskKit::RigidDiskBlock::scan(card, 71680);
    const int64_t slice = 71680 * 512;
    const int64_t cylinder = 1008 * 512;
    const auto wanted = regions(card, {named("DH0")});
    // DH0 begins one cylinder into the slice, behind the RDB area. The two may touch, in which
    // case regions() returns them as one, so the expected list goes through normalized() too.
    std::vector<Region> expected{{0, kCardMiB}, {slice, rdbAreaBytes(rdb)}, {slice + cylinder, 4 * cylinder}};
    EXPECT_EQ(wanted, normalized(expected, card.size()));
    // EXPECT_THROW looks at the type alone, so the inner handler checks the value and the text and
    // then throws again for the outer check. DH0 is found, so the error names dh1, in the spelling
    // asked for.
    EXPECT_THROW(
        {
            try {
                regions(card, {named("DH0"), named("dh1")});
            } catch (const ReadError& e) {
                EXPECT_EQ(e, ReadError::partitionNotFound("dh1"));
                EXPECT_STREQ(e.what(), "dh1 is no longer on the card.");
                throw;
            }
        },
        ReadError);
}

// A chosen partition that is not where the card's tables put it fails the read: left out, the
// image would lack the partition without a word.
TEST(InspectCardReader, AChosenPartitionNoLongerReadableFailsTheRead) {
    TempDir dir;
    constexpr int64_t slice = 71680;
    // The fixture card with one change to the partition block of DH0 (block `first`) or DH1.
    auto changed = [&](const std::string& name, bool second,
                       const std::function<void(DiskKit::Bytes&)>& change) {
        // Each change is made on a copy, so the shared fixture stays as it is for the other tests.
        const auto path = OrvaneTesting::scratchCopy("fat/card-mbr-fat32-rdb.img", dir / name);
        BlockDevice device(path, 512, false);
        const auto rdb = DiskKit::RigidDiskBlock::scan(device, slice);
        // DH0's block is the head of the list in the rigid disk block, and DH1's is reached
        // through the link in the first partition block. Both are block numbers within the slice,
        // so the slice start is added before the step to bytes.
        const uint32_t block = second ? rdb.partitionBlocks.at(0).nextPartitionBlock : rdb.partitionList;
        DiskKit::Bytes bytes = device.read((slice + block) * 512, 512);
        change(bytes);
        device.write(bytes, (slice + block) * 512);
        return path;
    };
    // One flipped bit without a new checksum makes the block of DH1 invalid. The case then asks
    // for DH0, whose own block is intact: a chain broken further on fails the read as well.
    const auto badChecksum = changed("checksum.img", true, [](DiskKit::Bytes& b) { b[240] ^= 1; });
    // The block is serialized again after the swap, so that it is refused for its geometry and not
    // for its checksum. DH0 spans cylinders 1 to 4, so it now starts at 4 and ends at 1.
    const auto backwards = changed("backwards.img", false, [](DiskKit::Bytes& b) {
        auto p = DiskKit::PartitionBlock::parse(b, 0);
        std::swap(p.lowCyl, p.highCyl);
        b = p.serialize(p.nextPartitionBlock);
    });
    struct Case {
        const char* name;
        std::filesystem::path image;
        Candidate wanted;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"a card without an Amiga slice", fixturePath("fat/card-mbr-fat32-only.img"), named("DH0"),
         "DH0 is no longer on the card."},
        {"a slice the card does not have", fixturePath("fat/card-mbr-fat32-rdb.img"), named("DH0", 5),
         "DH0 is no longer on the card."},
        {"a slice whose partition chain has a bad checksum", badChecksum, named("DH0"),
         "DH0 is no longer on the card."},
        {"a partition whose cylinders run backwards", backwards, named("DH0"),
         "invalid geometry: partition 'DH0' ends at cylinder 1, before its first cylinder 4"},
    };
    for (const auto& c : cases) {
        BlockDevice device(c.image, 512, true);
        // Getting past regions() is the failure. The cases end in different exception types, so
        // the handler takes std::exception and the text tells them apart.
        try {
            const auto got = regions(device, {c.wanted});
            ADD_FAILURE() << c.name << ": " << got.size() << " regions, the partition left out";
        } catch (const std::exception& e) {
            EXPECT_EQ(e.what(), c.error) << c.name;
        }
    }
}

TEST(InspectCardReaderPeer, TwoSliceCardNumbersSlicesAndFollowsPartitionsPastTheirEntry) {
    TempDir dir;
    const auto card = InspectTesting::makeTwoSliceCard(dir.path());
    BlockDevice device(card.path, 512, true);
    ASSERT_EQ(sliceList(device), (std::vector<int64_t>{2048, card.secondLBA}));
    const auto disks = amigaDisks(device);
    ASSERT_EQ(disks.size(), 2u);
    EXPECT_EQ(disks[0].number, 1);
    EXPECT_EQ(disks[0].plan, (ExportPlan{{{2048 * 512, 5160960}}, 2048 * 512, 5160960}));
    EXPECT_EQ(disks[1].number, 2);
    EXPECT_EQ(disks[1].partitionNames, (std::vector<std::string>{"DH0", "DH5"}));
    const auto second = DiskKit::RigidDiskBlock::scan(device, card.secondLBA);
    const int64_t lastEnd = second.partitionBlocks.back().endByteOffset(second);
    // This guards the premise: the last partition must really reach past the size in the slice's
    // table entry, or the plan below would not show which of the two ends is followed.
    ASSERT_GT(lastEnd, card.secondEntrySectors * 512);
    const int64_t start = card.secondLBA * 512;
    // The plan runs to the end of the last partition but no further than the card itself.
    EXPECT_EQ(disks[1].plan, (ExportPlan{{{start, std::min(lastEnd, card.size - start)}},
                                         start,
                                         std::min(lastEnd, card.size - start)}));

    // Without a slice a candidate is looked up in the first slice only.
    EXPECT_THROW(regions(device, {named("DH5")}), ReadError);
    const auto both = regions(device, {named("DH5", card.secondLBA), named("DH1")});
    const auto dh5 = second.partitionBlocks.back().deviceByteRange(card.secondLBA);
    // Neighbouring regions are merged, so DH5 may lie inside a larger one; the check is for
    // coverage, not for equal bounds.
    EXPECT_TRUE(std::any_of(both.begin(), both.end(), [&](const Region& r) {
        return r.offset <= dh5.start && r.end() >= std::min(dh5.end, card.size);
    }));
    EXPECT_EQ(both.back().end(), std::min(dh5.end, card.size));
}

TEST(InspectCardReader, NormalisingSortsClipsAndMerges) {
    // {0, 10} and {10, 5} touch and become {0, 15}, which also takes in {-5, 8} once it is clipped
    // to {0, 3}. {100, 50} and {140, 20} overlap and end at 160, giving {100, 60}. The empty
    // region disappears.
    EXPECT_EQ(normalized({{100, 50}, {0, 10}, {10, 5}, {140, 20}, {300, 0}, {-5, 8}}, 1000),
              (std::vector<Region>{{0, 15}, {100, 60}}));
    EXPECT_EQ(normalized({{900, 500}, {2000, 10}}, 1000), (std::vector<Region>{{900, 100}}));
    // Lengths from corrupt geometry saturate instead of wrapping.
    EXPECT_EQ(normalized({{500, INT64_MAX}}, 1000), (std::vector<Region>{{500, 500}}));
    EXPECT_EQ(totalBytes({{0, 10}, {20, 5}}), 15);

    DiskKit::RigidDiskBlock rdb;
    // The product of four such values is far beyond 64 bits, and the result must stop at
    // INT64_MAX.
    rdb.sectors = rdb.heads = rdb.loCylinder = rdb.blockSize = 0xFFFFFFFF;
    EXPECT_EQ(rdbAreaBytes(rdb), INT64_MAX);
    rdb = {};
    rdb.sectors = 32;
    rdb.heads = 64;
    rdb.loCylinder = 2;
    rdb.blockSize = 512;
    rdb.rdbBlockHi = 10;
    // 2 cylinders * 64 heads * 32 sectors * 512 bytes = 2097152. The area reaches up to the first
    // partition cylinder, well past block 10.
    EXPECT_EQ(rdbAreaBytes(rdb), 2097152);
}

TEST(InspectCardReaderPeer, SavedWholeCardEqualsTheSourceAndStaysSparse) {
    TempDir dir;
    const auto source = fixturePath("fat/card-mbr-fat32-rdb.img");
    BlockDevice device(source, 512, true);
    std::vector<std::pair<int64_t, int64_t>> calls;
    const auto target = dir / "saved.img";
    // The target exists beforehand, so the save has to replace a file and not just create one.
    OrvaneTesting::writeText(target, "the previous image");
    const int64_t written = save(device, wholeDiskPlan(device), target, [&](int64_t done, int64_t total) {
        calls.emplace_back(done, total);
        return true;
    });
    EXPECT_TRUE(InspectTesting::sameBytes(source, target));
    const auto dd = dir / "dd.img";
    // dd with conv=sparse leaves holes for blocks of zeros and gives the measure for how little
    // space the saved image may take.
    OrvaneTesting::runTool(
        {"dd", "if=" + source.string(), "of=" + dd.string(), "bs=4M", "conv=sparse", "status=none"},
        "coreutils");
    EXPECT_LE(OrvaneTesting::allocatedBytes(target), OrvaneTesting::allocatedBytes(dd));
    EXPECT_LE(written, device.size());
    ASSERT_FALSE(calls.empty());
    // Progress counts the zeros that were skipped too and so ends at the full size, while the
    // return value counts the bytes written.
    EXPECT_EQ(calls.back(), std::make_pair(device.size(), device.size()));
    EXPECT_EQ(calls.front().first, copyChunkBytes);
    EXPECT_EQ(entryNames(dir.path()), (std::set<std::string>{"dd.img", "saved.img"}));

    // A plan of the Amiga slice alone puts the slice start at offset 0.
    const auto disk = amigaDisks(device).at(0);
    save(device, disk.plan, dir / "slice.hdf", {});
    BlockDevice slice(dir / "slice.hdf", 512, true);
    EXPECT_EQ(slice.size(), 5160960);
    EXPECT_EQ(slice.read(0, 5160960), device.read(71680 * 512, 5160960));
}

TEST(InspectCardReader, MostlyEmptyLargeImageAllocatesOnlyItsDataChunks) {
    TempDir dir;
    const auto source = dir.sparseImage("big.img", int64_t(4) << 30);
    {
        BlockDevice writer(source, 512, false);
        // The division rounds each offset down to a block, so 5 becomes 0. The three blocks lie at
        // the start, in the middle and at the very end, each in a chunk of its own.
        for (const int64_t at : {int64_t(5), int64_t(1) << 31, (int64_t(4) << 30) - 512})
            writer.write(DiskKit::Bytes(512, 0xA5), at / 512 * 512);
        writer.sync();
    }
    BlockDevice device(source, 512, true);
    const auto target = dir / "copy.img";
    const int64_t written = copy(device, {{0, device.size()}}, target, 0, std::nullopt, {});
    // A chunk with a single non-zero byte is written whole: 1536 bytes of data cost three chunks,
    // and the rest of the 4 GiB stays a hole.
    EXPECT_EQ(written, 3 * copyChunkBytes);
    EXPECT_EQ(std::filesystem::file_size(target), uint64_t(4) << 30);
    EXPECT_LE(OrvaneTesting::allocatedBytes(target), 3 * copyChunkBytes);
    BlockDevice copied(target, 512, true);
    EXPECT_EQ(copied.read(int64_t(1) << 31, 512), DiskKit::Bytes(512, 0xA5));
}

TEST(InspectCardReader, CancelOrRefusalKeepsThePreviousFileAndLeavesNoTemporary) {
    TempDir dir;
    const auto source = dir / "source.img";
    // The fixed seed lets the same bytes be made again below, to show that the source is
    // unchanged.
    OrvaneTesting::writeFile(source, OrvaneTesting::pseudoRandomBytes(size_t(9 * kCardMiB), 7));
    BlockDevice device(source, 512, true);
    const auto target = dir / "target.img";
    OrvaneTesting::writeText(target, "previous");

    // Cancelled after the last chunk: still cancelled, and the old target survives.
    EXPECT_THROW(copy(device, {{0, device.size()}}, target, 0, std::nullopt,
                      [&](int64_t done, int64_t total) { return done < total; }),
                 ReadError);
    EXPECT_EQ(OrvaneTesting::readFile(target), (DiskKit::Bytes{'p', 'r', 'e', 'v', 'i', 'o', 'u', 's'}));
    // The old content alone would not show a temporary file left behind, so the folder is listed
    // too.
    EXPECT_EQ(entryNames(dir.path()), (std::set<std::string>{"source.img", "target.img"}));

    // A read that fails ahead of the copy (the region runs past the source's end) fails the copy
    // when it gets there, just the same.
    EXPECT_THROW(copy(device, {{0, device.size() + kCardMiB}}, target, 0, device.size() + kCardMiB, {}),
                 DiskKit::AmigaDiskError);
    EXPECT_EQ(OrvaneTesting::readFile(target), (DiskKit::Bytes{'p', 'r', 'e', 'v', 'i', 'o', 'u', 's'}));
    EXPECT_EQ(entryNames(dir.path()), (std::set<std::string>{"source.img", "target.img"}));

    // The source itself (also through a link), a folder or a device are never targets.
    std::filesystem::create_symlink(source, dir / "link.img");
    std::filesystem::create_directory(dir / "folder");
    OrvaneTesting::writeText(dir / "folder" / "keep.txt", "keep");
    // Writing over the source would destroy the data still to be read, and the link leads to the
    // same file under another name. The checks after the loop show that the refusals changed
    // neither the source nor the folder.
    for (const auto& bad : {source, dir / "link.img", dir / "folder", std::filesystem::path("/dev/null")})
        EXPECT_THROW(copy(device, {{0, kCardMiB}}, bad, 0, std::nullopt, {}), DiskKit::AmigaDiskError) << bad;
    EXPECT_EQ(OrvaneTesting::readFile(source), OrvaneTesting::pseudoRandomBytes(size_t(9 * kCardMiB), 7));
    EXPECT_TRUE(std::filesystem::exists(dir / "folder" / "keep.txt"));

    // No regions: a zero-filled file of the output size.
    EXPECT_EQ(copy(device, {}, dir / "empty.img", 0, 3 * kCardMiB, {}), 0);
    EXPECT_EQ(std::filesystem::file_size(dir / "empty.img"), uint64_t(3 * kCardMiB));
    // A folder that cannot take the file.
    EXPECT_THROW(copy(device, {{0, kCardMiB}}, dir / "missing" / "x.img", 0, std::nullopt, {}),
                 DiskKit::AmigaDiskError);
}

// A card saved over an image the user keeps at 0600 (an image can hold key files) does not open it
// to others, whatever the umask, and a link the user made to the image stays a link to it.
TEST(InspectCardReader, ASaveKeepsTheModeOfTheImageItReplacesAndTheLinkToIt) {
    TempDir dir;
    const auto source = dir / "source.img";
    OrvaneTesting::writeFile(source, OrvaneTesting::pseudoRandomBytes(size_t(2 * kCardMiB), 3));
    BlockDevice device(source, 512, true);
    std::filesystem::create_directory(dir / "store");
    const auto image = dir / "store" / "card.img";
    OrvaneTesting::writeText(image, "previous");
    ASSERT_EQ(::chmod(image.c_str(), 0600), 0);
    // A relative link is resolved from its own folder, so it leads to store/card.img.
    std::filesystem::create_symlink("store/card.img", dir / "card.img");
    // With this umask a new file would get 0664, so a mode taken from the umask instead of the old
    // image would show.
    const OrvaneTesting::ScopedUmask umask(002);

    copy(device, {{0, device.size()}}, dir / "card.img", 0, std::nullopt, {});
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "card.img"));
    EXPECT_EQ(OrvaneTesting::readFile(image), OrvaneTesting::pseudoRandomBytes(size_t(2 * kCardMiB), 3));
    struct stat st {};
    ASSERT_EQ(::stat(image.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Listed in the real image's folder: the replacement leaves no extra file there either.
    EXPECT_EQ(entryNames(dir / "store"), std::set<std::string>{"card.img"});

    // With no earlier file there is no mode to keep, so the umask decides.
    copy(device, {{0, device.size()}}, dir / "new.img", 0, std::nullopt, {});
    ASSERT_EQ(::stat((dir / "new.img").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, umask.newFileMode());
}

// A save that is killed leaves its hidden, full-size temporary file; the next save into that
// folder removes it, and leaves alone what a running save holds, what another user owns and what
// is no such file.
TEST(InspectCardReader, AKilledSavesLeftoverGoesAtTheNextSaveIntoItsFolder) {
    TempDir dir;
    const auto savingFiles = [&] {
        std::set<std::string> names;
        for (const auto& name : entryNames(dir.path()))
            if (name.find(".saving-") != std::string::npos)
                names.insert(name);
        return names;
    };
    // The killed save: a process of its own, ended with SIGKILL while it writes.
    std::set<std::string> killedSaves;
    // The first function runs in the process to be killed, the second here while that process is
    // still running.
    ASSERT_TRUE(OrvaneTesting::runThenKill(
        [&] {
            // The object is static so that it outlives the function: a local one would be
            // destroyed on return and take its temporary file with it. SIGKILL runs no
            // destructors, so the file stays.
            static ReplacementImageFile file(dir / "card.img", 64 * kCardMiB);
            file.writeAt(DiskKit::Bytes(kCardMiB, 0x5A), 0);
        },
        [&] {
            killedSaves = savingFiles();
            ASSERT_EQ(killedSaves.size(), 1u);
            // While it still runs, another save into the folder leaves its file alone.
            {
                // Leftovers are cleared when an object like this is made. The other process still
                // holds its file, so both files must be there.
                ReplacementImageFile other(dir / "other.img", kCardMiB);
                EXPECT_EQ(savingFiles().size(), 2u);
            }
            // The second object went without finishing, and its destructor removed its own file
            // and nothing else.
            EXPECT_EQ(savingFiles(), killedSaves);
        }));
    EXPECT_EQ(savingFiles(), killedSaves) << "a killed save leaves its file";

    // The name contains ".saving-" but not the numbers a save puts after it, so it must not be
    // taken for a leftover.
    const std::string notOurs = ".notes.txt.saving-draft";
    OrvaneTesting::writeText(dir / notOurs, "a file of the user's own");
    // Named by a process that cannot be running, so only its owner keeps it.
    const std::string othersSave = ".shared.img.saving-999999999-0-17";
    OrvaneTesting::writeText(dir / othersSave, "another user's save");
    // Giving a file away takes root. Run as another user, the test owns this file itself, so it is
    // cleared like a leftover and is missing from the expected names below.
    if (::geteuid() == 0)
        ASSERT_EQ(::chown((dir / othersSave).c_str(), 65534, 65534), 0);
    ReplacementImageFile next(dir / "card.img", kCardMiB);
    // The new save is still open, so its own temporary file is among the names, while the killed
    // save's file must be gone.
    std::set<std::string> expected{next.temporaryPath().filename().string(), notOurs};
    if (::geteuid() == 0)
        expected.insert(othersSave);
    EXPECT_EQ(savingFiles(), expected);
    const std::string mine = "a file of the user's own";
    EXPECT_EQ(OrvaneTesting::readFile(dir / notOurs), DiskKit::Bytes(mine.begin(), mine.end()));
}
