#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "diskkit/archives/LHAArchive.hpp"
#include "diskkit/preview/PreviewListing.hpp"

namespace DiskKit {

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

    // What the container holds, read-only: "lha"/"lzh" as an archive, "adf" as a floppy, any
    // other extension as a disk or card image. One budget of `maxEntries` entries is shared by
    // all volumes (one unit per entry, pre-order); directories below `maxDepth` are listed
    // without children. Throws the disk kit's errors for images it cannot read.
    static PreviewListing list(const std::filesystem::path& url, int64_t maxEntries, int64_t maxDepth);

    // The listing's summary. An "img", "hdf" or "dmg" file that cannot be listed is summarised
    // as a foreign disk image; for other extensions the error is thrown on.
    static PreviewInfo inspect(const std::filesystem::path& url, int64_t maxEntries, int64_t maxDepth);

    // A hard-disk or card image: FAT32 boot partitions of the MBR, then the partitions of the
    // Rigid Disk Block (of the first 0x76 slice on a card). Volumes that cannot be opened are listed
    // empty with a note; an image without any volume throws rdskNotFound.
    static PreviewListing listDiskImage(const std::filesystem::path& url, int64_t maxEntries,
                                        int64_t maxDepth);

    // An ADF floppy; an image openADF refuses is thrown, an unreadable root block only costs the
    // volume its name and sizes.
    static PreviewListing listFloppy(const std::filesystem::path& url, int64_t maxEntries, int64_t maxDepth);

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

} // namespace DiskKit
