#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "buildkit/nativecore/NativeBuildCore.hpp"

namespace BuildKit {

class BuildOwnFiles;

// The size of a host file, 0 when it cannot be told; capped so that a few times it still adds up.
int64_t hostFileBytes(const std::filesystem::path& file);

// A file of an Amiga floppy image or an archive, by its path there ("/"-joined).
struct ListedFile {
    std::string path;
    int64_t bytes = 0;
};
// The files of an Amiga floppy image; `folders` (when given) gets the number of its folders. Those
// listed before a damaged part of the disk, none for an image that cannot be read.
std::vector<ListedFile> floppyFiles(const std::filesystem::path& adf, int64_t* folders = nullptr);
// The files of an LHA archive, and (in `folders`) the number of folders they lie in; none for an
// archive that cannot be read.
std::vector<ListedFile> archiveFiles(const std::filesystem::path& archive, int64_t* folders = nullptr);

// Files and folders as a build writes them into one place (a partition of the image, the build's
// temporary folder), for the room they take there.
struct WrittenFiles {
    std::vector<int64_t> fileBytes;
    int64_t folders = 0;

    void addFile(int64_t bytes);
    void add(const WrittenFiles& other);
    // The files and folders below a host folder; links are not copied, and what cannot be read is
    // left out (its own check says so), as are the build's own files (`own`) that the folder holds,
    // which no copy takes (an earlier image at the output, its lock file, an unfinished image).
    void addTree(const std::filesystem::path& folder, const BuildOwnFiles* own = nullptr);
    // The files of an LHA archive, and the folders they lie in; one that cannot be read as one
    // file of twice its own size.
    void addArchive(const std::filesystem::path& archive);
    // The same for a ZIP archive.
    void addZip(const std::filesystem::path& archive);
    // The files and folders of an Amiga floppy image; nothing for one that cannot be read.
    void addFloppy(const std::filesystem::path& adf);

    int64_t bytes() const;
    bool empty() const { return fileBytes.empty() && folders == 0; }
};

// What a build writes, on each disk it writes to, gathered before it starts from what its engine
// and steps say they put there. Each figure is an upper bound of the blocks taken on the host disk.
struct BuildWrites {
    // ---- the image, on the disk that holds the output ----
    // The Amiga partitions the image is formatted with.
    std::vector<NativeBuildCore::Partition> partitions;
    // What goes onto them.
    WrittenFiles image;
    // Partitions copied from other images: their bytes and entries.
    int64_t copiedBytes = 0;
    int64_t copiedEntries = 0;
    // The FAT32 partitions of a card (the boot partition, the exchange partition), by size.
    std::vector<int64_t> fatPartitions;
    // What goes onto the FAT boot partition.
    WrittenFiles fat;

    // ---- the build's temporary folder, on the disk that holds TMPDIR ----
    // Kept there until the build ends.
    WrittenFiles staged;
    // Held there while one step runs, and gone when it ends; the largest counts.
    std::vector<WrittenFiles> scratch;
    // The system the install media give: staged in the temporary folder, then copied onto the
    // image whole.
    WrittenFiles system;
    // The staged system's files by their path there (lower-cased), for the steps that write some
    // of them again.
    std::vector<ListedFile> systemListing;
    // The largest file of the staged system with this name (any case, without its folder); 0 when
    // there is none.
    int64_t systemFileBytes(const std::string& name) const;

    // A file of a few kilobytes a step writes (a script, a preferences file, an icon, a marker),
    // counted as this many bytes. Each write counts: a file written again takes blocks of its own.
    static constexpr int64_t smallFileBytes = 8192;
    void smallFiles(int64_t count);
    // Something a step holds in the temporary folder while it runs.
    void addScratch(WrittenFiles files);

    // The most the image takes on a host disk that allocates in blocks of `hostBlock` bytes.
    int64_t imageBytes(int64_t hostBlock) const;
    // The most the build's temporary folder holds at once on such a disk.
    int64_t temporaryBytes(int64_t hostBlock) const;
};

} // namespace BuildKit
