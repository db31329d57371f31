#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "buildkit/engine/FullBuildStep.hpp"

namespace BuildKit {

// "mister-share": the MiSTer's shared Linux folder as the volume SHARE:. The filesystem and its
// device from the MiSTer project's "MiSTer_share.lha", a MountList entry and a DOSDriver for
// SHARE:, a disk icon for the volume, and S:MountMiSTerShare, which S:Startup-Sequence runs
// detached at boot. Trouble with the archive is a warning; a failed write into the image fails
// the build.
class MiSTerShareStep : public GatedBuildStep {
public:
    MiSTerShareStep();
    void run(FullBuildContext& context) override;
    // The file system and device from the archive (unpacked for the while), the mount entries, the
    // share's icon and the scripts.
    void plannedWrites(FullBuildContext& context, BuildWrites& writes) const override;
    std::vector<MissingInput> missingInputs(const FullBuildContext& context) const override;

    // The archive in the package staging folder or the assets, else from the download cache.
    static std::optional<std::filesystem::path> locateShareArchive(FullBuildContext& context);
    static std::optional<std::filesystem::path> localShareArchive(const FullBuildContext& context);
    // Whether a line, trimmed, begins "SHARE:" in any letter case.
    static bool mountListHasShareEntry(const std::string& text);
    // The SHARE: entry of a MountList as a DOSDriver: its keyword lines, without the "SHARE:"
    // line (a keyword on the same line kept as a line of its own) and without "#" lines.
    static std::string dosDriverText(const std::string& mountList);
    static const std::string& mountScript();
};

} // namespace BuildKit
