#pragma once

#include <optional>

#include "buildkit/engine/FullBuildStep.hpp"
#include "buildkit/packages/EngineDownloadCache.hpp"

namespace BuildKit {

// Puts the newest genet.device (Emu68's network driver) into Devs/Networks of a PiStorm card.
class GenetDriverStep : public GatedBuildStep {
public:
    GenetDriverStep();
    void run(FullBuildContext& context) override;
    // The driver, from the download cache.
    void plannedWrites(FullBuildContext& context, BuildWrites& writes) const override;

    static std::optional<EngineDownloadCache::ResolvedAsset> resolveLatestRelease();
};

} // namespace BuildKit
