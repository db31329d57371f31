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

// Every change the OS staging makes to the host staging folder (and to the build's staging
// folder) goes through one of these, bound to its root. The trees come from users' floppies and
// CDs and may be hostile, and a folder may hold planted symbolic links: paths are relative
// ("/" between components, no "." or ".." component), every component below the root must be a
// real folder, and a symbolic link is an entry of its own (removed as a link, never listed,
// read, written or deleted through). A path that breaks these rules counts as absent, and a
// change refused for what stands there answers false. A copy or write the disk itself fails (an
// input or output error, a full disk) throws std::filesystem::filesystem_error and leaves no
// part-written file: a caller that merges and then removes the source must never take it for a
// file that was not there.
class ConfinedFolder {
public:
    explicit ConfinedFolder(std::filesystem::path root) : root_(std::move(root)) {}

    const std::filesystem::path& root() const { return root_; }

    // The host path of `relative` when every folder on the way is a real folder below the root;
    // the empty path is the root itself.
    std::optional<std::filesystem::path> locate(std::string_view relative) const;

    EntryKind kind(std::string_view relative) const;
    bool isFile(std::string_view relative) const { return kind(relative) == EntryKind::file; }
    bool isDirectory(std::string_view relative) const { return kind(relative) == EntryKind::directory; }
    bool exists(std::string_view relative) const { return kind(relative) != EntryKind::none; }

    // Deletes whatever stands there (a folder with its contents, a link as a link).
    bool remove(std::string_view relative) const;
    // Creates the folder and its missing parents; an existing folder is fine.
    bool makeDirectories(std::string_view relative) const;
    // Copies the regular file `from`:`source` to `destination`, replacing whatever stands there.
    bool copyFile(const ConfinedFolder& from, std::string_view source, std::string_view destination) const;
    bool copyFile(std::string_view source, std::string_view destination) const {
        return copyFile(*this, source, destination);
    }
    // Copies a host file from outside any staging tree (the assets folder) to `destination`. Both
    // copies throw HostFileChanged for a source that changed while it was read.
    bool copyHostFile(const std::filesystem::path& source, std::string_view destination) const;
    // Renames inside the root; fails when something already stands at `destination`.
    bool move(std::string_view source, std::string_view destination) const;
    // Moves what stands at `from`:`source` (a file, or a folder with all it holds, its dates kept)
    // to `destination` by one rename that never replaces what is there, not even a link; false
    // when something is there, or nothing at `source`. Both roots lie on one disk of this
    // computer: a move to another file system throws std::system_error (EXDEV), as does a rename
    // the disk fails.
    bool moveFrom(const ConfinedFolder& from, std::string_view source, std::string_view destination) const;
    // Creates or replaces the file.
    bool writeFile(std::string_view relative, DiskKit::ByteView data) const;

    struct Entry {
        std::string name;
        EntryKind kind = EntryKind::none;
    };
    // The entries of a real folder (hidden ones included) in file-name order; empty when it
    // cannot be listed.
    std::vector<Entry> list(std::string_view relative) const;

    // Every entry below the folder, depth first in file-name order, with its path relative to
    // the root. Links are reported but never descended into. `visit` answers whether to descend
    // into a folder; returning nothing stops the whole walk.
    enum class Walk { descend, skip, stop };
    void walk(std::string_view relative,
              const std::function<Walk(const std::string& path, EntryKind kind)>& visit) const;

    // The name to use for `name` inside the folder: an existing entry whose name matches it
    // without regard to case, else `name` itself. Keeps "Libs" and "LIBS" from becoming two
    // folders on a host that tells them apart.
    std::string resolveName(std::string_view folder, const std::string& name) const;
    // The same with the folder's names kept in `names` from its first listing on, for a caller
    // that places many names in one folder: each name answered counts as placed there, so every
    // entry the caller adds must be one it asked for.
    std::string resolveName(std::string_view folder, const std::string& name,
                            DiskKit::HostNameCache& names) const;

private:
    // Replaces whatever stands at `destination` with a copy of `input`, an open file descriptor
    // (-1 when opening failed) of `source`; only a regular file is copied. A source that changed
    // while it was read throws HostFileChanged naming it and leaves nothing at `destination`.
    bool copyOpened(int input, const std::filesystem::path& source, std::string_view destination) const;

    std::filesystem::path root_;
};

// "a" + "/" + "b", or the name alone under the root.
std::string joinRelative(std::string_view folder, std::string_view name);
// The folder part of a relative path ("" for a name under the root), and its last name.
std::string relativeParent(std::string_view path);
std::string relativeName(std::string_view path);

// The order of file names wherever the staging sorts: composed (NFC), then by code point, so
// upper-case letters come first.
bool fileNameLess(const std::string& a, const std::string& b);

} // namespace BuildKit
