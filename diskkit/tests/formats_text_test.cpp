/*
 * Runs the in-place text edits and the file name sanitizer on real files in temporary folders and
 * compares the results byte for byte. The edits must keep a file's encoding and mode, and leave
 * the file alone when nothing matches, which the tests see from its modification time. The
 * sanitizer is checked first as a pure name conversion, then as a walk over a folder where
 * converted names collide with existing ones. Failures are expected as ToolingError, with the kind
 * or message checked where it matters.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

#include "diskkit/formats/FilenameSanitizer.hpp"
#include "diskkit/formats/TextTransform.hpp"
#include "diskkit/formats/ToolingError.hpp"
#include "testing/TempFiles.hpp"

using namespace DiskKit;
using namespace OrvaneTesting;
namespace fs = std::filesystem;

namespace {

// The bytes are taken as they are, without decoding, so a changed encoding shows up in a
// comparison.
std::string readText(const fs::path& p) {
    Bytes b = readFile(p);
    return std::string(b.begin(), b.end());
}

// Content alone can't show that a file was rewritten with the same bytes; an unchanged
// modification time can.
fs::file_time_type stamp(const fs::path& p) {
    return fs::last_write_time(p);
}

} // namespace

TEST(TextTransform, ByteLevelEdits) {
    TempDir dir;
    const auto p = dir / "f";
    // Only a complete three-byte mark at the very start is removed. Its first two bytes alone, or
    // a mark after other text, stay.
    const std::pair<std::string, std::string> bom[] = {{"\xEF\xBB\xBF", ""},
                                                       {"\xEF\xBB", "\xEF\xBB"},
                                                       {"a\xEF\xBB\xBF", "a\xEF\xBB\xBF"},
                                                       {"\xEF\xBB\xBFx\n", "x\n"}};
    for (const auto& [in, out] : bom) {
        writeText(p, in);
        TextTransform::stripBOM(p.string());
        EXPECT_EQ(readText(p), out);
    }
    // CR LF must become one line feed, not two, and a lone CR becomes a line feed as well.
    writeText(p, "a\r\nb\rc\n");
    ::chmod(p.c_str(), 0755);
    TextTransform::normalizeEndings(p.string());
    EXPECT_EQ(readText(p), "a\nb\nc\n");
    struct stat st {};
    ::stat(p.c_str(), &st);
    // The mask drops the file type bits that stat returns along with the permissions. An edit that
    // replaced the file with a new one without copying its mode would fail here.
    EXPECT_EQ(st.st_mode & 07777, 0755u);

    // Nothing to change: the file is not rewritten.
    writeText(p, "a\nb\n");
    const auto before = stamp(p);
    TextTransform::normalizeEndings(p.string());
    EXPECT_EQ(stamp(p), before);

    try {
        TextTransform::stripBOM((dir / "missing").string());
        FAIL();
    } catch (const ToolingError& e) {
        EXPECT_EQ(e.kind(), ToolingError::Kind::cannotRead);
    }
}

TEST(TextTransform, LineEditsKeepLatin1AndTheExecBit) {
    TempDir dir;
    const auto script = dir / "Startup-Sequence";
    // Latin-1 script: "é" is the single byte E9, and must stay so.
    writeText(script, "SetPatch QUIET\nEcho \"Caf\xE9\"\nEndCLI >NIL:\n");
    ::chmod(script.c_str(), 0750);

    // The prefix is compared without regard to case, and the whole line is replaced, not just the
    // prefix: " QUIET" is gone afterwards.
    TextTransform::replaceLinePrefix(script.string(), "setpatch", "SetPatch >NIL:");
    EXPECT_EQ(readText(script), "SetPatch >NIL:\nEcho \"Caf\xE9\"\nEndCLI >NIL:\n");
    // The inserted text is given in UTF-8 and converted to the file's Latin-1: C3 A9 becomes E9
    // and C3 A0 becomes E0. The euro sign has no Latin-1 byte and becomes a question mark.
    TextTransform::insertBeforeLine(script.string(), "endcli",
                                    "Echo \"d\xC3\xA9j\xC3\xA0\"\nEcho \xE2\x82\xAC");
    EXPECT_EQ(readText(script),
              "SetPatch >NIL:\nEcho \"Caf\xE9\"\nEcho \"d\xE9j\xE0\"\nEcho ?\nEndCLI >NIL:\n");
    // The last argument makes the match ignore case, so "caf" finds "Caf". {1} stands for the
    // first group, here the single byte E9, and the text around the match is kept.
    TextTransform::regexReplace(script.string(), "caf(.)", "{1}-x", true);
    EXPECT_EQ(readText(script),
              "SetPatch >NIL:\nEcho \"\xE9-x\"\nEcho \"d\xE9j\xE0\"\nEcho ?\nEndCLI >NIL:\n");
    struct stat st {};
    ::stat(script.c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0750u);

    // UTF-8 files stay UTF-8.
    const auto utf = dir / "utf8.txt";
    writeText(utf, "caab\nCaf\xC3\xA9\n");
    TextTransform::regexReplace(utf.string(), "(a+)", "{1}-x", false);
    EXPECT_EQ(readText(utf), "caa-xb\nCa-xf\xC3\xA9\n");
}

TEST(TextTransform, MatchingRules) {
    TempDir dir;
    const auto p = dir / "s";
    writeText(p, "  EndCLI\nEndCLI >NIL:\nendcli\n");
    // The match is tied to the start of the line, so the indented EndCLI doesn't count. Of the two
    // lines that do match, only the first gets the insertion.
    TextTransform::insertBeforeLine(p.string(), "endcli", "X");
    EXPECT_EQ(readText(p), "  EndCLI\nX\nEndCLI >NIL:\nendcli\n");

    // An empty prefix replaces every line, the empty line after the last line feed included.
    writeText(p, "a\nb\n");
    TextTransform::replaceLinePrefix(p.string(), "", "z");
    EXPECT_EQ(readText(p), "z\nz\nz");

    writeText(p, "abc\n");
    const auto before = stamp(p);
    TextTransform::insertBeforeLine(p.string(), "nomatch", "X");
    TextTransform::regexReplace(p.string(), "q", "r", false);
    EXPECT_EQ(stamp(p), before);
    try {
        TextTransform::regexReplace(p.string(), "(", "x", false);
        FAIL();
    } catch (const ToolingError& e) {
        EXPECT_STREQ(e.what(), "invalid pattern: (");
    }
    // The line to look for is a pattern too, so an unclosed bracket is refused just as in
    // regexReplace.
    EXPECT_THROW(TextTransform::insertBeforeLine(p.string(), "[", "x"), ToolingError);
    // An unreadable file reports that, not the bad pattern.
    try {
        TextTransform::insertBeforeLine((dir / "missing").string(), "(", "x");
        FAIL();
    } catch (const ToolingError& e) {
        EXPECT_EQ(e.kind(), ToolingError::Kind::cannotRead);
    }
}

TEST(Sanitize, AsciiNames) {
    // Accents are split off and dropped, and ligatures and full-width letters become their plain
    // forms. A character with no such form, like the sharp s, disappears. Some literals are split
    // because a hex escape would otherwise swallow a following letter from a to f.
    const std::pair<std::string, std::string> cases[] = {
        {"Caf\xC3\xA9.txt", "Cafe.txt"},
        {"\xEF\xAC\x81le", "file"},
        {"\xEF\xBC\xA1", "A"},
        {"Stra\xC3\x9F"
         "e",
         "Strae"},
        {"\xE6\x97\xA5\xE6\x9C\xAC.txt", ".txt"},
        {"a b\tc", "a b\tc"},
    };
    for (const auto& [name, ascii] : cases)
        EXPECT_EQ(FilenameSanitizer::asciiName(name), ascii) << name;
}

TEST(Sanitize, RenamesChildrenFirstAndNeverDeletes) {
    TempDir dir;
    fs::create_directories(dir / "\xC3\x84rger");
    writeText(dir / "\xC3\x84rger" /
                  "\xC3\x9C"
                  "bung.doc",
              "u");
    writeText(dir / "Cafe", "ascii");
    writeText(dir / "Caf\xC3\xA9", "accented");
    writeText(dir / "R\xC3\xA9sum\xC3\xA9.txt", "1");
    writeText(dir / "Resume.txt", "2");
    writeText(dir / "Resume_1.txt", "3");
    writeText(dir / "\xE6\x97\xA5\xE6\x9C\xAC", "japanese");
    writeText(dir / "a\xEF\xBC\x8F"
                    "b",
              "full-width slash");
    // Three names here must survive unchanged: their ASCII forms would be empty, "a/b" and "..",
    // none of which can name a file in this folder.
    writeText(dir / "\xEF\xBC\x8E\xEF\xBC\x8E", "full-width dots");

    auto result = FilenameSanitizer::sanitize(dir.path().string());
    EXPECT_EQ(readText(dir / "Arger" / "Ubung.doc"), "u");
    EXPECT_EQ(readText(dir / "Cafe"), "ascii");
    EXPECT_EQ(readText(dir / "Cafe_1"), "accented");
    // Resume.txt and Resume_1.txt are both taken, so the number goes up to 2. It is placed before
    // the extension.
    EXPECT_EQ(readText(dir / "Resume_2.txt"), "1");
    EXPECT_EQ(readText(dir / "Resume.txt"), "2");
    EXPECT_EQ(readText(dir / "\xE6\x97\xA5\xE6\x9C\xAC"), "japanese");
    EXPECT_EQ(readText(dir / "a\xEF\xBC\x8F"
                             "b"),
              "full-width slash");
    EXPECT_EQ(readText(dir / "\xEF\xBC\x8E\xEF\xBC\x8E"), "full-width dots");
    // The four are the file in the folder, the folder itself, and the two names that needed a
    // number.
    EXPECT_EQ(result.renamed, 4);
    EXPECT_EQ(result.skipped, 2);

    // The file inside the folder is logged before the folder itself.
    auto line = [&](const std::string& text) {
        // A missing text gives the size of the log. That is why both positions are checked against
        // the size before they are compared with each other.
        return std::find(result.log.begin(), result.log.end(), text) - result.log.begin();
    };
    const auto file = line("  -> renamed: \xC3\x9C"
                           "bung.doc -> Ubung.doc");
    const auto folder = line("  -> renamed: \xC3\x84rger -> Arger");
    EXPECT_LT(file, int64_t(result.log.size()));
    EXPECT_LT(folder, int64_t(result.log.size()));
    EXPECT_LT(file, folder);

    // A second run finds nothing to do.
    auto again = FilenameSanitizer::sanitize(dir.path().string());
    EXPECT_EQ(again.renamed, 0);
    EXPECT_EQ(again.skipped, 2);
    EXPECT_THROW(FilenameSanitizer::sanitize((dir / "missing").string()), ToolingError);
}
