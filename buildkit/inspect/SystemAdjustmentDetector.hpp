#pragma once

#include <optional>
#include <string>
#include <vector>

#include "diskkit/volume/AmigaVolumeOperations.hpp"

namespace BuildKit {

// A VideoCore monitor icon of an imported system that lacks VC4_LEGACY_ID.
struct VideoCoreMonitorIcon {
    std::string path;
    DiskKit::AmigaVolumeEntry entry;
    std::vector<std::string> toolTypes;
    bool operator==(const VideoCoreMonitorIcon&) const = default;
};

// The four checks that decide which adjustments an imported system needs on a PiStorm card. They
// only read the start-up text and a few files of the volume; tests replace them with a double.
class SystemAdjustmentDetector {
public:
    virtual ~SystemAdjustmentDetector() = default;

    // The Startup-Sequence with its Vampire board check fixed, or none when it has none.
    virtual std::optional<std::string> fixApolloBoardCheck(const std::string& startupSequence) const;
    // Monitor icons that need VC4_LEGACY_ID, when the Picasso96 settings are the legacy VideoCore ones.
    virtual std::vector<VideoCoreMonitorIcon>
    findVideoCoreFiles(DiskKit::AmigaVolumeOperations& volume) const;
    // A VideoCore card driver older than 1.5 in Libs/Picasso96.
    virtual bool hasPicasso96(DiskKit::AmigaVolumeOperations& volume) const;
    // The network library is the Roadshow demo.
    virtual bool hasRoadshowDemo(DiskKit::AmigaVolumeOperations& volume) const;

    static const SystemAdjustmentDetector& standard();
};

} // namespace BuildKit
