/*
 * Drives a SourceSession end to end on files in a temporary directory: hard disk images with an
 * RDB or an MBR, ADF floppies, an LHA archive and host folders. Helpers build or patch an image
 * and wrap it in a descriptor; a test then calls open() for the partition list, backend(id) for
 * the volume behind one entry, and close() to flush and drop the back-ends. Work reaches the
 * session through sync(), which hands back the result or the exception, or through call(), which
 * delivers an Outcome by way of the event loop. Images are prepared before the session opens them,
 * except where a change behind its back is the point of the test.
 */
#include <gtest/gtest.h>

#include <functional>

#include "Orvane/core/browser/SourceSession.hpp"
#include "Orvane/tests/browser/BrowserTestSupport.hpp"
#include "Orvane/tests/support/CommandLineRebuild.hpp"
#include "diskkit/archives/LHAWriter.hpp"
#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/device/Checksums.hpp"
#include "diskkit/ffs/FFSFileSystem.hpp"
#include "diskkit/ffs/FFSFormatter.hpp"
#include "diskkit/open/OpenAmigaVolume.hpp"
#include "diskkit/partitions/DiskBuilder.hpp"
#include "diskkit/partitions/MBRPartitionTable.hpp"
#include "diskkit/partitions/PartitionBlock.hpp"
#include "diskkit/partitions/RigidDiskBlock.hpp"
#include "testing/Fixtures.hpp"
#include "testing/HandMadeAdf.hpp"
#include "testing/MakeAdf.hpp"
#include "testing/PartitionSpec.hpp"
#include "testing/TempFiles.hpp"
#include "testing/qt/EventLoop.hpp"

using namespace Orvane;
using namespace DiskKit;
using OrvaneTesting::TempDir;
namespace fs = std::filesystem;

namespace {

using D = BrowserSourceDescriptor;

SourceSessionPtr sessionOf(const D& descriptor, bool readOnly = false) {
    return std::make_shared<SourceSession>(descriptor, nullptr, readOnly);
}

// Whatever open() throws passes through sync() to the caller, so the tests for refused images can
// wrap this helper directly.
std::vector<BrowserPartition> openSession(const SourceSessionPtr& session) {
    return session->sync([](SourceSession& s) { return s.open(); });
}

// Rewrites the partition block of `driveName` in the RDB of a pure RDB image.
void patchPartition(const fs::path& image, const std::string& driveName,
                    const std::function<void(PartitionBlock&)>& patch) {
    // The device is local to the helper and is released on return, before the caller opens a
    // session on the same image.
    auto device = BlockDevice::open(image);
    const RigidDiskBlock rdb = RigidDiskBlock::scan(*device, 0);
    // Partition blocks form a linked list on disk that ends at noBlock. The limit of 16 steps
    // keeps a damaged list that points back into itself from looping forever.
    for (uint32_t block = rdb.partitionList, steps = 0; block != RigidDiskBlock::noBlock && steps < 16;
         ++steps) {
        // The block number is widened before the multiplication: block 0x800000 times 512 is 2^32,
        // which would wrap to 0 in 32 bits.
        PartitionBlock partition = PartitionBlock::parse(device->read(int64_t(block) * 512, 512), block);
        if (partition.driveName == driveName) {
            patch(partition);
            // The block goes back to the place it came from with its own next pointer, so the
            // partitions after it stay reachable whatever the patch changed.
            device->write(partition.serialize(partition.nextPartitionBlock), int64_t(block) * 512);
            return;
        }
        block = partition.nextPartitionBlock;
    }
    // FAIL() returns only from this helper; the calling test is marked as failed but runs on. The
    // macro also requires the helper to return void.
    FAIL() << "no partition " << driveName;
}

// A pure RDB image of 10 cylinders with the given partitions, FFS ones formatted.
fs::path rdbImage(const TempDir& dir, const std::string& name, const std::vector<PartitionSpec>& partitions) {
    const fs::path image = dir / name;
    // A cylinder is 16 * 63 blocks of 512 bytes, or 516096 bytes, so the file holds 12 of them:
    // 6193152 bytes. The expected partition sizes below are multiples of the same cylinder.
    DiskBuilder::build(image, 16 * 63 * 512 * 12, DiskLayout::pureRDB(partitions));
    auto device = BlockDevice::open(image);
    // The mask drops the low byte, so 0x444F5301 and 0x444F5303 both match and are formatted,
    // while 0x53465300 and 0x50445303 do not. 0x444F5304 would match too and is excluded by name,
    // so that partition stays unformatted. The loop reads a data member of a temporary, which
    // keeps the scan result alive until the loop ends; a getter returning a reference would not.
    for (const PartitionBlock& p : RigidDiskBlock::scan(*device, 0).partitionBlocks)
        if ((p.dosType & 0xFFFFFF00u) == 0x444F5300u && p.dosType != 0x444F5304u)
            FFSFormatter::format(*device, 0, FFSPartition::from(p),
                                 // clock-ok: the new volume's date stamp
                                 {p.driveName, std::chrono::system_clock::now()});
    return image;
}

// Keeps the order of the list, so comparing the result checks the listing order as well as the
// ids.
std::vector<std::string> idsOf(const std::vector<BrowserPartition>& partitions) {
    std::vector<std::string> out;
    for (const auto& p : partitions)
        out.push_back(p.id);
    return out;
}

} // namespace

