// Icon, preferences, text and file-name commands on small files made here.
#include <gtest/gtest.h>

#include "diskkit/device/ByteFields.hpp"
#include "diskkit/formats/IconMetadata.hpp"
#include "disktool/tests/ToolRun.hpp"
#include "testing/IconBuilder.hpp"
#include "testing/TempFiles.hpp"

using namespace OrvaneTesting;
using namespace DiskKit;
using ToolTest::runInProcess;

namespace {

// Two bit planes allow the values 0 to 3, and the four pixels use each of them once.
PlanarImageSpec smallImage() {
    PlanarImageSpec image;
    image.width = 2;
    image.height = 2;
    image.depth = 2;
    image.indices = {0, 1, 2, 3};
    return image;
}

// Each index picks a palette entry, so the four pixels form a black and white checkerboard.
ColourImageSpec colourImage() {
    ColourImageSpec c;
    c.width = 2;
    c.height = 2;
    c.indices = {0, 1, 1, 0};
    c.palette = {{0, 0, 0}, {255, 255, 255}};
    return c;
}

// GoogleTest builds a new fixture for each test, so each one works in its own temporary folder and
// cannot see files left by another.
class ToolHostFiles : public ::testing::Test {
protected:
    // Returns the path as a string, ready to be a command argument. A second call with the same
    // name in one test replaces the first icon.
    std::string icon(const IconSpec& spec, const std::string& name = "x.info") {
        writeFile(dir / name, buildIcon(spec));
        return (dir / name).string();
    }
    // Reads the file anew on each call, so the checks see what the command left on disk. The
    // result is dereferenced directly, so the file must hold an icon that parses.
    IconMetadata metadata(const std::string& path) { return *IconMetadataParser::parse(readFile(path)); }
    TempDir dir;
};

} // namespace

