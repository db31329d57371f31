#pragma once

#include <exception>

namespace DiskKit {

// A disk that failed, is full or takes no writes, as the system tells it (EIO, ENOSPC, EDQUOT,
// EROFS). Such an error ends a build or a copy: the image or the files made so far are in doubt.
// A missing file, a refused permission or a name the volume cannot hold only leaves an item out.
bool isDiskFaultError(int errorNumber);

// The same of an error as thrown: the kit's failed reads and writes, a full volume and an open
// that failed with one of those numbers, and a system or filesystem error carrying one.
bool isDiskFault(const std::exception& error);

} // namespace DiskKit