TEST(BrowserCoreSession, CardShowsItsFatPartitionThenTheRdbOnes) {
    TempDir dir;
    const fs::path card = OrvaneTesting::scratchCopy("fat/card-mbr-fat32-rdb.img", dir / "card.img");
    auto session = sessionOf(D{D::Image{card}}, true);
    const auto partitions = openSession(session);
    // Sizes are block or cylinder counts in bytes, and the titles show them in decimal megabytes:
    // 69632 * 512 is 35651584, shown as 35.7 MB, and 4 cylinders are 2064384, shown as 2.1 MB. The
    // FAT entry comes first and its id carries its index; the RDB entries use their drive names.
    const std::vector<BrowserPartition> expected = {
        {"FAT #0", "BOOT — FAT32, 35.7 MB", BrowserPartition::Fat32{0}, 69632LL * 512},
        {"DH0", "DH0 — DOS\\3, 2.1 MB", BrowserPartition::Ffs{}, 4LL * 16 * 63 * 512},
        {"DH1", "DH1 — DOS\\7, 2.6 MB", BrowserPartition::Ffs{}, 5LL * 16 * 63 * 512},
    };
    EXPECT_EQ(partitions, expected);
    // Counted in blocks from the start of the card, not in bytes.
    EXPECT_EQ(session->sync([](SourceSession& s) { return s.sliceStartLBA(); }), 71680);
    const auto dh0 = session->sync([](SourceSession& s) { return s.backend("DH0")->listEntries(""); });
    EXPECT_FALSE(dh0.empty());
    const auto fat = session->sync([](SourceSession& s) { return s.backend("FAT #0")->listEntries(""); });
    EXPECT_FALSE(fat.empty());
    EXPECT_EQ(openSession(session), expected) << "a second open answers the same";
    // An id that was not listed gives the same error kind as a listed one asked for after close().
    EXPECT_EQ(BrowserTestSupport::browserErrorOf(
                  [&] { session->sync([](SourceSession& s) { s.backend("DH9"); }); }),
              BrowserError::Kind::notMounted);
    session->sync([](SourceSession& s) { s.close(); });
    // After close() the ids are still known but have no back-end until open() is called again.
    for (const auto& p : expected)
        EXPECT_EQ(BrowserTestSupport::browserErrorOf(
                      [&] { session->sync([&](SourceSession& s) { s.backend(p.id); }); }),
                  BrowserError::Kind::notMounted)
            << p.id;
    // close() may be repeated; the second call finds nothing left to flush or drop.
    EXPECT_NO_THROW(session->sync([](SourceSession& s) { s.close(); }));
    EXPECT_EQ(openSession(session), expected) << "the partitions stay known after close";
}

