#pragma once

// Build settings for the native core and engine tests.

#include "VivovUveziRev/model/BuildSettings.hpp"
#include "VivovUveziRev/tests/NativeCoreTestSupport.hpp"

namespace NativeCoreTestSupport {

// Settings of a blank image for an emulator: the image path, its size and partitions.
inline VivovUveziRev::BuildSettings blankSettings(const fs::path& image, int64_t totalBytes,
                                                  std::vector<std::string> partitions) {
    VivovUveziRev::BuildSettings settings;
    settings.targetPlatform = VivovUveziRev::TargetPlatform::emulator;
    settings.emulatorProfile = VivovUveziRev::EmulatorProfile::uae;
    settings.blankAmigaPartitions = true;
    settings.totalBytes = totalBytes;
    settings.partitionArgs = std::move(partitions);
    settings.imagePath = image.string();
    settings.kickstartPath = "-";
    return settings;
}

} // namespace NativeCoreTestSupport
