#pragma once

#include <optional>
#include <string>

#include "buildkit/engine/FullBuildStep.hpp"

namespace BuildKit {

// Leaves ENVARC:PistormVariant and the Emu68 record on the system partition of a PiStorm card.
class Emu68RecordStep : public GatedBuildStep {
public:
    Emu68RecordStep();
    void run(FullBuildContext& context) override;
    // The board variant and the release record.
    void plannedWrites(FullBuildContext& context, BuildWrites& writes) const override;

    // Never throws; reports by log lines.
    static void writePistormVariant(FullBuildContext& context);
    // "pistorm32lite" from "kernel=Emu68-pistorm32lite.gz": the first kernel= line decides.
    static std::optional<std::string> pistormVariant(const std::string& configTxt);
};

} // namespace BuildKit
