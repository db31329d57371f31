// Names from volumes, images and archives as they become host file names, and as they are shown.

#include <gtest/gtest.h>

#include "diskkit/formats/HostNames.hpp"
#include "diskkit/formats/ShownText.hpp"

using namespace DiskKit;

namespace {

std::string repeated(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

bool isWholeUtf8(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        if (i + length > text.size())
            return false;
        for (size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        i += length;
    }
    return true;
}

} // namespace

TEST(HostNames, SafeNamesForTheHost) {
    const struct {
        std::string name, host;
    } cases[] = {
        {"Read Me.txt", "Read Me.txt"},
        {"Wäre schön", "Wäre schön"},
        {"a/b", "a_b"},
        {std::string("a\0b", 3), "a_b"},
        {"\x1b]0;owned\x07.txt", "_]0;owned_.txt"},
        {"tab\there\r\n", "tab_here__"},
        {"del\x7f", "del_"},
        {"csi\xc2\x9b"
         "2J.txt",
         "csi_2J.txt"},
        {"nel\xc2\x85 and \xc2\x80", "nel_ and _"},
        {"nbsp\xc2\xa0 stays", "nbsp\xc2\xa0 stays"},
        {"", "_"},
        {".", "_."},
        {"..", "_.."},
        {std::string(255, 'x'), std::string(255, 'x')},
        {std::string(300, 'x') + ".info", std::string(250, 'x') + ".info"},
        {std::string(300, 'x'), std::string(255, 'x')},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hostSafeName(c.name), c.host) << c.name;

    // Cut between whole characters, the extension kept.
    const std::string cjk = repeated("\xe4\xb8\xad", 100) + ".library"; // 300 bytes of 中
    const std::string shortened = hostSafeName(cjk);
    EXPECT_LE(shortened.size(), hostNameMaxBytes);
    EXPECT_TRUE(isWholeUtf8(shortened));
    EXPECT_EQ(shortened, repeated("\xe4\xb8\xad", 82) + ".library");
    // A long "extension" is only the end of the name.
    EXPECT_EQ(hostSafeName(std::string(100, 'a') + "." + std::string(200, 'b')),
              (std::string(100, 'a') + "." + std::string(200, 'b')).substr(0, 255));
    EXPECT_EQ(hostNameWithSuffix("name.txt", "~2"), "name.txt~2");
    EXPECT_EQ(hostNameWithSuffix(std::string(250, 'x') + ".txt", "~12"), std::string(248, 'x') + "~12.txt");
}

TEST(HostNames, ChooserKeepsNamesApartAndReportsRenames) {
    HostNameChooser names;
    const std::string longA = std::string(300, 'n') + "A.txt";
    const std::string longB = std::string(300, 'n') + "B.txt";
    EXPECT_EQ(names.choose("", "plain", "plain"), "plain");
    const std::string a = names.choose("", longA, longA);
    const std::string b = names.choose("", longB, longB);
    EXPECT_EQ(a, std::string(251, 'n') + ".txt");
    EXPECT_EQ(b, std::string(249, 'n') + "~2.txt");
    // The same name again is the same host file; another folder has names of its own.
    EXPECT_EQ(names.choose("", longA, longA), a);
    EXPECT_EQ(names.choose("/dir", longB, "dir/" + longB), a);
    // A name the host takes as it is still steps aside for a renamed one that took it first.
    EXPECT_EQ(names.choose("", "bell\x07", "bell\x07"), "bell_");
    EXPECT_EQ(names.choose("", "bell_", "bell_"), "bell_~2");
    const std::vector<HostRename> expected{
        {longA, a}, {longB, b}, {"dir/" + longB, a}, {"bell\x07", "bell_"}, {"bell_", "bell_~2"}};
    EXPECT_EQ(names.renamed().size(), expected.size());
    for (size_t i = 0; i < expected.size() && i < names.renamed().size(); ++i) {
        EXPECT_EQ(names.renamed()[i].sourcePath, expected[i].sourcePath);
        EXPECT_EQ(names.renamed()[i].hostName, expected[i].hostName);
    }
}

TEST(ShownText, ControlCharactersAreEscaped) {
    const struct {
        std::string text, shown;
    } cases[] = {
        {"plain name.txt", "plain name.txt"},
        {"tab\tand line\n", "tab\tand line\n"},
        {"\x1b]0;owned\x07", "\\x1b]0;owned\\x07"},
        {"\x1b[31mred", "\\x1b[31mred"},
        {"over\rwrite", "over\\x0dwrite"},
        {"del\x7f", "del\\x7f"},
        {"csi \xc2\x9b"
         "2J",
         "csi \\u009b2J"},
        {"Ünïcødé", "Ünïcødé"},
        {"\xc2\xa0nbsp", "\xc2\xa0nbsp"},
        {"lone \x9b byte", "lone \x9b byte"},
        // Format characters that hide or reorder what follows.
        {"soft\xc2\xadhyphen", "soft\\u00adhyphen"},
        {"evil\xe2\x80\xaetxt.exe", "evil\\u202etxt.exe"},
        {"zero\xe2\x80\x8bwidth", "zero\\u200bwidth"},
        {"line\xe2\x80\xa8sep", "line\\u2028sep"},
        {"\xef\xbb\xbf"
         "bom",
         "\\ufeffbom"},
        {"arabic mark \xd8\x9c", "arabic mark \\u061c"},
        {"dash \xe2\x80\x94 stays", "dash \xe2\x80\x94 stays"},
        {"cut \xe2\x80", "cut \xe2\x80"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shownText(c.text), c.shown) << c.text;
    // One entry of a report stays on its line; the rest is escaped as above.
    EXPECT_EQ(shownLine("two\nlines\tand\x1b[1m\n"), "two\\nlines\\tand\\x1b[1m\\n");
}
