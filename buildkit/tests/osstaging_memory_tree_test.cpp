/*
 * Holds the in-memory staged tree to the behaviour of one on a host folder, by running the same
 * work on both kinds and comparing what can be observed. The first test goes through a table of
 * cases, each a list of closures that turn one tree call into a text answer; run collects the
 * answers and then takes a Snapshot of each tree left behind. The second sends a fixture of three
 * disks through stage, once per kind, and compares log, system tree and disks. The third checks
 * held bytes, image items and protection in memory, and copyOut on both kinds.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <system_error>
#include <tuple>

#include "buildkit/nativecore/ConfinedFolder.hpp"
#include "buildkit/nativecore/MemoryStagedTree.hpp"
#include "buildkit/nativecore/OSInstallStaging.hpp"
#include "buildkit/tests/OSStagingTestSupport.hpp"
#include "diskkit/device/AmigaText.hpp"
#include "diskkit/volume/HostPathResolver.hpp"
#include "testing/MakeAdf.hpp"

using namespace BuildKit;
using namespace OrvaneTesting;
using namespace OSStagingTestSupport;

namespace {

// The host masks the bits of every file it makes; a tree in memory has no mask, so the host side
// runs without one.
class NoUmask {
public:
    // umask sets the new mask and returns the old one, so this single call clears the mask and
    // saves what the destructor puts back. The mask belongs to the whole process, so files made by
    // other code while the object lives are unmasked as well.
    NoUmask() : old_(::umask(0)) {}
    ~NoUmask() { ::umask(old_); }
    // A copy would put the old mask back a second time, at a moment that has nothing to do with
    // the first object's end, so copying is ruled out.
    NoUmask(const NoUmask&) = delete;
    NoUmask& operator=(const NoUmask&) = delete;

private:
    mode_t old_;
};

// The bits come from the concrete type: from the node's hostMode in memory, from lstat on a host
// folder. A path that is not found gives 0 on both sides, the same as a file without any bits. A
// third kind of tree would make the reference cast throw std::bad_cast.
uint32_t modeOf(const StagedTree& tree, const std::string& path) {
    if (const auto* memory = dynamic_cast<const MemoryStagedTree*>(&tree)) {
        const auto* node = memory->tree().find(DiskKit::splitPathComponents(path));
        return node ? node->hostMode & 0777 : 0;
    }
    struct stat st {};
    // lstat looks at the entry itself, so a symbolic link is not followed to the bits of its
    // target.
    if (::lstat((dynamic_cast<const ConfinedFolder&>(tree).root() / path).c_str(), &st) != 0)
        return 0;
    // Drops the file type and the setuid, setgid and sticky bits, as the memory branch does:
    // 0100755 becomes 0755.
    return st.st_mode & 0777;
}

// Keeps absent and empty apart: no value gives none without quotes, an empty file gives a bare
// pair of quotes, and a file that holds the word none gives it within quotes.
std::string shownBytes(const std::optional<Bytes>& bytes) {
    return bytes ? "\"" + std::string(bytes->begin(), bytes->end()) + "\"" : "none";
}

std::string kindName(EntryKind kind) {
    switch (kind) {
    case EntryKind::none:
        return "none";
    case EntryKind::file:
        return "file";
    case EntryKind::directory:
        return "dir";
    case EntryKind::link:
        return "link";
    case EntryKind::other:
        return "other";
    }
    // Reached just by a value outside the enumerators above; without it the function would run off
    // its end for such a value.
    return "?";
}

// A tree as the staging sees it through the interface, with the permission bits of its files.
struct Snapshot {
    // The walk's order by composed name: two names fileNameLess holds equal (one composed, one
    // not) have no one order on a host, which gives them in the order of its folder.
    std::vector<std::string> order;
    // Keyed by the path as the walk gave it, not composed, so two trees that store a name in
    // different forms differ here even where order agrees. The map sorts by bytes and so hides the
    // walk's order, which is why that is kept on its own.
    std::map<std::string, std::string> entries;
    bool operator==(const Snapshot&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and prints a Snapshot with it when a
// comparison fails, so it has to stay in the namespace of Snapshot.
void PrintTo(const Snapshot& snapshot, std::ostream* out) {
    for (const auto& [path, what] : snapshot.entries)
        *out << "\n  " << path << ": " << what;
    *out << "\n  order:";
    for (const auto& path : snapshot.order)
        *out << " " << path;
}

// Starts at the root and answers descend for each entry, so nothing is pruned. A file becomes text
// such as file 0644 "list"; the other kinds carry just their kind name, so a difference in a
// folder's permissions or a link's target does not show.
Snapshot snapshot(const StagedTree& tree) {
    Snapshot out;
    tree.walk("", [&](const std::string& path, EntryKind kind) {
        out.order.push_back(DiskKit::nfc(path));
        std::string what = kindName(kind);
        if (kind == EntryKind::file) {
            // modeOf gives at most 0777, so the text is four octal digits and a terminator, five
            // of the eight bytes.
            char mode[8];
            std::snprintf(mode, sizeof mode, "%04o", unsigned(modeOf(tree, path)));
            what += std::string(" ") + mode + " " + shownBytes(tree.readFile(path));
        }
        out.entries[path] = what;
        return StagedTree::Walk::descend;
    });
    return out;
}

// The view points into text and owns nothing, so text must outlive each use of it. A temporary
// lasts until the end of the full expression that makes the call, which is enough for the calls
// here.
DiskKit::ByteView viewOf(const std::string& text) {
    return DiskKit::ByteView(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// What one side of a case works on: the tree under test, a second tree of its kind and a tree
// of the other kind.
struct Trees {
    // The trees are held by const reference and still change, since the writing methods of
    // StagedTree can be called on a const tree. The trees must outlive this struct.
    const StagedTree& tree;
    const StagedTree& other;
    const StagedTree& foreign;
    fs::path hostFiles;
    // One cache for the whole case, because the resolveCached steps are there to show what it goes
    // on answering after the tree has changed.
    DiskKit::HostNameCache names;
};

enum class In { tree, other, foreign };

const StagedTree& pick(const Trees& trees, In in) {
    return in == In::tree ? trees.tree : in == In::other ? trees.other : trees.foreign;
}

using Op = std::function<std::string(Trees&)>;

std::string said(bool answer) {
    return answer ? "true" : "false";
}

// The factories capture their arguments by value, because the closure runs long after the table is
// built, and once for each kind of tree. viewOf looks into the closure's own copy of text, which
// lives through the call.
Op write(std::string path, std::string text, In in = In::tree) {
    return [=](Trees& t) { return said(pick(t, in).writeFile(path, viewOf(text))); };
}
Op mkdirs(std::string path, In in = In::tree) {
    return [=](Trees& t) { return said(pick(t, in).makeDirectories(path)); };
}
Op removing(std::string path) {
    return [=](Trees& t) { return said(t.tree.remove(path)); };
}
Op kindOf(std::string path) {
    return [=](Trees& t) { return kindName(t.tree.kind(path)); };
}
Op readOp(std::string path) {
    return [=](Trees& t) { return shownBytes(t.tree.readFile(path)); };
}
Op replace(std::string path, std::string text) {
    return [=](Trees& t) { return said(t.tree.replaceBytes(path, viewOf(text))); };
}
// The target is t.tree in each call and just the source is picked. With In::tree both are the same
// object, with In::foreign they are of different kinds.
Op copy(std::string from, std::string to, In source = In::tree) {
    return [=](Trees& t) { return said(t.tree.copyFile(pick(t, source), from, to)); };
}
Op copyHost(std::string name, std::string to) {
    return [=](Trees& t) { return said(t.tree.copyHostFile(t.hostFiles / name, to)); };
}
Op move(std::string from, std::string to) {
    return [=](Trees& t) { return said(t.tree.move(from, to)); };
}
// The source defaults to the second tree, so a move within one tree has to ask for In::tree; it
// then goes through moveFrom and not through move, whose rules have a case of their own.
Op moveFrom(std::string from, std::string to, In source = In::other) {
    return [=](Trees& t) { return said(t.tree.moveFrom(pick(t, source), from, to)); };
}
// Names composed, for the reason Snapshot::order gives.
Op list(std::string path) {
    // Nothing is sorted here, so the order of the listing is part of the answer: B before a gives
    // "B:file a:file ", and the same entries the other way round would be a mismatch.
    return [=](Trees& t) {
        std::string out;
        for (const auto& entry : t.tree.list(path))
            out += DiskKit::nfc(entry.name) + ":" + kindName(entry.kind) + " ";
        return out;
    };
}
Op resolveOp(std::string folder, std::string name) {
    return [=](Trees& t) { return t.tree.resolveName(folder, name); };
}
// Through the case's one cache.
Op resolveCached(std::string folder, std::string name) {
    return [=](Trees& t) { return t.tree.resolveName(folder, name, t.names); };
}

struct Outcome {
    std::vector<std::string> answers;
    Snapshot tree, other, foreign;
};

// The ops run in order on the same trees, so each sees what the earlier ones left, and the
// snapshots are taken once, after the last. A step that throws a system_error does not end the
// case: the error becomes its answer, which keeps the answers of the two runs aligned by index.
Outcome run(Trees& trees, const std::vector<Op>& ops) {
    Outcome out;
    for (const auto& op : ops) {
        try {
            out.answers.push_back(op(trees));
        } catch (const std::system_error& error) {
            // Takes the code's message and not what(), whose text can carry paths that differ
            // between a host folder and memory. Other exception types are not caught and fail the
            // test.
            out.answers.push_back("throws " + error.code().message());
        }
    }
    out.tree = snapshot(trees.tree);
    out.other = snapshot(trees.other);
    out.foreign = snapshot(trees.foreign);
    return out;
}

struct Case {
    std::string name;
    std::vector<Op> ops;
};

const std::string nfcE = "\xC3\xA9";  // é, composed
const std::string nfdE = "e\xCC\x81"; // é, decomposed: before "f" in bytes, after it composed

// Each case starts on empty trees and lists no expected values: the name states the rule and the
// host run supplies the answers. Steps build on one another, as where kindOf after removing D
// shows what is left at that name. The path with a NUL is made with an explicit length of 5, since
// a plain literal would end at the NUL and become a/b. Steps with In::other or In::foreign fill or
// read the further trees, whose final state is compared too.
const std::vector<Case> cases = {
    {"paths: empty components pass, '.', '..', absolute and NUL are absent",
     {mkdirs("a"), write("a//b", "ab"), kindOf("a/b/"), readOp("a//b"), list("a//"), write("../x", "x"),
      write("/x", "x"), write("a/./c", "c"), mkdirs("a/../d"), kindOf("./a"), readOp("/a/b"),
      write(std::string("a/b\0c", 5), "nul"), copy("a/b", "a/../e"), move("a/b", "/e"), removing("../a"),
      resolveOp("..", "Libs"), kindOf(""), readOp(""), list("/")}},
    {"remove: never the root; what is absent is gone already; not through a file",
     {mkdirs("D/inner"), write("D/inner/f", "f"), write("file", "f"), removing(""), removing("/"),
      removing("missing"), removing("missing/x"), removing("file/x"), removing("D"), kindOf("D")}},
    {"makeDirectories: through a file refused, an existing folder is fine",
     {write("F", "f"), mkdirs("F/sub"), mkdirs("F"), mkdirs("x/y/z"), mkdirs("x/y"), mkdirs(""),
      mkdirs("x//w/"), kindOf("x/w")}},
    {"copyFile: replaces a folder, refuses a folder as source, never a missing folder on the way",
     {mkdirs("D/inner"), write("D/inner/x", "in D"), write("f", "file"), copy("f", "D"), mkdirs("E"),
      copy("E", "e2"), copy("", "root"), copy("missing", "m"), copy("f", ""), copy("f", "nowhere/f"),
      copy("f", "f/x"), copy("f", "other-f", In::other), write("o", "from the other tree", In::other),
      copy("o", "o", In::other)}},
    {"copyFile onto itself, or onto a folder the source is in, keeps the source's bytes",
     {mkdirs("D/inner"), write("D/inner/f", "kept"), copy("D/inner/f", "D/inner/f"), readOp("D/inner/f"),
      copy("D/inner/f", "D"), kindOf("D"), readOp("D"), write("g", "g"), copy("g", "g"), readOp("g")}},
    {"copyHostFile and copyFile keep the source's bits with read and write for the owner",
     {mkdirs("C"), copyHost("Tool", "C/Tool"), copy("C/Tool", "C/Tool2"), copyHost("ReadOnly", "C/RO"),
      copy("C/RO", "C/RO2"), copyHost("Folder", "C/Folder"), copyHost("missing", "C/missing"),
      mkdirs("C/Over/inner"), copyHost("Tool", "C/Over"), copyHost("Tool", "nowhere/Tool"),
      copyHost("Tool", "")}},
    {"move: never over a name, never into itself, never the root",
     {mkdirs("D/sub"), write("D/sub/x", "x"), write("f", "f"), write("g", "g"), move("f", "g"),
      move("f", "D"), move("D", "D/sub/D"), move("D", "D"), move("", "R"), move("f", ""),
      move("missing", "m"), move("f", "nowhere/f"), move("f", "D/sub/f"), move("D", "E"), kindOf("E/sub/f"),
      move("g", "G")}},
    {"moveFrom another tree of the kind: a folder goes with all it holds and never replaces",
     {mkdirs("Libs/deep", In::other), write("Libs/deep/x.library", "x", In::other),
      write("Libs/y.library", "y", In::other), write("taken", "other's", In::other), write("taken", "mine"),
      moveFrom("taken", "taken"), moveFrom("missing", "m"), moveFrom("", "whole"), moveFrom("Libs", ""),
      moveFrom("Libs", "nowhere/Libs"), moveFrom("Libs", "Libs"), moveFrom("Libs", "again"),
      moveFrom("taken", "taken2")}},
    {"moveFrom within the tree: never over a name, a folder into itself is an error",
     {mkdirs("D/sub"), write("f", "f"), moveFrom("f", "D/sub/f", In::tree), moveFrom("D", "D", In::tree),
      moveFrom("D", "D/sub/D", In::tree)}},
    {"another kind of tree: a copy reads and writes, a move is EXDEV and leaves both",
     {mkdirs("S", In::foreign), write("S/script", "echo", In::foreign),
      copy("S/script", "script", In::foreign), copy("S", "S", In::foreign),
      moveFrom("S/script", "moved", In::foreign), moveFrom("S", "S", In::foreign),
      moveFrom("missing", "m", In::foreign)}},
    {"writeFile: creates or replaces anything, a folder too; never the root or a missing folder",
     {mkdirs("D/inner"), write("D/inner/x", "x"), write("D", "now a file"), write("D", "again"),
      write("empty", ""), write("", "root"), write("nowhere/x", "x"), write("empty/x", "x")}},
    {"readFile and replaceBytes: only regular files; new bytes keep the bits",
     {mkdirs("S"), copyHost("Tool", "S/Script"), replace("S/Script", "echo new"), readOp("S/Script"),
      replace("S", "x"), replace("missing", "x"), replace("", "x"), readOp("S"), readOp("missing"),
      write("plain", "p"), replace("plain", "q")}},
    {"resolveName: case-blind, and a cache answers from its first listing",
     {mkdirs("Libs"),
      mkdirs("Devs/Keymaps"),
      resolveOp("", "LIBS"),
      resolveOp("", "libs"),
      resolveOp("", "New"),
      resolveOp("Devs", "keymaps"),
      resolveOp("Devs/", "KEYMAPS"),
      resolveOp("missing", "x"),
      resolveOp("Libs/x/y", "z"),
      resolveCached("", "NEW"),
      resolveCached("", "new"),
      mkdirs("Fonts"),
      resolveCached("", "FONTS"),
      resolveOp("", "FONTS"),
      resolveCached("", "libs"),
      resolveCached("Devs", "KeyMaps"),
      resolveCached("Devs//", "KEYMAPS"),
      resolveCached("Nothing", "a"),
      mkdirs("Nothing/A"),
      resolveCached("Nothing", "a"),
      write("f", "f"),
      resolveCached("f", "x"),
      resolveCached("f/x", "y"),
      mkdirs("Prefs/" + nfcE),
      resolveOp("Prefs", "\xC3\x89")}},
    {"walk and list: composed names in code point order, upper case first",
     {mkdirs("W"), write("W/f", "f"), write("W/" + nfdE, "decomposed"), write("W/" + nfcE + "t", "composed"),
      write("W/" + nfcE, "composed too"), write("W/B", "B"), write("W/a", "a"), write("W/Z", "Z"),
      mkdirs("W/b/" + nfdE + "cole"), write("W/b/" + nfdE + "cole/x", "x"), write("W/b/ecole", "plain"),
      list("W"), list("W/b")}},
};

} // namespace

// Every case runs on a host folder and in memory; answers and the trees left must be the same.
TEST(OSStagingMemoryTree, AnswersAndLeavesWhatAHostFolderDoes) {
    // Has to come before the first file is made and stay until the end of the test, so that the
    // bits on the host side do not depend on the mask of whoever runs it.
    const NoUmask unmasked;
    TempDir hostFiles;
    writeTree(hostFiles.path(), {{"Tool", "tool bytes"}, {"ReadOnly", "read only"}, {"Folder/", ""}});
    // 0755 gives the cases a source with execute bits, and 0400 below one its owner cannot write.
    // The second tells a plain copy of the bits, 0400, from one that adds read and write for the
    // owner, 0600.
    fs::permissions(hostFiles / "Tool", fs::perms(0755));
    fs::permissions(hostFiles / "ReadOnly", fs::perms(0400));

    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        TempDir dir;
        fs::create_directories(dir / "tree");
        fs::create_directories(dir / "other");
        fs::create_directories(dir / "foreign");
        const ConfinedFolder hostTree(dir / "tree"), hostOther(dir / "other");
        // The foreign tree is of the other kind on each side: memory for the host run, a host
        // folder for the memory run. So the foreign steps cross between the kinds in both
        // directions, and the last comparison below sets a host folder against a memory tree.
        const MemoryStagedTree memoryForeign;
        Trees host{hostTree, hostOther, memoryForeign, hostFiles.path(), {}};
        const MemoryStagedTree memoryTree, memoryOther;
        const ConfinedFolder hostForeign(dir / "foreign");
        Trees memory{memoryTree, memoryOther, hostForeign, hostFiles.path(), {}};

        // Both runs read the same hostFiles and share nothing else, caches included, so the first
        // cannot influence the second.
        const Outcome onHost = run(host, testCase.ops);
        const Outcome inMemory = run(memory, testCase.ops);
        // EXPECT and not ASSERT, so that all four comparisons report and the remaining cases still
        // run after a mismatch.
        EXPECT_EQ(inMemory.answers, onHost.answers);
        EXPECT_EQ(inMemory.tree, onHost.tree);
        EXPECT_EQ(inMemory.other, onHost.other);
        EXPECT_EQ(inMemory.foreign, onHost.foreign);
    }
}

namespace {

// Puts a host tree in a staged tree through the interface, permission bits and all.
void load(const fs::path& host, const StagedTree& into) {
    // Relies on the walk giving a folder before what is in it: the folder is made first, so
    // copyHostFile has a place for the file. Whatever is not a folder goes through copyHostFile.
    const ConfinedFolder from(host);
    from.walk("", [&](const std::string& path, EntryKind kind) {
        if (kind == EntryKind::directory)
            EXPECT_TRUE(into.makeDirectories(path)) << path;
        else
            EXPECT_TRUE(into.copyHostFile(host / path, path)) << path;
        return StagedTree::Walk::descend;
    });
}

// Keeps the order the report holds, so lists that differ just in order still make the two logs
// differ. A report with nothing in it gives the bare word replaced and its colon.
std::string reportText(const OSInstallStaging::DiskMergeReport& report) {
    std::string out = "replaced:";
    for (const auto& path : report.replaced)
        out += " " + path;
    for (const auto& [owner, paths] : report.kept) {
        out += "; kept for " + owner + ":";
        for (const auto& path : paths)
            out += " " + path;
    }
    return out;
}

struct Staged {
    std::vector<std::string> log;
    Snapshot sys;
    // Taken after the passes, so that what a merge takes out of a disk or leaves on it is compared
    // as well.
    std::vector<Snapshot> disks;
};

// The merge of three disks and the passes after it that work on a staged tree, in the build's
// order.
Staged stage(const StagedTree& sys, const std::vector<const StagedTree*>& disks, const fs::path& assets) {
    using namespace OSInstallStaging;
    Logged logged;
    const auto log = logged.log();
    // One record is passed to all three merges, so what one disk's merge notes there is at hand
    // for the next.
    PathOwners owners;
    // Disk name, leave to replace files and leave to replace icons, matched to disks by index; a
    // fourth disk would index past the end.
    const std::vector<std::tuple<std::string, bool, bool>> merges = {
        {"Workbench.adf", false, false}, {"Update.adf", true, false}, {"Extras.adf", false, true}};
    for (size_t i = 0; i < disks.size(); ++i) {
        const auto& [name, mayReplace, mayReplaceIcons] = merges[i];
        log(name + " " + reportText(mergeDisk(*disks[i], sys, name, mayReplace, mayReplaceIcons, owners)));
    }
    // The passes change one tree in turn, each working on what the one before left, so their order
    // is part of what is compared. cleanStagingRoot comes last, and no pass after it can put
    // anything back in the root.
    mergeLocale(sys, log);
    decompressZFiles(sys, log);
    prepareWBStartup(sys, log);
    canonicalizeCorePaths(sys, assets, false, log);
    applyColorIcons(sys, log);
    cleanStagingRoot(sys, log, false, false);
    Staged out{logged.lines, snapshot(sys), {}};
    for (const auto* disk : disks)
        out.disks.push_back(snapshot(*disk));
    return out;
}

} // namespace

TEST(OSStagingMemoryTree, TheStagingPassesLeaveWhatTheyLeaveInAHostFolder) {
    TempDir dir;
    const std::string startup = "echo startup";
    // The entries give the passes work: Installer and topaz/8 lie in the root and belong
    // elsewhere, MagicMenu is a startup program to disable, Readme.txt is to be dropped. A name
    // that ends in a slash stands for an empty folder.
    writeTree(dir / "fixture/Workbench", {{"C/Dir", "dir v1"},
                                          {"C/List", "list"},
                                          {"S/Startup-Sequence", startup},
                                          {"Libs/icon.library", "icon library"},
                                          {"Devs/Keymaps/", ""},
                                          {"Storage/Locale/Catalogs/deutsch/wb.catalog", "de"},
                                          {"Catalogs/français/sys.catalog", "fr"},
                                          {"WBStartup/MagicMenu", "menu"},
                                          {"WBStartup/OneTimeRunWB", "stays"},
                                          {"CLI/CLI", "cli"},
                                          {"Installer", "installer"},
                                          {"Installer.info", "installer icon"},
                                          {"Readme.txt", "readme"},
                                          {"Install/x", "x"},
                                          {"Programs/y", "y"},
                                          {"background_1.png", "png"},
                                          {"DefIcons/def_ilbm.info", "def icon"},
                                          {"Keymaps/usa", "usa"},
                                          {"IconUpdate/x", "x"},
                                          {"topaz.font", "font"},
                                          {"topaz/8", "eight"}});
    writeFile(dir / "fixture/Workbench/Prefs/Font.Z", unixCompress(bytesOf("font prefs")));
    writeFile(dir / "fixture/Workbench/Disk.info", standInIcon(true));
    writeFile(dir / "fixture/Workbench/Tools/Classic.info", standInIcon(false));
    // This disk meets the first in several ways: C/Dir has new bytes, c/Extra spells the folder C
    // in lower case, icon.library has the same bytes, and Devs is a file where Workbench has a
    // folder.
    writeTree(dir / "fixture/Update", {{"C/Dir", "dir v2"},
                                       {"c/Extra", "case-blind into C"},
                                       {"Libs/icon.library", "icon library"},
                                       {"S/Startup-Sequence", "echo updated"},
                                       {"Devs", "a file where a folder stands"},
                                       {"Locale/Help/x.guide", "help"}});
    writeTree(dir / "fixture/Extras", {{"C/Dir", "dir v3"},
                                       {"C/List.info", "icon"},
                                       {"Tools/Classic.info", "new icon"},
                                       {"Fonts/new.font", "new font"}});
    writeTree(dir / "assets", {{"AmigaFiles/L/FAT95", "fat95 handler"}});
    // The files were written under the process mask, as NoUmask starts further down; this gives
    // each of them 0644. The two scripts get their own bits after the loop, which would otherwise
    // reset them.
    for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
        if (entry.is_regular_file())
            fs::permissions(entry.path(), fs::perms(0644));
    fs::permissions(dir / "fixture/Workbench/S/Startup-Sequence", fs::perms(0755));
    fs::permissions(dir / "fixture/Update/S/Startup-Sequence", fs::perms(0750));
    const NoUmask unmasked;
    const std::vector<std::string> diskNames = {"Workbench", "Update", "Extras"};

    // The host run works on a copy, since the passes may change the disks. The fixture stays as it
    // was, and load reads it for the memory run.
    fs::copy(dir / "fixture", dir / "host", fs::copy_options::recursive);
    fs::create_directories(dir / "host/sys");
    const ConfinedFolder hostSys(dir / "host/sys");
    std::vector<ConfinedFolder> hostDisks;
    for (const auto& name : diskNames)
        hostDisks.emplace_back(dir / "host" / name);
    // The addresses are taken once the vector is full; taken while it was being filled, they could
    // dangle after it grew.
    const Staged onHost = stage(hostSys, {&hostDisks[0], &hostDisks[1], &hostDisks[2]}, dir / "assets");

    const MemoryStagedTree memorySys;
    std::vector<MemoryStagedTree> memoryDisks(diskNames.size());
    for (size_t i = 0; i < diskNames.size(); ++i)
        load(dir / "fixture" / diskNames[i], memoryDisks[i]);
    const Staged inMemory =
        stage(memorySys, {&memoryDisks[0], &memoryDisks[1], &memoryDisks[2]}, dir / "assets");

    EXPECT_EQ(inMemory.log, onHost.log);
    EXPECT_EQ(inMemory.sys, onHost.sys);
    EXPECT_EQ(inMemory.disks, onHost.disks);
    // The fixture reaches each pass, so the sameness above is no sameness of two empty trees.
    const auto& host = onHost.sys.entries;
    // Workbench brings dir v1, Update may replace it with dir v2, and Extras has no leave to put
    // dir v3 over that. at throws on a missing path, which fails the test.
    EXPECT_EQ(host.at("C/Dir"), "file 0644 \"dir v2\"");
    EXPECT_EQ(host.at("C/Extra"), "file 0644 \"case-blind into C\"");
    // Bytes and bits come from the same disk: Workbench's script had 0755, Update's has 0750, and
    // the result has Update's text with 0750.
    EXPECT_EQ(host.at("S/Startup-Sequence"), "file 0750 \"echo updated\"");
    EXPECT_EQ(host.at("Prefs/Font"), "file 0644 \"font prefs\"");
    EXPECT_EQ(host.at("Locale/Catalogs/deutsch/wb.catalog"), "file 0644 \"de\"");
    EXPECT_EQ(host.at("WBStartup/Disabled/MagicMenu"), "file 0644 \"menu\"");
    EXPECT_EQ(host.at("System/Installer"), "file 0644 \"installer\"");
    EXPECT_EQ(host.at("Fonts/topaz/8"), "file 0644 \"eight\"");
    EXPECT_FALSE(host.contains("Readme.txt"));
}

// The image copy reads the staged tree as a copy source: a moved item goes by its new name, and
// a script copied with its execute bits carries the script flag the host copy would give it.
// What the tree holds counts a buffer its files share once.
TEST(OSStagingMemoryTree, TheImageCopyReadsTheStagedNamesBytesAndBits) {
    TempDir dir;
    writeText(dir / "Script", "echo hello");
    fs::permissions(dir / "Script", fs::perms(0755));
    const MemoryStagedTree sys, disk;
    ASSERT_TRUE(sys.makeDirectories("S"));
    ASSERT_TRUE(sys.copyHostFile(dir / "Script", "S/Startup"));
    ASSERT_TRUE(sys.move("S/Startup", "S/Startup-Sequence"));
    ASSERT_TRUE(sys.writeFile("Text", viewOf("0123456789")));
    // Ten bytes each for echo hello and 0123456789. The copy that follows shares the buffer of
    // Text and adds nothing; giving Copy three bytes of its own makes 10 + 10 + 3 = 23.
    EXPECT_EQ(sys.heldBytes(), 20u);
    ASSERT_TRUE(sys.copyFile("Text", "Copy"));
    EXPECT_EQ(sys.heldBytes(), 20u);
    ASSERT_TRUE(sys.replaceBytes("Copy", viewOf("abc")));
    EXPECT_EQ(sys.heldBytes(), 23u);
    // The move takes the ten bytes of Text from one count to the other: 23 - 10 = 13 stay in sys,
    // and disk holds 10.
    ASSERT_TRUE(disk.moveFrom(sys, "Text", "Moved"));
    EXPECT_EQ(sys.heldBytes(), 13u);
    EXPECT_EQ(disk.heldBytes(), 10u);

    const auto folder = sys.tree().item({"S"});
    ASSERT_TRUE(folder);
    auto items = folder->list();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]->name(), "Startup-Sequence");
    EXPECT_EQ(items[0]->location(), "S/Startup-Sequence");
    const auto script = items[0]->read(false);
    EXPECT_EQ(std::string(script.data.begin(), script.data.end()), "echo hello");
    // The file came from the host with 0755 and was renamed since, so the flag shows that the bits
    // outlast a move.
    EXPECT_EQ(script.protection, 0x40u);
    const auto moved = disk.tree().item({"Moved"});
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->name(), "Moved");
    EXPECT_EQ(moved->read(false).protection, 0u);

    // A file taken out of the tree for a later step keeps its bits, as one of a host folder does.
    const ConfinedFolder host(dir.path());
    // Both kinds go through the base-class pointer and so through the same checks. The host tree
    // is rooted at the temporary folder, where Script is the very file that sys took in.
    for (const StagedTree* tree :
         {static_cast<const StagedTree*>(&sys), static_cast<const StagedTree*>(&host)}) {
        const std::string source = tree == &sys ? "S/Startup-Sequence" : "Script";
        // The target exists beforehand with other bytes, so the checks show that copyOut replaces
        // a file and not just that it can create one.
        writeText(dir / "out", "old");
        ASSERT_TRUE(tree->copyOut(source, dir / "out"));
        EXPECT_EQ(readText(dir / "out"), "echo hello");
        EXPECT_EQ(fs::status(dir / "out").permissions() & fs::perms::all, fs::perms(0755));
        // A folder as source is refused: S in memory, and for the host tree its root, which the
        // empty path names. Neither this nor a missing source may leave a file at the target.
        EXPECT_FALSE(tree->copyOut(tree == &sys ? "S" : "", dir / "none"));
        EXPECT_FALSE(tree->copyOut("missing", dir / "none"));
        EXPECT_FALSE(fs::exists(dir / "none"));
        fs::remove(dir / "out");
    }
}
