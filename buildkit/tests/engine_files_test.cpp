// The steps' file access to the image: text encoding and line endings, script bits, existence,
// extraction, and folder copies that leave desktop clutter and symbolic links behind.

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "buildkit/engine/EngineUnpack.hpp"
#include "buildkit/tests/EngineTestSupport.hpp"
#include "diskkit/archives/LHAWriter.hpp"
#include "diskkit/device/HostIO.hpp"
#include "diskkit/volume/MemoryCopyTree.hpp"
#include "testing/FaultSeam.hpp"

using namespace BuildKit;
using namespace EngineTestSupport;
using namespace NativeCoreTestSupport;
using DiskKit::AmigaVolumeEntry;
using OrvaneTesting::TempDir;
using OrvaneTesting::writeText;

namespace {

// Mask for the script bit in an AmigaDOS protection word. Unlike the low four bits, where a set
// bit denies a right, this bit counts as on when it is set.
constexpr uint32_t scriptBit = 0x40;

// Gives each test a freshly formatted image in a temporary folder of its own. Members are
// destroyed in reverse order, so the context goes before the log it was given and before the
// folder its image lies in.
class EngineFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // This runs after the members are constructed, so the temporary directory is already
        // redirected when the context is formatted.
        context = formattedContext(fullSettings(dir.path(), TargetPlatform::emulator), logged.log());
    }
    void TearDown() override { context->removeStage(); }

    // Looks a name up by exact spelling among the direct children of the parent. Callers that use
    // -> on the result rely on the file having been put there just before.
    std::optional<AmigaVolumeEntry> entry(const std::string& partition, const std::string& parent,
                                          const std::string& name) {
        for (const auto& e : context->sessions.session(partition).listEntries(parent))
            if (e.name == name)
                return e;
        return std::nullopt;
    }
    // Returns the stored bytes undecoded, so a test can tell a Latin-1 file from a UTF-8 one.
    std::string read(const std::string& partition, const std::string& path) {
        const auto bytes = context->sessions.session(partition).readFile(path);
        return std::string(bytes.begin(), bytes.end());
    }
    // Lists files and folders alike, sorted so the result does not depend on the volume's own
    // order. Expected lists must therefore be in byte order: "." before capitals, capitals before
    // small letters.
    std::vector<std::string> tree(const std::string& partition) {
        auto paths = context->sessions.session(partition).listRecursive("");
        std::sort(paths.begin(), paths.end());
        return paths;
    }

    TempDir dir;
    ScopedTemporaryDirectory tmp{dir / "tmp"};
    Logged logged;
    std::unique_ptr<FullBuildContext> context;
};

} // namespace

TEST_F(EngineFilesTest, TextIsLatin1UnlessACharacterHasNoLatin1Form) {
    // The two partitions carry different file systems, and the text rules must hold on both.
    for (const char* partition : {"DH0", "DH1"}) {
        SCOPED_TRACE(partition);
        auto& fs = context->fs();
        // The accented letter has a Latin-1 form, so it takes the single byte E9, and CR LF
        // becomes LF: five bytes in all.
        fs.writeText("caf\u00e9\r\n", partition, "S/latin");
        EXPECT_EQ(read(partition, "S/latin"), "caf\xE9\n");
        // The euro sign has no Latin-1 form, which turns the whole text to UTF-8. The accented
        // letter before it changes too, from E9 to C3 A9.
        fs.writeText("caf\u00e9 \u20AC\n", partition, "S/utf8");
        EXPECT_EQ(read(partition, "S/utf8"), "caf\xC3\xA9 \xE2\x82\xAC\n");
        EXPECT_EQ(entry(partition, "S", "latin")->protection & scriptBit, 0u);

        // Neither S/Deep nor S/Deep/Er exists yet; writing the script has to create the drawers on
        // its path.
        fs.writeScript("echo one\r\necho two\r\n", partition, "S/Deep/Er/Run");
        EXPECT_EQ(read(partition, "S/Deep/Er/Run"), "echo one\necho two\n");
        EXPECT_NE(entry(partition, "S/Deep/Er", "Run")->protection & scriptBit, 0u);
        // A second write replaces the file.
        fs.writeScript("quit\n", partition, "S/Deep/Er/Run");
        EXPECT_EQ(read(partition, "S/Deep/Er/Run"), "quit\n");
    }
    EXPECT_TRUE(fs::is_empty(context->stageDir)) << "temporary files are removed";
}

