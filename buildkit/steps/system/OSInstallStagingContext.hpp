#pragma once

#include "buildkit/nativecore/OSInstallStaging.hpp"

namespace BuildKit {

class FullBuildContext;
struct BuildWrites;

namespace OSInstallStaging {

// The same on the build's context: reads the target, media and folders from it and stores
// workbenchADF, resolvedADFVersion and detectedWBVersion there; stops on the context's stop.
void runStagingSequence(FullBuildContext& context, const ExtractionPlan& plan,
                        const StagingHooks& hooks = {});

// What the staging puts into the staged system (BuildWrites::system, which stays in the build's
// temporary folder and is then copied onto the image) and what else it leaves in that folder: the
// install disks' files, and the files its fixes copy or unpack besides them.
void plannedSystem(FullBuildContext& context, BuildWrites& writes);

} // namespace OSInstallStaging

} // namespace BuildKit
