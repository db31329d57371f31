/*
 * Tells by an item's name, and whether it is a folder, if it stays out of a copy. Both rule sets
 * are joined from the short lists below, and the user-folder set repeats the desktop and emulator
 * lists, so a name added to one of those takes effect in both.
 */
#include "buildkit/engine/HostClutter.hpp"

#include <algorithm>

#include "buildkit/inspect/Utf8Text.hpp"

namespace BuildKit {

namespace {

const std::vector<std::string> desktopNames{".DS_Store"};
const std::vector<std::string> desktopPrefixes{"._"};
const std::vector<std::string> desktopFolders{"__MACOSX"};
const std::vector<std::string> emulatorNames{"_UAEFSDB.___"};
const std::vector<std::string> placeholderNames{".keep", ".keepfile"};
const std::vector<std::string> noteSuffixes{".info.txt"};

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

bool HostClutter::matches(const std::string& name, bool isFolder) const {
    const auto has = [](const std::vector<std::string>& list, auto&& test) {
        return std::any_of(list.begin(), list.end(), test);
    };
    // Folder names count for folders only: a plain file called "__MACOSX" is kept. The exact names
    // and prefixes below hold for files and folders alike, and case matters.
    if (isFolder && has(folderNames, [&](const std::string& n) { return n == name; }))
        return true;
    if (has(names, [&](const std::string& n) { return n == name; }) ||
        has(prefixes, [&](const std::string& p) { return name.starts_with(p); }))
        return true;
    if (suffixes.empty())
        return false;
    // Only the item's name is lower-cased, so a suffix must be listed in lower case:
    // "Disk.INFO.TXT" matches ".info.txt", while "Disk.info" does not.
    const std::string lower = lowercasedText(name);
    return has(suffixes, [&](const std::string& s) { return lower.ends_with(s); });
}

const HostClutter& HostClutter::desktopAndEmulator() {
    static const HostClutter rules{joined(desktopNames, emulatorNames), desktopPrefixes, desktopFolders, {}};
    return rules;
}

const HostClutter& HostClutter::userFolder() {
    static const HostClutter rules{joined(joined(desktopNames, emulatorNames), placeholderNames),
                                   desktopPrefixes, desktopFolders, noteSuffixes};
    return rules;
}

} // namespace BuildKit
