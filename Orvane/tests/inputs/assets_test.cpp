/*
 * These tests cover the copying of shipped resources into the user's data folder, and the scan of
 * package folders that feeds a list of options. Most of them build a temporary place with its own
 * shipped tree and data folder, run the bootstrap, change one thing, and run it again to see
 * whether the copy was renewed. A stamp made of the app version and a fingerprint of the shipped
 * files decides that, together with a check for required paths. Failure cases use a FIFO or an
 * injected disk error, and check that the user's own files survive and no temporary folder stays
 * behind.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include "Orvane/core/inputs/AssetPackageScan.hpp"
#include "Orvane/core/inputs/AssetsBootstrapper.hpp"
#include "buildkit/inspect/DataFolder.hpp"
#include "buildkit/model/AppVersion.hpp"
#include "diskkit/device/HostIO.hpp"
#include "testing/PeerTool.hpp"
#include "testing/TempFiles.hpp"

using namespace OrvaneCore;
using OrvaneTesting::TempDir;
using OrvaneTesting::writeText;
namespace fs = std::filesystem;
namespace AB = OrvaneCore::AssetsBootstrapper;

namespace {

void writeAsset(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    writeText(p, text);
}

// Reads in binary, so line ends are compared byte for byte. A file that cannot be opened gives an
// empty string, which makes the comparison fail without an exception.
std::string slurpAsset(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Sets access and modification time alike, and on a link changes the link itself, not its target.
// A failing ASSERT here leaves only this helper, and the test that called it goes on.
void setTime(const fs::path& p, time_t seconds, long nanoseconds = 0) {
    struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// The user's data folder and the shipped resources moved into a temporary folder.
struct AssetsPlace {
    // Has to stay the first member: the two paths below are initialised from it, and it is
    // destroyed last, after the destructor body has taken the overrides back.
    TempDir dir;
    fs::path shipped = dir / "share" / "BundledResources" / "Assets";
    fs::path copy = dir / "data" / "Orvane" / "Assets";
    // Redirects the data folder and the resources root before any file is written. The overrides
    // hold beyond this object, so only one such place may be alive at a time.
    AssetsPlace() {
        BuildKit::overrideApplicationSupportDirectory(dir / "data");
        AB::overrideResourcesRoot(dir / "share");
        writeAsset(shipped / "AmigaFiles" / "System" / "Devs" / "x.prefs", "system");
        writeAsset(shipped / "AmigaFiles" / "EMU68Boot" / "config.txt", "boot");
        writeAsset(shipped / ".hidden", "hidden");
    }
    // Without this reset, later tests in the same process would go on looking in a folder that has
    // been deleted.
    ~AssetsPlace() {
        BuildKit::overrideApplicationSupportDirectory(std::nullopt);
        AB::overrideResourcesRoot(std::nullopt);
    }
    // Lists entries whose name starts with a dot beside the copy, where a half-made copy would
    // show up. The parent folder has to exist, because the iterator throws otherwise.
    std::vector<std::string> strayFolders() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(copy.parent_path()))
            if (e.path().filename().string().front() == '.')
                names.push_back(e.path().filename().string());
        return names;
    }
};

} // namespace

TEST(AssetPackageScan, PackageFoldersSortedWithoutFilesLinksOrHiddenFolders) {
    TempDir dir;
    const fs::path packages = dir / "AmigaFiles" / "Packages";
    for (const char* name : {"zeta", "Alpha", "beta", ".cache"})
        fs::create_directories(packages / name);
    writeText(packages / "readme.txt", "notes");
    fs::create_symlink(packages / "beta", packages / "linked");
    EXPECT_EQ(AssetPackageScan::scan(dir.path()), (std::vector<std::string>{"Alpha", "beta", "zeta"}));
    EXPECT_TRUE(AssetPackageScan::scan(dir / "nowhere").empty());
    // A plain file takes the place of the folder, so the path exists but cannot be listed. The
    // scan has to give an empty list here too, not an exception.
    fs::remove_all(dir / "AmigaFiles");
    writeText(dir / "AmigaFiles", "a file where the folder belongs");
    EXPECT_TRUE(AssetPackageScan::scan(dir.path()).empty());
}

TEST(AssetPackageScan, CurrentSelectionWinsOverTheRememberedOne) {
    const std::vector<std::string> names = {"Alpha", "beta", "zeta"};
    using Options = std::vector<AssetPackageOption>;
    // Nothing selected now: the remembered ids decide, gone ones fall away.
    EXPECT_EQ(AssetPackageScan::makeOptions(names, {}, {"beta", "gone"}),
              (Options{{"Alpha", false}, {"beta", true}, {"zeta", false}}));
    // Once anything is selected the remembered ids are ignored.
    EXPECT_EQ(AssetPackageScan::makeOptions(names, {"zeta"}, {"beta"}),
              (Options{{"Alpha", false}, {"beta", false}, {"zeta", true}}));
    EXPECT_EQ(AssetPackageScan::makeOptions(names, {}, {}),
              (Options{{"Alpha", false}, {"beta", false}, {"zeta", false}}));
    EXPECT_TRUE(AssetPackageScan::makeOptions({}, {"beta"}, {"beta"}).empty());
}

TEST(AssetsBootstrapperPeer, FingerprintMatchesAnIndependentFnvOverTheVisibleFiles) {
    TempDir dir;
    const fs::path shipped = dir / "shipped";
    fs::create_directories(shipped);
    // An empty folder gives the start value of the hash, the same one the script below begins
    // with, so it can be told apart from a missing folder, which gives "0".
    EXPECT_EQ(AB::contentFingerprint(shipped), "14650fb0739d0383");
    EXPECT_EQ(AB::contentFingerprint(dir / "missing"), "0");

    writeAsset(shipped / "b.txt", "12345");
    writeAsset(shipped / "A" / "old.txt", "x");
    writeAsset(shipped / ".git" / "config", "ignored");
    writeAsset(shipped / "A" / ".DS_Store", "ignored");
    writeAsset(dir / "outside" / "secret.txt", "outside");
    // Neither the linked folder nor the linked file adds a line to the fingerprint, so nothing
    // outside the shipped tree can influence it.
    fs::create_symlink(dir / "outside", shipped / "linkdir");
    fs::create_symlink(dir / "outside" / "secret.txt", shipped / "link.txt");
    // The fraction of 0.6 s is dropped and not rounded up, so the line carries 1000000000.
    setTime(shipped / "b.txt", 1'000'000'000, 600'000'000);
    setTime(shipped / "A" / "old.txt", -2, 500'000'000); // -1.5 s: toward zero is -1
    // Each visible file gives one line of relative path, size in bytes and whole seconds, ended by
    // a newline that is hashed too: "12345" in b.txt gives b.txt|5|1000000000. The lines are
    // sorted first, so the order in which a folder is read does not matter. Python integers do not
    // overflow, hence the explicit reduction to 64 bits.
    const std::string script = "import sys\n"
                               "h = 0x14650fb0739d0383\n"
                               "for line in sorted(['A/old.txt|1|-1', 'b.txt|5|1000000000']):\n"
                               "    for c in (line + '\\n').encode():\n"
                               "        h = ((h ^ c) * 0x100000001b3) % (1 << 64)\n"
                               "print('%016x' % h)\n";
    const auto peer = OrvaneTesting::runTool({"python3", "-c", script}, "python3");
    ASSERT_EQ(peer.exitCode, 0) << peer.err;
    EXPECT_EQ(AB::contentFingerprint(shipped) + "\n", peer.out);
}

TEST(AssetsBootstrapper, VersionStampLeavesOutEmptyParts) {
    EXPECT_EQ(AB::versionStamp("2.1", "57"), "2.1+57");
    EXPECT_EQ(AB::versionStamp("2.1", ""), "2.1");
    EXPECT_EQ(AB::versionStamp("", "57"), "57");
    EXPECT_EQ(AB::versionStamp("", ""), "0");
    // Only the beginning is compared, since a build part may follow the version.
    EXPECT_EQ(AB::appVersionStamp().rfind(BuildKit::appVersion(), 0), 0u);
}

TEST(AssetsBootstrapper, CopiesWhenTheStampOrARequiredPathChangesAndKeepsUserFiles) {
    AssetsPlace place;
    EXPECT_FALSE(AB::bootstrapInputFiles()); // nothing shipped
    const auto copy = AB::bootstrapIfNeeded();
    ASSERT_EQ(copy, place.copy);
    EXPECT_EQ(slurpAsset(place.copy / ".hidden"), "hidden"); // hidden files travel along
    EXPECT_EQ(slurpAsset(place.copy / ".bundled-version"),
              AB::appVersionStamp() + "|" + AB::contentFingerprint(place.shipped));

    // Lives in the copy alone and has no shipped counterpart, so a refresh that simply replaced
    // the whole folder would lose it.
    const fs::path rom = place.copy / "UserFiles" / "AOS32" / "kick.rom";
    writeAsset(rom, "the user's ROM");
    const fs::path edited = place.copy / "AmigaFiles" / "System" / "Devs" / "x.prefs";
    // Tells whether a bootstrap copied anew: it first spoils a file in the copy, and only a fresh
    // copy brings "system" back. Each call leaves the stamp current, so the next step starts from
    // a known state.
    const auto refreshed = [&] {
        writeText(edited, "edited in the copy");
        EXPECT_TRUE(AB::bootstrapIfNeeded());
        return slurpAsset(edited) == "system";
    };

    EXPECT_FALSE(refreshed()) << "a current copy is left alone";
    writeText(place.shipped / ".another-hidden", "x");
    EXPECT_FALSE(refreshed()) << "hidden files do not count";
    writeText(place.copy / ".bundled-version",
              "\r\n " + slurpAsset(place.copy / ".bundled-version") + "\r\n");
    EXPECT_FALSE(refreshed()) << "white space around the stamp does not count";
    // The stamp still matches at this point, so only the check for required paths can cause the
    // new copy.
    fs::remove_all(place.copy / "AmigaFiles" / "EMU68Boot");
    EXPECT_TRUE(refreshed()) << "a required path went missing";
    // The content and size stay the same and only the date moves, which is enough to change the
    // fingerprint.
    setTime(place.shipped / "AmigaFiles" / "EMU68Boot" / "config.txt", 1'600'000'000);
    EXPECT_TRUE(refreshed()) << "a shipped file's date changed";
    writeText(place.copy / ".bundled-version", "0.0.1|0000000000000000");
    EXPECT_TRUE(refreshed()) << "another version made the copy";
    EXPECT_EQ(slurpAsset(rom), "the user's ROM");
    EXPECT_TRUE(place.strayFolders().empty());

    // The P-Vision settings are required only once they are shipped.
    const fs::path pVision = fs::path("AmigaFiles/System/Devs/Picasso96Settings.pVision");
    // Adding the shipped file alters the fingerprint, so the first refresh proves only that. The
    // second one, after the file is removed from the copy, shows that it has become a required
    // path.
    writeAsset(place.shipped / pVision, "pv");
    EXPECT_TRUE(refreshed());
    fs::remove(place.copy / pVision);
    EXPECT_TRUE(refreshed());
    fs::remove(place.shipped / pVision);
    // Brings the stamp in line with the reduced shipped tree. Without this call the next check
    // would see a changed fingerprint, and not whether the path is still required.
    AB::bootstrapIfNeeded();
    fs::remove(place.copy / "AmigaFiles/System/Devs/Picasso96Settings.pVision");
    EXPECT_FALSE(refreshed());
    EXPECT_EQ(slurpAsset(rom), "the user's ROM");
}

// The stamp says the copy is whole: the copied files reach the disk before it is written, so a
// crash between the two never leaves a stamp over files that were not.
TEST(AssetsBootstrapper, TheCopyIsFlushedBeforeItsStamp) {
    AssetsPlace place;
    std::vector<std::string> flushed; // what each flush was of, in order
    // The callback gets only a descriptor, which the link under /proc/self/fd turns back into a
    // path. A flush of the copy folder itself is noted as "copy", and one of an entry directly
    // inside it as "stamp", whatever that entry is called. The error code overload keeps a failed
    // look-up from throwing inside the callback.
    DiskKit::HostIO::watchFlushesForTest([&](int fd) {
        std::error_code ec;
        const fs::path of = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
        flushed.push_back(of.filename() == ".bundled-version" || of.parent_path() == place.copy ? "stamp"
                          : of == place.copy                                                    ? "copy"
                                             : of.string());
    });
    const auto copy = AB::bootstrapIfNeeded();
    // Taken off before the first ASSERT, because the callback refers to local variables and an
    // early return would leave it installed after they are gone.
    DiskKit::HostIO::watchFlushesForTest({});
    ASSERT_EQ(copy, place.copy);
    const auto copyFlush = std::find(flushed.begin(), flushed.end(), "copy");
    const auto stampFlush = std::find(flushed.begin(), flushed.end(), "stamp");
    ASSERT_NE(copyFlush, flushed.end()) << "the copied files were never flushed";
    EXPECT_LT(copyFlush, stampFlush) << "the stamp was flushed before the copy";
}

TEST(AssetsBootstrapper, AFailedRefreshKeepsTheOldCopyAndTheUserFiles) {
    AssetsPlace place;
    ASSERT_TRUE(AB::bootstrapIfNeeded());
    const fs::path rom = place.copy / "UserFiles" / "AOS32" / "kick.rom";
    writeAsset(rom, "the user's ROM");
    // A FIFO gives no fingerprint line but cannot be copied: the next refresh fails part-way.
    ASSERT_EQ(::mkfifo((place.shipped / "AmigaFiles" / "pipe").c_str(), 0600), 0);
    // Succeeds because the fingerprint is unchanged and no copying is tried. The FIFO alone does
    // not make the copy out of date.
    EXPECT_TRUE(AB::bootstrapIfNeeded());
    // The new text is longer, so the size and with it the fingerprint change. That forces a
    // refresh, which then runs into the FIFO.
    writeText(place.shipped / "AmigaFiles" / "EMU68Boot" / "config.txt", "boot, newer");
    EXPECT_FALSE(AB::bootstrapIfNeeded());
    EXPECT_EQ(slurpAsset(rom), "the user's ROM");
    // Still the old text, so a refresh that fails part-way must not have replaced any file of the
    // copy in use.
    EXPECT_EQ(slurpAsset(place.copy / "AmigaFiles" / "EMU68Boot" / "config.txt"), "boot");
    EXPECT_TRUE(place.strayFolders().empty());

    // Without a copy yet, a failure leaves nothing behind but the user's folder it found.
    fs::remove_all(place.copy);
    writeAsset(rom, "placed before the first copy");
    EXPECT_FALSE(AB::bootstrapIfNeeded());
    EXPECT_EQ(slurpAsset(rom), "placed before the first copy");
    // With the obstacle gone the first copy succeeds around the user's file that was already in
    // the folder.
    fs::remove(place.shipped / "AmigaFiles" / "pipe");
    ASSERT_TRUE(AB::bootstrapIfNeeded());
    EXPECT_EQ(slurpAsset(rom), "placed before the first copy");
    EXPECT_TRUE(place.strayFolders().empty());
}

// The disk failing under the first copy: the copy fails, saying which file of the Assets folder
// and why, and nothing of it is left.
TEST(AssetsBootstrapper, ACopyTheDiskFailsNamesTheFileAndTheReason) {
    AssetsPlace place;
    // The calls on x.prefs: its open, the copy's open, its read, then the copy's write.
    DiskKit::HostIO::armForTest(4, EIO, "x.prefs");
    std::string failure;
    const auto copy = AB::bootstrapIfNeeded(&failure);
    // Disarmed before the checks and before the second attempt, which has to meet a working disk.
    DiskKit::HostIO::disarmForTest();
    EXPECT_FALSE(copy);
    EXPECT_EQ(failure,
              (place.copy / "AmigaFiles" / "System" / "Devs" / "x.prefs").string() + ": Input/output error");
    EXPECT_FALSE(fs::exists(place.copy));
    EXPECT_TRUE(place.strayFolders().empty());
    // The same string is handed in again while it still holds the old message. A success has to
    // clear it.
    ASSERT_EQ(AB::bootstrapIfNeeded(&failure), place.copy);
    EXPECT_EQ(failure, "");
}

TEST(AssetsBootstrapper, LinksAreCopiedAsLinksNeverFollowedOut) {
    AssetsPlace place;
    writeAsset(place.dir / "outside" / "secret.txt", "outside");
    fs::create_symlink(place.dir / "outside", place.shipped / "AmigaFiles" / "out");
    ASSERT_TRUE(AB::bootstrapIfNeeded());
    EXPECT_TRUE(fs::is_symlink(place.copy / "AmigaFiles" / "out"));
    // The link keeps its target as written, so the copy points to the outside folder and holds
    // none of its content.
    EXPECT_EQ(fs::read_symlink(place.copy / "AmigaFiles" / "out"), place.dir / "outside");
}

TEST(AssetsBootstrapper, InputTablesAndResourceLookUp) {
    AssetsPlace place;
    writeAsset(place.dir / "share" / "InputFiles" / "InstallMedia.csv", "md5,name\n");
    // Only at the top of the resources: found there.
    EXPECT_EQ(AB::resourceFolderURL("InputFiles"), place.dir / "share" / "InputFiles");
    // The same folder name now exists in both places. The one under BundledResources wins, and its
    // different header line shows below which table was copied.
    writeAsset(place.dir / "share" / "BundledResources" / "InputFiles" / "InstallMedia.csv",
               "md5,name,kind\n");
    EXPECT_EQ(AB::resourceFolderURL("InputFiles"), place.dir / "share" / "BundledResources" / "InputFiles");
    EXPECT_TRUE(AB::bootstrapInputFiles());
    EXPECT_EQ(slurpAsset(place.dir / "data" / "Orvane" / "InputFiles" / "InstallMedia.csv"),
              "md5,name,kind\n");
    EXPECT_FALSE(AB::resourceFolderURL("Nothing"));
}

TEST(AssetsBootstrapper, BigMigScriptIsPlacedNextToTheImage) {
    AssetsPlace place;
    const fs::path image = place.dir / "out" / "mister.hdf";
    fs::create_directories(image.parent_path());
    const auto script = AB::bigMigWiFiScriptURL();
    // The path is given although the script has not been written yet. Whether it exists is checked
    // only when it is copied.
    ASSERT_EQ(script, place.dir / "share" / "BundledResources" / "MiSTer" / "bigmig-wifi.sh");
    EXPECT_EQ(AB::copyBigMigWiFiScript(image, script),
              std::vector<std::string>{
                  "\u26A0\uFE0F bigmig-wifi.sh is missing from the app bundle \u2014 BigMig on "
                  "WiFi: see the handbook."});
    EXPECT_FALSE(fs::exists(image.parent_path() / "bigmig-wifi.sh"));
    writeAsset(*script, "#!/bin/sh\necho wifi\n");
    // An older script already lies next to the image, so the copy has to overwrite and not stop at
    // an existing file.
    writeText(image.parent_path() / "bigmig-wifi.sh", "old");
    EXPECT_EQ(AB::copyBigMigWiFiScript(image, script),
              std::vector<std::string>{
                  "==> BigMig network: wired port only. bigmig-wifi.sh is next to the image for "
                  "a MiSTer on WiFi \u2014 see the handbook, MiSTer \u2192 BigMig."});
    EXPECT_EQ(slurpAsset(image.parent_path() / "bigmig-wifi.sh"), "#!/bin/sh\necho wifi\n");
    // The target folder does not exist, so writing fails. The failure comes back as a single
    // message line and not as an exception, and only its beginning is fixed because the reason
    // follows.
    const auto failed = AB::copyBigMigWiFiScript(place.dir / "no" / "such" / "image.hdf", script);
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].rfind("\u26A0\uFE0F Could not write bigmig-wifi.sh: ", 0), 0u) << failed[0];
}
