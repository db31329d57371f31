#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "buildkit/engine/FullBuildStep.hpp"
#include "buildkit/inspect/ADFVersionOrder.hpp"

namespace BuildKit {

class FullBuildContext;

// Puts the ROM modules and boot files of a classic Amiga's Modules ADF (exec.library,
// scsi.device, the L: handlers...) onto the boot partition, so the system boots on a Kickstart
// older than the release. Never fails the build: a broken disk, or a module that does not reach
// the image, is a warning that names what is missing in the build's record.
class ModulesStep : public GatedBuildStep {
public:
    // Runs for classic builds with an ADF folder.
    ModulesStep();
    void run(FullBuildContext& context) override;
    void plannedWrites(FullBuildContext& context, BuildWrites& writes) const override;

    // What the step reads of the build.
    struct Inputs {
        std::optional<std::filesystem::path> adfDir;
        std::optional<ADFVersionOrder::Version> resolvedADFVersion;
        std::optional<std::string> detectedWBVersion;
        std::filesystem::path stageDir;
        std::string bootPart;
        std::optional<std::string> classicMachine;
    };

    // Writes through the context's partitions onto `inputs.bootPart` and warns through it.
    static void install(const Inputs& inputs, FullBuildContext& context);

    // "ModulesA1200" for the A1200, an unknown model or none.
    static std::string modulesADFName(const std::optional<std::string>& classicMachine);
    // The Modules ADF of the folder's listing for the model and release, or nothing.
    static std::optional<std::filesystem::path>
    chooseModulesADF(const std::vector<std::filesystem::path>& listing, const Inputs& inputs);
    // The file `name` in the first sub-folder (file-name order) of `folder` holding one; names
    // match without regard to case.
    static std::optional<std::filesystem::path> findInSubfolders(const std::filesystem::path& folder,
                                                                 const std::string& name);
    static void removeItemIgnoringErrors(const std::filesystem::path& path);
};

} // namespace BuildKit