TEST(BrowserCoreSession, ASecondOpenReadsNothing) {
    TempDir dir;
    LHAWriter writer;
    writer.addFile("Tools/x", Bytes{1, 2, 3});
    OrvaneTesting::writeFile(dir / "a.lha", writer.finish());
    auto session =
        sessionOf(D{D::LhaArchive{dir / "a.lha", "host:" + (dir / "a.lha").string(), "a.lha", false}});
    const auto first = openSession(session);
    ASSERT_EQ(first.size(), 1u);
    // The size of 3 is that of the one packed file's contents, not the length of the archive on
    // disk.
    EXPECT_EQ(first[0], (BrowserPartition{"a.lha", "a.lha", BrowserPartition::Lha{}, 3}));
    // With the archive gone from disk, the second open() can only answer from what the session
    // already holds.
    fs::remove(dir / "a.lha");
    EXPECT_EQ(openSession(session), first);
}

TEST(BrowserCoreSession, AdfAndHostFolderOpenAsOnePartition) {
    TempDir dir;
    OrvaneTesting::makeAdf(dir / "wb.adf", "Workbench", {{"S/Startup-Sequence", {'x'}}});
    auto adf = sessionOf(D{D::Adf{dir / "wb.adf"}});
    const auto partitions = openSession(adf);
    ASSERT_EQ(partitions.size(), 1u);
    // The id of an ADF is the volume name, not the file name wb.adf.
    EXPECT_EQ(partitions[0].id, "Workbench");
    EXPECT_EQ(partitions[0].kind, BrowserPartition::Kind(BrowserPartition::Adf{}));
    // A double density floppy: 80 cylinders * 2 heads * 11 sectors * 512 bytes = 901120.
    EXPECT_EQ(partitions[0].sizeBytes, 901120);
    adf->sync([](SourceSession& s) { s.close(); });
    EXPECT_EQ(BrowserTestSupport::browserErrorOf(
                  [&] { adf->sync([](SourceSession& s) { s.backend("Workbench"); }); }),
              BrowserError::Kind::notMounted);

    fs::create_directories(dir / "Folder");
    // Asks for a read-only session on purpose: the check below shows that the flag does not carry
    // over to a host folder's back-end.
    auto host = sessionOf(D{D::HostFolder{dir / "Folder"}}, true);
    const auto hostPartitions = openSession(host);
    ASSERT_EQ(hostPartitions.size(), 1u);
    // A host folder is identified by its full path and titled by its last component, and its size
    // is reported as 0.
    EXPECT_EQ(hostPartitions[0],
              (BrowserPartition{(dir / "Folder").string(), "Folder", BrowserPartition::HostFolder{}, 0}));
    EXPECT_FALSE(host->sync([&](SourceSession& s) { return s.backend(hostPartitions[0].id)->isReadOnly(); }))
        << "a host folder is always writable";
}

