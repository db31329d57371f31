#pragma once

#include <filesystem>
#include <string>

#include "buildkit/engine/FullBuildStep.hpp"
#include "buildkit/model/BuildEnvironment.hpp"
#include "buildkit/nativecore/NativeBuildEngine.hpp"

namespace BuildKit {

// Replaces the Emu68-tools VideoCore.card with the one published with the Emu68 1.1 release the
// card boots.
class ReleaseVideoCoreCardStep : public GatedBuildStep {
public:
    ReleaseVideoCoreCardStep();
    void run(FullBuildContext& context) override;
    // The release's card, from the download cache.
    void plannedWrites(FullBuildContext& context, BuildWrites& writes) const override;

    static std::filesystem::path obtainCard(const std::string& tag, const BuildDownloadPolicy& policy,
                                            const BuildLog& log);
};

} // namespace BuildKit
