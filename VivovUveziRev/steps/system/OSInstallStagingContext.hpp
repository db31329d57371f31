#pragma once

#include "VivovUveziRev/nativecore/OSInstallStaging.hpp"

namespace VivovUveziRev {

class FullBuildContext;

namespace OSInstallStaging {

// The same on the build's context: reads the target, media and folders from it and stores
// workbenchADF, resolvedADFVersion and detectedWBVersion there; stops on the context's stop.
void runStagingSequence(FullBuildContext& context, const ExtractionPlan& plan,
                        const StagingHooks& hooks = {});

} // namespace OSInstallStaging

} // namespace VivovUveziRev