TEST(BrowserCoreSession, DamagedAndForeignTablesGiveClearAnswers) {
    TempDir dir;
    const auto twoFfs = std::vector<PartitionSpec>{OrvaneTesting::partitionSpec("DH0", 0x444F5303, 4),
                                                   OrvaneTesting::partitionSpec("DH1", 0x444F5301, 0)};
    // Nothing known at all.
    OrvaneTesting::writeFile(dir / "noise.img", OrvaneTesting::pseudoRandomBytes(64 * 1024, 3));
    // 64 KiB is long enough to be read as a disk, so the refusal comes from finding no known
    // table, unlike the 100-byte file below.
    EXPECT_EQ(
        BrowserTestSupport::browserErrorOf([&] { openSession(sessionOf(D{D::Image{dir / "noise.img"}})); }),
        BrowserError::Kind::unsupportedPartition);
    // Cut short inside the first block.
    OrvaneTesting::writeFile(dir / "short.img", Bytes(100, 0));
    EXPECT_ANY_THROW(openSession(sessionOf(D{D::Image{dir / "short.img"}})));

    // An MBR signature over a table that means nothing: the RDB is still found.
    const fs::path signed_ = rdbImage(dir, "signed.img", twoFfs);
    {
        // The inner scope releases the device before the session opens the image.
        auto device = BlockDevice::open(signed_);
        Bytes block0 = device->read(0, 512);
        // Bytes 446 to 509 are the four 16-byte entries of an MBR. The pattern yields only 0xE0 to
        // 0xE6 (446 % 7 is 5, so the first byte is 0xE5), and no entry gets a valid status byte of
        // 0x00 or 0x80. The RDSK block starts in this same block 0; its beginning is left
        // untouched, so it can still be recognised.
        for (size_t i = 446; i < 510; ++i)
            block0[i] = uint8_t(0xE0 + i % 7);
        block0[510] = 0x55;
        block0[511] = 0xAA;
        device->write(block0, 0);
    }
    EXPECT_EQ(idsOf(openSession(sessionOf(D{D::Image{signed_}}))), (std::vector<std::string>{"DH0", "DH1"}));

    // Unsupported DOS types are listed and refused when opened.
    const fs::path foreign = rdbImage(dir, "foreign.img",
                                      {OrvaneTesting::partitionSpec("DH0", 0x444F5304, 3),
                                       OrvaneTesting::partitionSpec("SFS", 0x53465300, 3),
                                       OrvaneTesting::partitionSpec("PFS", 0x50445303, 0)});
    auto session = sessionOf(D{D::Image{foreign}});
    const auto partitions = openSession(session);
    ASSERT_EQ(partitions.size(), 3u);
    // The unsupported kind keeps the DOS type, so the later refusal can name it.
    EXPECT_EQ(partitions[0].kind, BrowserPartition::Kind(BrowserPartition::Unsupported{0x444F5304}));
    EXPECT_EQ(partitions[1].kind, BrowserPartition::Kind(BrowserPartition::Unsupported{0x53465300}));
    EXPECT_EQ(partitions[2].kind, BrowserPartition::Kind(BrowserPartition::Pfs3{}));
    // Caught by hand rather than through browserErrorOf because the wording of the message is
    // checked here, not the kind.
    try {
        session->sync([](SourceSession& s) { s.backend("DH0"); });
        ADD_FAILURE() << "DOS\\4 opened";
    } catch (const BrowserError& e) {
        EXPECT_STREQ(e.what(), "Partition type DOS\\4 is not supported for browsing.");
    }

    // Cylinders that run backwards, and a geometry whose size passes 64 bits: listed with size
    // 0; opening fails with an error, nothing hangs or crashes.
    const fs::path backwards = rdbImage(dir, "backwards.img", twoFfs);
    // Swapping makes the last cylinder lower than the first. With cylinders 11 to 6, for example,
    // high - low + 1 is -4, which in unsigned 32-bit arithmetic would become 4294967292 cylinders.
    patchPartition(backwards, "DH1", [](PartitionBlock& p) { std::swap(p.lowCyl, p.highCyl); });
    auto backwardsSession = sessionOf(D{D::Image{backwards}});
    EXPECT_EQ(openSession(backwardsSession).at(1).sizeBytes, 0);
    EXPECT_ANY_THROW(backwardsSession->sync([](SourceSession& s) { s.backend("DH1"); }));
    const fs::path huge = rdbImage(dir, "huge.img", twoFfs);
    {
        auto device = BlockDevice::open(huge);
        Bytes rdsk = device->read(0, 512);
        // Offsets 68 and 72 hold the drive's sectors per track and heads. The checksum has to be
        // embedded after both writes, since it covers them.
        writeBE32(rdsk, 0xFFFFFFFF, 68);
        writeBE32(rdsk, 0xFFFFFFFF, 72);
        embedAmigaChecksum(rdsk);
        device->write(rdsk, 0);
    }
    // The RDSK block's geometry does not size a partition: DH0 keeps its own; DH1's own passes
    // 64 bits.
    patchPartition(huge, "DH1", [](PartitionBlock& p) {
        // Nearly 2^32 cylinders * 2^32 surfaces * 2^32 blocks * 512 bytes is about 2^105, far
        // beyond a 64-bit size.
        p.highCyl = 0xFFFFFFF0;
        p.surfaces = p.blocksPerTrack = 0xFFFFFFFF;
    });
    const auto hugePartitions = openSession(sessionOf(D{D::Image{huge}}));
    ASSERT_EQ(hugePartitions.size(), 2u);
    // Four cylinders of 516096 bytes, taken from DH0's own partition block; using the patched
    // drive geometry would give another number.
    EXPECT_EQ(hugePartitions[0].sizeBytes, 4 * 16 * 63 * 512);
    EXPECT_EQ(hugePartitions[1].sizeBytes, 0);

    // A card whose Amiga slice starts past its end: the FAT32 partition alone.
    const fs::path card = OrvaneTesting::scratchCopy("fat/card-mbr-fat32-rdb.img", dir / "card.img");
    {
        auto device = BlockDevice::open(card);
        Bytes mbr = device->read(0, 512);
        MBRPartitionEntry slice = MBRPartitionTable::parse(mbr).partitions[1];
        // Block 0x7FFFFF00 lies about 1.1 TB into the card, far past the end of this image. Only
        // the start of the second MBR entry changes, so the FAT32 entry before it stays as it was.
        slice.lbaStart = 0x7FFFFF00;
        MBRPartitionTable::replaceEntry(mbr, 1, slice);
        device->write(mbr, 0);
    }
    EXPECT_EQ(idsOf(openSession(sessionOf(D{D::Image{card}}))), (std::vector<std::string>{"FAT #0"}));

    // Cut short after the RDB: listed, opening the partition fails.
    const fs::path cut = rdbImage(dir, "cut.img", twoFfs);
    // Leaves 3 of 12 cylinders. The RDB at the front survives, which is enough for listing, but
    // DH0 alone takes 4 cylinders, so DH1 behind it lies wholly past the end.
    fs::resize_file(cut, 3 * 16 * 63 * 512);
    auto cutSession = sessionOf(D{D::Image{cut}});
    EXPECT_EQ(idsOf(openSession(cutSession)), (std::vector<std::string>{"DH0", "DH1"}));
    EXPECT_ANY_THROW(cutSession->sync([](SourceSession& s) { s.backend("DH1"); }));
}

