#include "buildkit/steps/graphics/P96StepRuns.hpp"

#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/engine/FullBuildSteps.hpp"
#include "buildkit/packages/AminetArchiveNames.hpp"

namespace BuildKit::P96StepRuns {

bool inBuild(const FullBuildContext& context) {
    // The steps' own gates, so that this answer cannot drift from what runs.
    return FullBuildSteps::makeP96InstallStep()->shouldRun(context) ||
           FullBuildSteps::makePiStormP96Step()->shouldRun(context);
}

bool forSettings(const BuildSettings& settings) {
    try {
        const FullBuildContext context(settings, [](const std::string&) {}, {});
        struct RemoveStage {
            const FullBuildContext& context;
            ~RemoveStage() { context.removeStage(); }
        } removeStage{context};
        return inBuild(context);
    } catch (const std::exception&) {
        // Settings no build starts with (a card layout that cannot be made): nothing runs.
        return false;
    }
}

bool ownsArchive(std::string_view archiveName) {
    return AminetArchiveNames::owningStep(archiveName) == "p96";
}

} // namespace BuildKit::P96StepRuns
