// Host names as they are stored on Amiga volumes and in Amiga archives.

#include <gtest/gtest.h>

#include "diskkit/ffs/AmigaHostNames.hpp"

using namespace DiskKit;

namespace {

const std::string star = "\xE2\x98\x85";      // ★, no Latin-1 form
const std::string whiteStar = "\xE2\x98\x86"; // ☆
const std::string eAcute = "\xC3\xA9";        // é, a Latin-1 letter
const std::string combiningAcute = "\xCC\x81";

} // namespace

TEST(FfsHostNames, EachFolderKeepsItsNamesApart) {
    const struct {
        std::vector<std::string> host, taken, amiga;
    } cases[] = {
        // Kept names stay; a new name that meets one, or another new name, is numbered.
        {{"Caf" + star + ".txt", "Caf_.txt", "a" + star, "a" + whiteStar},
         {},
         {"Caf__2.txt", "Caf_.txt", "a_", "a__2"}},
        // The numbers follow the host names, not the order they are listed in.
        {{"a" + whiteStar, "a" + star}, {}, {"a__2", "a_"}},
        // A volume takes names apart only by more than case, Latin-1 letters included.
        {{"x" + star, "X_"}, {}, {"x__2", "X_"}},
        {{eAcute + star}, {std::string("\xC3\x89") + "_"}, {eAcute + "__2"}},
        // What the folder holds already is never given again.
        {{"a" + star}, {"A_", "a__2"}, {"a__3"}},
        // Latin-1 letters, also in a decomposed spelling, keep their name; a dot first is no extension.
        {{"Caf" + eAcute, "Cafe" + combiningAcute, "." + star},
         {},
         {"Caf" + eAcute, "Cafe" + combiningAcute, "._"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(amigaNamesOf(c.host, c.taken), c.amiga) << c.host.front();
}

TEST(FfsHostNames, TreesAreNamedFolderByFolder) {
    const std::vector<std::string> paths = {"M" + star, "M" + star + "/x" + star, "M" + whiteStar + "/y",
                                            "M_/x_", "Top/a" + star};
    const std::vector<std::string> amiga = amigaPathsOf(paths, {"m__2"});
    EXPECT_EQ(amiga, (std::vector<std::string>{"M__3", "M__3/x_", "M__4/y", "M_/x_", "Top/a_"}));
    EXPECT_EQ(amigaRenames(paths, amiga), (std::vector<AmigaRename>{{"M" + star, "M__3"},
                                                                    {"M" + star + "/x" + star, "M__3/x_"},
                                                                    {"M" + whiteStar, "M__4"},
                                                                    {"Top/a" + star, "Top/a_"}}));
}
