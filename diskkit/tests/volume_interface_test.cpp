// The volume interface: records, default operations, opening by partition name, and the tree
// copy between volumes (FFS to FFS and through a volume that only has the defaults).

#include <gtest/gtest.h>

#include <map>

#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/ffs/FFSFileSystem.hpp"
#include "diskkit/open/OpenAmigaVolume.hpp"
#include "diskkit/partitions/DiskBuilder.hpp"
#include "diskkit/partitions/RigidDiskBlock.hpp"
#include "diskkit/pfs3/PFS3Formatter.hpp"
#include "diskkit/tests/FfsVolumeFixture.hpp"
#include "diskkit/volume/AmigaVolumeCopy.hpp"
#include "testing/Fixtures.hpp"

using namespace DiskKit;
using namespace OrvaneTesting;
using FfsTestSupport::testPartition;
using FfsTestSupport::TestVolume;
namespace fs = std::filesystem;

namespace {

// A volume that keeps files in a host folder and supplies none of the optional operations,
// so every default is exercised through the real interface.
class HostFolderVolume : public AmigaVolumeOperations {
public:
    // The defaults suit a volume with 30-character names and comments. Tests pass 29 or false to
    // reach the limits of the tree copy.
    explicit HostFolderVolume(fs::path root, int64_t maxName = 30, bool comments = true)
        : root_(std::move(root)), maxName_(maxName), comments_(comments) {}

    // Protection, comment and date keep the entry's initial values, since the host folder stores
    // none of them.
    std::vector<AmigaVolumeEntry> listEntries(const std::string& path) override {
        std::vector<AmigaVolumeEntry> entries;
        std::vector<fs::path> children;
        for (const auto& child : fs::directory_iterator(root_ / path)) {
            children.push_back(child.path());
        }
        // A directory iterator has no fixed order, so sorting is what makes the listing
        // repeatable.
        std::sort(children.begin(), children.end());
        for (const auto& child : children) {
            AmigaVolumeEntry entry;
            entry.name = child.filename().string();
            entry.isDirectory = fs::is_directory(child);
            // A host folder has no portable file size, so it is given as 0 instead of being asked
            // for.
            entry.byteSize = entry.isDirectory ? 0 : static_cast<int64_t>(fs::file_size(child));
            entries.push_back(entry);
        }
        return entries;
    }
    std::vector<std::string> listRecursive(const std::string&) override { return {}; }
    // Missing parents are made too, and a folder that already exists is no error. The path is
    // recorded as the caller gave it, without the host root.
    void makeDirectory(const std::string& path) override {
        fs::create_directories(root_ / path);
        madeDirectories.push_back(path);
    }
    // Stands in for the volume's real write. A forced failure throws before anything is copied or
    // recorded, so `stagedFrom` lists only the host files that did arrive.
    void copyFromHost(const fs::path& hostURL, const std::string& amigaPath, bool) override {
        if (failCopies) {
            throw AmigaDiskError::diskFull(1, 0);
        }
        fs::copy_file(hostURL, root_ / amigaPath, fs::copy_options::overwrite_existing);
        stagedFrom.push_back(hostURL);
    }
    // Without an overwrite option this copy fails if the host file exists, so the caller must pass
    // a path that is still free.
    void extractToHost(const std::string& amigaPath, const fs::path& hostURL) override {
        fs::copy_file(root_ / amigaPath, hostURL);
    }
    void deleteItem(const std::string& path) override { fs::remove(root_ / path); }
    void rename(const std::string&, const std::string&) override {}
    void flush() override { ++flushes; }
    AmigaVolumeInfo volumeInfo() override { return {"Host", 1000, 1500}; }
    bool storesComments() const override { return comments_; }
    int64_t maxNameLength() const override { return maxName_; }
    void setBatchingWrites(bool on) override { batching.push_back(on); }

