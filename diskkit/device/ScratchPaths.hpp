#pragma once

#include <filesystem>

namespace DiskKit {

// A file or folder whose contents matter only until this process is done with it: a build's
// working image, which is removed or set aside as unfinished unless the build completes, and its
// stage folders in the temporary directory, which are removed when the build ends and swept when
// it dies. Writes there need no flush to the disk on the way; a flush per file or per directory
// edit would only make the build wait for the disk many times over. What outlives the process is
// flushed once, when it is finished (the complete image before it replaces the output).
//
// A path reached another way (through a link, a relative name the process resolves differently)
// is simply not known as scratch and is flushed as any other file: the rule errs on the side of
// durability.
class ScratchPath {
public:
    // Marks `path` (and, when it is a folder, everything under it) as scratch while this lives.
    explicit ScratchPath(const std::filesystem::path& path);
    ~ScratchPath();
    ScratchPath(const ScratchPath&) = delete;
    ScratchPath& operator=(const ScratchPath&) = delete;

private:
    std::filesystem::path path_;
};

// Whether `path` is, or lies under, a path a live ScratchPath marks.
bool isScratchPath(const std::filesystem::path& path);

} // namespace DiskKit
