#pragma once

#include <filesystem>
#include <string>

#include "VivovUveziRev/engine/FullBuildStep.hpp"
#include "VivovUveziRev/model/BuildEnvironment.hpp"
#include "VivovUveziRev/nativecore/NativeBuildEngine.hpp"

namespace VivovUveziRev {

// Replaces the Emu68-tools VideoCore.card with the one published with the Emu68 1.1 release the
// card boots.
class ReleaseVideoCoreCardStep : public GatedBuildStep {
public:
    ReleaseVideoCoreCardStep();
    void run(FullBuildContext& context) override;

    static std::filesystem::path obtainCard(const std::string& tag, const BuildDownloadPolicy& policy,
                                            const BuildLog& log);
};

} // namespace VivovUveziRev
