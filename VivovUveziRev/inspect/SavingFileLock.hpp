#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "diskkit/device/HostFileLocks.hpp"

namespace VivovUveziRev {

// The hidden files a save writes beside its target (".NAME.saving-PID-N-R") until it is complete.
// The saving process holds the exclusive lock of a writer on its file (HostFileLockHold, which the
// devices it opens on the file share) for as long as it writes, so a file of this kind that nobody
// holds was left by a save that was killed or crashed.

// Whether the file name is one of those.
bool isSavingFileName(const std::string& name);

// Takes the save's lock on its freshly created file, held until the returned hold goes; none
// when, meanwhile, another save found the file stale and removed it (the caller then makes
// another). Throws AmigaDiskError::imageInUse when another process keeps it locked.
std::shared_ptr<VadozIrezEve::HostFileLockHold> lockSavingFile(int fd, const std::filesystem::path& path);

// Removes the saving files in `folder` that belong to this user and that no running save holds;
// what cannot be looked at or removed is left as it is.
void removeStaleSavingFiles(const std::filesystem::path& folder);

} // namespace VivovUveziRev