TEST_F(EngineFilesTest, ExistsAndExtractAnswerWithoutThrowing) {
    auto& fs = context->fs();
    // The drawers made on the way to this file are what the lookups below find.
    fs.writeText("x", "DH0", "Prefs/Env-Archive/Sys/thing.prefs");
    EXPECT_TRUE(fs.exists("DH0", "Prefs/Env-Archive"));
    // Names match without regard to case, as on an Amiga volume.
    EXPECT_TRUE(fs.exists("DH0", "prefs/env-archive/sys/THING.PREFS"));
    // An empty path stands for the root of the volume.
    EXPECT_TRUE(fs.exists("DH0", ""));
    EXPECT_FALSE(fs.exists("DH0", "Prefs/missing"));
    // A partition the image does not have answers false, just as a missing path does.
    EXPECT_FALSE(fs.exists("DH7", "Prefs"));

    // A local variable called fs does not hide the namespace: before "::" the compiler looks only
    // for namespaces, types and templates.
    const fs::path out = dir / "out" / "deep" / "thing.prefs";
    // The host folders out/deep do not exist beforehand, so extraction has to create them.
    EXPECT_TRUE(fs.extractFile("DH0", "Prefs/Env-Archive/Sys/thing.prefs", out));
    EXPECT_EQ(OrvaneTesting::readFile(out), (DiskKit::Bytes{'x'}));
    EXPECT_FALSE(fs.extractFile("DH0", "Prefs/none", dir / "out" / "none"));
    // A failed extraction must not leave an empty file that a later step could take for a real
    // one.
    EXPECT_FALSE(fs::exists(dir / "out" / "none"));
    EXPECT_FALSE(fs.extractFile("DH9", "Prefs", dir / "out" / "none"));

    fs.makeDirectory("DH1", "A/B/C");
    // An unknown partition and an empty path both have to pass without an exception; the test
    // would fail on one.
    fs.makeDirectory("DH9", "A");
    fs.makeDirectory("DH1", "");
    EXPECT_TRUE(fs.exists("DH1", "A/B/C"));
}

