/*
 * Stops the build with an unsupported-configuration error whose localized message carries the
 * step's own name.
 */
#include "buildkit/pipeline/PendingBuildStep.hpp"

#include "buildkit/model/Localization.hpp"
#include "buildkit/nativecore/NativeBuildEngineError.hpp"

namespace BuildKit {

void PendingBuildStep::run(FullBuildContext&) {
    throw NativeBuildEngineError::unsupportedConfiguration(
        localized("build step %@: not built yet", {name()}));
}

} // namespace BuildKit
