#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "diskkit/device/BlockDevice.hpp"

namespace DiskKit {

// What a holder does with a file of this computer that it holds.
enum class HostFileUse {
    reading,  // a device of this process reads it
    writing,  // a device of this process may write it; with a range, a volume writes those bytes
    shown,    // a window shows it and writes to it whenever the user changes something there
    building, // a build writes the image that is to take its place
};

struct HostFileHolder {
    struct ByteRange {
        int64_t offset = 0;
        int64_t length = 0;
        bool overlaps(const ByteRange& o) const {
            return offset < o.offset + o.length && o.offset < offset + length;
        }
    };

    HostFileUse use = HostFileUse::reading;
    // The part of the program that holds it, in the words it asks for its own holds by ("file
    // manager", "build"); empty for a device, which knows no more than that it is open.
    std::string who;
    // The file's name as the holder was given it, for messages.
    std::string name;
    // The bytes a writable volume holds; none for the whole file.
    std::optional<ByteRange> range;
};

// Who in this process holds which file of this computer, and for what: the devices open on it (and
// the partitions their volumes write), the windows that show it, the build that is to replace it.
// A file is known by its device and inode, so that every link and every second name of it leads to
// the same holders; a build's output, which may not exist yet or is replaced while it is held, is
// held by its name instead. Every thread may hold and ask; a hold ends when the last copy of the
// returned pointer goes.
namespace HostFileHolds {

using Hold = std::shared_ptr<void>;

// Records `holder` on the file `file`. `where` is the file's path with links resolved when it is
// known, so that a folder holding it can be told (a device records none).
[[nodiscard]] Hold hold(const HostFileIdentity& file, HostFileHolder holder,
                        const std::filesystem::path& where = {});
// The same for the file that `path` leads to now (links followed); none when no file is there.
[[nodiscard]] Hold hold(const std::filesystem::path& path, HostFileHolder holder);
// Records `holder` on whichever file the name `path` leads to while the hold lives: before a file
// is there, and after another file has taken the name.
[[nodiscard]] Hold holdName(const std::filesystem::path& path, HostFileHolder holder);

// The holders of the file `file`, by its identity.
std::vector<HostFileHolder> holdersOf(const HostFileIdentity& file);
// The holders of the file `path` leads to (links followed): those of its identity, and those of a
// name that leads to the same file, or to the same place while either is not there.
std::vector<HostFileHolder> holdersOf(const std::filesystem::path& path);
// The holders of what is at `path` itself (a link is not followed, a name held is held even where
// no file is yet) and, when it is a folder, of every held file or name below it: whatever
// deleting, moving or replacing `path` would take away from under them.
std::vector<HostFileHolder> holdersAtOrBelow(const std::filesystem::path& path);

} // namespace HostFileHolds

} // namespace DiskKit