    // Switches and records are public so that a test can force a failure and then read back what
    // the code under test called, and in which order.
    bool failCopies = false;
    int flushes = 0;
    std::vector<bool> batching;
    std::vector<std::string> madeDirectories;
    std::vector<fs::path> stagedFrom;

private:
    fs::path root_;
    int64_t maxName_;
    bool comments_;
};

// The same, accepting protection bits (and dropping them), so defaults-based writes succeed.
class PermissiveHostFolderVolume : public HostFolderVolume {
public:
    using HostFolderVolume::HostFolderVolume;
    // Without this override the default refuses, and a default `writeFile` ends in an error after
    // its bytes have already arrived.
    void setProtection(const std::string&, uint32_t) override {}
};

// Returns the reason carried by the disk error. A wrong kind is noted without stopping, so the
// caller still compares the text; any other exception type passes through. When nothing is thrown,
// the returned marker cannot match an expected reason and shows up in the failure message.
std::string unsupportedReason(const std::function<void()>& action) {
    try {
        action();
    } catch (const AmigaDiskError& error) {
        EXPECT_EQ(error.kind(), AmigaDiskError::Kind::unsupportedOperation);
        return error.payload().reason;
    }
    return "(nothing thrown)";
}

} // namespace

TEST(VolumeRecords, EntryMetadataAndDates) {
    // An entry without a date hands over the Amiga epoch as its date, while protection and comment
    // pass through unchanged.
    AmigaVolumeEntry undated{"f", false, 3, 0x40, std::nullopt, "c", std::nullopt};
    EXPECT_EQ(undated.metadata(), (AmigaEntryMetadata{0x40, "c", amigaEpoch()}));
    // The epoch is 1 January 1978: eight years with two leap days are 2922 days, times 86400
    // seconds.
    EXPECT_EQ(amigaEpoch().time_since_epoch(), std::chrono::seconds(252460800));
    const AmigaEntryMetadata plain{0, "", std::nullopt};
    EXPECT_EQ(plain, (AmigaEntryMetadata{0, "", std::nullopt}));
    // Having no date and having the epoch as date are different values, even though `metadata()`
    // turns the first into the second.
    EXPECT_NE(plain, (AmigaEntryMetadata{0, "", amigaEpoch()}));
    AmigaEntryMetadataHash hash;
    // Records that compare equal must hash equal, or lookups in hashed containers would miss them.
    EXPECT_EQ(hash(plain), hash(AmigaEntryMetadata{0, "", std::nullopt}));

    FFSEntry entry;
    // Ticks are fiftieths of a second, so 25 of them are 500 milliseconds, added to one full day.
    entry.days = 1;
    entry.ticks = 25;
    EXPECT_EQ(entry.modified(), amigaEpoch() + std::chrono::hours(24) + std::chrono::milliseconds(500));
    // Days and ticks both at zero mean no date, so a stamp of exactly the epoch cannot be told
    // from a missing one.
    entry.days = entry.ticks = 0;
    EXPECT_FALSE(entry.modified().has_value());
    // A hard link to a directory does not count as a directory itself; callers have to ask
    // `linkKind` to learn what it leads to.
    entry.kind = FFSEntry::Kind::hardLinkDirectory;
    EXPECT_FALSE(entry.isDirectory());
    EXPECT_EQ(entry.linkKind(), AmigaLinkKind::hardDirectory);
}