TEST(BrowserCoreSession, PartitionsOfOneDriveNameEachOpenAsThemselves) {
    TempDir dir;
    const fs::path image = rdbImage(dir, "twins.img",
                                    {OrvaneTesting::partitionSpec("DH0", 0x444F5303, 4),
                                     OrvaneTesting::partitionSpec("DH1", 0x444F5303, 0)});
    // The marker files are written while the drive names still differ, because openAmigaVolume
    // picks the partition by name. Once both are called DH0, the names of these files are the only
    // way to tell which partition was opened.
    for (const auto& [drive, file] : {std::pair{"DH0", "first"}, std::pair{"DH1", "second"}}) {
        auto volume = openAmigaVolume(image, drive, 0, false);
        volume->writeFile(file, Bytes{1}, AmigaEntryMetadata{});
        volume->flush();
    }
    patchPartition(image, "DH1", [](PartitionBlock& p) { p.driveName = "DH0"; });
    auto session = sessionOf(D{D::Image{image}});
    // The first partition keeps the plain drive name as its id and the repeat gets a numbered
    // suffix, so ids stay distinct within a session.
    EXPECT_EQ(idsOf(openSession(session)), (std::vector<std::string>{"DH0", "DH0 #2"}));
    auto listing = [&](const std::string& id) {
        // at(0) throws on an empty root, so opening a partition without its marker file fails the
        // test instead of reading past the list.
        return session->sync([&](SourceSession& s) { return s.backend(id)->listEntries("").at(0).name; });
    };
    EXPECT_EQ(listing("DH0"), "first");
    EXPECT_EQ(listing("DH0 #2"), "second");
}

TEST(BrowserCoreSession, AFailedFlushReachesTheCaller) {
    TempDir dir;
    const fs::path image = rdbImage(dir, "flush.img", {OrvaneTesting::partitionSpec("DH0", 0x444F5303, 0)});
    auto session = sessionOf(D{D::Image{image}});
    openSession(session);
    session->sync([](SourceSession& s) {
        // The hook is installed after the write has been accepted, so the exception comes from
        // flushing the pending changes in close(), not from writeFile. The explicit bool return
        // type is needed because a lambda that only throws would deduce void.
        s.backend("DH0")->writeFile("pending", Bytes(5000, 7), AmigaEntryMetadata{});
        s.device()->setWriteHook(
            [](int64_t, int64_t) -> bool { throw std::runtime_error("card pulled out"); });
    });
    EXPECT_THROW(session->sync([](SourceSession& s) { s.close(); }), std::exception);
    // The back-ends stay (their changes are not lost), and a later close does nothing.
    EXPECT_NO_THROW(session->sync([](SourceSession& s) { s.close(); }));
    // After a successful close() this call would report notMounted; after the failed one the
    // back-end is still there.
    EXPECT_NO_THROW(session->sync([](SourceSession& s) { s.backend("DH0"); }));
}

