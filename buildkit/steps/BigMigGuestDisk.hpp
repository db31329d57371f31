#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "buildkit/packages/PinnedDownload.hpp"
#include "buildkit/steps/DriverDownloads.hpp"

namespace BuildKit {

class FullBuildContext;
struct BuildWrites;

// The BigMig MiSTer core's own drivers live only on its guest disk, a hard-disk image released with
// the core. The build uses that image only in the exact form it was tested with: its address, size
// and SHA-256 are the "bigmig-guest" row of StepEndpoints.
namespace BigMigGuestDisk {

inline constexpr const char* fileName = "BigMig_Guest_20261019.hdf";

// The pinned record of the guest disk as the endpoint table gives it (no size or digest when no
// pin is set), and the file as the download cache checks it: pinned, or without a pin under the
// rule for files no digest pins (a sound Rigid Disk Block, its digest recorded).
PinnedDownload pinnedDownload();
CheckedEndpoint checkedEndpoint();

} // namespace BigMigGuestDisk

// Obtains the guest disk through the download cache (with its pin or, without one, as its first
// download was checked, so no other file is used or kept), checks it against the pin, and copies each Amiga
// path of its "BMG0" partition to a new host folder in the staging folder, as "<position>-<file name>" so
// that equal names never collide. Answers path -> host file. Throws buildFailed when the cache holds a copy
// it passed over and nothing else could be had (the text tells the user what to do), or when a path cannot be
// read; the cache's and the disk kit's errors otherwise.
std::map<std::string, std::filesystem::path> downloadGuestHDF(const std::vector<std::string>& paths,
                                                              FullBuildContext& context);

// What downloadGuestHDF copies of these paths, for plannedWrites: each file held in the staging
// folder (kept to the end of the build) and put on the image, when the cache holds the disk.
void plannedGuestFiles(const std::vector<std::string>& paths, BuildWrites& writes);

} // namespace BuildKit
