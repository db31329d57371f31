#pragma once

#include <string>
#include <vector>

namespace BuildKit {

// Items of a host folder that are left out of a copy onto a volume by their name: an item named
// as one of `names`, beginning with one of `prefixes` or (lower-cased) ending with one of
// `suffixes`, and a folder named as one of `folderNames`.
struct HostClutter {
    std::vector<std::string> names;
    std::vector<std::string> prefixes;
    std::vector<std::string> folderNames;
    std::vector<std::string> suffixes;

    bool matches(const std::string& name, bool isFolder) const;

    // What other systems' desktops (".DS_Store", "._" forks, "__MACOSX") and an emulator
    // ("_UAEFSDB.___") leave in a folder: never copied from any tree, the system payload too.
    static const HostClutter& desktopAndEmulator();
    // A user's folder also keeps its ".info.txt" notes and ".keep" placeholders off the volume.
    static const HostClutter& userFolder();
};

} // namespace BuildKit
