/*
 * Copies, filters and tidies folder trees on the host before they go to an Amiga volume. Folder
 * walks go through one sorted listing that answers nothing for links, and entry types are read
 * without following links, which is what keeps each operation inside the folder it was given.
 * Deleting and flattening first collect their paths and then change the tree, so no directory is
 * altered while it is being listed. Finishing a staged tree runs the cleaning steps in a fixed
 * order, and the inventory then describes the result. Errors are passed over or reported as a
 * result instead of being thrown.
 */
#include "buildkit/packages/HostFileOperations.hpp"
#include "amigapkg/text/UnicodeText.hpp"

#include <fnmatch.h>

#include <algorithm>
#include <functional>

#include "amigapkg/signing/IndexSigning.hpp"
#include "diskkit/formats/HostFile.hpp"
#include "diskkit/formats/IconPatcher.hpp"

namespace fs = std::filesystem;

namespace BuildKit {

namespace {

// symlink_status describes the link itself, so a link is neither a regular file nor a directory to
// the callers here, even when it points to one.
fs::file_type typeOf(const fs::path& p) {
    std::error_code ec;
    return fs::symlink_status(p, ec).type();
}

// A dangling link counts as present, because the link itself occupies the name. A status that
// cannot be read counts as absent.
bool presentAt(const fs::path& p) {
    const auto t = typeOf(p);
    return t != fs::file_type::not_found && t != fs::file_type::none && t != fs::file_type::unknown;
}

// Copies regular files and folders; links and special files are left behind. False when a file
// or folder could not be copied.
bool copyTree(const fs::path& source, const fs::path& destination) {
    std::error_code ec;
    switch (typeOf(source)) {
    case fs::file_type::regular:
        DiskKit::copyHostFile(source, destination, fs::copy_options::overwrite_existing, ec);
        return !ec;
    case fs::file_type::directory: {
        // create_directory also answers false when the folder already exists, so the type decides
        // whether this is a failure.
        if (!fs::create_directory(destination, ec) && typeOf(destination) != fs::file_type::directory)
            return false;
        bool whole = true;
        // The recursive call stands left of the "&&", so the remaining items are still copied
        // after one has failed.
        for (const auto& item : sortedEntries(source))
            whole = copyTree(item, destination / item.filename()) && whole;
        return whole;
    }
    default:
        return true;
    }
}

// Every regular file below a folder, links not followed.
std::vector<fs::path> regularFilesBelow(const fs::path& folder) {
    std::vector<fs::path> files;
    std::function<void(const fs::path&)> walk = [&](const fs::path& dir) {
        for (const auto& item : sortedEntries(dir)) {
            const auto t = typeOf(item);
            if (t == fs::file_type::directory)
                walk(item);
            else if (t == fs::file_type::regular)
                files.push_back(item);
        }
    };
    walk(folder);
    return files;
}

// Host and emulator side files that a pattern such as "*" would otherwise pick up. The comparison
// is case-sensitive, unlike the pattern match itself.
bool isPatternJunk(const std::string& name) {
    return name == "_UAEFSDB.___" || name == ".DS_Store" || name.starts_with("__uae___") ||
           name.ends_with(".MWB.info");
}

} // namespace

std::vector<fs::path> sortedEntries(const fs::path& folder) {
    std::vector<fs::path> items;
    if (typeOf(folder) != fs::file_type::directory)
        return items;
    std::error_code ec;
    // The error_code forms keep a folder that becomes unreadable from throwing; the items gathered
    // up to then are returned.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        items.push_back(it->path());
    // Directory order differs between hosts, so sorting makes walks repeatable. The comparison is
    // by bytes: "Zoo" comes before "apple".
    std::sort(items.begin(), items.end(), [](const fs::path& a, const fs::path& b) {
        return a.filename().string() < b.filename().string();
    });
    return items;
}

// fnmatch needs terminated strings, which a string_view does not promise, hence the two copies. An
// error from fnmatch is nonzero too and counts as no match.
bool matchesPattern(std::string_view text, std::string_view pattern) {
    return ::fnmatch(std::string(pattern).c_str(), std::string(text).c_str(), FNM_CASEFOLD) == 0;
}

// Replaces the list level by level. With depth 2, a folder holding A/x, A/y and a file B gives
// "A/x" and "A/y": B has no entries of its own and drops out after the first round.
std::vector<std::pair<fs::path, std::string>> entriesAtDepth(const fs::path& folder, int depth) {
    std::vector<std::pair<fs::path, std::string>> level;
    if (depth <= 0)
        return level;
    level.emplace_back(folder, "");
    for (int d = 0; d < depth; ++d) {
        std::vector<std::pair<fs::path, std::string>> next;
        for (const auto& [path, relative] : level)
            for (const auto& item : sortedEntries(path))
                next.emplace_back(item, relative.empty() ? item.filename().string()
                                                         : relative + "/" + item.filename().string());
        level = std::move(next);
    }
    return level;
}

std::optional<fs::path> findChild(const fs::path& folder, std::string_view name, bool isFolder) {
    const std::string wanted = AmigaPkg::lowercased(name);
    for (const auto& item : sortedEntries(folder)) {
        const auto t = typeOf(item);
        // Type and name are tested together because a case-sensitive host can hold a file "foo"
        // beside a folder "Foo".
        if (AmigaPkg::lowercased(item.filename().string()) == wanted &&
            (isFolder ? t == fs::file_type::directory : t == fs::file_type::regular))
            return item;
    }
    return std::nullopt;
}

bool copyItemReplacing(const fs::path& source, const fs::path& destination) {
    const auto t = typeOf(source);
    if (t != fs::file_type::regular && t != fs::file_type::directory)
        return true;
    std::error_code ec;
    if (t == fs::file_type::regular) {
        // A link at the destination is present too, and remove deletes the link itself, so the
        // copy does not write through it to another place.
        if (presentAt(destination))
            fs::remove(destination, ec);
        DiskKit::copyHostFile(source, destination, ec);
        return !ec;
    }
    // An existing folder counts as success although nothing is copied into it; a file or link in
    // the way of a folder is a failure.
    if (presentAt(destination))
        return typeOf(destination) == fs::file_type::directory;
    return copyTree(source, destination);
}

int64_t copyMatching(std::string_view pathPattern, const fs::path& from, const fs::path& to,
                     std::vector<std::string>* failed) {
    auto copied = [&](const fs::path& item, const fs::path& target, const std::string& relative) {
        if (!copyItemReplacing(item, target) && failed)
            failed->push_back(relative);
    };
    const int depth = static_cast<int>(std::count(pathPattern.begin(), pathPattern.end(), '/')) + 1;
    int64_t count = 0;
    const std::string destinationName = AmigaPkg::lowercased(to.filename().string());
    for (const auto& [entry, relative] : entriesAtDepth(from, depth)) {
        if (!matchesPattern(relative, pathPattern))
            continue;
        const std::string name = entry.filename().string();
        if (isPatternJunk(name) || !presentAt(entry))
            continue;
        // Without the merge, "*" matching a folder "Foo" with the destination ".../Foo" would give
        // ".../Foo/Foo". Its items go straight into the destination instead.
        if (typeOf(entry) == fs::file_type::directory && AmigaPkg::lowercased(name) == destinationName) {
            std::error_code ec;
            fs::create_directories(to, ec);
            for (const auto& item : sortedEntries(entry))
                if (item.filename() != "_UAEFSDB.___" && item.filename() != ".DS_Store")
                    copied(item, to / item.filename(), relative + "/" + item.filename().string());
        } else {
            std::error_code ec;
            fs::create_directories(to, ec);
            copied(entry, to / name, relative);
        }
        // Counts matches, not successful copies: a merged folder counts once, and an entry that
        // failed is counted as well.
        ++count;
    }
    return count;
}

void markExecutable(const fs::path& folder, int depth, int limit, bool recursive,
                    const std::vector<std::string>& exceptSuffixes) {
    for (const auto& item : sortedEntries(folder)) {
        const auto t = typeOf(item);
        if (t == fs::file_type::directory) {
            // Starting at depth 1, limit 2 covers the folder and its direct subfolders: 1 < 2
            // descends, 2 < 2 does not. With limit 0 the descent rests on the recursive flag
            // alone.
            if (depth < limit || recursive)
                markExecutable(item, depth + 1, limit, recursive, exceptSuffixes);
            continue;
        }
        if (t != fs::file_type::regular)
            continue;
        const std::string name = item.filename().string();
        const std::string lowered = AmigaPkg::lowercased(name);
        if (name == "_UAEFSDB.___" || std::any_of(exceptSuffixes.begin(), exceptSuffixes.end(),
                                                  [&](const std::string& s) { return lowered.ends_with(s); }))
            continue;
        std::error_code ec;
        fs::permissions(item, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                        fs::perm_options::add, ec);
    }
}

void removeHostJunkFiles(const fs::path& folder) {
    for (const auto& file : regularFilesBelow(folder)) {
        const std::string name = file.filename().string();
        if (name == ".DS_Store" || name.starts_with("__uae___")) {
            std::error_code ec;
            fs::remove(file, ec);
        }
    }
}

void removeFiles(const fs::path& folder, const std::vector<std::string>& patterns) {
    for (const auto& file : regularFilesBelow(folder)) {
        const std::string name = file.filename().string();
        if (std::any_of(patterns.begin(), patterns.end(),
                        [&](const std::string& p) { return matchesPattern(name, p); })) {
            std::error_code ec;
            fs::remove(file, ec);
        }
    }
}

void flattenDoubledFolders(const fs::path& root) {
    std::vector<fs::path> folders;
    std::function<void(const fs::path&, int)> collect = [&](const fs::path& dir, int depth) {
        for (const auto& item : sortedEntries(dir)) {
            if (typeOf(item) != fs::file_type::directory)
                continue;
            // The root's children have depth 1 and are left out, so a child named like the root is
            // not merged into it.
            if (depth >= 2)
                folders.push_back(item);
            collect(item, depth + 1);
        }
    };
    collect(root, 1);
    for (const auto& folder : folders) {
        // An earlier round may have moved or removed this folder, so its recorded path is checked
        // again.
        if (typeOf(folder) != fs::file_type::directory)
            continue;
        const fs::path parent = folder.parent_path();
        if (AmigaPkg::lowercased(parent.filename().string()) !=
            AmigaPkg::lowercased(folder.filename().string()))
            continue;
        for (const auto& item : sortedEntries(folder)) {
            const fs::path target = parent / item.filename();
            if (presentAt(target))
                continue;
            std::error_code ec;
            DiskKit::renameHostFile(item, target, ec);
        }
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
}

void fixPackageIcons(const fs::path& root, const std::optional<std::string>& packageName) {
    if (!packageName)
        return;
    std::error_code ec;
    if (*packageName == "iGame") {
        const fs::path app = root / "Programs" / "iGame";
        // iGame1.info has to be copied before the loop below deletes it together with the other
        // variants.
        if (presentAt(app / "iGame1.info")) {
            fs::remove(app / "iGame.info", ec);
            DiskKit::copyHostFile(app / "iGame1.info", app / "iGame.info", ec);
        }
        for (const char* name : {"iGame1.info", "iGame2.info", "iGame3.info", "iGame4.info",
                                 "igame_drawer.info", "igame_drawer_3.0.info"})
            fs::remove(app / name, ec);
        if (presentAt(root / "Programs" / "igame_drawer.info")) {
            fs::remove(root / "Programs" / "iGame.info", ec);
            DiskKit::renameHostFile(root / "Programs" / "igame_drawer.info", root / "Programs" / "iGame.info",
                                    ec);
        }
    } else if (*packageName == "LumiFTP") {
        const fs::path icon = root / "Programs" / "LumiFTP" / "LumiFTP.info";
        const fs::path drawer = root / "Programs" / "LumiFTP.info";
        // The drawer icon is copied from the program's icon before the stack patch below, so that
        // patch touches the program icon alone. An existing drawer icon is kept.
        if (typeOf(icon) == fs::file_type::regular && !presentAt(drawer)) {
            DiskKit::copyHostFile(icon, drawer, ec);
            try {
                DiskKit::IconPatcher::patchTypeDrawer(drawer.string());
            } catch (...) {
            }
        }
        if (typeOf(icon) == fs::file_type::regular) {
            try {
                DiskKit::IconPatcher::patchStack(icon.string(), 65536);
            } catch (...) {
            }
        }
    }
}

// Installer files go first so that flattening does not carry them upwards. Execute bits follow
// flattening because they are set by folder and depth, which flattening changes, and the icon
// fixes look for files at their final paths.
void finishStagedTree(const fs::path& root, const std::optional<std::string>& packageName) {
    removeHostJunkFiles(root);
    removeFiles(
        root, {"Install", "Install.info", "Install *", "Install *.info", "*.installer", "*.installer.info"});
    flattenDoubledFolders(root);
    for (const char* system : {"C", "L", "S", "Devs", "Prefs", "Tools", "System", "Classes"})
        if (typeOf(root / system) == fs::file_type::directory)
            markExecutable(root / system, 1, 0, true, {".info"});
    if (typeOf(root / "Programs") == fs::file_type::directory)
        markExecutable(root / "Programs", 1, 2, false,
                       {".info", ".readme", ".txt", ".doc", ".guide", ".catalog"});
    fixPackageIcons(root, packageName);
}

std::vector<AmigaPkg::PackageFileRecord> inventoryFiles(const fs::path& folder, const std::string& volume) {
    std::vector<std::pair<std::string, fs::path>> files;
    for (const auto& file : regularFilesBelow(folder))
        files.emplace_back(file.lexically_relative(folder).generic_string(), file);
    // The walk visits folder "a" before "a.txt", but as whole paths "a.txt" sorts before "a/b",
    // since "." precedes "/". Sorting again gives the order by full relative path.
    std::sort(files.begin(), files.end());
    std::vector<AmigaPkg::PackageFileRecord> records;
    for (const auto& [relative, file] : files) {
        AmigaPkg::PackageFileRecord record{volume + ":" + relative, std::nullopt};
        try {
            record.sha256 = AmigaPkg::IndexSigning::sha256HexOfFile(file);
        } catch (...) {
        }
        records.push_back(std::move(record));
    }
    return records;
}

} // namespace BuildKit
