#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace BuildKit {

// A folder of this computer whose files live in memory: $XDG_RUNTIME_DIR when it is one (the
// user's own), else /dev/shm. What a build unpacks and deletes again within the same build (the
// system's files on their way onto the image) is kept there: on a disk, a busy computer writes
// those files out before the build deletes them, and each deletion then waits for the disk to
// free their blocks. None where the system has no such folder, or it is not a memory file system
// this user may write in.
std::optional<std::filesystem::path> memoryTemporaryDirectory();

// What the system can still give without swapping; none where it does not tell.
std::optional<int64_t> availableMemory();

// The memory folder when it has room for `bytes` with plenty to spare (at most a quarter of its
// free room and of the memory the system has available), else none: the disk's temporary
// directory is then the place.
std::optional<std::filesystem::path> memoryTemporaryDirectoryFor(int64_t bytes);

// Where builds keep their staging folders: the system's temporary directory, then the memory
// folder when there is one (and it is another folder).
std::vector<std::filesystem::path> buildTemporaryDirectories();

} // namespace BuildKit
