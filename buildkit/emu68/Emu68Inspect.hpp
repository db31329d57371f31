#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "buildkit/model/BuildSettings.hpp"
#include "buildkit/model/Emu68Types.hpp"
#include "buildkit/nativecore/NativeBuildEngine.hpp"
#include "diskkit/device/BlockDevice.hpp"

namespace BuildKit::Emu68Update {

// The backup folder of an update on the boot partition, and what marks it.
inline constexpr const char* backupFolder = "Emu68Backup";
inline constexpr const char* backupTagPath = "Emu68Backup/tag.txt";
// Present from before the first boot-file change of an update until its final flush.
inline constexpr const char* updateMarkerPath = "Emu68Backup/update-in-progress";

// Drive names of the card's Rigid Disk Block partitions, in list order.
std::vector<std::string> rdbPartitionNames(DiskKit::BlockDevice& device);
// The bootable partition of highest boot priority (the first on a tie).
std::string bootPartition(DiskKit::BlockDevice& device);

// What Emu68 the card carries. Throws Emu68UpdateError::notAPiStormImage (or the disk error of
// the partition table) when it is no PiStorm card.
Emu68Installation inspect(const DiskKit::BlockDevicePtr& device);

Emu68UpdatePlan plan(const Emu68Installation& installed, const std::string& latestTag, bool needsV11);

// The newest release tag of the channel, or the cached one when the look-up fails.
std::optional<std::string> latestTag(Emu68Channel channel, bool needsV11, const BuildDownloadPolicy& policy,
                                     const BuildLog& log);

// Build settings that stage nothing but the release's boot bundle for a board.
BuildSettings stagingSettings(PiStormBoard board, bool prerelease, const std::string& assetsRoot,
                              const BuildDownloadPolicy& policy);
// Stages the newest release of the channel in `workDir`, with its VideoCore.card when it is 1.1.
Emu68Release fetchRelease(PiStormBoard board, Emu68Channel channel, const std::string& assetsRoot,
                          const BuildDownloadPolicy& policy, const std::filesystem::path& workDir,
                          const BuildLog& log);

} // namespace BuildKit::Emu68Update
