#pragma once

#include "buildkit/nativecore/OSInstallStaging.hpp"

namespace BuildKit {

class FullBuildContext;

namespace OSInstallStaging {

// The same on the build's context: reads the target, media and folders from it and stores
// workbenchADF, resolvedADFVersion and detectedWBVersion there; stops on the context's stop.
void runStagingSequence(FullBuildContext& context, const ExtractionPlan& plan,
                        const StagingHooks& hooks = {});

} // namespace OSInstallStaging

} // namespace BuildKit