TEST_F(EngineFilesTest, FolderCopiesLeaveClutterAndLinksBehindAndReportWhatTheVolumeRefused) {
    // Two files are wanted; the rest is desktop clutter, links and one name the first volume
    // cannot hold. Clutter sits both at the top and inside Tools, so filtering the top level alone
    // would not do.
    const fs::path host = dir / "host";
    writeText(host / "Tools" / "Tool", "tool");
    writeText(host / "Tools" / "Tool.info", "icon");
    writeText(host / ".DS_Store", "x");
    writeText(host / "Tools" / "._Tool", "x");
    writeText(host / "README.INFO.TXT", "x");
    writeText(host / ".keep", "");
    writeText(host / "__MACOSX" / "Tools" / "x", "x");
    writeText(host / "_UAEFSDB.___", "x");
    // If the link were followed, this file would turn up as Linked/secret in the exact listings
    // below.
    writeText(dir / "outside" / "secret", "canary");
    fs::create_directory_symlink(dir / "outside", host / "Linked");
    // This link leads back to the folder being copied, so a walk that followed it would go round
    // without end.
    fs::create_directory_symlink(host, host / "Tools" / "Loop");
    // The name has 37 characters, and the volume on DH0 takes at most 30.
    writeText(host / "A-name-far-too-long-for-an-FFS-volume", "x");

    auto& fs = context->fs();
    // Here a refused name costs only a warning; the copy carries on with the remaining files and
    // does not throw.
    fs.copyDirectory(host, "DH0", "Copied");
    EXPECT_EQ(tree("DH0"), (std::vector<std::string>{"Copied", "Copied/Tools", "Copied/Tools/Tool",
                                                     "Copied/Tools/Tool.info"}));
    for (const std::string item : {"Linked", "Tools/Loop", "A-name-far-too-long-for-an-FFS-volume"}) {
        const auto warned =
            std::count_if(logged.lines.begin(), logged.lines.end(), [&](const std::string& line) {
                // The reason after the colon is left open, because links and long names are
                // refused for different ones.
                return line.starts_with("==> WARN: " + (host / item).string() + " not copied: ");
            });
        // Exactly one warning for each item: none would hide a loss, and two would mean it was
        // handled twice.
        EXPECT_EQ(warned, 1) << item << "\n" << logged.text();
    }

    // The root copy keeps ".info.txt" notes and ".keep" files, as the system payload may carry them;
    // PFS3 takes the long name.
    fs.copyDirectoryToRoot(host, "DH1", "merged SYS payload");
    EXPECT_TRUE(logged.has("==> Copying merged SYS payload from host into image"));
    EXPECT_EQ(tree("DH1"),
              (std::vector<std::string>{".keep", "A-name-far-too-long-for-an-FFS-volume", "README.INFO.TXT",
                                        "Tools", "Tools/Tool", "Tools/Tool.info"}));

    // A missing source is quietly skipped here, without even creating the target drawer, while the
    // root copy below treats it as an error.
    fs.copyDirectory(dir / "missing", "DH0", "Nothing");
    EXPECT_FALSE(fs.exists("DH0", "Nothing"));
    EXPECT_ANY_THROW(fs.copyDirectoryToRoot(dir / "missing", "DH0", std::nullopt));
    EXPECT_TRUE(fs::is_empty(context->stageDir)) << "cleaned copies are removed";
}

// A tree held in memory reaches the volume as a host folder of the same names, bytes and
// permission bits does: clutter dropped, ".keep" and an empty drawer kept, an executable text a
// script, and a name the volume refuses named and failing the copy.
TEST_F(EngineFilesTest, ATreeInMemoryGoesToTheRootAsTheSameHostFolderDoes) {
    const fs::path host = dir / "host";
    DiskKit::MemoryCopyTree memory;
    // Adds one file to both sources with the same bytes and mode, so a difference between the two
    // volumes can only come from the way they are copied.
    const auto both = [&](const std::string& path, const std::string& text, uint32_t mode) {
        writeText(host / path, text);
        // Setting the mode explicitly keeps the process umask from changing it on the host side,
        // which would make the two sources differ.
        fs::permissions(host / path, fs::perms(mode));
        std::vector<std::string> parts;
        // The memory tree takes a path as separate names: "Tools/Tool" becomes "Tools" and "Tool".
        for (const auto& part : fs::path(path))
            parts.push_back(part.string());
        memory.addFile(parts, DiskKit::Bytes(text.begin(), text.end()), mode);
    };
    both("Tools/Tool", "tool", 0644);
    both("Tools/Tool.info", "icon", 0644);
    // The one file with execute permission, and so the one whose script bit is compared between
    // the two volumes.
    both("S/Run", "echo run", 0755);
    both(".DS_Store", "x", 0644);
    both("Tools/._Tool", "x", 0644);
    both("__MACOSX/Tools/x", "x", 0644);
    both("_UAEFSDB.___", "x", 0644);
    both("Prefs/Env-Archive/.keep", "keep", 0644);
    both("Prefs/x.uaem", "meta", 0644);
    // No file path implies this folder, so it has to be added to each side by itself.
    fs::create_directories(host / "Empty");
    memory.addFolder({"Empty"});

    // The host folder goes onto a card of its own, the same as this one.
    TempDir other;
    Logged otherLog;
    const auto hostCard =
        formattedContext(fullSettings(other.path(), TargetPlatform::emulator), otherLog.log());
    hostCard->fs().copyDirectoryToRoot(host, "DH0", "merged SYS payload");
    auto fromHost = hostCard->sessions.session("DH0").listRecursive("");
    std::sort(fromHost.begin(), fromHost.end());
    // Stays empty if the host copy brought no S/Run. The value is taken now because that card's
    // stage is removed before the comparison.
    std::optional<uint32_t> hostRun;
    for (const auto& e : hostCard->sessions.session("DH0").listEntries("S"))
        if (e.name == "Run")
            hostRun = e.protection;
    // The fixture's teardown knows only its own context, so this second one has to be cleaned up
    // here.
    hostCard->removeStage();

    auto& fs = context->fs();
    fs.copyTreeToRoot(memory.item(), "DH0", "merged SYS payload");
    EXPECT_EQ(tree("DH0"), fromHost);
    // Comparing the two copies alone would pass if both lost the same file; the written-out list
    // rules that out.
    EXPECT_EQ(fromHost, (std::vector<std::string>{"Empty", "Prefs", "Prefs/Env-Archive",
                                                  "Prefs/Env-Archive/.keep", "Prefs/x.uaem", "S", "S/Run",
                                                  "Tools", "Tools/Tool", "Tools/Tool.info"}));
    // Stops the test here when the value is missing, since the next lines dereference it.
    ASSERT_TRUE(hostRun);
    EXPECT_EQ(entry("DH0", "S", "Run")->protection, *hostRun);
    EXPECT_NE(*hostRun & scriptBit, 0u);
    EXPECT_EQ(read("DH0", "Tools/Tool.info"), "icon");

    DiskKit::MemoryCopyTree refused;
    refused.addFile({"A-name-far-too-long-for-an-FFS-volume"}, DiskKit::Bytes{'x'});
    // The same name that copyDirectory only warns about fails a copy to the root, and the warning
    // must still reach the log.
    EXPECT_ANY_THROW(fs.copyTreeToRoot(refused.item(), "DH0", "merged SYS payload"));
    EXPECT_TRUE(logged.has("==> WARN: A-name-far-too-long-for-an-FFS-volume not copied: name longer than 30 "
                           "characters, the volume's limit"))
        << logged.text();
}