// A script builds the image again while the file manager has it open: a new file takes its name,
// and what were written to the open one would be lost with it. Every change from then on is refused
// with the reason, and the new image stays as the build made it.
TEST(BrowserCoreSession, AnImageBuiltAgainMeanwhileTakesNoMoreChanges) {
    TempDir dir;
    const fs::path image = rdbImage(dir, "x.hdf", {OrvaneTesting::partitionSpec("DH0", 0x444F5303, 0)});
    auto session = sessionOf(D{D::Image{image}});
    openSession(session);
    // Made while the image is still the one that was opened. It also gives the rename below an
    // existing source, so its refusal cannot be put down to a missing entry.
    session->sync([](SourceSession& s) { s.backend("DH0")->makeDirectory("Before"); });
    OrvaneCoreTesting::rebuildWithOrvane(image);
    // Taken after the rebuild and compared again after close(), so a write to the new file by a
    // refused change or by the final flush would show.
    const std::string rebuilt = OrvaneTesting::sparseFileDigest(image);

    const std::vector<std::function<void(BrowserVolumeBackend&)>> changes{
        [](BrowserVolumeBackend& b) { b.makeDirectory("After"); },
        [](BrowserVolumeBackend& b) { b.writeFile("note", Bytes(100, 1), AmigaEntryMetadata{}); },
        [](BrowserVolumeBackend& b) { b.rename("Before", "Renamed"); },
    };
    // Each kind of change runs against the same open session, so the refusal must hold again and
    // again, not just the first time.
    for (const auto& change : changes) {
        try {
            session->sync([&](SourceSession& s) { change(*s.backend("DH0")); });
            ADD_FAILURE() << "changed";
        } catch (const BrowserError& error) {
            EXPECT_EQ(error.kind(), BrowserError::Kind::imageReplaced);
            EXPECT_EQ(std::string(error.what()),
                      "x.hdf was replaced by another file since it was opened here; nothing was written. "
                      "Reopen it to see it as it is now.");
        }
    }
    EXPECT_NO_THROW(session->sync([](SourceSession& s) { s.close(); }));
    EXPECT_EQ(OrvaneTesting::sparseFileDigest(image), rebuilt);
}

TEST(BrowserCoreSession, TreeWalksStayInsideTheirTrees) {
    TempDir dir;
    OrvaneTesting::makeAdf(
        dir / "disk.adf", "Disk",
        {{"Drawer/a", {'a'}}, {"Drawer/Sub/b", {'b'}}, {"Other/c", {'c'}}, {"dots", {'d'}}});
    {
        auto volume = FFSFileSystem::openADF(dir / "disk.adf", false);
        // The link sits inside Drawer but points outside it, which lets the walk below show
        // whether it is followed or copied.
        volume->createSoftLink("Drawer/soft", "Other/c", AmigaEntryMetadata{});
        volume->flush();
    }
    auto session = sessionOf(D{D::Adf{dir / "disk.adf"}});
    openSession(session);
    fs::create_directories(dir / "out");
    session->sync([&](SourceSession& s) {
        auto backend = s.backend("Disk");
        s.exportRecursively(*backend, "Drawer", true, "", dir / "out" / "Drawer");
    });
    EXPECT_TRUE(fs::exists(dir / "out" / "Drawer" / "Sub" / "b"));
    // symlink_status looks at the link itself. A plain exists() on the path would follow it and
    // report a dangling host link as absent, hiding an exported one.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "out" / "Drawer" / "soft")))
        << "soft links are not exported";
    session->sync([&](SourceSession& s) {
        auto backend = s.backend("Disk");
        s.removeRecursively(*backend, "Drawer", true);
        // The root held Drawer, Other and dots; 2 entries remain once Drawer is gone.
        EXPECT_EQ(backend->listEntries("").size(), 2u);
    });
    // Closed before the image is edited directly below, so no open session holds changes to it.
    session->sync([](SourceSession& s) { s.close(); });

    // An entry named ".." is refused before anything is written outside.
    OrvaneTesting::renameAdfRootEntry(dir / "disk.adf", "dots", "..");
    auto hostile = sessionOf(D{D::Adf{dir / "disk.adf"}});
    openSession(hostile);
    fs::create_directories(dir / "jail" / "in");
    // The target is jail/in, so following the name \"..\" would land in jail. The directory count
    // below then rises from 1 to 2.
    EXPECT_EQ(BrowserTestSupport::browserErrorOf([&] {
                  hostile->sync([&](SourceSession& s) {
                      s.exportRecursively(*s.backend("Disk"), "..", false, "", dir / "jail" / "in");
                  });
              }),
              BrowserError::Kind::invalidName);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "jail"), fs::directory_iterator()), 1);

    // A drawer that lists itself ends in an error, not a walk without end.
    OrvaneTesting::makeAdf(dir / "loop.adf", "Loop", {{"Loop/x", {'x'}}});
    OrvaneTesting::loopAdfRootDirectory(dir / "loop.adf", "Loop");
    auto looping = sessionOf(D{D::Adf{dir / "loop.adf"}});
    openSession(looping);
    fs::create_directories(dir / "loopout");
    // \"Loop\" is used twice here: as the volume name that selects the back-end and as the drawer
    // that contains itself. Export and removal walk the tree separately, so each needs its own
    // check that the depth limit stops it.
    EXPECT_EQ(BrowserTestSupport::browserErrorOf([&] {
                  looping->sync([&](SourceSession& s) {
                      s.exportRecursively(*s.backend("Loop"), "Loop", true, "", dir / "loopout");
                  });
              }),
              BrowserError::Kind::treeTooDeep);
    EXPECT_EQ(BrowserTestSupport::browserErrorOf([&] {
                  looping->sync(
                      [&](SourceSession& s) { s.removeRecursively(*s.backend("Loop"), "Loop", true); });
              }),
              BrowserError::Kind::treeTooDeep);
}

