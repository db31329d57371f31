/*
 * Checks steps that tidy a staged Amiga system tree: unpacking .Z files, parking WBStartup
 * entries, restoring core Workbench files from a floppy image, settling core paths and making
 * colour icons borderless. A test builds a small tree in a temporary folder, wraps it in a
 * ConfinedFolder, runs one step on it and then compares the files and the logged lines. The fault
 * tests repeat a step while failEachCallInTurn fails a different host call per run, and they
 * accept either an exception or a complete result. In those runs the tree is built before arm()
 * and the fault is disarmed before the files are read back.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "buildkit/nativecore/OSInstallStaging.hpp"
#include "buildkit/tests/OSStagingTestSupport.hpp"
#include "diskkit/device/HostIO.hpp"
#include "diskkit/formats/IconPatcher.hpp"
#include "testing/FaultSeam.hpp"
#include "testing/MakeAdf.hpp"

using namespace BuildKit;
using namespace BuildKit::OSInstallStaging;
using namespace DiskKit;
using namespace OrvaneTesting;
using namespace OSStagingTestSupport;

namespace {

// A colour icon whose FACE chunk claims more bytes than its FORM holds.
Bytes lyingIcon() {
    // Starts from a well-formed colour icon, so the chunk length is the one thing wrong with it.
    Bytes icon = standInIcon(true);
    // The bound leaves room for the four tag bytes and the four length bytes after them, so the
    // writes below stay inside the buffer.
    for (size_t i = 0; i + 8 < icon.size(); ++i)
        if (std::memcmp(icon.data() + i, "FACE", 4) == 0) {
            // Chunk lengths in a FORM are big-endian, so these two bytes are the high half. The
            // length becomes at least 0x7FFF0000, about 2 GB, while the icon itself keeps its
            // size.
            icon[i + 4] = 0x7F;
            icon[i + 5] = 0xFF;
        }
    return icon;
}

} // namespace

// Ten files decode, and three other entries with a .Z name must stay as they are: one with corrupt
// data, one that grows past the cap and one that is a folder. None of the three may stop the
// others or make the call throw.
TEST(OSStagingFixesPeer, DecompressesEveryZFileThatDecodesWithinTheCap) {
    TempDir dir;
    const auto sys = dir / "sys-host";
    std::map<std::string, std::string> originals;
    // Lengths run from 3000 to 3008 and letters from 'a' to 'i', so no two files are alike and
    // output written under the wrong name would show.
    for (int i = 0; i < 9; ++i)
        originals["Libs/lib" + std::to_string(i)] = std::string(3000 + i, char('a' + i));
    originals["Devs/foo"] = "lower-case extension";
    for (const auto& [path, text] : originals) {
        // Devs/foo gets the lower-case suffix, which must be recognised and stripped just like .Z.
        const std::string compressed = path == "Devs/foo" ? path + ".z" : path + ".Z";
        writeFile(sys / compressed, unixCompress(bytesOf(text)));
    }
    // The first three bytes are a valid compress header, so a check of the header alone would
    // accept this file. The decoder has to reject the data that follows.
    writeText(sys / "C/Broken.Z", "\x1f\x9d\x90 not really compressed data at all");
    // A folder may carry the suffix too. It must be neither opened as a compressed file nor
    // renamed.
    fs::create_directories(sys / "Drawer.Z");
    // 65 MiB of zeros shrink to a few kilobytes: over the cap, so it stays compressed.
    const auto bomb =
        runShell("head -c 68157440 /dev/zero | compress -c -b16 > '" + (sys / "Bomb.Z").string() + "'",
                 {{"compress", "ncompress"}});
    // Without this stop a failed compress could leave an empty Bomb.Z behind, made by the shell
    // redirection, and the checks below would pass without the cap being reached.
    ASSERT_EQ(bomb.exitCode, 0) << bomb.err;
    Logged logged;
    decompressZFiles(ConfinedFolder(sys), logged.log());
    // Nine libraries and Devs/foo make 10. The corrupt file, the oversized one and the folder are
    // not counted.
    EXPECT_EQ(logged.lines, (std::vector<std::string>{"==> Decompressed 10 .Z files"}));
    for (const auto& [path, text] : originals) {
        EXPECT_EQ(readText(sys / path), text) << path;
        // Both spellings are checked, so the compressed source must be gone whichever suffix it
        // had.
        EXPECT_FALSE(fs::exists(sys / (path + ".Z")) || fs::exists(sys / (path + ".z"))) << path;
    }
    // A file that fails to decode keeps its source, and no partial output may remain under the
    // stripped name.
    EXPECT_TRUE(fs::exists(sys / "C/Broken.Z"));
    EXPECT_FALSE(fs::exists(sys / "C/Broken"));
    EXPECT_TRUE(fs::exists(sys / "Bomb.Z"));
    EXPECT_FALSE(fs::exists(sys / "Bomb"));
    EXPECT_TRUE(fs::is_directory(sys / "Drawer.Z"));

    Logged quiet;
    // This folder was not created. A missing tree is no error and logs nothing, not even a count
    // of zero.
    decompressZFiles(ConfinedFolder(dir / "empty"), quiet.log());
    EXPECT_TRUE(quiet.lines.empty());
}

// Two compressed files of one name in two cases always end the same way, whatever thread decodes
// first: the one later in file-name order wins. A folder where the decoded file belongs is never
// replaced by it: that ends the staging, the folder and the compressed file kept.
TEST(OSStagingFixes, ZFilesOfOneNameEndTheSameWayAndAFolderIsNeverReplaced) {
    TempDir dir;
    const auto sys = dir / "sys-host";
    // Which thread finishes first varies from run to run, so one good result proves little. Eight
    // rounds in separate trees give a race more chances to show.
    for (int round = 0; round < 8; ++round) {
        const auto tree = sys / std::to_string(round);
        writeFile(tree / "C/Tool.Z", unixCompress(bytesOf("upper")));
        // 'Z' sorts before 'z', so Tool.z is the later name and its text, "lower", must be what
        // Tool holds in the end.
        writeFile(tree / "C/Tool.z", unixCompress(bytesOf("lower")));
        // Six more files give the threads other work, so the two rivals need not be decoded one
        // right after the other.
        for (int i = 0; i < 6; ++i)
            writeFile(tree / ("C/other" + std::to_string(i) + ".Z"),
                      unixCompress(bytesOf(std::string(4000, 'o'))));
        Logged logged;
        decompressZFiles(ConfinedFolder(tree), logged.log());
        EXPECT_EQ(readText(tree / "C/Tool"), "lower") << round;
        EXPECT_FALSE(fs::exists(tree / "C/Tool.Z") || fs::exists(tree / "C/Tool.z")) << round;
    }
    // Prefs.Z would decode to Prefs, but that name is taken by a folder with a file in it.
    writeFile(sys / "folder/Prefs.Z", unixCompress(bytesOf("prefs")));
    writeText(sys / "folder/Prefs/Inside", "kept");
    Logged logged;
    EXPECT_THROW(decompressZFiles(ConfinedFolder(sys / "folder"), logged.log()), fs::filesystem_error);
    EXPECT_EQ(readText(sys / "folder/Prefs/Inside"), "kept");
    EXPECT_TRUE(fs::exists(sys / "folder/Prefs.Z"));
}

// Entries move into WBStartup/Disabled, apart from OneTimeRunWB and its icon. Disabled is itself
// an entry of WBStartup and must stay where it is, not be moved into itself.
TEST(OSStagingFixes, ParksWBStartupEntriesExceptTheOnesThatStay) {
    TempDir dir;
    const auto sys = dir / "sys-host";
    writeTree(sys, {{"WBStartup/OneTimeRunWB", "stays"},
                    {"WBStartup/OneTimeRunWB.info", "stays"},
                    {"WBStartup/MagicMenu", "new program"},
                    {"WBStartup/MagicMenu.info", "new icon"},
                    {"WBStartup/Disabled/MagicMenu", "old program"}});
    Logged logged;
    prepareWBStartup(ConfinedFolder(sys), logged.log());
    // The whole folder is compared, so a stray or lost entry fails too. Disabled/MagicMenu must
    // hold "new program": the entry being parked replaces an older one of the same name.
    EXPECT_EQ(listing(sys / "WBStartup"),
              (std::map<std::string, std::string>{
                  {"Disabled", "dir"},
                  {"Disabled/MagicMenu", "file " + sha256Hex(bytesOf("new program"))},
                  {"Disabled/MagicMenu.info", "file " + sha256Hex(bytesOf("new icon"))},
                  {"OneTimeRunWB", "file " + sha256Hex(bytesOf("stays"))},
                  {"OneTimeRunWB.info", "file " + sha256Hex(bytesOf("stays"))}}));
    EXPECT_EQ(logged.lines,
              (std::vector<std::string>{
                  "==> Preparing host WBStartup: moving existing entries to WBStartup/Disabled"}));
    Logged none;
    // With no WBStartup to prepare, the step stays silent.
    prepareWBStartup(ConfinedFolder(dir / "nothing"), none.log());
    EXPECT_TRUE(none.lines.empty());
}

// Later disks may overwrite core files while the system is staged. The restore puts the Workbench
// disk's own copies back, and a file that disk lacks keeps its staged text.
TEST(OSStagingFixes, RestoresCoreWorkbenchFilesFromTheDisk) {
    struct Case {
        std::string title;
        std::vector<AdfFile> files; // empty: no ADF at all
        // Passed on to restoreWorkbench. It decides whether S/Startup-Sequence is restored along
        // with the core programs.
        bool hasFatRoot;
        std::map<std::string, std::string> expected; // path in sys-host -> text
        std::string lastLine;
    };
    // In the first case the disk holds three files but the count is 2, because without a FAT root
    // the startup script is left alone. In the second, Shell and the script make 2, their paths
    // are taken below the single top folder, and System/CLI stays as staged because the disk has
    // none.
    const std::vector<Case> cases = {
        {"files at the volume root, no FAT boot partition",
         {{"System/CLI", bytesOf("wb cli")},
          {"Prefs/Font", bytesOf("wb font")},
          {"S/Startup-Sequence", bytesOf("wb ss")}},
         false,
         {{"System/CLI", "wb cli"}, {"Prefs/Font", "wb font"}, {"S/Startup-Sequence", "later disk"}},
         "==> Workbench restore: restored 2 core Workbench file(s)"},
        {"one top folder is the content root, with FAT the startup script too",
         {{"Workbench3.2/System/Shell", bytesOf("wb shell")},
          {"Workbench3.2/S/Startup-Sequence", bytesOf("wb ss")}},
         true,
         {{"System/Shell", "wb shell"}, {"S/Startup-Sequence", "wb ss"}, {"System/CLI", "later disk"}},
         "==> Workbench restore: restored 2 core Workbench file(s)"},
        {"no ADF",
         {},
         true,
         {{"System/CLI", "later disk"}},
         "==> Workbench restore: Workbench ADF not found (skipping)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        TempDir dir;
        const auto sys = dir / "stage/sys-host";
        // The trailing slash makes Prefs/Font a folder. The first case expects a file there
        // afterwards, so the restore must replace the folder with the program.
        writeTree(sys,
                  {{"System/CLI", "later disk"}, {"S/Startup-Sequence", "later disk"}, {"Prefs/Font/", ""}});
        // Stays unset when the case lists no files, which is how the caller says that no Workbench
        // disk was found.
        std::optional<fs::path> adf;
        if (!c.files.empty()) {
            adf = dir / "Workbench3.2.adf";
            makeAdf(*adf, "Workbench3.2", c.files);
        }
        Logged logged;
        restoreWorkbench(ConfinedFolder(sys), adf, dir / "stage", c.hasFatRoot, logged.log());
        for (const auto& [path, text] : c.expected)
            EXPECT_EQ(readText(sys / path), text) << path;
        // The summary comes last. Lines logged before it are not pinned down here.
        EXPECT_EQ(logged.lines.back(), c.lastLine);
    }
    TempDir dir;
    writeText(dir / "Workbench3.2.adf", "no floppy");
    writeTree(dir / "stage/sys-host", {{"System/CLI/", ""}});
    // The disk was unpacked once before the restore; one that no longer unpacks fails the
    // staging, naming it, and the staged system is left as it was.
    Logged logged;
    // The message is tested as well as the throw, so the exception is caught by hand. It must name
    // the disk by its file name.
    try {
        restoreWorkbench(ConfinedFolder(dir / "stage/sys-host"), dir / "Workbench3.2.adf", dir / "stage",
                         true, logged.log());
        ADD_FAILURE() << "a Workbench disk that does not unpack was passed over";
    } catch (const std::exception& error) {
        EXPECT_NE(std::string(error.what())
                      .find("Workbench restore: Workbench3.2.adf could not be unpacked "
                            "again: "),
                  std::string::npos)
            << error.what();
    }
    EXPECT_TRUE(fs::is_directory(dir / "stage/sys-host/System/CLI")); // untouched
}

// Each host call of the restore failed in turn: it throws, or the system files are the
// Workbench disk's, as without a fault; never the later disk's left in place unnamed.
TEST(OSStagingFixes, ARestoreTheDiskFailsIsNoRestoreSkipped) {
    // The image is made once, before a fault is armed, and all runs read the same one. Shell is
    // 20000 bytes long, so a copy cut short would show in the comparison.
    TempDir dir;
    const auto adf = dir / "Workbench3.2.adf";
    makeAdf(adf, "Workbench3.2",
            {{"System/CLI", bytesOf("wb cli")}, {"System/Shell", bytesOf(std::string(20000, 's'))}});
    failEachCallInTurn([&](uint64_t n, const std::function<void()>& arm) {
        SCOPED_TRACE("failed call " + std::to_string(n));
        // A run may stop halfway, so the next one starts from a stage folder of its own.
        const auto stage = dir / ("stage" + std::to_string(n));
        writeTree(stage / "sys-host", {{"System/CLI", "later disk"}, {"System/Shell", "later disk"}});
        Logged logged;
        arm();
        bool threw = false;
        try {
            restoreWorkbench(ConfinedFolder(stage / "sys-host"), adf, stage, false, logged.log());
        } catch (const std::exception&) {
            threw = true;
        }
        // Disarmed whether or not the call threw, so a fault that has not fired cannot reach the
        // checks or the next run's setup.
        DiskKit::HostIO::disarmForTest();
        if (!threw) {
            EXPECT_EQ(readText(stage / "sys-host/System/CLI"), "wb cli") << logged.text();
            EXPECT_EQ(readText(stage / "sys-host/System/Shell"), std::string(20000, 's'));
        }
    });
}

// A .Z file the disk fails to read or write is no corrupt file to leave compressed: the system
// would go without the program it holds, and nothing would name it.
TEST(OSStagingFixes, AZFileTheDiskFailsIsNoFileLeftCompressed) {
    TempDir dir;
    failEachCallInTurn([&](uint64_t n, const std::function<void()>& arm) {
        SCOPED_TRACE("failed call " + std::to_string(n));
        // The step removes the .Z files it decodes, so a used tree could not serve for the next
        // run.
        const auto sys = dir / ("sys" + std::to_string(n));
        for (int i = 0; i < 4; ++i)
            writeFile(sys / ("C/tool" + std::to_string(i) + ".Z"),
                      unixCompress(bytesOf(std::string(5000 + i, char('a' + i)))));
        Logged logged;
        arm();
        bool threw = false;
        try {
            decompressZFiles(ConfinedFolder(sys), logged.log());
        } catch (const std::exception&) {
            threw = true;
        }
        DiskKit::HostIO::disarmForTest();
        // No throw means that all four programs must be there in full. A file left compressed
        // makes the comparison fail.
        if (!threw)
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(readText(sys / ("C/tool" + std::to_string(i))),
                          std::string(5000 + i, char('a' + i)))
                    << logged.text();
    });
}

// Core programs can arrive in a drawer, under a .Z name or in other letter case. The step gives
// them their standard paths, and a file already at its standard path wins.
TEST(OSStagingFixes, CanonicalCorePathsAndEnvArchiveFiles) {
    TempDir dir;
    const auto sys = dir / "sys-host";
    // The .Z entries hold plain text, and the same text is expected at the final path, so this
    // step puts them in place without needing them to decode. Shell.Z takes over from a folder
    // named Shell, while Format.Z loses to the Format file already there.
    writeTree(sys, {{"CLI/CLI", "cli from its drawer"},
                    {"CLI/CLI.info", "cli icon"},
                    {"System/Shell/inner", "a folder where the program belongs"},
                    {"System/Shell.Z", "still compressed"},
                    {"System/Format", "kept"},
                    {"System/Format.Z", "not used"},
                    {"Prefs/Font.Z", "font"}});
    // The asset is named FAT95 but must land as L/fat95, so the lookup cannot depend on letter
    // case.
    writeTree(dir / "assets", {{"AmigaFiles/L/FAT95", "fat95 handler"}});
    Logged logged;
    canonicalizeCorePaths(ConfinedFolder(sys), dir / "assets", false, logged.log());
    EXPECT_EQ(readText(sys / "System/CLI"), "cli from its drawer");
    EXPECT_EQ(readText(sys / "System/CLI.info"), "cli icon");
    EXPECT_EQ(readText(sys / "System/Shell"), "still compressed");
    EXPECT_EQ(readText(sys / "System/Format"), "kept");
    EXPECT_EQ(readText(sys / "Prefs/Font"), "font");
    EXPECT_EQ(readText(sys / "L/fat95"), "fat95 handler");
    EXPECT_EQ(readText(sys / "Prefs/Env-Archive/HAS_FLOPPY"), "FALSE\n");
    EXPECT_EQ(readText(sys / "Prefs/Env-Archive/.keep"), "keep\n");
    EXPECT_EQ(logged.lines,
              (std::vector<std::string>{
                  "==> Core paths: canonicalized + wrote Prefs/Env-Archive/HAS_FLOPPY and .keep"}));
    // A staged fat95 wins over the assets' one; HAS_FLOPPY follows the setting.
    writeText(sys / "L/fat95", "staged");
    // This second run works on the tree the first one left, so it also shows that the step can be
    // repeated.
    canonicalizeCorePaths(ConfinedFolder(sys), dir / "assets", true, logged.log());
    EXPECT_EQ(readText(sys / "L/fat95"), "staged");
    EXPECT_EQ(readText(sys / "Prefs/Env-Archive/HAS_FLOPPY"), "TRUE\n");
}

// The log gives icons changed out of .info files seen. Files that cannot be changed still count in
// the second number and do not stop the pass.
TEST(OSStagingFixes, ColourIconsBecomeBorderlessAndOthersAreOnlyCounted) {
    TempDir dir;
    const auto sys = dir / "sys-host";
    for (int i = 0; i < 12; ++i)
        writeFile(sys / ("Prefs/p" + std::to_string(i) + ".info"), standInIcon(true, true));
    Logged logged;
    applyColorIcons(ConfinedFolder(sys), logged.log());
    // The second argument of standInIcon makes icons in which nothing is left to change: all 12
    // are seen and 0 are set.
    EXPECT_EQ(logged.lines, (std::vector<std::string>{"==> Color Icons (host): 0/12 set to borderless"}));

    TempDir mixed;
    writeFile(mixed / "sys/Disk.info", standInIcon(true));
    writeFile(mixed / "sys/Tools/Classic.INFO", standInIcon(false));
    writeFile(mixed / "sys/Tools/Liar.info", lyingIcon());
    writeText(mixed / "sys/Tools/NotAnIcon.info", "text");
    Logged counts;
    applyColorIcons(ConfinedFolder(mixed / "sys"), counts.log());
    // Four files match .info in either letter case, but just Disk.info is changed. Classic.INFO is
    // no colour icon, Liar.info has a false chunk length and NotAnIcon.info is plain text.
    EXPECT_EQ(counts.lines, (std::vector<std::string>{"==> Color Icons (host): 1/4 set to borderless"}));
    const auto flag = IconPatcher::borderlessFlagOffset(readFile(mixed / "sys/Disk.info"));
    // The offset is optional, so it must be known to exist before it is used as an index below.
    ASSERT_TRUE(flag);
    // Borderless is the lowest bit of the flag byte. The other bits are masked out and not judged.
    EXPECT_EQ(readFile(mixed / "sys/Disk.info")[*flag] & 1, 1);
    // The malformed icon must come back byte for byte, since a write based on its false length
    // could damage it.
    EXPECT_EQ(readFile(mixed / "sys/Tools/Liar.info"), lyingIcon());
    Logged none;
    applyColorIcons(ConfinedFolder(dir / "nothing"), none.log());
    EXPECT_TRUE(none.lines.empty());
}

// Each host call of the colour pass failed in turn: it throws, or every colour icon is borderless.
TEST(OSStagingFixes, AColourIconTheDiskFailsIsNoIconLeftAsItIs) {
    failEachCallInTurn([&](uint64_t n, const std::function<void()>& arm) {
        SCOPED_TRACE("failed call " + std::to_string(n));
        TempDir dir;
        writeFile(dir / "sys/Disk.info", standInIcon(true));
        writeFile(dir / "sys/Tools/Tool.info", standInIcon(true));
        Logged logged;
        arm();
        bool threw = false;
        try {
            applyColorIcons(ConfinedFolder(dir / "sys"), logged.log());
        } catch (const std::exception&) {
            threw = true;
        }
        DiskKit::HostIO::disarmForTest();
        // Leaves this run alone; the next call number is still tried.
        if (threw)
            return;
        for (const char* name : {"sys/Disk.info", "sys/Tools/Tool.info"}) {
            const auto bytes = readFile(dir / name);
            const auto flag = IconPatcher::borderlessFlagOffset(bytes);
            ASSERT_TRUE(flag) << name;
            EXPECT_EQ(bytes[*flag] & 1, 1) << name << "\n" << logged.text();
        }
    });
}
