#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "buildkit/nativecore/StagedTree.hpp"

namespace BuildKit {

// A staged tree kept in a folder of this computer, bound to its root. The trees come from users'
// floppies and CDs and may be hostile, and a folder may hold planted symbolic links: every
// component below the root must be a real folder, and a symbolic link is an entry of its own
// (removed as a link, never listed, read, written or deleted through). A copy or write the disk
// itself fails (an input or output error, a full disk) throws std::filesystem::filesystem_error.
class ConfinedFolder final : public StagedTree {
public:
    explicit ConfinedFolder(std::filesystem::path root) : root_(std::move(root)) {}

    const std::filesystem::path& root() const { return root_; }

    // The host path of `relative` when every folder on the way is a real folder below the root;
    // the empty path is the root itself.
    std::optional<std::filesystem::path> locate(std::string_view relative) const;

    EntryKind kind(std::string_view relative) const override;
    bool remove(std::string_view relative) const override;
    bool makeDirectories(std::string_view relative) const override;
    // A copy from another folder of this computer keeps the file's permission bits and dates;
    // both copies of host files throw HostFileChanged for a source that changed while it was read.
    bool copyFile(const StagedTree& from, std::string_view source,
                  std::string_view destination) const override;
    using StagedTree::copyFile;
    bool copyHostFile(const std::filesystem::path& source, std::string_view destination) const override;
    bool move(std::string_view source, std::string_view destination) const override;
    // One rename; both roots lie on one disk of this computer: a move to another file system
    // throws std::system_error (EXDEV), as does a rename the disk fails, and so does a move from
    // a tree that is not a folder of this computer.
    bool moveFrom(const StagedTree& from, std::string_view source,
                  std::string_view destination) const override;
    bool writeFile(std::string_view relative, DiskKit::ByteView data) const override;
    std::optional<DiskKit::Bytes> readFile(std::string_view relative) const override;
    bool copyOut(std::string_view relative, const std::filesystem::path& destination) const override;
    bool replaceBytes(std::string_view relative, DiskKit::ByteView data) const override;
    std::vector<Entry> list(std::string_view relative) const override;
    using StagedTree::resolveName;
    std::string resolveName(std::string_view folder, const std::string& name,
                            DiskKit::HostNameCache& names) const override;

private:
    // Replaces whatever stands at `destination` with a copy of `input`, an open file descriptor
    // (-1 when opening failed) of `source`; only a regular file is copied. A source that changed
    // while it was read throws HostFileChanged naming it and leaves nothing at `destination`.
    bool copyOpened(int input, const std::filesystem::path& source, std::string_view destination) const;

    std::filesystem::path root_;
};

} // namespace BuildKit
