#pragma once

// Build settings for the native core and engine tests.

#include "buildkit/model/BuildSettings.hpp"
#include "buildkit/tests/NativeCoreTestSupport.hpp"

namespace NativeCoreTestSupport {

// Settings of a blank image for an emulator: the image path, its size and partitions.
inline BuildKit::BuildSettings blankSettings(const fs::path& image, int64_t totalBytes,
                                             std::vector<std::string> partitions) {
    BuildKit::BuildSettings settings;
    settings.targetPlatform = BuildKit::TargetPlatform::emulator;
    settings.emulatorProfile = BuildKit::EmulatorProfile::uae;
    settings.blankAmigaPartitions = true;
    settings.totalBytes = totalBytes;
    settings.partitionArgs = std::move(partitions);
    settings.imagePath = image.string();
    settings.kickstartPath = "-";
    return settings;
}

} // namespace NativeCoreTestSupport
