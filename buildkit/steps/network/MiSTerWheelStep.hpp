#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "buildkit/engine/FullBuildStep.hpp"

namespace BuildKit {

// "mister-wheel": the mouse wheel on the MiSTer's Amiga core. WheelDriver and FreeWheel (and
// SetAkiko when there) from the floppy "WheelDriverAkiko.adf" into C, and S:StartMiSTerWheel,
// which S:Startup-Sequence runs detached at boot. Trouble with the floppy is a warning; a failed
// write into the image fails the build.
class MiSTerWheelStep : public GatedBuildStep {
public:
    MiSTerWheelStep();
    void run(FullBuildContext& context) override;
    // The three programs from the floppy (unpacked for the while) and the scripts.
    void plannedWrites(FullBuildContext& context, BuildWrites& writes) const override;
    std::vector<MissingInput> missingInputs(const FullBuildContext& context) const override;

    // The floppy in the ADF folder or the assets, else from the download cache.
    static std::optional<std::filesystem::path> locateWheelADF(FullBuildContext& context);
    static std::optional<std::filesystem::path> localWheelADF(const FullBuildContext& context);
    static const std::string& startScript();
};

} // namespace BuildKit