TEST_F(EngineFilesTest, OverlaysReplaceTextFilesOnlyAndPayloadsBecomeScripts) {
    auto& fs = context->fs();
    // Both files exist on the volume first, so the overlay shows which it replaces and which it
    // leaves alone.
    fs.writeText("old\n", "DH0", "S/Startup-Sequence");
    fs.writeText("old icon", "DH0", "S/Startup-Sequence.info");
    const fs::path overlay = dir / "overlay";
    writeText(overlay / "S" / "Startup-Sequence", "new\r\nline\r\n");
    writeText(overlay / "S" / "Startup-Sequence.info", "new icon");
    // The extension is in capitals, so it must be recognised whatever its case.
    writeText(overlay / "S" / "Picture.PNG", "png");
    // Like Startup-Sequence, this file has no extension; what sets it apart from text is its
    // bytes, which begin with a zero.
    OrvaneTesting::writeFile(overlay / "C" / "Tool", DiskKit::Bytes{0, 1, 2});
    fs.overlayDirectory(overlay, "DH0", "");
    EXPECT_EQ(read("DH0", "S/Startup-Sequence"), "new\nline\n");
    // The old icon survives although the overlay holds a new one under the same name.
    EXPECT_EQ(read("DH0", "S/Startup-Sequence.info"), "old icon");
    EXPECT_FALSE(fs.exists("DH0", "S/Picture.PNG"));
    EXPECT_FALSE(fs.exists("DH0", "C/Tool"));

    const fs::path payload = dir / "payload";
    writeText(payload / "Roadshow" / "Install", "echo hi\n");
    writeText(payload / "Roadshow" / "Install.info", "icon");
    // Unlike the overlay, this copy takes the icon along, but only the text file gets the script
    // bit.
    fs.stageOneTimeRunWBPayload(payload, "DH0", "S/OneTimeRunWB");
    EXPECT_TRUE(logged.has("==> Stage OneTimeRunWB payload (filtered) from: " + payload.string()));
    EXPECT_NE(entry("DH0", "S/OneTimeRunWB/Roadshow", "Install")->protection & scriptBit, 0u);
    EXPECT_EQ(entry("DH0", "S/OneTimeRunWB/Roadshow", "Install.info")->protection & scriptBit, 0u);
}