TEST(VolumeDefaults, OptionalOperationsAndHostStaging) {
    TempDir dir;
    fs::create_directories(dir / "vol" / "S");
    // Comments are switched off here, so the refusal of `setComment` below is the expected
    // outcome.
    HostFolderVolume volume(dir / "vol", 30, false);
    EXPECT_EQ(unsupportedReason([&] { volume.readSoftLink("x"); }), "soft links are not supported here");
    EXPECT_EQ(unsupportedReason([&] { volume.createSoftLink("x", "y", {}); }),
              "soft links are not supported here");
    EXPECT_EQ(unsupportedReason([&] { volume.setComment("x", "c"); }),
              "this volume cannot store file comments");
    EXPECT_EQ(unsupportedReason([&] {
                  // A comment is passed as well, yet the reason names the protection bits: that is
                  // the step that ends the call.
                  volume.setMetadata("x", {0, "c", std::nullopt});
              }),
              "this volume cannot change protection bits");

    // writeFile stages a host file named after the last component; readFile extracts it.
    EXPECT_EQ(unsupportedReason([&] {
                  // The bytes are copied in before the metadata is refused, and the failure does
                  // not take them back: `readFile` below still finds 1 and 2.
                  volume.writeFile("S/startup", Bytes{1, 2}, {});
              }),
              "this volume cannot change protection bits");
    // This has to stop the test when it fails, because the next lines index the first element.
    ASSERT_EQ(volume.stagedFrom.size(), 1u);
    EXPECT_EQ(volume.stagedFrom[0].filename(), "startup");
    // The temporary folder must be gone although the write ended in an exception.
    EXPECT_FALSE(fs::exists(volume.stagedFrom[0].parent_path()));
    EXPECT_EQ(volume.readFile("S/startup"), (Bytes{1, 2}));
    volume.failCopies = true;
    EXPECT_THROW(volume.writeFile("S/other", Bytes{3}, {}), AmigaDiskError);
    EXPECT_FALSE(fs::exists(volume.stagedFrom[0].parent_path()));
    // `volumeInfo` reports 1000 and then 1500 here, so a plain subtraction would give -500. The
    // result has to be 0, not a negative size.
    EXPECT_EQ(AmigaVolumeCopy::usedBytes(volume), 0);
}

// A volume that gives back a folder or a soft link as one on the host (as an extraction keeps
// them): reading it as a file must refuse, never read the host file a link names.
TEST(VolumeDefaults, ReadFileRefusesAFolderOrALinkComingOutOnTheHost) {
    // Only the extraction differs from the base class, so `readFile` runs as the default does and
    // meets a link or a folder where it expects a file.
    class LinkingVolume : public HostFolderVolume {
    public:
        LinkingVolume(fs::path root, fs::path hostSecret)
            : HostFolderVolume(std::move(root)), secret_(hostSecret) {}
        void extractToHost(const std::string& amigaPath, const fs::path& hostURL) override {
            if (amigaPath == "Link")
                fs::create_symlink(secret_, hostURL);
            else if (amigaPath == "Drawer")
                fs::create_directory(hostURL);
            else
                HostFolderVolume::extractToHost(amigaPath, hostURL);
        }

    private:
        fs::path secret_;
    };
    TempDir dir;
    fs::create_directories(dir / "vol");
    writeFile(dir / "secret", Bytes{7, 7, 7});
    writeFile(dir / "vol" / "plain", Bytes{1});
    LinkingVolume volume(dir / "vol", dir / "secret");
    EXPECT_EQ(volume.readFile("plain"), Bytes{1});
    // Neither name exists in the volume folder; the override creates them at extraction. "plain"
    // above shows that an ordinary file still gets through.
    for (const std::string path : {"Link", "Drawer"}) {
        try {
            volume.readFile(path);
            ADD_FAILURE() << path << " was read";
        } catch (const AmigaDiskError& error) {
            EXPECT_EQ(error.kind(), AmigaDiskError::Kind::notAFile) << path;
        }
    }
}

TEST(VolumeOpen, PartitionsByNameOnTheFixtureImage) {
    const auto image = fixturePath("amiga/hdf-rdb-2part.hdf");
    // The final true opens the image without write access, which the last check of this test
    // relies on.
    auto volume = openAmigaVolume(image, "DH1", std::nullopt, true);
    EXPECT_EQ(volume->volumeInfo().volumeName, "Work");
    EXPECT_EQ(volume->maxNameLength(), 109);
    try {
        // Partition names are looked up as written, and the error carries the name that was asked
        // for.
        openAmigaVolume(image, "dh0", std::nullopt, true);
        ADD_FAILURE();
    } catch (const AmigaDiskError& error) {
        EXPECT_EQ(error.kind(), AmigaDiskError::Kind::pathNotFound);
        EXPECT_EQ(error.payload().path, "dh0");
    }
    // An empty path and a single slash both mean the root.
    EXPECT_EQ(volume->listRecursive(""), volume->listRecursive("/"));
    EXPECT_THROW(volume->writeFile("x", Bytes{1}, {}), AmigaDiskError);
}

