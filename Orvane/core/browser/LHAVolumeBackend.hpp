#pragma once

#include <map>
#include <set>

#include "Orvane/core/browser/BrowserVolumeBackend.hpp"
#include "diskkit/archives/LHAArchive.hpp"

namespace Orvane {

// The contents of an LHA archive as a read-only volume. The tree is built once from the
// members' paths: drawers the archive never lists appear where a path needs them, a name is
// listed once per drawer (a later member of the same path replaces the earlier one's data), and
// children keep the order of their first appearance. The archive stays in memory.
class LHAVolumeBackend : public BrowserVolumeBackend {
public:
    struct Node {
        std::string name;
        bool isDirectory = false;
        int64_t size = 0;
        std::optional<DiskKit::AmigaTimePoint> modified;
        bool operator==(const Node&) const = default;
    };

    LHAVolumeBackend(std::shared_ptr<const DiskKit::LHAArchive> archive, std::string archiveName);

    // "a//b/" and "/a/b" are "a/b"; "/" is the root.
    static std::string normalizedPath(const std::string& path);

    int64_t totalBytes() const { return totalBytes_; }

    bool isReadOnly() const override { return true; }
    std::vector<BrowserEntry> listEntries(const std::string& path) override;
    void makeDirectory(const std::string& path) override;
    void deleteItem(const std::string& path) override;
    void rename(const std::string& path, const std::string& newName) override;
    void setProtection(const std::string& path, uint32_t protection) override;
    void setComment(const std::string& path, const std::string& comment) override;
    // A file member's data; a drawer or unknown path is BrowserError::notMounted.
    void extractToHost(const std::string& path, const std::filesystem::path& hostURL) override;
    void copyFromHost(const std::filesystem::path& hostURL, const std::string& path) override;
    BrowserVolumeStatus volumeStatus() override;
    void writeFile(const std::string& path, DiskKit::ByteView data,
                   const std::optional<DiskKit::AmigaEntryMetadata>& metadata) override;

private:
    void registerDirectory(const std::string& path);
    void addChild(const std::string& parent, const Node& node);
    const DiskKit::LHAMember& member(const std::string& path) const;

    std::shared_ptr<const DiskKit::LHAArchive> archive_;
    std::string archiveName_;
    std::map<std::string, std::vector<Node>> childrenByDir_;
    std::map<std::string, const DiskKit::LHAMember*> memberByPath_;
    std::set<std::string> directories_;
    std::set<std::string> childKeys_;
    int64_t totalBytes_ = 0;
};

} // namespace Orvane
