/*
 * Turns host file names into names an Amiga volume can hold, for one name, one folder or a whole
 * set of paths. Characters are replaced first; only then are clashes settled, within each folder,
 * since the same name may stand in two folders. The path functions look folders up by their host
 * path, so a renamed parent does not disturb the lookup of what lies below it.
 */
#include "diskkit/ffs/AmigaHostNames.hpp"

#include <unicode/utf8.h>

#include <algorithm>
#include <map>
#include <set>
#include <unordered_set>

#include "diskkit/device/AmigaText.hpp"
#include "diskkit/ffs/FFSNames.hpp"

namespace DiskKit {

namespace {

// `name` with a number before its extension: "Caf_.txt", 2 gives "Caf__2.txt".
std::string numbered(const std::string& name, int number) {
    // Only the last dot counts, so "a.tar.gz" becomes "a.tar_2.gz". A name whose only dot leads it
    // takes the number at its end, as one without a dot does: ".info" becomes ".info_2".
    const size_t dot = name.rfind('.');
    const size_t stem = dot == std::string::npos || dot == 0 ? name.size() : dot;
    return name.substr(0, stem) + "_" + std::to_string(number) + name.substr(stem);
}

// Empty parts are dropped: "/a//b/" gives "a" and "b", and an empty path gives no parts.
std::vector<std::string> components(const std::string& path) {
    std::vector<std::string> parts;
    for (size_t from = 0; from <= path.size();) {
        const size_t slash = std::min(path.find('/', from), path.size());
        if (slash > from)
            parts.push_back(path.substr(from, slash - from));
        from = slash + 1;
    }
    return parts;
}

} // namespace

std::string amigaNameKey(const std::string& name) {
    Bytes storage;
    std::string key;
    for (const uint8_t byte : ffsLatin1Name(name, storage))
        key.push_back(static_cast<char>(ffsToUpper(byte, true)));
    return key;
}

std::string amigaFileName(const std::string& hostName) {
    if (isPlainASCII(hostName))
        return hostName;
    // An accent stored apart from its letter ("e" plus U+0301) is joined to it first; left apart,
    // it would become a "_" after a bare "e".
    const std::string composed = nfc(hostName);
    std::string name;
    const auto* bytes = reinterpret_cast<const uint8_t*>(composed.data());
    const int32_t length = int32_t(composed.size());
    int32_t at = 0;
    while (at < length) {
        const int32_t start = at;
        UChar32 c;
        // Moves `at` past a whole sequence, so a character of several bytes becomes a single "_";
        // c is negative for ill-formed UTF-8, which is replaced too.
        U8_NEXT(bytes, at, length, c);
        if (c < 0 || c > 0xFF)
            name.push_back('_');
        else
            name.append(composed, size_t(start), size_t(at - start));
    }
    // Only the characters that have no Latin-1 form change; the rest keeps the host's spelling.
    return name == composed ? hostName : name;
}

std::vector<std::string> amigaNamesOf(const std::vector<std::string>& hostNames,
                                      const std::vector<std::string>& taken) {
    std::vector<std::string> names;
    names.reserve(hostNames.size());
    // A new name must not be one the folder already holds, nor one given to another item: the
    // volume would take the two for one and keep only one of them.
    std::unordered_set<std::string> used;
    for (const std::string& name : taken)
        used.insert(amigaNameKey(name));
    // Unchanged names claim their keys in this first pass, so a renamed item yields to them even
    // when it is listed earlier. Only changed names are ever numbered.
    std::vector<size_t> renamed;
    for (size_t i = 0; i < hostNames.size(); ++i) {
        names.push_back(amigaFileName(hostNames[i]));
        if (names[i] == hostNames[i])
            used.insert(amigaNameKey(names[i]));
        else
            renamed.push_back(i);
    }
    std::sort(renamed.begin(), renamed.end(),
              [&](size_t a, size_t b) { return hostNames[a] < hostNames[b]; });
    for (const size_t i : renamed) {
        std::string name = names[i];
        // Each try starts again from names[i]: after "Caf__2.txt" comes "Caf__3.txt", not
        // "Caf__2_3.txt".
        for (int number = 2; used.contains(amigaNameKey(name)); ++number)
            name = numbered(names[i], number);
        used.insert(amigaNameKey(name));
        names[i] = std::move(name);
    }
    return names;
}

std::vector<std::string> amigaPathsOf(const std::vector<std::string>& paths,
                                      const std::vector<std::string>& takenAtTop) {
    // The items of each folder (by its host path) that the paths reach.
    std::map<std::string, std::set<std::string>> itemsOf;
    std::vector<std::vector<std::string>> split;
    split.reserve(paths.size());
    for (const std::string& path : paths) {
        split.push_back(components(path));
        std::string folder;
        for (const std::string& part : split.back()) {
            // A set, because many paths share a folder: entered twice, one renamed folder would
            // clash with itself and get two names. The path "a/b" puts "a" under "" and "b" under
            // "a".
            itemsOf[folder].insert(part);
            folder += (folder.empty() ? "" : "/") + part;
        }
    }
    std::map<std::string, std::map<std::string, std::string>> amigaNameIn;
    for (const auto& [folder, items] : itemsOf) {
        const std::vector<std::string> hostNames(items.begin(), items.end());
        const std::vector<std::string> names =
            amigaNamesOf(hostNames, folder.empty() ? takenAtTop : std::vector<std::string>());
        auto& into = amigaNameIn[folder];
        for (size_t i = 0; i < hostNames.size(); ++i)
            into.emplace(hostNames[i], names[i]);
    }
    std::vector<std::string> out;
    out.reserve(paths.size());
    for (const auto& parts : split) {
        std::string folder, amiga;
        for (const std::string& part : parts) {
            // Both keys exist, because the first loop entered the same folders and parts; `folder`
            // may grow only after this lookup.
            amiga += (amiga.empty() ? "" : "/") + amigaNameIn[folder][part];
            folder += (folder.empty() ? "" : "/") + part;
        }
        out.push_back(std::move(amiga));
    }
    return out;
}

std::vector<AmigaRename> amigaRenames(const std::vector<std::string>& paths,
                                      const std::vector<std::string>& amigaPaths) {
    std::vector<AmigaRename> renames;
    std::set<std::string> told;
    for (size_t i = 0; i < paths.size() && i < amigaPaths.size(); ++i) {
        const auto host = components(paths[i]);
        const auto amiga = components(amigaPaths[i]);
        std::string hostPath, amigaPath;
        for (size_t k = 0; k < host.size() && k < amiga.size(); ++k) {
            hostPath += (k ? "/" : "") + host[k];
            amigaPath += (k ? "/" : "") + amiga[k];
            // An item below a renamed folder is listed only when its own component differs. With
            // "Caf★/a" and "Caf★/b" the folder is told once.
            if (host[k] != amiga[k] && told.insert(hostPath).second)
                renames.push_back({hostPath, amigaPath});
        }
    }
    return renames;
}

} // namespace DiskKit
