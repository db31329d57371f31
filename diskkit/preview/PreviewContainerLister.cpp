/*
 * Turns a container file on the host into a preview: a listing of its volumes with their node
 * trees, and a summary built from that listing. The lower-cased extension alone picks the reader,
 * so content is not examined before the choice. Archives are handled here by parsing the members
 * and folding their paths into a tree, while floppies and disk images go to their own listers. The
 * summary step runs on a finished listing and looks at the extension again to choose its wording,
 * so both places must agree on what an extension means.
 */
#include "diskkit/preview/PreviewContainerLister.hpp"

#include <algorithm>
#include <map>
#include <system_error>

#include "diskkit/device/AmigaText.hpp"
#include "diskkit/formats/HostFile.hpp"
#include "diskkit/preview/PreviewTreeBuilder.hpp"

namespace DiskKit {

namespace fs = std::filesystem;

namespace {

std::string lowerExtension(const fs::path& url) {
    std::string ext = url.extension().string();
    if (!ext.empty())
        ext.erase(0, 1);
    // Going through unsigned char matters: tolower is undefined for negative values, which a plain
    // char holding a non-ASCII byte may have. "Disk.ADF" gives "adf".
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

// While the tree is built every directory is an index into one pool, so neither building nor
// freeing it recurses.
struct Dir {
    // Maps one path part to a pool index. An index stays valid when the pool grows, where a
    // pointer would not.
    std::map<std::string, size_t> children;
    bool isFile = false;
    int64_t size = 0;
};

} // namespace

// Stays empty when the free space is unknown, so that is not mistaken for zero. Free space above
// the size gives 0, never a negative count.
std::optional<int64_t> PreviewInfo::Partition::usedBytes() const {
    if (!freeBytes)
        return std::nullopt;
    return std::max<int64_t>(0, sizeBytes - *freeBytes);
}

const std::set<std::string>& PreviewContainerLister::containerExtensions() {
    // An extension added here reaches the disk image reader unless list() gets a branch for it;
    // inspect() keeps its own list of those that may fall back.
    static const std::set<std::string> extensions{"adf", "hdf", "img", "dmg", "lha", "lzh"};
    return extensions;
}

bool PreviewContainerLister::isContainer(const fs::path& url) {
    return containerExtensions().count(lowerExtension(url)) != 0;
}

std::vector<PreviewListing::Node> PreviewContainerLister::archiveTree(const std::vector<LHAMember>& members,
                                                                      int64_t& budget, bool& skipped) {
    // Index 0 is the root. "a/b" and "a/c" then give a=1, b=2 and c=3, with "a" found again the
    // second time.
    std::vector<Dir> pool(1);
    for (const auto& member : members) {
        // Member names in the kit are UTF-8 already; split at "/" and drop empty parts.
        const auto parts = splitPathComponents(member.path);
        // Without this check a path with no parts would end at index 0 and mark the root as a
        // file.
        if (parts.empty())
            continue;
        if (parts.size() > maxArchiveDepth) {
            // A member that is too deep is left out whole, and the caller reports the listing as
            // truncated.
            skipped = true;
            continue;
        }
        size_t at = 0;
        for (const auto& part : parts) {
            auto found = pool[at].children.find(part);
            if (found == pool[at].children.end()) {
                // The pool grows first because this may move its elements; pool[at] is looked up
                // afresh afterwards, and the new entry is the last index.
                pool.emplace_back();
                found = pool[at].children.emplace(part, pool.size() - 1).first;
            }
            at = found->second;
        }
        if (!member.isDirectory) {
            pool[at].isFile = true;
            // When two members share a path, the later one's size wins.
            pool[at].size = member.originalSize;
        }
    }

    // A member path that is also the parent of other members stays a directory (with the
    // member's size); only childless files become file nodes.
    auto childrenOf = [&](size_t dir) {
        std::vector<PreviewTreeItem<size_t>> items;
        items.reserve(pool[dir].children.size());
        for (const auto& [name, index] : pool[dir].children) {
            const Dir& child = pool[index];
            items.push_back({name, !(child.isFile && child.children.empty()), child.size, index});
        }
        sortPreviewItems(items, false);
        return items;
    };
    return buildPreviewTree(
        childrenOf(0), [&](const PreviewTreeItem<size_t>& item, int64_t) { return childrenOf(item.source); },
        budget);
}

PreviewListing PreviewContainerLister::listArchive(const fs::path& url, int64_t maxEntries) {
    PreviewListing listing;
    listing.title = url.filename().string();
    PreviewListing::Volume volume;
    volume.name = listing.title;
    volume.kind = "LHA";
    std::vector<LHAMember> members;
    bool readable = false;
    if (auto data = readHostFile(url)) {
        try {
            members = LHAArchive::parseMembers(*data);
            readable = true;
        } catch (const std::exception&) {
        }
    }
    // A failed read or parse still yields one volume carrying a note, so callers get a listing and
    // not an exception.
    if (!readable) {
        volume.note = "unreadable";
        listing.volumes.push_back(std::move(volume));
        return listing;
    }
    int64_t budget = maxEntries;
    bool skipped = false;
    volume.root = archiveTree(members, budget, skipped);
    // Sums the unpacked sizes of all members, including those the tree left out for depth or
    // budget.
    for (const auto& m : members)
        volume.sizeBytes += m.originalSize;
    listing.volumes.push_back(std::move(volume));
    listing.truncated = budget <= 0 || skipped;
    return listing;
}

PreviewListing PreviewContainerLister::list(const fs::path& url, int64_t maxEntries, int64_t maxDepth) {
    const std::string ext = lowerExtension(url);
    if (ext == "lha" || ext == "lzh")
        return listArchive(url, maxEntries);
    if (ext == "adf")
        return listFloppy(url, maxEntries, maxDepth);
    // Every other extension lands here, including none at all.
    return listDiskImage(url, maxEntries, maxDepth);
}

PreviewInfo PreviewContainerLister::inspect(const fs::path& url, int64_t maxEntries, int64_t maxDepth) {
    std::error_code error;
    // The error code overload does not throw for a missing file; the size is then reported as 0.
    const auto size = fs::file_size(url, error);
    const int64_t fileSizeBytes = error ? 0 : int64_t(size);
    try {
        return summarize(url, list(url, maxEntries, maxDepth), fileSizeBytes);
    } catch (const std::exception&) {
        const std::string ext = lowerExtension(url);
        // Only disk image extensions turn a failure into a plain description, with no partitions
        // or listing; for others the original exception goes on to the caller.
        if (ext != "img" && ext != "hdf" && ext != "dmg")
            throw;
        PreviewInfo info;
        info.category = PreviewInfo::Category::foreignDiskImage;
        info.fileName = url.filename().string();
        info.typeName = "Disk Image";
        info.layoutSummary = "Not an Amiga disk image";
        info.fileSizeBytes = fileSizeBytes;
        return info;
    }
}

PreviewInfo PreviewContainerLister::summarize(const fs::path& url, const PreviewListing& listing,
                                              int64_t fileSizeBytes) {
    PreviewInfo info;
    info.fileName = url.filename().string();
    info.fileSizeBytes = fileSizeBytes;
    bool anyFat = false;
    for (const auto& v : listing.volumes) {
        // Filled by position, so the order must match the fields of Partition.
        PreviewInfo::Partition row{v.name, v.kind,       v.sizeBytes, v.bootable, countNodes(v.root),
                                   v.note, v.volumeName, v.freeBytes};
        info.totalItems += row.itemCount;
        info.capacityBytes += v.sizeBytes;
        // One FAT32 volume is enough to switch the layout text, and it counts as a partition too:
        // with two others the text says "3 partitions".
        anyFat |= v.kind == "FAT32";
        info.partitions.push_back(std::move(row));
    }
    info.truncated = listing.truncated;
    info.listing = listing;

    const size_t n = listing.volumes.size();
    const std::string partitions = std::to_string(n) + (n == 1 ? " partition" : " partitions");
    const std::string diskSummary =
        anyFat ? "MBR + RDB \u00B7 " + partitions + " (PiStorm)" : "RDB \u00B7 " + partitions;
    const std::string ext = lowerExtension(url);
    if (ext == "lha" || ext == "lzh") {
        info.category = PreviewInfo::Category::archive;
        info.typeName = "LHA Archive";
        info.layoutSummary = "LHA archive \u00B7 " + std::to_string(info.totalItems) + " items";
    } else if (ext == "adf") {
        info.category = PreviewInfo::Category::floppy;
        info.typeName = "Amiga Disk (ADF)";
        info.layoutSummary = listing.volumes.empty() ? "Amiga floppy" : listing.volumes[0].kind + " floppy";
    } else {
        info.category = PreviewInfo::Category::hardDiskImage;
        info.typeName = ext == "img" ? "Amiga Disk Image" : "Amiga Hard Disk File";
        info.layoutSummary = diskSummary;
    }
    return info;
}

} // namespace DiskKit
