#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "buildkit/engine/FullBuildStep.hpp"

namespace BuildKit {

// "amelinium": installs the Amelinium web browser from its staged archive as
// SYS:Programs/Amelinium/Amelinium, in the build for the target's CPU, with the Emalinium mail
// client where that build has one, its read-me and licences, tool icons and a drawer icon, and
// records the files in the receipts.
class AmeliniumStep : public GatedBuildStep {
public:
    AmeliniumStep();
    void run(FullBuildContext& context) override;
    // The target's program with the mail client and the extras from the staged archive (unpacked
    // and gathered in the staging folder), and the icons.
    void plannedWrites(FullBuildContext& context, BuildWrites& writes) const override;

    // "Amelinium" (68000, MiSTer), "Amelinium_020_JS", "Amelinium_040_JS" or "Amelinium_060_JS".
    static std::string variant(const FullBuildContext& context);
    // Copies the first of the paths that exists on the boot partition to `host`; whether one did.
    static bool extractFirstExisting(FullBuildContext& context, const std::vector<std::string>& paths,
                                     const std::filesystem::path& host);
};

} // namespace BuildKit
