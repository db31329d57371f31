#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "buildkit/engine/HostClutter.hpp"
#include "buildkit/engine/UserFolderSource.hpp"
#include "buildkit/nativecore/FolderCopy.hpp"
#include "buildkit/nativecore/NativeBuildEngine.hpp"
#include "diskkit/volume/CopySource.hpp"

namespace BuildKit {

class PartitionSessionPool;

// How build steps put files onto, and take them from, the partitions of the image being built.
// Volumes come from the build's pool and stay open; text goes onto the volume in Latin-1 with LF
// endings; desktop clutter and symbolic links of host folders never reach the volume. Partitions are named as
// in the layout, Amiga paths are relative to the partition root with "/" (the empty path is the root).
class EngineFS {
public:
    // `stop`: the build's cancellation. A folder copy sees it at each file and at each step of a
    // large file and throws BuildCancelled; what was copied before stays, the file it was
    // reading never arrives in part. `own` (which outlives this): the build's own files, which no
    // copy of a host folder takes.
    EngineFS(PartitionSessionPool& pool, std::filesystem::path stage, BuildLog log, std::stop_token stop = {},
             const BuildOwnFiles* own = nullptr);

    // Writes the file or folder at `path` to `hostURL`; false (and nothing left at the host URL)
    // on any failure.
    bool extractFile(const std::string& partition, const std::string& path,
                     const std::filesystem::path& hostURL);
    // An AmigaDOS script: LF endings and the script protection bit. Missing folders are made.
    void writeScript(const std::string& text, const std::string& partition, const std::string& path);
    // A text file: LF endings as given, no script bit.
    void writeText(const std::string& text, const std::string& partition, const std::string& path);
    // True for an existing folder, or a file whose name matches ignoring case.
    bool exists(const std::string& partition, const std::string& path);
    // Makes the folder and its parents; failures are ignored.
    void makeDirectory(const std::string& partition, const std::string& path);
    // The contents of a host folder into an Amiga folder, read where they are (nothing of them is
    // written on this computer), without desktop and UAE clutter, ".keep" placeholders and
    // ".info.txt" notes (HostClutter::userFolder); a missing host folder does nothing. Links, what
    // is neither file nor folder, what cannot be read and a file that changed while it was read
    // ("changed while it was copied") are left out, each warned of and named in the report, whose
    // files and bytes are those the volume wrote.
    // The build's own files (`own`, else those this was made with: its image, working and lock
    // files, configurations, unfinished images, staging folders) are passed over with a line in
    // the log but no warning, so a folder that holds them never copies the build into itself and
    // is copied whole without them; the same for copyDirectoryToRoot.
    // With a `progressLabel` (the folder as the user knows it), the copy tells its progress as
    // CopyProgressLine lines in the log, at most once per hundredth of its bytes and phase.
    // Every host tree these copies bring onto a volume is named by NativeBuildCore::renamedForAmiga,
    // each rename logged; the report of this copy holds the renames too.
    FolderCopy copyDirectory(const std::filesystem::path& hostURL, const std::string& partition,
                             const std::string& path, const BuildOwnFiles* own = nullptr,
                             const std::string& progressLabel = {});
    // The contents of a host folder into the partition root, read where it is, without desktop and
    // emulator clutter; a missing host folder, or an item of it that cannot be read, throws.
    void copyDirectoryToRoot(const std::filesystem::path& hostURL, const std::string& partition,
                             const std::optional<std::string>& label);
    // A tree the build holds in memory into the partition root, without desktop and emulator
    // clutter: what copyDirectoryToRoot gives for a host folder of the same names, bytes and
    // permission bits. An item the volume refuses is logged and fails the copy.
    void copyTreeToRoot(std::unique_ptr<DiskKit::CopySourceItem> tree, const std::string& partition,
                        const std::string& label);
    // A tree a step built itself in its own scratch folder (regular files and folders only) into
    // the partition root, cleaned of desktop and emulator clutter in place: what copyDirectoryToRoot
    // gives, for a folder the caller owns.
    void copyStagedTreeToRoot(const std::filesystem::path& hostURL, const std::string& partition);
    // The text files of a host tree over an Amiga folder, with LF endings; icons, pictures and
    // binary files are left out. A folder of the tree that cannot be listed, or a file in it that
    // cannot be read, throws: nothing else would name what did not arrive.
    void overlayDirectory(const std::filesystem::path& hostURL, const std::string& partition,
                          const std::string& path);
    // A first-boot payload folder: its text files land as scripts. What cannot be listed or read
    // fails the copy, as for copyDirectoryToRoot.
    void stageOneTimeRunWBPayload(const std::filesystem::path& hostURL, const std::string& partition,
                                  const std::string& path);

    static void removeHostItem(const std::filesystem::path& url);
    // Desktop and emulator clutter that never goes onto a volume.
    static bool isHostJunk(const std::filesystem::path& pathOrName);
    // Removes, below `folder`, the items that are `clutter`. Never throws.
    static void pruneHostTree(const std::filesystem::path& folder, const HostClutter& clutter);
    // The bytes a text is stored as: Latin-1 when every character has a Latin-1 form, else UTF-8.
    static std::string amigaTextBytes(const std::string& text);

private:
    void push(const std::string& text, const std::string& partition, const std::string& path,
              const std::string& prefix, bool script);
    class Progress;
    // A writable copy of the folder in the staging folder, for a caller that changes it on the way.
    std::filesystem::path makeCleanCopy(const std::filesystem::path& folder, const std::string& prefix);
    void copyCleaned(const std::filesystem::path& hostFolder, const std::filesystem::path& cleaned,
                     const std::string& partition, const std::string& path);
    // The files that a source's item is or holds, and their bytes, as the copy takes them.
    using FilesBelow = std::function<std::pair<int64_t, int64_t>(const std::filesystem::path&)>;
    // `source`, the tree at `cleaned` that stands for the user's `hostFolder`, into `path`.
    void copyHostTree(const std::filesystem::path& hostFolder, const std::filesystem::path& cleaned,
                      std::unique_ptr<DiskKit::CopySourceItem> source, const FilesBelow& filesBelow,
                      const std::string& partition, const std::string& path, FolderCopy* report,
                      Progress* progress);
    // The folder at `hostURL` into `path`, read where it is, with only what `filter` takes.
    void copyInPlace(const std::filesystem::path& hostURL, const UserFolderFilter& filter,
                     const LeftOutReport& leftOut, const std::string& partition, const std::string& path,
                     FolderCopy* report, Progress* progress);
    std::filesystem::path temporary(const std::string& prefix) const;

    PartitionSessionPool& pool_;
    std::filesystem::path stage_;
    BuildLog log_;
    std::stop_token stop_;
    const BuildOwnFiles* own_;
};

} // namespace BuildKit
