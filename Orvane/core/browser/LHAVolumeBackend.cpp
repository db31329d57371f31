/*
 * Presents the members of an archive as a read-only folder tree, built completely in the
 * constructor. Each member path is normalized, its parent drawers are registered, and the member
 * is then added as a child; listing and extracting only look paths up in the finished maps. The
 * maps hold pointers to the archive's members, so the shared archive must stay alive as long as
 * this object, which its own reference ensures.
 */
#include "Orvane/core/browser/LHAVolumeBackend.hpp"

#include "Orvane/core/model/BrowserSourceDescriptor.hpp"
#include "diskkit/volume/HostExtraction.hpp"

namespace Orvane {

namespace {

// Expects a normalized path: "a/b/c" gives "a/b" and "c", while "c" gives an empty parent, which
// stands for the root.
std::pair<std::string, std::string> parentAndName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return {"", path};
    return {path.substr(0, slash), path.substr(slash + 1)};
}

} // namespace

std::string LHAVolumeBackend::normalizedPath(const std::string& path) {
    std::string out;
    size_t start = 0;
    // Empty pieces are skipped. For "a//b/" the pieces are "a", nothing, "b" and nothing; the last
    // step sets start one past the size, which ends the loop.
    while (start <= path.size()) {
        const size_t slash = std::min(path.find('/', start), path.size());
        if (slash > start) {
            if (!out.empty())
                out += '/';
            out += path.substr(start, slash - start);
        }
        start = slash + 1;
    }
    return out;
}

LHAVolumeBackend::LHAVolumeBackend(std::shared_ptr<const DiskKit::LHAArchive> archive,
                                   std::string archiveName)
    : archive_(std::move(archive)), archiveName_(std::move(archiveName)) {
    for (const auto& m : archive_->members()) {
        // Counts every member, even one whose path is empty or repeated; a negative size counts as
        // 0.
        totalBytes_ += std::max<int64_t>(m.originalSize, 0);
        const std::string path = normalizedPath(m.path);
        if (path.empty())
            continue;
        const auto [parent, name] = parentAndName(path);
        registerDirectory(parent);
        if (m.isDirectory) {
            // Does nothing when an earlier path already implied this drawer. The loop below then
            // still gives the existing node its date.
            registerDirectory(path);
            // A drawer the archive lists has its own date; one only a path implies has none.
            for (Node& node : childrenByDir_[parent])
                if (node.name == name && node.isDirectory && m.modified)
                    node.modified = m.modified;
            continue;
        }
        // Every file node gets its map entry here under the same path, which is why listEntries
        // may use at() without a check.
        memberByPath_[path] = &m;
        addChild(parent, {name, false, std::max<int64_t>(m.originalSize, 0), std::nullopt});
    }
}

// Works upwards until it meets the root or a known drawer, whose parents are then known as well.
// For "a/b/c" the set receives "a/b/c", "a/b" and "a"; the nodes are added on the way back, "a"
// first.
void LHAVolumeBackend::registerDirectory(const std::string& path) {
    if (path.empty() || !directories_.insert(path).second)
        return;
    const auto [parent, name] = parentAndName(path);
    registerDirectory(parent);
    addChild(parent, {name, true, 0, std::nullopt});
}

void LHAVolumeBackend::addChild(const std::string& parent, const Node& node) {
    // A name already present under this parent is dropped whether it is a file or a drawer, so the
    // kind that came first stays.
    if (childKeys_.insert(parent + "|" + node.name).second)
        childrenByDir_[parent].push_back(node);
}

const DiskKit::LHAMember& LHAVolumeBackend::member(const std::string& path) const {
    const auto it = memberByPath_.find(normalizedPath(path));
    if (it == memberByPath_.end())
        throw BrowserError::notMounted();
    return *it->second;
}

std::vector<BrowserEntry> LHAVolumeBackend::listEntries(const std::string& path) {
    std::vector<BrowserEntry> out;
    const std::string dir = normalizedPath(path);
    const auto it = childrenByDir_.find(dir);
    // An unknown path gives an empty list, just as an empty drawer does, and not an error.
    if (it == childrenByDir_.end())
        return out;
    for (const Node& node : it->second) {
        BrowserEntry entry;
        entry.name = node.name;
        entry.isDirectory = node.isDirectory;
        entry.size = node.size;
        // A file's date is that of the member whose data it reads.
        entry.modified = node.isDirectory ? node.modified
                                          : memberByPath_.at(dir.empty() ? node.name : dir + "/" + node.name)->modified;
        out.push_back(std::move(entry));
    }
    return out;
}

void LHAVolumeBackend::makeDirectory(const std::string&) {
    throw BrowserError::readOnly();
}
void LHAVolumeBackend::deleteItem(const std::string&) {
    throw BrowserError::readOnly();
}
void LHAVolumeBackend::rename(const std::string&, const std::string&) {
    throw BrowserError::readOnly();
}
void LHAVolumeBackend::setProtection(const std::string&, uint32_t) {
    throw BrowserError::readOnly();
}
void LHAVolumeBackend::setComment(const std::string&, const std::string&) {
    throw BrowserError::readOnly();
}
void LHAVolumeBackend::copyFromHost(const std::filesystem::path&, const std::string&) {
    throw BrowserError::readOnly();
}

void LHAVolumeBackend::extractToHost(const std::string& path, const std::filesystem::path& hostURL) {
    // Looked up before the host folder is made, so an unknown path leaves no new folder behind.
    const auto& m = member(path);
    if (hostURL.has_parent_path())
        DiskKit::makeHostFolder(hostURL.parent_path());
    archive_->extractMember(m, hostURL);
}

BrowserVolumeStatus LHAVolumeBackend::volumeStatus() {
    // The capacity is the sum of the members' unpacked sizes; free space stays absent.
    return {archiveName_, totalBytes_, std::nullopt};
}

void LHAVolumeBackend::writeFile(const std::string&, DiskKit::ByteView,
                                 const std::optional<DiskKit::AmigaEntryMetadata>&) {
    throw BrowserError::readOnly();
}

} // namespace Orvane
