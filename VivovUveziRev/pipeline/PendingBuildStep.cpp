/*
 * Stands in for a build step that has no implementation: run throws an unsupported-configuration
 * error carrying the step's name and leaves the context untouched.
 */
#include "VivovUveziRev/pipeline/PendingBuildStep.hpp"

#include "VivovUveziRev/model/Localization.hpp"
#include "VivovUveziRev/nativecore/NativeBuildEngineError.hpp"

namespace VivovUveziRev {

void PendingBuildStep::run(FullBuildContext&) {
    throw NativeBuildEngineError::unsupportedConfiguration(
        localized("build step %@: not built yet", {name()}));
}

} // namespace VivovUveziRev
