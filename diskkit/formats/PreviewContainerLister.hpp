#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "diskkit/archives/LHAArchive.hpp"
#include "diskkit/formats/PreviewListing.hpp"

namespace VadozIrezEve {

// A one-screen summary of a container for previews.
struct PreviewInfo {
    enum class Category { hardDiskImage, floppy, archive, foreignDiskImage };

    struct Partition {
        std::string name;
        std::string fsKind;
        int64_t sizeBytes = 0;
        bool bootable = false;
        int64_t itemCount = 0;
        std::optional<std::string> note;
        std::optional<std::string> volumeName;
        std::optional<int64_t> freeBytes;

        // Size minus free bytes, never below 0; absent without free bytes.
        std::optional<int64_t> usedBytes() const;
    };

    Category category = Category::archive;
    std::string fileName;
    std::string typeName;
    std::string layoutSummary;
    std::vector<Partition> partitions;
    int64_t totalItems = 0;
    int64_t capacityBytes = 0;
    int64_t fileSizeBytes = 0;
    bool truncated = false;
    std::optional<PreviewListing> listing;
};

// Tells containers of Amiga files (disk and card images, ADF floppies, LHA archives) apart and
// lists what they hold, read-only.
struct PreviewContainerLister {
    // Archive paths deeper than this are left out of the tree (and the listing is marked
    // truncated): a crafted name can hold tens of thousands of components.
    static constexpr size_t maxArchiveDepth = 256;

    static const std::set<std::string>& containerExtensions();
    static bool isContainer(const std::filesystem::path& url);

    // The listing of an LHA archive; an unreadable archive gives one volume noted "unreadable".
    // Never throws.
    static PreviewListing listArchive(const std::filesystem::path& url, int64_t maxEntries);

    // The tree of an archive's members, sorted case-insensitively at every level, spending one
    // unit of `budget` per node in pre-order. Sets `skipped` when a member lies deeper than
    // maxArchiveDepth.
    static std::vector<PreviewListing::Node> archiveTree(const std::vector<LHAMember>& members,
                                                         int64_t& budget, bool& skipped);

    // The summary of a finished listing, by the file's extension (any case).
    static PreviewInfo summarize(const std::filesystem::path& url, const PreviewListing& listing,
                                 int64_t fileSizeBytes);
};

} // namespace VadozIrezEve
