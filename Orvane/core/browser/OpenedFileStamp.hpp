#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "Orvane/core/model/BrowserSourceDescriptor.hpp"
#include "diskkit/device/BlockDevice.hpp"

namespace Orvane {

// What an open image file was when the file manager last saw it: which file (device and inode)
// and its size and change time. Another program that copies an image over it in place keeps
// the inode but moves the change time; one that builds it again gives the name another inode.
// Changes that land within one tick of the file system's clock and keep the size go unseen.
struct OpenedFileStamp {
    DiskKit::HostFileIdentity file;
    int64_t size = 0;
    int64_t changedSeconds = 0;
    int64_t changedNanoseconds = 0;

    // None when `path` names no regular file.
    static std::optional<OpenedFileStamp> ofPath(const std::filesystem::path& path);

    bool operator==(const OpenedFileStamp&) const = default;
};

// How the file at `path` differs from `stamp`; none when it is the same, unchanged. `opened`, the
// stamped file held open, tells a file moved away (it still has a name somewhere) from one deleted
// (it has none); without it (-1) a file no longer at `path` counts as deleted.
std::optional<BrowserError::FileChange> changeSince(const OpenedFileStamp& stamp,
                                                    const std::filesystem::path& path, int opened = -1);

} // namespace Orvane
