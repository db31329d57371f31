#pragma once

#include <memory>
#include <string>
#include <vector>

#include "diskkit/volume/ExtractionFolder.hpp"

namespace DiskKit {

class MemoryCopyTree;

// A folder of a MemoryCopyTree an extraction writes into, so an Amiga tree can be unpacked and
// copied onto another volume without becoming host files on the way. Files are held with mode
// 0644, as the host extraction makes them, so a copy from the tree gives them the protection a
// copy from the extracted host folder would. Dates are not held: the tree has no place for them.
// Failures are thrown as std::filesystem::filesystem_error, as the host folder throws them.
//
// Where the host's limits are the host's own, the tree does not copy them:
// - Past the folders a host extraction holds open, it works by whole paths, and an entry whose
//   path passes PATH_MAX is skipped (ENAMETOOLONG). Where that happens depends on the length of
//   the target folder's own path, so the tree takes such entries. Both stop at the depth the
//   volume's walk allows.
// - Names are held as hostSafeName makes them (at most 255 bytes, as Linux file systems take);
//   a host file system with a shorter limit refuses names the tree takes.
// - An entry the host refuses for its own reasons (a symbolic link or a file where a folder
//   goes, a full disk) is told with the host's path and error; the tree has no links, and a file
//   of an earlier extraction where a folder goes is told in the tree's own words.
class MemoryExtractionFolder : public ExtractionFolder {
public:
    // The folder at `components` of `tree` (its root when none), made when it is not there. The
    // tree must outlive the folder.
    explicit MemoryExtractionFolder(MemoryCopyTree& tree, std::vector<std::string> components = {});

    bool madeNow() const override { return madeNow_; }
    // The folder's "/"-joined path in the tree.
    const std::string& namesKey() const override { return key_; }
    std::vector<std::string> presentNames() const override;

    std::unique_ptr<ExtractionFolder> folder(const std::string& name) const override;
    void writeFile(const std::string& name, ByteView data,
                   const std::optional<std::chrono::system_clock::time_point>& modified) const override;

private:
    MemoryExtractionFolder(MemoryCopyTree& tree, std::vector<std::string> components, std::string key);
    // The path of `name` in the tree; throws unless `name` is one plain component, as the host
    // folder does, so the tree holds only names a host folder could.
    std::vector<std::string> childPath(const std::string& name) const;

    MemoryCopyTree& tree_;
    std::vector<std::string> components_;
    std::string key_;
    bool madeNow_ = false;
};

} // namespace DiskKit