TEST_F(EngineFilesTest, FlushingCleanVolumesWritesNothing) {
    context->fs().writeText("x", "DH0", "S/x");
    context->fs().writeText("x", "DH1", "S/x");
    // The first flush writes out the two files, so the second one has nothing left to write.
    context->sessions.flushAll();
    struct stat before {};
    ASSERT_EQ(::stat(context->imageURL.c_str(), &before), 0);
    context->sessions.flushAll();
    struct stat after {};
    ASSERT_EQ(::stat(context->imageURL.c_str(), &after), 0);
    // Seconds alone would not do: both flushes easily fall within the same second, and only the
    // nanoseconds would show a write.
    EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
}

TEST(EngineFiles, JunkNamesAndLhaExtraction) {
    // The last part of the path decides, and case does not matter. ".keepfile" shows that ".keep"
    // matches as a beginning, "Icon.DS_Store" that ".DS_Store" matches as an ending.
    for (const char* junk : {".DS_Store", "x/__MACOSX", ".keep", ".keepfile", "_UAEFSDB.___", "._Tool",
                             "Icon.DS_Store", "a/Read.Info.TXT"})
        EXPECT_TRUE(EngineFS::isHostJunk(junk)) << junk;
    // Near misses that must stay: an icon, "keep" without its dot, "MACOSX" without its
    // underscores, and a plain text file.
    for (const char* kept : {"Tool.info", "keep", "MACOSX", "x.txt"})
        EXPECT_FALSE(EngineFS::isHostJunk(kept)) << kept;

    TempDir dir;
    DiskKit::LHAWriter writer;
    writer.addFile("C/Tool", DiskKit::Bytes{'t'});
    writer.addFile("Libs/x.library", DiskKit::Bytes{'l'});
    OrvaneTesting::writeFile(dir / "pkg.lha", writer.finish());
    // The target folder a/b does not exist yet, so unpacking has to create it along with the
    // drawers inside the archive.
    EXPECT_EQ(EngineUnpack::lha(dir / "pkg.lha", dir / "a" / "b"), std::vector<std::string>{});
    EXPECT_EQ(OrvaneTesting::readFile(dir / "a/b/C/Tool"), (DiskKit::Bytes{'t'}));
    EXPECT_EQ(OrvaneTesting::readFile(dir / "a/b/Libs/x.library"), (DiskKit::Bytes{'l'}));
    EXPECT_ANY_THROW((void)EngineUnpack::lha(dir / "missing.lha", dir / "c"));
}

// A host read that fails while the system payload is copied (a folder that cannot be listed, a
// file that cannot be read) fails the copy: nothing would name what did not arrive. Each call the
// copy makes is failed in turn; it either throws or brought the whole tree.
TEST(EngineFilesFaults, ASystemPayloadCopyThatLosesFilesFails) {
    const TempDir dir;
    const fs::path host = dir / "host";
    for (const char* file :
         {"C/Dir", "C/List", "Devs/DOSDrivers/PIPE", "Libs/icon.library", "S/Startup-Sequence"})
        writeText(host / file, std::string("contents of ") + file);
    // Folders are listed as well as files, in the sorted order that the volume's listing is
    // brought into below.
    const std::vector<std::string> whole{"C",
                                         "C/Dir",
                                         "C/List",
                                         "Devs",
                                         "Devs/DOSDrivers",
                                         "Devs/DOSDrivers/PIPE",
                                         "Libs",
                                         "Libs/icon.library",
                                         "S",
                                         "S/Startup-Sequence"};
    OrvaneTesting::failEachCallInTurn([&](uint64_t, const std::function<void()>& arm) {
        // Each round formats a new image, so files brought by an earlier round cannot stand in for
        // ones this round lost.
        const TempDir work;
        ScopedTemporaryDirectory tmp{work / "tmp"};
        Logged logged;
        auto context = formattedContext(fullSettings(work.path(), TargetPlatform::emulator), logged.log());
        // Armed only once the context is ready, so that the failing call falls in the copy and not
        // in the formatting.
        arm();
        bool threw = false;
        try {
            context->fs().copyDirectoryToRoot(host, "DH0", "merged SYS payload");
        } catch (const std::exception&) {
            threw = true;
        }
        // A fault that was not reached would otherwise strike the listing and the cleanup below.
        DiskKit::HostIO::disarmForTest();
        if (!threw) {
            auto paths = context->sessions.session("DH0").listRecursive("");
            std::sort(paths.begin(), paths.end());
            EXPECT_EQ(paths, whole) << logged.text();
        }
        context->removeStage();
    });
}

