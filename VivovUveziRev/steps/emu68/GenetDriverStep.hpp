#pragma once

#include <optional>

#include "VivovUveziRev/engine/FullBuildStep.hpp"
#include "VivovUveziRev/packages/EngineDownloadCache.hpp"

namespace VivovUveziRev {

// Puts the newest genet.device (Emu68's network driver) into Devs/Networks of a PiStorm card.
class GenetDriverStep : public GatedBuildStep {
public:
    GenetDriverStep();
    void run(FullBuildContext& context) override;

    static std::optional<EngineDownloadCache::ResolvedAsset> resolveLatestRelease();
};

} // namespace VivovUveziRev
