#pragma once

#include "buildkit/model/BuildConfiguration.hpp"

namespace AppCoreTestSupport {

// The quickest bootable build: a 1 GB UAE image of AmigaOS 3.2 with a small system partition, no
// network, no RTG and no clock sync; the media and assets are the caller's.
inline BuildKit::BuildConfiguration smallBootableUae() {
    using namespace BuildKit;
    BuildConfiguration c;
    c.build.mode = BuildMode::buildBootable;
    c.hardware.targetPlatform = TargetPlatform::emulator;
    c.hardware.emulatorProfile = EmulatorProfile::uae;
    c.hardware.emulatorEnableRTG = false;
    c.network.networkStack = NetworkStack::none;
    c.screen.selectedScreenModeID = "pal-hires";
    c.partitions.totalImageGB = 1;
    c.partitions.sizeReductionMB = 0;
    c.partitions.amigaPartitions = {
        AmigaPartition::make("DH0", "Workbench", 300, AmigaFileSystem::ffs, true, 0, false),
        AmigaPartition::make("DH1", "Work", 0, AmigaFileSystem::ffs, false, 0, true)};
    c.media.installMediaVersionChoice = InstallMediaVersionChoice::v32;
    c.options.syncClock = false;
    return c;
}

} // namespace AppCoreTestSupport