// A read or write that fails while a file is taken off the image is no "the file is not there":
// each call the extraction makes is failed in turn; it either throws or brought the file whole.
TEST(EngineFilesFaults, AFailedReadIsNoMissingFile) {
    const TempDir work;
    ScopedTemporaryDirectory tmp{work / "tmp"};
    Logged logged;
    auto context = formattedContext(fullSettings(work.path(), TargetPlatform::emulator), logged.log());
    // At 30000 bytes the file spans many disk blocks, so a failure can also come partway through
    // its data.
    context->fs().writeText(std::string(30000, 'p'), "DH0", "Prefs/Env-Archive/Sys/wbconfig.prefs");
    // Written out before a fault is armed, so no pending write of the setup is left to fail.
    // Extraction does not change the image, so one context serves all rounds.
    context->sessions.flushAll();
    OrvaneTesting::failEachCallInTurn([&](uint64_t n, const std::function<void()>& arm) {
        // A name of its own for each round keeps a file extracted earlier from passing for this
        // round's result.
        const fs::path out = work / ("out" + std::to_string(n));
        arm();
        try {
            // A false answer counts as a failure here; only an exception is accepted as the
            // outcome of a failed call.
            EXPECT_TRUE(context->fs().extractFile("DH0", "Prefs/Env-Archive/Sys/wbconfig.prefs", out));
            EXPECT_TRUE(context->fs().exists("DH0", "Prefs/Env-Archive/Sys/wbconfig.prefs"));
            EXPECT_EQ(OrvaneTesting::readFile(out).size(), 30000u);
        } catch (const std::exception&) {
        }
    });
    context->removeStage();
}

namespace {

// A chain of folders below `folder` whose path outgrows what the system takes in one name: a
// folder no listing can open, with the host's folders around it as they were.
fs::path pathTooLongBelow(const fs::path& folder) {
    fs::create_directories(folder);
    // 200 characters is within the usual limit of 255 for one name. With the separator, 24 levels
    // add 24 x 201 = 4824 characters, more than the 4096 Linux accepts for a path.
    const std::string name(200, 'd');
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    fs::path path = folder;
    for (int depth = 0; depth < 24 && fd >= 0; ++depth) {
        // Each folder is made relative to its open parent, because the full path would be refused
        // before the last level is reached.
        EXPECT_EQ(::mkdirat(fd, name.c_str(), 0755), 0);
        const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        // The parent is closed once its child is open, so no more than two descriptors are held
        // however deep the chain goes.
        fd = next;
        path /= name;
    }
    // The loop also ends early when a folder cannot be opened; the path would then be too short
    // for the test that uses it.
    EXPECT_GE(fd, 0);
    ::close(fd);
    return path;
}

// Removes a tree however deep, one folder at a time below its parent.
void removeDeepTree(int parentFd, const char* name) {
    // Opening fails for a plain file and, through O_NOFOLLOW, for a symbolic link. Both are then
    // unlinked as they are, and a link's target is left untouched.
    const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (fd < 0) {
        ::unlinkat(parentFd, name, 0);
        return;
    }
    // The stream takes over the descriptor: fd stays usable for the children until closedir closes
    // it, and must not be closed separately.
    DIR* folder = ::fdopendir(fd);
    // The names are gathered before anything is deleted, since removing entries during a readdir
    // pass may change what it returns.
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(folder))
        if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
            names.emplace_back(entry->d_name);
    for (const auto& child : names)
        removeDeepTree(fd, child.c_str());
    ::closedir(folder);
    ::unlinkat(parentFd, name, AT_REMOVEDIR);
}

} // namespace