TEST(TreeCopy, FfsToFfsCarriesMetadataLinksAndReportsSkips) {
    TestVolume source(testPartition(0x444F5303, 20, 88));
    auto& s = *source.volume;
    const auto date = amigaEpoch() + std::chrono::hours(1000);
    s.makeDirectory("A");
    s.writeFile("A/f", pseudoRandomBytes(10, 1), {0x02, "file comment", date});
    s.writeFile("g", pseudoRandomBytes(5, 2), {0x40, "", date});
    // Thirty characters fit the first target but are one too many for the 29-character volume
    // further down.
    s.writeFile(std::string(30, 'x'), Bytes{1}, {});
    s.createSoftLink("link", "A/f", {});
    // Gives the folder its own protection, comment and date, which the copy must carry over along
    // with those of the files.
    s.setMetadata("A", {0x10, "dir comment", date});

    // To a long-name volume: comments are dropped and counted.
    TestVolume target(testPartition(0x444F5307, 20, 88));
    std::vector<std::tuple<int64_t, int64_t, std::string>> seen;
    const auto report = AmigaVolumeCopy::copyTree(s, "", *target.volume, "Copy", [&](const auto& progress) {
        seen.emplace_back(progress.filesDone, progress.bytesDone, progress.currentPath);
    });
    // The files are A/f, g and the long name, with 10 + 5 + 1 = 16 bytes. Only A counts as a
    // directory, not the "Copy" folder that receives the tree. The two dropped comments are those
    // of A/f and A; an empty comment is not counted.
    EXPECT_EQ(report.files, 3);
    EXPECT_EQ(report.directories, 1);
    EXPECT_EQ(report.bytes, 16);
    EXPECT_EQ(report.softLinks, 1);
    EXPECT_EQ(report.commentsDropped, 2);
    EXPECT_TRUE(report.skipped.empty());
    // One report per file: the folder and the soft link add none.
    ASSERT_EQ(seen.size(), 3u);
    // A report comes after its file is done and holds running totals, so g shows 10 + 5 = 15.
    // Paths are relative to the source and do not include "Copy".
    EXPECT_EQ(seen[0], std::make_tuple(int64_t{1}, int64_t{10}, std::string("A/f")));
    EXPECT_EQ(seen[1], std::make_tuple(int64_t{2}, int64_t{15}, std::string("g")));
    target.reopen(true);
    auto& t = *target.volume;
    EXPECT_EQ(t.readFile("Copy/A/f"), pseudoRandomBytes(10, 1));
    // The link text is carried over as it stands and is not adjusted to the new parent folder.
    EXPECT_EQ(t.readSoftLink("Copy/link"), "A/f");
    for (const auto& entry : t.listEntries("Copy")) {
        if (entry.name == "A") {
            EXPECT_EQ(entry.protection, 0x10u);
            // The folder's date must be the source's, although A/f was written into the folder
            // during the copy.
            EXPECT_EQ(entry.modified, date);
        }
        if (entry.name == "g") {
            EXPECT_EQ(entry.protection, 0x40u);
        }
    }
    target.expectBitmapConsistent();

    // To a volume with 29-byte names and only the default soft links.
    TempDir dir;
    fs::create_directories(dir / "host");
    // The permissive variant is needed because the copied files would otherwise fail on their
    // protection bits.
    PermissiveHostFolderVolume limited(dir / "host", 29, false);
    const auto skipped = AmigaVolumeCopy::copyTree(s, "", limited, "");
    // Items the target cannot take are listed with a reason and the copy goes on. The link's
    // reason is the text of the default's error with a prefix; the name fails because 30 is more
    // than 29.
    std::vector<AmigaVolumeCopy::Skipped> expectedSkips{
        {"link", "soft link: soft links are not supported here"},
        {std::string(30, 'x'), "name longer than 29 characters, the target's limit"}};
    EXPECT_EQ(skipped.skipped, expectedSkips);
    EXPECT_EQ(readFile(dir / "host" / "A" / "f"), pseudoRandomBytes(10, 1));
}

