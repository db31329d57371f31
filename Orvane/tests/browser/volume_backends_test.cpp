/*
 * Drives the Amiga, FAT, LHA and host folder backends over real disk images, in-memory archives
 * and scratch folders, and reads the results back through the backend or straight from the host's
 * disk. The Amiga, FAT and LHA backends are handed a volume or archive that is already open, while
 * the host backend takes only a root path. Paths passed to a backend are relative to its volume,
 * and the empty path is the top folder. Refusals are checked by the kind of BrowserError, so a
 * test tells a read-only volume from a taken or malformed name. Changes to an Amiga disk are
 * flushed before their result is judged.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>

#include "Orvane/core/browser/AmigaVolumeBackend.hpp"
#include "Orvane/core/browser/FATVolumeBackend.hpp"
#include "Orvane/core/browser/HostFolderBackend.hpp"
#include "Orvane/core/browser/LHAVolumeBackend.hpp"
#include "Orvane/core/desktop/PrivateTemporaryFolder.hpp"
#include "Orvane/core/model/BrowserSourceDescriptor.hpp"
#include "Orvane/tests/browser/BrowserTestSupport.hpp"
#include "diskkit/archives/LHAWriter.hpp"
#include "diskkit/device/DosDateTime.hpp"
#include "diskkit/device/HostIO.hpp"
#include "diskkit/ffs/FFSFileSystem.hpp"
#include "testing/Fixtures.hpp"
#include "testing/MakeAdf.hpp"
#include "testing/ScopedTimeZone.hpp"
#include "testing/TempFiles.hpp"

using namespace Orvane;
using namespace DiskKit;
using OrvaneTesting::TempDir;
namespace fs = std::filesystem;

namespace {

// The private temporary root's entries.
std::vector<std::string> temporaryItems() {
    // The order of the names is whatever the directory iterator gives, so this suits a check for
    // emptiness but not a comparison with a list. The iterator throws if the root does not exist.
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(privateTemporaryRoot()))
        out.push_back(e.path().filename().string());
    return out;
}

// Members go in exactly as listed, repeats included, so a test can store one path twice. The
// finished bytes are parsed straight into an archive and no file is written, which is why the
// names "a.lha" and "t.lha" in the tests stand for nothing on disk.
std::shared_ptr<LHAArchive> archiveOf(const std::vector<std::pair<std::string, std::string>>& members) {
    LHAWriter writer;
    for (const auto& [path, data] : members)
        writer.addFile(path, Bytes(data.begin(), data.end()));
    return std::make_shared<LHAArchive>(writer.finish());
}

// Packs an entry into one string so that whole listings compare in a single step: a drawer Tools
// gives "Tools/:0" and a one-byte file x gives "x:1". The backend's order is kept, so a caller
// that cannot rely on it has to sort first.
std::vector<std::string> names(const std::vector<BrowserEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries)
        out.push_back(e.name + (e.isDirectory ? "/" : "") + ":" + std::to_string(e.size));
    return out;
}

} // namespace

// Each row of the table makes one change through the common backend interface and must get the
// readOnly kind. The image bytes and the temporary root are then checked, because a refusal that
// came after part of the work would still report the right error.
TEST(BrowserCoreBackends, ReadOnlyVolumesRefuseEveryChangeBeforeTouchingIt) {
    TempDir dir;
    BrowserTestSupport::IsolatedCache cache;
    OrvaneTesting::makeAdf(dir / "disk.adf", "Disk", {{"S/Startup-Sequence", {'x'}}});
    // One copy each: a file opened for writing is locked against every other open.
    const fs::path cardReadOnly = OrvaneTesting::scratchCopy("fat/card-mbr-fat32-only.img", dir / "ro.img");
    const fs::path cardWritable = OrvaneTesting::scratchCopy("fat/card-mbr-fat32-only.img", dir / "rw.img");
    // Taken before the backend opens the image, so that even a change made by opening it would
    // show in the comparison below.
    const Bytes adfBefore = OrvaneTesting::readFile(dir / "disk.adf");
    const fs::path host = dir / "in.txt";
    OrvaneTesting::writeText(host, "in");

    // Read-only is stated twice, once to the file system and once to the backend around it.
    AmigaVolumeBackend amiga(FFSFileSystem::openADF(dir / "disk.adf", true), true);
    FATVolumeBackend fatReadOnly(FAT32Volume::open(cardReadOnly, 0, true), true);
    // This card is open for writing, so when its protection and comment rows are refused, the
    // read-only flag cannot be the reason: those two changes are refused on FAT even where files
    // can be written.
    FATVolumeBackend fatWritable(FAT32Volume::open(cardWritable, 0, false), false);
    LHAVolumeBackend lha(archiveOf({{"a", "1"}}), "a.lha");
    const AmigaEntryMetadata metadata{0, "c", std::nullopt};
    // The backend is held by reference and the change as a function on the base class, so the
    // generic lambdas all call through BrowserVolumeBackend. The four backends must outlive the
    // table.
    const struct {
        const char* what;
        BrowserVolumeBackend& backend;
        std::function<void(BrowserVolumeBackend&)> change;
    } cases[] = {
        {"amiga mkdir", amiga, [](auto& b) { b.makeDirectory("New"); }},
        {"amiga delete", amiga, [](auto& b) { b.deleteItem("S/Startup-Sequence"); }},
        {"amiga rename", amiga, [](auto& b) { b.rename("S", "T"); }},
        {"amiga protection", amiga, [](auto& b) { b.setProtection("S", 1); }},
        {"amiga comment", amiga, [](auto& b) { b.setComment("S", "c"); }},
        {"amiga copy in", amiga, [&](auto& b) { b.copyFromHost(host, "in.txt"); }},
        {"amiga write", amiga, [&](auto& b) { b.writeFile("w", Bytes{1}, metadata); }},
        {"amiga metadata", amiga, [&](auto& b) { b.setMetadata("S", metadata); }},
        {"fat mkdir", fatReadOnly, [](auto& b) { b.makeDirectory("New"); }},
        {"fat delete", fatReadOnly, [](auto& b) { b.deleteItem("README.TXT"); }},
        {"fat rename", fatReadOnly, [](auto& b) { b.rename("README.TXT", "X"); }},
        {"fat copy in", fatReadOnly, [&](auto& b) { b.copyFromHost(host, "in.txt"); }},
        {"fat write", fatReadOnly, [&](auto& b) { b.writeFile("w", Bytes{1}, std::nullopt); }},
        {"fat protection (writable)", fatWritable, [](auto& b) { b.setProtection("README.TXT", 1); }},
        {"fat comment (writable)", fatWritable, [](auto& b) { b.setComment("README.TXT", "c"); }},
        {"lha mkdir", lha, [](auto& b) { b.makeDirectory("x"); }},
        {"lha delete", lha, [](auto& b) { b.deleteItem("a"); }},
        {"lha write", lha, [&](auto& b) { b.writeFile("w", Bytes{1}, metadata); }},
        {"lha copy in", lha, [&](auto& b) { b.copyFromHost(host, "in.txt"); }},
    };
    // The expectation does not stop the loop, so one wrong row still lets the others run, and the
    // row's text says which one it was.
    for (const auto& c : cases)
        EXPECT_EQ(BrowserTestSupport::browserErrorOf([&] { c.change(c.backend); }),
                  BrowserError::Kind::readOnly)
            << c.what;
    // A change that was only held in memory would reach the file here, which makes the byte
    // comparison after it meaningful.
    amiga.flush();
    EXPECT_EQ(OrvaneTesting::readFile(dir / "disk.adf"), adfBefore);
    EXPECT_TRUE(temporaryItems().empty());
    // Reading still works.
    EXPECT_EQ(amiga.readFile("S/Startup-Sequence"), Bytes{'x'});
    EXPECT_EQ(*amiga.volumeStatus().volumeName, "Disk");
    // The FAT backend reports nothing about its volume here: the status equals a default-made one,
    // without even a name.
    EXPECT_EQ(fatReadOnly.volumeStatus(), BrowserVolumeStatus{});
    EXPECT_EQ(lha.readFile("a"), Bytes{'1'});
}

TEST(BrowserCoreBackends, AmigaEntriesKeepMetadataAndWritesStampIt) {
    TempDir dir;
    BrowserTestSupport::IsolatedCache cache;
    // The low byte is what differs between the two disks: 0x03 gives disk3.adf and 0x07 gives
    // disk7.adf. The rest of the loop is the same for both, apart from the comments.
    for (uint32_t dosType : {0x444F5303u, 0x444F5307u}) {
        const fs::path adf = dir / ("disk" + std::to_string(dosType & 0xFF) + ".adf");
        OrvaneTesting::makeAdf(adf, "Disk", {{"plain", {'p'}}}, dosType);
        AmigaVolumeBackend backend(FFSFileSystem::openADF(adf, false), false);
        // 40 years of 365 days, which is 14,600 whole days after the Amiga epoch. With no fraction
        // of a second in it, the date can be compared exactly after its trip through the disk.
        const auto when = amigaEpoch() + std::chrono::hours(24 * 365 * 40);
        backend.writeFile("stamped", Bytes{1, 2}, AmigaEntryMetadata{0x40, "a comment", when});
        backend.writeFile("unstamped", Bytes{3}, std::nullopt);
        backend.flush();
        // Type 3 is below 6, so its listing must carry the comment; type 7 is not, so the listing
        // gives none even though the same comment was passed to the write.
        const bool comments = (dosType & 0xFF) < 6;
        // The else branch covers two files, "plain" from the image maker and "unstamped" written
        // without metadata. Both must still list a protection value.
        for (const auto& e : backend.listEntries("")) {
            if (e.name == "stamped") {
                EXPECT_EQ(e.protection, 0x40u);
                EXPECT_EQ(e.modified, when);
                EXPECT_EQ(e.comment, comments ? std::optional<std::string>("a comment") : std::nullopt);
            } else {
                EXPECT_TRUE(e.protection.has_value());
                EXPECT_EQ(e.comment, std::nullopt) << e.name; // empty comments list as none
            }
        }
        EXPECT_EQ(backend.readFile("unstamped"), Bytes{3});
    }
    // Both backends have been destroyed at the end of their loop rounds, so whatever they clean up
    // on closing is already gone.
    EXPECT_TRUE(temporaryItems().empty()) << "no amiga-transfer- folder stays behind";
}

TEST(BrowserCoreBackends, FatDatesAreLocalCalendarDates) {
    for (const char* zone : {"UTC", "America/New_York"}) {
        const OrvaneTesting::ScopedTimeZone inZone(zone);
        // The date word 0x5A21 holds year 45 after 1980, month 1 and day 1; the time word 0x63CF
        // holds hour 12, minute 30 and 15 two-second steps. That is 12:30:30 on 1 January 2025,
        // and it must read the same in either zone, so the moment itself differs between them.
        const auto when = dosDateTimeMoment(0x5A21, 0x63CF);
        ASSERT_TRUE(when.has_value()) << zone;
        // clock-ok: converts the date read; no clock is read
        const std::time_t t = std::chrono::system_clock::to_time_t(*when);
        std::tm local{};
        ::localtime_r(&t, &local);
        EXPECT_EQ(local.tm_year + 1900, 2025);
        // tm_mon counts from 0, so January is 0, while tm_year above counts from 1900.
        EXPECT_EQ(local.tm_mon, 0);
        EXPECT_EQ(local.tm_mday, 1);
        EXPECT_EQ(local.tm_hour, 12);
        EXPECT_EQ(local.tm_min, 30);
        EXPECT_EQ(local.tm_sec, 30);
    }
    // A date word of zero has month 0 and day 0, so no moment comes back even though the time word
    // is valid.
    EXPECT_EQ(dosDateTimeMoment(0, 0x63CF), std::nullopt);
    // Clearing the low five bits leaves the year and month valid and only the day at 0.
    EXPECT_EQ(dosDateTimeMoment(0x5A21 & ~0x1F, 0), std::nullopt) << "day 0 forms no date";
}

TEST(BrowserCoreBackends, FatCopiesFoldersAndFilesIn) {
    TempDir dir;
    // The test writes to the card, so it works on a copy and leaves the fixture as it was.
    const fs::path card = OrvaneTesting::scratchCopy("fat/card-mbr-fat32-only.img", dir / "card.img");
    fs::create_directories(dir / "tree" / "sub");
    OrvaneTesting::writeText(dir / "tree" / "sub" / "f.txt", "deep");
    OrvaneTesting::writeText(dir / "one.txt", "one");
    FATVolumeBackend fat(FAT32Volume::open(card, 0, false), false);
    // The second argument is the full destination path inside the volume, including the new
    // folder's own name, and the copy has to bring in the nested levels too.
    fat.copyFromHost(dir / "tree", "tree");
    fat.copyFromHost(dir / "one.txt", "one.txt");
    EXPECT_EQ(fat.readFile("tree/sub/f.txt"), (Bytes{'d', 'e', 'e', 'p'}));
    EXPECT_EQ(fat.readFile("one.txt"), (Bytes{'o', 'n', 'e'}));
    // Only the failure itself is required here; the type of the exception is left open.
    EXPECT_ANY_THROW(fat.copyFromHost(dir / "missing", "missing"));
}

TEST(BrowserCoreBackends, LhaTreesComeFromMemberPaths) {
    // Each archive is paired with the listing expected at several paths. Drawers list with size 0,
    // extra slashes in a path are ignored, and entries come in the order they first appear: b, a/,
    // Ab is neither alphabetical nor grouped by type.
    const struct {
        const char* what;
        std::vector<std::pair<std::string, std::string>> members;
        std::map<std::string, std::vector<std::string>> listings;
    } cases[] = {
        {"nested",
         {{"Tools/Sub/File", "123"}},
         {{"", {"Tools/:0"}},
          {"Tools", {"Sub/:0"}},
          {"Tools/Sub", {"File:3"}},
          {"/Tools//Sub/", {"File:3"}}}},
        {"same path twice", {{"x", "1"}, {"x", "22"}}, {{"", {"x:1"}}}},
        {"order of first appearance",
         {{"b", "1"}, {"a/c", "1"}, {"Ab", "1"}},
         {{"", {"b:1", "a/:0", "Ab:1"}}}},
    };
    for (const auto& c : cases) {
        LHAVolumeBackend lha(archiveOf(c.members), "t.lha");
        for (const auto& [path, expected] : c.listings)
            EXPECT_EQ(names(lha.listEntries(path)), expected) << c.what << " at " << path;
    }
    LHAVolumeBackend twice(archiveOf({{"x", "1"}, {"x", "22"}}), "t.lha");
    EXPECT_EQ(twice.readFile("x"), (Bytes{'2', '2'})) << "the later member's data";
    // The total adds up every stored member, 1 + 2 bytes, although the path x is listed once.
    EXPECT_EQ(twice.totalBytes(), 3);
    EXPECT_EQ(twice.volumeStatus(), (BrowserVolumeStatus{"t.lha", 3, std::nullopt}));
    LHAVolumeBackend nested(archiveOf({{"Tools/Sub/File", "123"}}), "t.lha");
    // A drawer has no data to read, so asking for it is an error, whereas listing an unknown path
    // just gives an empty result.
    EXPECT_EQ(BrowserTestSupport::browserErrorOf([&] { nested.readFile("Tools"); }),
              BrowserError::Kind::notMounted);
    EXPECT_TRUE(nested.listEntries("Nowhere").empty());
    // The root is the empty string, so a lone slash has to reduce to it.
    EXPECT_EQ(LHAVolumeBackend::normalizedPath("/"), "");
    EXPECT_EQ(LHAVolumeBackend::normalizedPath("a//b/"), "a/b");
}

// A pane lists each file with its member's date (the later member's for a path stored twice);
// a drawer that only a path implies has none.
TEST(BrowserCoreBackends, LhaEntriesCarryTheirMembersDates) {
    // Set before the archive is written, so that writing and reading happen in the same zone, one
    // that differs from UTC.
    const OrvaneTesting::ScopedTimeZone inZone("Europe/Berlin");
    const auto at = [](int64_t unixTime) { return AmigaTimePoint(std::chrono::seconds(unixTime)); };
    LHAWriter writer;
    writer.addFile("Tools/Sub/File", Bytes{1}, at(1551756608));
    writer.addFile("x", Bytes{1}, at(1600000000));
    writer.addFile("x", Bytes{2}, at(1636768800));
    LHAVolumeBackend lha(std::make_shared<LHAArchive>(writer.finish()), "t.lha");
    const auto root = lha.listEntries("");
    // Stops the test on a mismatch, because the next lines index the first two entries.
    ASSERT_EQ(names(root), (std::vector<std::string>{"Tools/:0", "x:1"}));
    EXPECT_EQ(root[0].modified, std::nullopt);
    EXPECT_EQ(root[1].modified, at(1636768800));
    const auto sub = lha.listEntries("Tools/Sub");
    ASSERT_EQ(sub.size(), 1u);
    EXPECT_EQ(sub[0].modified, at(1551756608));
}

TEST(BrowserCoreBackends, HostFoldersListPlainItemsAndNeverReplaceByRenaming) {
    TempDir dir;
    const fs::path root = dir / "root";
    fs::create_directories(root / "Drawer");
    OrvaneTesting::writeText(root / "a", "a");
    OrvaneTesting::writeText(root / "b", "b");
    OrvaneTesting::writeText(root / ".hidden", "h");
    // The link points to the parent of the listed folder, so following it would lead out of the
    // root.
    fs::create_symlink(dir.path(), root / "up");
    HostFolderBackend host(root);
    std::vector<std::string> listed = names(host.listEntries(""));
    // Directory order is unspecified. Sorting by byte value puts "Drawer" ahead of the lower-case
    // names.
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"Drawer/:0", "a:1", "b:1", "up:0"}))
        << "a link is listed as a file";
    EXPECT_EQ(BrowserTestSupport::browserErrorOf([&] { host.rename("a", "b"); }),
              BrowserError::Kind::nameTaken);
    EXPECT_EQ(OrvaneTesting::readFile(root / "b"), Bytes{'b'});
    // Renaming to the same name is accepted, so the check for a taken name must not count the item
    // itself.
    host.rename("a", "a");
    host.rename("a", "c");
    EXPECT_TRUE(fs::exists(root / "c"));
    // The new name must be a plain name; taken as a path, "../c" would move the file out of the
    // root.
    EXPECT_EQ(BrowserTestSupport::browserErrorOf([&] { host.rename("c", "../c"); }),
              BrowserError::Kind::invalidName);
    EXPECT_EQ(BrowserTestSupport::browserErrorOf([&] { host.setComment("c", "x"); }),
              BrowserError::Kind::readOnly);
    // Writing through the link to the folder above is refused; the link itself can go.
    EXPECT_THROW(host.copyFromHost(root / "c", "up/c"), fs::filesystem_error);
    // This is where "up/c" would land if the link were followed.
    EXPECT_FALSE(fs::exists(dir / "c"));
    // Only the link may go. Following it would delete the temporary folder together with the root.
    host.deleteItem("up");
    EXPECT_TRUE(fs::exists(dir.path()));
    EXPECT_TRUE(host.volumeStatus().totalBytes.has_value());
}

// A folder on a file system without the rename that refuses to replace (FUSE folders such as
// sshfs answer it with EINVAL, as the seam does here) still renames, files and folders, and
// still never over something there.
TEST(BrowserCoreBackends, HostFoldersWithoutTheRefusingRenameStillRenameAndReplaceNothing) {
    TempDir dir;
    const fs::path root = dir / "root";
    fs::create_directories(root / "Drawer");
    OrvaneTesting::writeText(root / "a", "a");
    OrvaneTesting::writeText(root / "b", "b");
    HostFolderBackend host(root);
    struct Case {
        const char* from;
        const char* to;
        bool taken;
    };
    // The rows depend on their order: the first two create "file" and "Folder", which the last two
    // then try to move onto b.
    for (const Case& c : {Case{"a", "file", false}, Case{"Drawer", "Folder", false}, Case{"file", "b", true},
                          Case{"Folder", "b", true}}) {
        SCOPED_TRACE(std::string(c.from) + " to " + c.to);
        DiskKit::HostIO::armForTest(1, EINVAL, c.to);
        std::optional<BrowserError::Kind> error;
        if (c.taken)
            error = BrowserTestSupport::browserErrorOf([&] { host.rename(c.from, c.to); });
        else
            EXPECT_NO_THROW(host.rename(c.from, c.to));
        // Read while the seam is still armed, then disarmed before the file checks so that no
        // injected error can reach them.
        const auto injected = DiskKit::HostIO::injectedKind();
        DiskKit::HostIO::disarmForTest();
        // Without this the row could pass through a path that never met the EINVAL, and the
        // fallback would go untested.
        EXPECT_EQ(injected, DiskKit::HostIO::Kind::rename) << "the rename went around the host calls";
        if (c.taken) {
            EXPECT_EQ(error, BrowserError::Kind::nameTaken);
            EXPECT_EQ(OrvaneTesting::readFile(root / "b"), Bytes{'b'});
            EXPECT_TRUE(fs::exists(root / c.from));
        } else {
            EXPECT_TRUE(fs::exists(root / c.to));
            EXPECT_FALSE(fs::exists(root / c.from));
        }
    }
    EXPECT_EQ(OrvaneTesting::readFile(root / "file"), Bytes{'a'});
}

TEST(BrowserCoreBackends, HostCopiesOntoThemselvesLoseNothing) {
    TempDir dir;
    const fs::path root = dir / "root";
    fs::create_directories(root / "Drawer");
    OrvaneTesting::writeText(root / "file.txt", "keep me");
    HostFolderBackend host(root);
    // A desktop file dropped on its own folder's pane: the destination is the source.
    host.copyFromHost(root / "file.txt", "file.txt");
    // Opening the destination for writing before reading the source would have emptied the file.
    EXPECT_EQ(OrvaneTesting::readFile(root / "file.txt"), (Bytes{'k', 'e', 'e', 'p', ' ', 'm', 'e'}));
    // A folder into itself would never end.
    EXPECT_THROW(host.copyFromHost(root / "Drawer", "Drawer/Drawer"), fs::filesystem_error);
    // A file never replaces a folder.
    EXPECT_THROW(host.copyFromHost(root / "file.txt", "Drawer"), fs::filesystem_error);
    EXPECT_TRUE(fs::is_directory(root / "Drawer"));
}
