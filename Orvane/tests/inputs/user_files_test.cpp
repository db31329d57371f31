/*
 * Exercises the folder tree in which users place their own install media, ROMs and keys. The tests
 * follow its path in use: where the root lies, how the folders and their notes are made, which
 * folder serves a release, and what a scan picks from it. Each test builds its tree in a temporary
 * folder and compares the paths found, often with the log lines too, so wording and order of the
 * log are part of what is pinned.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "Orvane/core/inputs/UserFiles.hpp"
#include "buildkit/inspect/DataFolder.hpp"
#include "diskkit/device/HostIO.hpp"
#include "testing/ScopedUmask.hpp"
#include "testing/TempFiles.hpp"

using namespace OrvaneCore;
using BuildKit::AmigaOSVersion;
using OrvaneTesting::TempDir;
namespace fs = std::filesystem;

namespace {

// Makes the parent folders as well, so naming a file is enough to bring its release folder into
// being.
void touch(const fs::path& p, const std::string& text = "x") {
    fs::create_directories(p.parent_path());
    OrvaneTesting::writeText(p, text);
}

// A ROM-shaped file whose header reads as Kickstart 47.96.
void headerROM(const fs::path& p, uint32_t seed) {
    DiskKit::Bytes b = OrvaneTesting::pseudoRandomBytes(524'288, seed);
    DiskKit::writeBE32(b, 0x11144EF9, 0);
    DiskKit::writeBE16(b, 47, 12);
    DiskKit::writeBE16(b, 96, 14);
    fs::create_directories(p.parent_path());
    OrvaneTesting::writeFile(p, b);
}

// A file that cannot be opened reads as an empty string, so a missing note shows up as a failed
// comparison and not as an exception.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// No digest is known with this table, so a ROM can at best be recognised by its header.
const KnownROMTable noROMs({});

} // namespace

TEST(UserFiles, RootLiesInTheDataFolder) {
    TempDir dir;
    // The override outlasts this test unless it is cleared. The check in between is an EXPECT,
    // which does not return on failure, so the clearing line still runs.
    BuildKit::overrideApplicationSupportDirectory(dir.path());
    EXPECT_EQ(userFilesRoot(), dir / "Orvane" / "Assets" / "UserFiles");
    BuildKit::overrideApplicationSupportDirectory(std::nullopt);
}

TEST(UserFiles, PreparedFoldersGetNotesOnlyWhenNewlyMade) {
    // Fixes the umask so that the expected mode does not depend on the environment: 0666 without
    // 022 is 0644.
    const OrvaneTesting::ScopedUmask mask(022);
    TempDir dir;
    const fs::path root = dir / "UserFiles";
    // The counter runs on for the whole process, so only the difference across the call says
    // anything.
    const uint64_t flushesBefore = DiskKit::HostIO::flushesSoFar();
    prepareUserFilesFolders(root);
    // New notes in new folders replace nothing and hold nothing of the user's: a first start
    // waits for none of them to reach the disk.
    EXPECT_EQ(DiskKit::HostIO::flushesSoFar() - flushesBefore, 0u);
    const std::vector<std::pair<std::string, std::string>> notes = {
        {"AOS31", "Place AmigaOS 3.1 files here.txt"},
        {"AOS3141", "Place AmigaOS 3.1.4 files here.txt"},
        {"AOS32", "Place AmigaOS 3.2 files here.txt"},
        {"AOS39", "Place AmigaOS 3.9 files here.txt"},
        {"Install", "Place optional extras here.txt"},
        {"Kickstarts", "Place WHDLoad Kickstart ROMs here.txt"},
    };
    for (const auto& [folder, note] : notes) {
        SCOPED_TRACE(folder);
        const std::string text = slurp(root / folder / note);
        // The last occurrence of the sentence must start exactly its own length before the end,
        // which makes it the closing text of the note.
        EXPECT_EQ(
            text.rfind("You can safely delete this text file \u2014 it will not be recreated."),
            text.size() -
                std::string("You can safely delete this text file \u2014 it will not be recreated.").size());
        EXPECT_EQ(text.find('\r'), std::string::npos);
        EXPECT_NE(text.back(), '\n');
        EXPECT_EQ(fs::status(root / folder / note).permissions(), fs::perms(0644)) << "as the umask has it";
    }
    // Searching backwards from position 0 can match only at the start, so this checks how the note
    // begins.
    EXPECT_EQ(
        slurp(root / "AOS31" / "Place AmigaOS 3.1 files here.txt")
            .rfind("AmigaOS 3.1 \u2014 UserFiles Folder\n===============================\n\nPlace your", 0),
        0u);
    EXPECT_NE(
        slurp(root / "AOS32" / "Place AmigaOS 3.2 files here.txt").find("    - 3.2.2.1 \u2192 AOS3221\n"),
        std::string::npos);

    // A deleted note stays deleted; a deleted folder comes back with its note; a note the user
    // changed is left alone.
    fs::remove(root / "AOS31" / "Place AmigaOS 3.1 files here.txt");
    // The whole folder goes here, whereas AOS31 above lost only its note. What decides whether a
    // note is written is the absence of the folder, not of the note.
    fs::remove_all(root / "AOS39");
    OrvaneTesting::writeText(root / "Install" / "Place optional extras here.txt", "mine");
    prepareUserFilesFolders(root);
    EXPECT_FALSE(fs::exists(root / "AOS31" / "Place AmigaOS 3.1 files here.txt"));
    EXPECT_TRUE(fs::exists(root / "AOS39" / "Place AmigaOS 3.9 files here.txt"));
    EXPECT_EQ(slurp(root / "Install" / "Place optional extras here.txt"), "mine");
    // Nothing else is left in the folders (no temporary files of the atomic writes).
    size_t entries = 0;
    // is_regular_file gives a bool, which adds 1 for a file and 0 for a folder.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
        entries += it->is_regular_file();
    // Six notes were written and the one in AOS31 stays deleted, while the one in AOS39 was made
    // again: five remain.
    EXPECT_EQ(entries, 5u);

    // A private umask keeps the notes private.
    const OrvaneTesting::ScopedUmask privateMask(077);
    prepareUserFilesFolders(dir / "Private");
    EXPECT_EQ(fs::status(dir / "Private" / "AOS32" / "Place AmigaOS 3.2 files here.txt").permissions(),
              fs::perms(0600));
}

TEST(UserFiles, ReleaseFolderChoice) {
    TempDir dir;
    const fs::path root = dir.path();
    // An unknown version has no folder at all, which differs from a known version whose folder
    // does not exist yet.
    EXPECT_EQ(DiscoveredUserFiles::versionFolder(root, AmigaOSVersion::unknown), std::nullopt);
    // Neither exists: the first candidate.
    EXPECT_EQ(DiscoveredUserFiles::versionFolder(root, AmigaOSVersion::v322), root / "AOS322");
    // An existing but empty folder does not change the choice.
    fs::create_directories(root / "AOS322");
    EXPECT_EQ(DiscoveredUserFiles::versionFolder(root, AmigaOSVersion::v322), root / "AOS322");
    // Media outweighs the order of candidates: AOS32 now holds a disk image and AOS322 is still
    // empty. The upper-case extension counts as well.
    touch(root / "AOS32" / "Workbench.ADF");
    EXPECT_EQ(DiscoveredUserFiles::versionFolder(root, AmigaOSVersion::v322), root / "AOS32");
    // With media in both folders the first candidate wins again. An ISO counts as media just as an
    // ADF does.
    touch(root / "AOS322" / "OS322.Iso");
    EXPECT_EQ(DiscoveredUserFiles::versionFolder(root, AmigaOSVersion::v322), root / "AOS322");
    // AOS32 still holds its disk image from above, while AOS31, AOS3141 and AOS39 were never
    // created. The latter rows therefore show that a path is returned without the folder having to
    // exist.
    const std::vector<std::pair<AmigaOSVersion, std::string>> single = {
        {AmigaOSVersion::v31, "AOS31"},  {AmigaOSVersion::v314, "AOS3141"}, {AmigaOSVersion::v32, "AOS32"},
        {AmigaOSVersion::v321, "AOS32"}, {AmigaOSVersion::v3221, "AOS32"},  {AmigaOSVersion::v323, "AOS32"},
        {AmigaOSVersion::v39, "AOS39"},
    };
    for (const auto& [version, folder] : single)
        EXPECT_EQ(DiscoveredUserFiles::versionFolder(root, version), root / folder) << folder;
}

TEST(UserFiles, ScanFindsMediaROMsAndExtrasWithItsLogLines) {
    TempDir dir;
    const fs::path root = dir.path();
    // The names are chosen so that case, order and near misses matter. Extensions appear in upper
    // and lower case, a.ISO must win over b.iso although it is created later, and notes.rom sorts
    // before the real ROM but must lose to it.
    touch(root / "AOS32" / "DISK1.ADF");
    touch(root / "AOS32" / "._Workbench.adf"); // hidden entries count too
    touch(root / "AOS32" / "b.iso");
    touch(root / "AOS32" / "a.ISO");
    touch(root / "AOS32" / "kick.a1200"); // never a candidate
    touch(root / "AOS32" / "notes.rom", "not a ROM");
    headerROM(root / "AOS32" / "z-kick.ROM", 1);
    touch(root / "Install" / "IBrowse.key");
    touch(root / "Install" / "GoVD.key");
    // Bears the Picasso96 name but is a zip, and must lose to the LHA archive below.
    touch(root / "Install" / "Picasso96.zip");
    touch(root / "Install" / "picasso96-icomp.LHA");
    touch(root / "Install" / "Roadshow-1.15.lha");
    // The only file in Kickstarts so far. Its extension does not make it a ROM, so the folder is
    // not reported until kick.rom is added further down.
    touch(root / "Kickstarts" / "kick40068.A1200");

    const auto found = DiscoveredUserFiles::scan(root, AmigaOSVersion::v32, noROMs);
    EXPECT_EQ(found.adfFolderURL, root / "AOS32");
    EXPECT_EQ(found.installMediaURL, root / "AOS32" / "a.ISO");
    EXPECT_EQ(found.kickstartURL, root / "AOS32" / "z-kick.ROM");
    EXPECT_EQ(found.p96IcompArchiveURL, root / "Install" / "picasso96-icomp.LHA");
    EXPECT_EQ(found.roadshowURL, root / "Install" / "Roadshow-1.15.lha");
    EXPECT_EQ(found.ibrowseKeyURL, root / "Install" / "IBrowse.key");
    EXPECT_EQ(found.govdKeyURL, root / "Install" / "GoVD.key");
    EXPECT_EQ(found.whdloadKickstartsURL, std::nullopt);
    EXPECT_EQ(found.boingBag1URL, std::nullopt);
    // The whole vector is compared, so an extra line fails as much as a missing one. The count of
    // two ADFs includes the hidden entry.
    EXPECT_EQ(found.logMessages, (std::vector<std::string>{
                                     "UserFiles: scanning " + (root / "AOS32").string(),
                                     "UserFiles: ADF folder \u2192 AOS32/ (2 ADFs)",
                                     "UserFiles: ISO \u2192 a.ISO",
                                     "UserFiles: Kickstart ROM \u2192 z-kick.ROM (header-recognized)",
                                     "UserFiles: P96 archive \u2192 picasso96-icomp.LHA",
                                     "UserFiles: Roadshow \u2192 Roadshow-1.15.lha",
                                     "UserFiles: iBrowse key \u2192 IBrowse.key",
                                     "UserFiles: GoVD key \u2192 GoVD.key",
                                 }));

    touch(root / "Kickstarts" / "kick.rom");
    const auto withKick = DiscoveredUserFiles::scan(root, AmigaOSVersion::v32, noROMs);
    EXPECT_EQ(withKick.whdloadKickstartsURL, root / "Kickstarts");
    EXPECT_EQ(withKick.logMessages.back(), "UserFiles: WHDLoad Kickstarts \u2192 Kickstarts/");

    // Without a release folder the scan stops early: the keys and archives in Install are present
    // but are not reported, and the warning is the only content of the result.
    const auto unknown = DiscoveredUserFiles::scan(root, AmigaOSVersion::unknown, noROMs);
    EXPECT_EQ(unknown, DiscoveredUserFiles{
                           .logMessages = {"\u26A0\uFE0F UserFiles: no folder mapping for version unknown"}});

    // Registration.key is the IBrowse key; a name with both words is both keys.
    fs::remove_all(root / "Install");
    touch(root / "Install" / "Registration.key");
    // Both files now qualify as the IBrowse key and Registration.key is the one reported, while
    // this one supplies the GoVD key despite its .txt extension.
    touch(root / "Install" / "x-ibrowse-govd.txt");
    const auto keys = DiscoveredUserFiles::scan(root, AmigaOSVersion::v32, noROMs);
    EXPECT_EQ(keys.ibrowseKeyURL, root / "Install" / "Registration.key");
    EXPECT_EQ(keys.govdKeyURL, root / "Install" / "x-ibrowse-govd.txt");
}

// The Boing Bag fields are overwritten by each later match, so the last one listed stays. The
// listing puts upper case before lower case, which is why bb12.lha comes after both names starting
// with B.
TEST(UserFiles, ReleaseThreeNineTakesBoingBagsButNoADFs) {
    TempDir dir;
    const fs::path root = dir.path();
    touch(root / "AOS39" / "Workbench.adf");
    touch(root / "AOS39" / "BoingBag1.lha");
    touch(root / "AOS39" / "Boing_Bag2.LHA");
    touch(root / "AOS39" / "bb12.lha");      // Boing Bag 1, listed after BoingBag1: wins
    touch(root / "AOS39" / "x-bb1-bb2.lha"); // both words: Boing Bag 1 only, and later still
    const auto found = DiscoveredUserFiles::scan(root, AmigaOSVersion::v39, noROMs);
    // The folder does hold Workbench.adf, but disk images are not looked for in this release.
    EXPECT_EQ(found.adfFolderURL, std::nullopt);
    EXPECT_EQ(found.boingBag1URL, root / "AOS39" / "x-bb1-bb2.lha");
    EXPECT_EQ(found.boingBag2URL, root / "AOS39" / "Boing_Bag2.LHA");
    // Each match is logged as it is found, so Boing Bag 1 appears three times although only the
    // last path is kept.
    EXPECT_EQ(found.logMessages, (std::vector<std::string>{
                                     "UserFiles: scanning " + (root / "AOS39").string(),
                                     "UserFiles: Boing Bag 1 \u2192 BoingBag1.lha",
                                     "UserFiles: Boing Bag 2 \u2192 Boing_Bag2.LHA",
                                     "UserFiles: Boing Bag 1 \u2192 bb12.lha",
                                     "UserFiles: Boing Bag 1 \u2192 x-bb1-bb2.lha",
                                 }));
}

TEST(UserFiles, KickstartPreference) {
    TempDir dir;
    const fs::path folder = dir / "AOS31";
    headerROM(folder / "b-header.rom", 1);
    headerROM(folder / "c-header.rom", 2);
    // The .bin extension makes a candidate too, and the name sorts last so that position cannot
    // explain its win.
    headerROM(folder / "d-known.bin", 3);
    touch(folder / "a-plain.rom", "plain");
    // The digest is taken from the validator because the file is generated; a table built from it
    // then makes exactly this file a known dump.
    const std::string knownDigest = ROMValidator::validate(folder / "d-known.bin", noROMs).sha1;
    const KnownROMTable table({{knownDigest, ROMInfo{"3.1", "40.068", "A1200", false, "stand-in"}}});

    // The last log line is the one about the Kickstart only because the tree has no Install or
    // Kickstarts folder, whose findings would be logged after it.
    const auto pick = [&](const KnownROMTable& t) {
        const auto found = DiscoveredUserFiles::scan(dir.path(), AmigaOSVersion::v31, t);
        return std::pair{found.kickstartURL, found.logMessages.back()};
    };
    // A known dump listed after header-recognised files wins.
    EXPECT_EQ(pick(table), std::pair(std::optional(folder / "d-known.bin"),
                                     std::string("UserFiles: Kickstart ROM \u2192 d-known.bin")));
    // Of header-recognised files the first listed.
    EXPECT_EQ(pick(noROMs),
              std::pair(std::optional(folder / "b-header.rom"),
                        std::string("UserFiles: Kickstart ROM \u2192 b-header.rom (header-recognized)")));
    // Only unrecognised files: the first readable one, even after files that cannot be ROMs.
    for (const char* name : {"b-header.rom", "c-header.rom", "d-known.bin"})
        fs::remove(folder / name);
    // The digits put both unusable files ahead of a-plain.rom, so taking simply the first
    // candidate would fail. One is a FIFO, the other exceeds the 32 MiB limit.
    ASSERT_EQ(::mkfifo((folder / "0-fifo.rom").c_str(), 0600), 0);
    dir.sparseImage("AOS31/1-huge.rom", 40'000'000);
    EXPECT_EQ(pick(noROMs),
              std::pair(std::optional(folder / "a-plain.rom"),
                        std::string("UserFiles: Kickstart ROM \u2192 a-plain.rom (unverified)")));
    // Nothing readable left: the first candidate after all.
    fs::remove(folder / "a-plain.rom");
    // The FIFO is returned although it could not be read, so a folder with candidates still yields
    // a path, marked as unverified.
    EXPECT_EQ(pick(noROMs),
              std::pair(std::optional(folder / "0-fifo.rom"),
                        std::string("UserFiles: Kickstart ROM \u2192 0-fifo.rom (unverified)")));
}