TEST(TreeCopy, CancellationAndBatching) {
    TestVolume source(testPartition(0x444F5301, 20, 88));
    source.volume->writeFile("f", Bytes{1}, {});
    TempDir dir;
    fs::create_directories(dir / "host");
    HostFolderVolume target(dir / "host");
    // The cancel callback says yes at once. The target folder has been made by then, but no file
    // is written.
    EXPECT_THROW(AmigaVolumeCopy::copyTree(*source.volume, "", target, "T", {}, [] { return true; }),
                 AmigaVolumeCopyCancelled);
    EXPECT_EQ(target.madeDirectories, std::vector<std::string>{"T"});
    // Even when cancelled, batching is switched off again and the target is flushed once, so it is
    // not left in batching mode.
    EXPECT_EQ(target.batching, (std::vector<bool>{true, false}));
    EXPECT_EQ(target.flushes, 1);

    // With nothing in the source the same callback no longer cancels: an empty tree finishes
    // normally. The new "Empty" folder does not appear in the counts.
    source.volume->deleteItem("f");
    const auto report =
        AmigaVolumeCopy::copyTree(*source.volume, "", target, "Empty", {}, [] { return true; });
    EXPECT_EQ(report.files + report.directories, 0);
}

TEST(VolumeOpen, DosTypeChoosesTheFilesystemOnABuiltCard) {
    TempDir dir;
    const fs::path image = dir / "card.img";
    // A card: FAT32 at 2048, Amiga slice at 133120, three partitions.
    DiskBuilder::build(
        image, 200LL * 1024 * 1024,
        DiskLayout::mbrPlusRDB(2048, 131072, 133120,
                               {PartitionSpec{"DH0", 0x444F5303, 20}, PartitionSpec{"PF0", 0x50465303, 20},
                                PartitionSpec{"SF0", 0x53465300, 0}}));
    // The slice begins at 2048 + 131072 = 133120, directly after the FAT partition. That start has
    // to be passed to the scan and to both format calls.
    auto device = BlockDevice::open(image);
    const RigidDiskBlock rdb = RigidDiskBlock::scan(*device, 133120);
    FFSFormatter::format(*device, 133120, FFSPartition::from(rdb.partitionBlocks.at(0)),
                         // clock-ok: a timestamp written into the new volume
                         {"Card", std::chrono::system_clock::now()});

    // Opened on the device already in use, whereas the read-back below opens the image anew by its
    // path.
    auto ffs = openAmigaVolume(device, "DH0");
    EXPECT_THROW(ffs->writeFile("S/Startup-Sequence", Bytes{'e'}, {}), AmigaDiskError); // no S yet
    ffs->makeDirectory("S");
    ffs->writeFile("S/Startup-Sequence", Bytes{'e'}, {});
    // The flush must come before the image is opened a second time, since that volume has its own
    // view of the file and cannot see writes still held by this one.
    ffs->flush();
    // Names inside the volume match in any case, unlike the partition name.
    EXPECT_EQ(openAmigaVolume(image, "DH0", std::nullopt, true)->readFile("s/startup-sequence"), Bytes{'e'});

    try {
        // The partition is in the table, so the lookup succeeds and the refusal is about its
        // filesystem type, not a missing path.
        openAmigaVolume(device, "SF0");
        ADD_FAILURE();
    } catch (const AmigaDiskError& error) {
        EXPECT_EQ(error.kind(), AmigaDiskError::Kind::unsupportedDosType);
    }
    // PFS3 partitions open as PFS3 volumes.
    PFS3Formatter::format(device, 133120, rdb.partitionBlocks.at(1), rdb, {"Work"});
    auto pfs3 = openAmigaVolume(device, "PF0");
    EXPECT_EQ(pfs3->volumeInfo().volumeName, "Work");
    // The same round trip as for DH0: write, flush, then read through a separately opened volume
    // with the name in another case.
    pfs3->writeFile("note", Bytes{'p'}, {});
    pfs3->flush();
    EXPECT_EQ(openAmigaVolume(image, "PF0", std::nullopt, true)->readFile("NOTE"), Bytes{'p'});
}