TEST(BrowserCoreSession, ResultsComeBackOnTheMainThreadWhileTheirReceiverLives) {
    TempDir dir;
    fs::create_directories(dir / "Folder");
    auto session = sessionOf(D{D::HostFolder{dir / "Folder"}});
    QObject receiver;
    // Empty until the callback has run, which tells \"not delivered yet\" apart from a delivered
    // count of 0.
    std::optional<size_t> count;
    session->call(
        &receiver, [](SourceSession& s) { return s.open().size(); },
        [&](Outcome<size_t> outcome) { count = outcome.value(); });
    EXPECT_FALSE(count.has_value()) << "never before the event loop runs";
    EXPECT_TRUE(OrvaneTesting::spinUntil([&] { return count.has_value(); }));
    EXPECT_EQ(count, 1u);
    // Declared outside the inner scope because the callback captures it by reference and may
    // outlive the receiver.
    bool called = false;
    {
        QObject gone;
        session->call(
            &gone, [](SourceSession& s) { s.backend("nothing"); }, [&](Outcome<void>) { called = true; });
    }
    // The empty sync() lets the work queued by call() finish first, and processEvents() then gives
    // a posted result its chance to arrive. Without both, the check could pass merely because
    // nothing had run yet.
    session->sync([](SourceSession&) {});
    QCoreApplication::processEvents();
    EXPECT_FALSE(called) << "the receiver was gone";
}

// A file too short for a disk says so, instead of the read that failed on it.
TEST(BrowserCoreSession, AnEmptyOrTinyFileIsNoDiskImage) {
    TempDir dir;
    // Each round overwrites the same x.hdf. The sizes cover both wordings: an empty file, and one
    // that has data but less than a single 512-byte block, where the byte count appears in the
    // message.
    for (const auto& [size, message] : std::vector<std::pair<size_t, std::string>>{
             {0, "“x.hdf” is empty: it is not a disk image."},
             {100, "“x.hdf” holds only 100 bytes: it is not a disk image."}}) {
        OrvaneTesting::writeText(dir / "x.hdf", std::string(size, 'x'));
        auto session = sessionOf(D{D::Image{dir / "x.hdf"}}, true);
        try {
            openSession(session);
            ADD_FAILURE() << "opened " << size << " bytes";
        } catch (const BrowserError& error) {
            EXPECT_EQ(error.kind(), BrowserError::Kind::notADiskImage);
            EXPECT_EQ(std::string(error.what()), message);
        }
    }
}
