#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "buildkit/nativecore/StagedTree.hpp"
#include "diskkit/volume/MemoryCopyTree.hpp"

namespace BuildKit {

// A staged tree held in memory: the system is assembled without creating, renaming and deleting
// thousands of small host files, and goes onto the image through its MemoryCopyTree as an
// unpacked archive does. It answers every call as a ConfinedFolder over a host folder does, but
// where the host itself decides:
// - the root always exists (a ConfinedFolder over a missing folder is an empty tree whose writes
//   fail until makeDirectories makes it);
// - no name or path is too long (the host refuses what passes NAME_MAX or PATH_MAX), and no
//   umask applies: a written file is 0644, a copy keeps its source's bits | 0600;
// - names that fileNameLess holds equal (one name composed and decomposed) are listed in byte
//   order, and of names that differ only in case resolveName takes the first in listing order,
//   where the host goes by its own order of the folder;
// - files carry no dates, and no link or other kind of entry can stand in the tree.
//
// Copies of a MemoryStagedTree are handles on one tree, as two ConfinedFolders on one root are.
// Calls that only read (kind, list, readFile, resolveName without a cache, ...) may run on several
// threads at once while nothing changes the tree.
class MemoryStagedTree final : public StagedTree {
public:
    MemoryStagedTree();

    // What the image copy reads, through MemoryCopyTree::item(); valid while a handle lives.
    const DiskKit::MemoryCopyTree& tree() const { return *tree_; }
    // For an extraction to write into; what it adds is the tree's.
    DiskKit::MemoryCopyTree& tree() { return *tree_; }
    // The bytes of every file, a buffer that several files share counted once: what the tree
    // holds in memory. Walks the tree.
    uint64_t heldBytes() const;

    EntryKind kind(std::string_view relative) const override;
    bool remove(std::string_view relative) const override;
    bool makeDirectories(std::string_view relative) const override;
    // A copy from a MemoryStagedTree shares the source's bytes; one from any other kind of tree
    // reads and writes the file, as a ConfinedFolder does for a tree that is not a host folder.
    bool copyFile(const StagedTree& from, std::string_view source,
                  std::string_view destination) const override;
    using StagedTree::copyFile;
    // Throws HostFileChanged for a source that changed while it was read, and
    // std::filesystem::filesystem_error for one the disk fails to open or read.
    bool copyHostFile(const std::filesystem::path& source, std::string_view destination) const override;
    bool move(std::string_view source, std::string_view destination) const override;
    // Hands the node over from another MemoryStagedTree, bytes untouched; throws std::system_error
    // (EXDEV) for any other kind of tree, and (EINVAL) for a folder moved into itself, as the
    // host's rename does.
    bool moveFrom(const StagedTree& from, std::string_view source,
                  std::string_view destination) const override;
    bool writeFile(std::string_view relative, DiskKit::ByteView data) const override;
    std::optional<DiskKit::Bytes> readFile(std::string_view relative) const override;
    bool copyOut(std::string_view relative, const std::filesystem::path& destination) const override;
    bool replaceBytes(std::string_view relative, DiskKit::ByteView data) const override;
    std::vector<Entry> list(std::string_view relative) const override;
    using StagedTree::resolveName;
    // A cache may serve several trees, host folders among them: each tree keys its folders apart.
    std::string resolveName(std::string_view folder, const std::string& name,
                            DiskKit::HostNameCache& names) const override;

private:
    std::shared_ptr<DiskKit::MemoryCopyTree> tree_;
};

} // namespace BuildKit
