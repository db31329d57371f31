#pragma once

#include <string>
#include <utility>
#include <vector>

namespace OrvaneTesting {

// Host files (name, contents) whose names hold characters Latin-1 lacks, among them two that
// differ only in such a character and one beside the name another gets, with a folder.
inline std::vector<std::pair<std::string, std::string>> hostFilesBeyondLatin1() {
    const std::string star = "\xE2\x98\x85", whiteStar = "\xE2\x98\x86";
    return {{"Caf" + star + ".txt", "star"},
            {"Caf_.txt", "plain"},
            {"a" + star, "one"},
            {"a" + whiteStar, "two"},
            {"M" + star + "/in" + star, "deep"}};
}

// The names an Amiga volume or archive gives them, with the same contents.
inline std::vector<std::pair<std::string, std::string>> amigaNamesOfHostFilesBeyondLatin1() {
    return {
        {"Caf__2.txt", "star"}, {"Caf_.txt", "plain"}, {"a_", "one"}, {"a__2", "two"}, {"M_/in_", "deep"}};
}

} // namespace OrvaneTesting
