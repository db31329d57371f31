#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "diskkit/device/HostFileLocks.hpp"

namespace BuildKit {

// The hidden files this program writes beside a target until it is complete (".NAME.TAG-PID-N-R":
// "saving" for a saved image, "building" for a built one). The writing process holds the exclusive
// lock of a writer on its file (HostFileLockHold, which the devices it opens on the file share) for
// as long as it writes, so a file of this kind that nobody holds was left by a process that was
// killed or crashed, and would otherwise stay at full size where the user does not see it.

// Whether the file name is one of those with `tag`.
bool isHiddenWorkFileName(const std::string& name, std::string_view tag);

// Takes the writer's lock on its freshly created file, held until the returned hold goes; none
// when, meanwhile, another process found the file stale and removed it (the caller then makes
// another). Throws AmigaDiskError::imageInUse when another process keeps it locked.
std::shared_ptr<DiskKit::HostFileLockHold> lockHiddenWorkFile(int fd, const std::filesystem::path& path);

// Removes the files with `tag` in `folder` that belong to this user and that no running writer
// holds; what cannot be looked at or removed is left as it is.
void removeStaleHiddenWorkFiles(const std::filesystem::path& folder, std::string_view tag);

} // namespace BuildKit