TEST_F(ToolHostFiles, IconUpdateOptions) {
    IconSpec spec;
    spec.normal = smallImage();
    spec.type = 3;
    spec.currentX = 5;
    spec.currentY = 6;
    const std::string path = icon(spec);

    // -t 2 and --current-y 40 apply; FREEX leaves x alone; unknown words are skipped.
    auto r =
        runInProcess({"icon-update", path, "-t", "2", "--current-x", "FREEX", "stray", "--current-y", "40"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    auto m = metadata(path);
    // Byte 48 of an icon file is its type, after 4 bytes of magic and version and the 44-byte
    // gadget. It started as 3 here.
    EXPECT_EQ(readFile(path)[48], 2);
    EXPECT_EQ(m.currentX, 5);
    EXPECT_EQ(m.currentY, 40);

    // A type out of range leaves the type; a later occurrence overwrites an earlier one.
    r = runInProcess({"icon-update", path, "--type", "300", "--current-y", "7", "--current-y", "8",
                      "--current-y", "FREEY"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(path)[48], 2);
    // The closing FREEY does not undo the 8 given before it: it means no change, not a reset.
    EXPECT_EQ(metadata(path).currentY, 8);

    // A value that does not parse changes nothing at all, even the options before it.
    const Bytes before = readFile(path);
    // The valid --type 1 comes first on purpose: if options were written as they were read, byte
    // 48 would already have gone from 2 to 1 when 12,5 is refused.
    r = runInProcess({"icon-update", path, "--type", "1", "--current-x", "12,5"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "icon-update: invalid value '12,5' for --current-x\n");
    EXPECT_EQ(readFile(path), before);

    // Drawer options on an icon without drawer data: the kit's warning on standard error.
    r = runInProcess({"icon-update", path, "--drawer-width", "400"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "icon-update: no DrawerData in '" + path + "', skipping drawer patches\n");

    r = runInProcess({"icon-update", (dir / "missing.info").string(), "-t", "1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Cannot read: " + (dir / "missing.info").string() + "\n");
}

TEST_F(ToolHostFiles, IconTypeStackAndBorderless) {
    IconSpec spec;
    spec.normal = smallImage();
    spec.type = 2; // drawer
    spec.drawerData = true;
    spec.colour = colourImage();
    const std::string path = icon(spec);

    auto r = runInProcess({"check-info-type", path});
    EXPECT_EQ(r.status, 0);
    // Type 2 in the high byte and 0 in the low one make 2 * 256 = 512.
    EXPECT_EQ(r.out, std::to_string(2 << 8) + "\n"); // the type byte and the pad byte after it

    // The leading plus sign is accepted as part of the number; it sets 8192 and does not add to
    // the old stack size unless that was zero.
    r = runInProcess({"patch-info-stack", path, "+8192"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(metadata(path).stackSize, 8192);

    // The first run sets the flag; the second has nothing to change and says so with status 1.
    r = runInProcess({"patch-info-borderless", path});
    EXPECT_EQ(r.status, 0);
    r = runInProcess({"patch-info-borderless", path});
    EXPECT_EQ(r.status, 1);
    // The empty error output tells "nothing to change" apart from a real failure, which also
    // returns 1 but prints a message.
    EXPECT_EQ(r.err, "");

    // The spec is reused, so the colour image has to be removed to make tool.info an icon with
    // planar images only.
    spec.type = 3;
    spec.colour.reset();
    const std::string tool = icon(spec, "tool.info");
    r = runInProcess({"patch-info-type-drawer", tool});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(readFile(tool)[48], 2);

    // This file can be opened but is no icon, and patch-info-stack reports it with the same
    // message as a missing file.
    writeText(dir / "text.info", std::string(100, 'x'));
    const std::string missing = (dir / "none.info").string();
    struct Failing {
        std::vector<std::string> args;
        std::string err;
    } failing[] = {
        {{"patch-info-stack", missing, "4096"}, "Cannot read: " + missing + "\n"},
        {{"patch-info-stack", (dir / "text.info").string(), "4096"},
         "Cannot read: " + (dir / "text.info").string() + "\n"},
        {{"check-info-type", missing}, "Cannot read: " + missing + "\n"},
        {{"patch-info-type-drawer", missing}, "Cannot read: " + missing + "\n"},
        {{"patch-info-borderless", missing}, "Cannot read: " + missing + "\n"},
    };
    for (auto& f : failing) {
        r = runInProcess(f.args);
        EXPECT_EQ(r.status, 1) << f.args[0];
        EXPECT_EQ(r.err, f.err) << f.args[0];
    }

    // Nothing left to patch, and one icon that cannot be read: the count line, then status 1.
    std::filesystem::create_symlink(dir / "gone", dir / "dangling.info");
    r = runInProcess({"patch-info-borderless-dir", dir.path().string()});
    EXPECT_EQ(r.status, 1);
    // The four are x.info, tool.info, text.info and the dangling link. None is newly set: x.info
    // already has the flag, tool.info has no colour image, and the other two are not readable
    // icons. Adding another .info file to this test changes the total.
    EXPECT_EQ(r.out, "==> Color Icons: 0/4 set to borderless\n");
    // Only the link counts as unreadable. text.info can be read and is passed over, although it
    // holds no icon.
    EXPECT_EQ(r.err, "patch-info-borderless-dir: 1 icon(s) could not be read or written\n");
}

TEST_F(ToolHostFiles, ToolTypesExportAndImport) {
    IconSpec spec;
    spec.normal = smallImage();
    spec.toolTypes = std::vector<std::string>{"DONOTWAIT", "FILE=S:Startup-Sequence"};
    const std::string path = icon(spec);
    const std::string txt = (dir / "tt.txt").string();
    auto r = runInProcess({"icon-export-tooltypes", path, txt});
    EXPECT_EQ(r.status, 0);
    const Bytes exported = readFile(txt);
    // Each tool type takes one line, and the last one ends with a newline too.
    EXPECT_EQ(std::string(exported.begin(), exported.end()), "DONOTWAIT\nFILE=S:Startup-Sequence\n");

    writeText(dir / "in.txt", "ONE=1\nTWO=2\n");
    r = runInProcess({"icon-import-tooltypes", path, (dir / "in.txt").string()});
    EXPECT_EQ(r.status, 0) << r.err;
    // Import replaces the whole list: DONOTWAIT and FILE are gone. The newline at the end of the
    // text does not add an empty third entry.
    EXPECT_EQ(metadata(path).toolTypes, (std::vector<std::string>{"ONE=1", "TWO=2"}));

    r = runInProcess({"icon-import-tooltypes", path, (dir / "none.txt").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Cannot read: " + (dir / "none.txt").string() + "\n");
}

TEST_F(ToolHostFiles, PreferencePatches) {
    // Builds one chunk: the id, the data length with its most significant byte first, the data,
    // and a zero byte if the length is odd. The pad byte is not part of the stored length.
    auto chunk = [](const std::string& id, Bytes data) {
        Bytes b(id.begin(), id.end());
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t(data.size() >> (24 - 8 * i)));
        b.insert(b.end(), data.begin(), data.end());
        if (data.size() % 2)
            b.push_back(0);
        return b;
    };
    // The size in the header covers the PREF type as well as the chunks. The PTRN chunk below has
    // 27 data bytes, so it takes 4 + 4 + 27 + 1 = 36 bytes and the size is 40.
    auto form = [](const Bytes& chunks) {
        Bytes b{'F', 'O', 'R', 'M'};
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t((chunks.size() + 4) >> (24 - 8 * i)));
        b.insert(b.end(), {'P', 'R', 'E', 'F'});
        b.insert(b.end(), chunks.begin(), chunks.end());
        return b;
    };
    const auto input = dir / "input.prefs";
    writeFile(input, form(chunk("INPT", {0, 3, 'u', 's', 'a', 0, 7, 7, 7, 7})));
    auto r = runInProcess({"patch-keymap", input.string(), "d"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The old keymap in the message comes from the file's data, and the file is named without its
    // folder.
    EXPECT_EQ(r.out, "==> Patched input.prefs keymap: \"usa\" -> \"d\"\n");

    Bytes ptrn(24);
    ptrn[17] = 1;
    // The last header byte matches the three bytes of "old" appended next, so the two must change
    // together.
    ptrn[23] = 3;
    ptrn.insert(ptrn.end(), {'o', 'l', 'd'});
    const auto wb = dir / "wbpattern.prefs";
    writeFile(wb, form(chunk("PTRN", ptrn)));
    // The new path has 25 characters against the 3 of "old", so the patch has to make the file
    // longer and cannot simply overwrite the old text.
    r = runInProcess({"patch-wbpattern", wb.string(), "SYS:Prefs/Patterns/Marble"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The file is wbpattern.prefs, yet the message says WBPattern.prefs: that name is fixed text
    // and does not follow the argument.
    EXPECT_EQ(r.out, "==> Patched WBPattern.prefs: PTRN[0] \u2192 SYS:Prefs/Patterns/Marble\n");
    const Bytes after = readFile(wb);
    const std::string text(after.begin(), after.end());
    EXPECT_NE(text.find("SYS:Prefs/Patterns/Marble"), std::string::npos);

    writeText(dir / "plain.prefs", "not a form");
    r = runInProcess({"patch-keymap", (dir / "plain.prefs").string(), "d"});
    EXPECT_EQ(r.status, 1);
    // Only the presence of a message is checked, so its wording may change without breaking the
    // test.
    EXPECT_FALSE(r.err.empty());
    r = runInProcess({"patch-wbpattern", (dir / "none.prefs").string(), "x"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Cannot read: " + (dir / "none.prefs").string() + "\n");

    // Not a HUNK library: the kit reports the reason through its error callback, status 1.
    writeText(dir / "fake.library", "no hunks here");
    r = runInProcess({"patch-library-name", (dir / "fake.library").string(), "new.library"});
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(r.err.empty());
}

TEST_F(ToolHostFiles, TextCommands) {
    const auto file = dir / "Startup-Sequence";
    // Reads the file at each call, so every comparison sees the result of the commands run up to
    // then. Working on raw bytes keeps a leftover carriage return or byte order mark visible.
    auto content = [&] {
        const Bytes b = readFile(file);
        return std::string(b.begin(), b.end());
    };
    // The first three bytes are the UTF-8 byte order mark, and each line ends in CR LF, which
    // gives the next two commands one thing each to remove.
    writeText(file, "\xEF\xBB\xBFSetPatch QUIET\r\nC:LoadWB\r\nEndCLI >NIL:\r\n");
    EXPECT_EQ(runInProcess({"strip-bom", file.string()}).status, 0);
    EXPECT_EQ(runInProcess({"normalize-endings", file.string()}).status, 0);
    EXPECT_EQ(content(), "SetPatch QUIET\nC:LoadWB\nEndCLI >NIL:\n");
    EXPECT_EQ(runInProcess({"replace-line-prefix", file.string(), "C:LoadWB", "LoadWB"}).status, 0);
    // The pattern is a regular expression anchored at the start of the line, and the new text
    // becomes a line of its own above the match.
    EXPECT_EQ(runInProcess({"insert-before-line", file.string(), "^EndCLI", "Assign T: RAM:"}).status, 0);
    EXPECT_EQ(
        runInProcess({"regex-replace", "--case-insensitive", file.string(), "setpatch", "SetPatch"}).status,
        0);
    EXPECT_EQ(content(), "SetPatch QUIET\nLoadWB\nAssign T: RAM:\nEndCLI >NIL:\n");

    // An unclosed bracket here and an unclosed group below are not valid regular expressions. Both
    // commands must refuse them and leave the file as it was, which the content check after them
    // confirms.
    auto r = runInProcess({"regex-replace", "--case-insensitive", file.string(), "[", "x"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "regex-replace: invalid pattern: [\n");
    r = runInProcess({"insert-before-line", file.string(), "(", "x"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "insert-before-line: invalid pattern: (\n");
    EXPECT_EQ(content(), "SetPatch QUIET\nLoadWB\nAssign T: RAM:\nEndCLI >NIL:\n");

    // A file that cannot be read is a failure, not a silent success.
    const std::string missing = (dir / "none.txt").string();
    for (auto args : std::vector<std::vector<std::string>>{{"strip-bom", missing},
                                                           {"normalize-endings", missing},
                                                           {"replace-line-prefix", missing, "a", "b"},
                                                           {"regex-replace", missing, "a", "b"}}) {
        r = runInProcess(args);
        EXPECT_EQ(r.status, 1) << args[0];
        EXPECT_EQ(r.err, "Cannot read: " + missing + "\n") << args[0];
    }
}

TEST_F(ToolHostFiles, SanitizeFilenames) {
    std::filesystem::create_directories(dir / "tree" / "Sub");
    writeText(dir / "tree" / "plain.txt", "a");
    // With only ASCII names there is nothing to rename, and the command prints no summary at all.
    auto r = runInProcess({"sanitize-filenames", (dir / "tree").string()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");

    // The literal is split before the final e because a hex escape takes every hex digit that
    // follows, and e is one. The name holds u with diaeresis and sharp s; the first becomes a
    // plain u and the second is dropped, giving Grue.txt.
    writeText(dir / "tree" / "Sub" /
                  "Gr\xC3\xBC\xC3\x9F"
                  "e.txt",
              "b");
    r = runInProcess({"sanitize-filenames", (dir / "tree").string()});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(std::filesystem::exists(dir / "tree" / "Sub" / "Grue.txt")) << r.out;
    EXPECT_NE(r.out.find("==> Sanitized 1 non-ASCII path(s) (1 renamed, 0 skipped)\n"), std::string::npos)
        << r.out;

    // A folder that does not exist is an error, unlike one with nothing to rename, which returns
    // 0.
    r = runInProcess({"sanitize-filenames", (dir / "absent").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Cannot enumerate: " + (dir / "absent").string() + "\n");
}
