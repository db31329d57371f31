#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diskkit/device/ByteFields.hpp"

namespace DiskKit {
struct HostNameCache;
}

namespace BuildKit {

// What stands at a path, seen without following a symbolic link.
enum class EntryKind { none, file, directory, link, other };

// The tree the OS staging assembles the system in, wherever it is kept. The staging's rules are
// written against this alone, so every kind of tree answers them the same way. A tree object is a
// handle: its constness does not cover what the tree holds.
//
// Paths are relative ("/" between components, no "." or ".." component, never absolute). A path
// that breaks these rules counts as absent, and a change refused for what stands there answers
// false. A copy or write the storage itself fails throws and leaves no part-written file: a caller
// that merges and then removes the source must never take it for a file that was not there.
class StagedTree {
public:
    virtual ~StagedTree() = default;

    virtual EntryKind kind(std::string_view relative) const = 0;
    bool isFile(std::string_view relative) const { return kind(relative) == EntryKind::file; }
    bool isDirectory(std::string_view relative) const { return kind(relative) == EntryKind::directory; }
    bool exists(std::string_view relative) const { return kind(relative) != EntryKind::none; }

    // Deletes whatever stands there (a folder with its contents, a link as a link).
    virtual bool remove(std::string_view relative) const = 0;
    // Creates the folder and its missing parents; an existing folder is fine.
    virtual bool makeDirectories(std::string_view relative) const = 0;
    // Copies the regular file `from`:`source` to `destination`, replacing whatever stands there.
    virtual bool copyFile(const StagedTree& from, std::string_view source,
                          std::string_view destination) const = 0;
    bool copyFile(std::string_view source, std::string_view destination) const {
        return copyFile(*this, source, destination);
    }
    // Copies a file of this computer from outside any staging tree (the assets folder).
    virtual bool copyHostFile(const std::filesystem::path& source, std::string_view destination) const = 0;
    // Renames inside the tree; fails when something already stands at `destination`.
    virtual bool move(std::string_view source, std::string_view destination) const = 0;
    // Moves what stands at `from`:`source` (a file, or a folder with all it holds) to
    // `destination` without ever replacing what is there; false when something is there, or
    // nothing at `source`. Throws std::system_error (EXDEV) when the two trees cannot hand
    // entries to each other, so the caller copies instead.
    virtual bool moveFrom(const StagedTree& from, std::string_view source,
                          std::string_view destination) const = 0;
    // Creates or replaces the file.
    virtual bool writeFile(std::string_view relative, DiskKit::ByteView data) const = 0;
    // The bytes of the regular file there; nothing for anything else (a link is never read
    // through).
    virtual std::optional<DiskKit::Bytes> readFile(std::string_view relative) const = 0;
    // Copies the regular file there to `destination`, a file of this computer outside the tree,
    // replacing what stands there and keeping the file's permission bits (the image takes its
    // protection from them); false when no regular file stands there. A disk that fails throws.
    virtual bool copyOut(std::string_view relative, const std::filesystem::path& destination) const = 0;
    // Puts new bytes in an existing regular file in one step, keeping what else the file carries
    // (its permission bits); false when no regular file stands there.
    virtual bool replaceBytes(std::string_view relative, DiskKit::ByteView data) const = 0;

    struct Entry {
        std::string name;
        EntryKind kind = EntryKind::none;
    };
    // The entries of a real folder (hidden ones included) in file-name order; empty when it
    // cannot be listed.
    virtual std::vector<Entry> list(std::string_view relative) const = 0;

    // Every entry below the folder, depth first in file-name order, with its path relative to
    // the root. Links are reported but never descended into. `visit` answers whether to descend
    // into a folder; returning nothing stops the whole walk.
    enum class Walk { descend, skip, stop };
    void walk(std::string_view relative,
              const std::function<Walk(const std::string& path, EntryKind kind)>& visit) const;

    // The name to use for `name` inside the folder: an existing entry whose name matches it
    // without regard to case, else `name` itself. Keeps "Libs" and "LIBS" from becoming two
    // folders.
    std::string resolveName(std::string_view folder, const std::string& name) const;
    // The same with the folder's names kept in `names` from its first listing on, for a caller
    // that places many names in one folder: each name answered counts as placed there, so every
    // entry the caller adds must be one it asked for.
    virtual std::string resolveName(std::string_view folder, const std::string& name,
                                    DiskKit::HostNameCache& names) const = 0;
};

// The names of a path by the rules above: none for an absolute path or one with a ".", ".." or
// NUL component; empty components ("a//b", "a/") are passed over.
std::optional<std::vector<std::string>> stagedPathComponents(std::string_view relative);

// After a failed open of a host file, by its errno: whether nothing usable stood there (absent, a
// planted link, a file where a folder should be, a name taken meanwhile) rather than the disk
// failing. Both kinds of tree refuse the first and throw the second.
bool nothingUsableToOpen(int error);

// "a" + "/" + "b", or the name alone under the root.
std::string joinRelative(std::string_view folder, std::string_view name);
// The folder part of a relative path ("" for a name under the root), and its last name.
std::string relativeParent(std::string_view path);
std::string relativeName(std::string_view path);

// The order of file names wherever the staging sorts: composed (NFC), then by code point, so
// upper-case letters come first.
bool fileNameLess(const std::string& a, const std::string& b);

} // namespace BuildKit