// The text files laid over a volume: a folder of the tree that cannot be listed fails the overlay.
// The walk that stopped there laid nothing over the volume and named none of it.
TEST_F(EngineFilesTest, AFolderTheWalkCannotListFailsTheOverlay) {
    const fs::path overlay = dir / "overlay";
    writeText(overlay / "S" / "Startup-Sequence", "new\n");
    pathTooLongBelow(overlay / "deep");
    EXPECT_THROW(context->fs().overlayDirectory(overlay, "DH0", ""), fs::filesystem_error);
    // Removed through descriptors, because the deepest folders cannot be reached by their full
    // path.
    removeDeepTree(AT_FDCWD, (overlay / "deep").c_str());
}

// Each call of the walks failed in turn, as a failing disk would: the work throws, or every file
// of the tree is on the volume.
TEST(EngineFilesFaults, AWalkTheDiskFailsNeverLeavesFilesOut) {
    const TempDir dir;
    const fs::path tree = dir / "tree";
    // The files lie at three depths, so the walk has to list nested folders, and each file's text
    // names it, so mixed-up contents would show.
    for (const char* file : {"Install", "Docs/ReadMe", "Docs/More/Notes", "Tools/Run"})
        writeText(tree / file, std::string("echo ") + file + "\n");
    const std::vector<std::string> files{"Docs/More/Notes", "Docs/ReadMe", "Install", "Tools/Run"};
    // One way of laying the tree on the volume, with the drawer under which its files are then
    // looked for.
    struct Walk {
        const char* name;
        std::string into;
        std::function<void(EngineFS&)> run;
    };
    const std::vector<Walk> walks{
        {"overlay", "Overlay", [&](EngineFS& fs) { fs.overlayDirectory(tree, "DH0", "Overlay"); }},
        {"payload", "S/OneTimeRunWB",
         [&](EngineFS& fs) { fs.stageOneTimeRunWBPayload(tree, "DH0", "S/OneTimeRunWB"); }},
    };
    for (const auto& walk : walks) {
        SCOPED_TRACE(walk.name);
        // Counts the rounds in which the fault made the walk throw. Without it, the test would
        // also pass if no fault ever reached the walk.
        int failedRuns = 0;
        OrvaneTesting::failEachCallInTurn([&](uint64_t n, const std::function<void()>& arm) {
            const TempDir work;
            ScopedTemporaryDirectory tmp{work / "tmp"};
            Logged logged;
            auto context =
                formattedContext(fullSettings(work.path(), TargetPlatform::emulator), logged.log());
            arm();
            if (OrvaneTesting::threwForTheFault([&] { walk.run(context->fs()); })) {
                ++failedRuns;
            } else {
                auto& volume = context->sessions.session("DH0");
                for (const auto& file : files) {
                    // For example "Overlay/Docs/More/Notes" for the overlay and
                    // "S/OneTimeRunWB/Docs/More/Notes" for the payload.
                    const std::string path = walk.into + "/" + file;
                    if (!context->fs().exists("DH0", path)) {
                        // Names the lost file and the failed call, then goes on, so one round
                        // reports everything that is missing.
                        ADD_FAILURE() << file << " is not on the volume, failed call " << n;
                        continue;
                    }
                    const auto bytes = volume.readFile(path);
                    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "echo " + file + "\n")
                        << file << ", failed call " << n;
                }
            }
            context->removeStage();
        });
        EXPECT_GT(failedRuns, 0);
    }
}
