#pragma once

#include "buildkit/nativecore/NativeBuildEngine.hpp"

namespace BuildKit {

// Builds a blank hard-disk image (pure Rigid Disk Block) for a Classic Amiga or an emulator:
// partitions created and formatted, optionally filled from folders and other images, with the
// boot menu when the settings carry a plan. All disk work is done in process by the disk kit.
class BlankImageNativeBuildEngine : public NativeBuildEngine {
public:
    std::string name() const override { return "BlankImageNativeBuildEngine"; }
    bool canBuild(const BuildSettings& settings) const override { return !declineReason(settings); }
    std::optional<std::string> declineReason(const BuildSettings& settings) const override;
    // The partitions formatted, each mapping's folder or partition copied, and the boot menu.
    bool plannedWrites(const BuildSettings& settings, BuildWrites& writes) const override;
    std::filesystem::path build(const BuildSettings& settings, const BuildLog& log,
                                std::stop_token stop) override;
};

} // namespace BuildKit
