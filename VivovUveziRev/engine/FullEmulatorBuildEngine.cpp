/*
 * Decides whether build settings must be refused, with one rule group per target platform.
 * rejection() picks the group from the settings' target, and the ...RejectReason() functions run
 * one named group and reduce its answer to the diagnostic text. Within a group the first broken
 * rule is the answer, so the order of the checks decides which reason is reported.
 */
#include "VivovUveziRev/engine/FullEmulatorBuildEngine.hpp"

#include "VivovUveziRev/model/BuildSettings.hpp"
#include "VivovUveziRev/nativecore/NativeBuildEngineError.hpp"

namespace VivovUveziRev {

namespace {

std::optional<std::string> diagnosticOf(const std::optional<BuildRejection>& rejection) {
    if (!rejection)
        return std::nullopt;
    return rejection->diagnostic();
}

} // namespace

std::filesystem::path FullEmulatorBuildEngine::build(const BuildSettings&, const BuildLog&, std::stop_token) {
    throw NativeBuildEngineError::unsupportedConfiguration("the full build engine is not built yet");
}

std::optional<BuildRejection> FullEmulatorBuildEngine::rejection(const BuildSettings& settings) {
    switch (settings.targetPlatform) {
    case TargetPlatform::pistorm:
        return pistormRejection(settings);
    case TargetPlatform::classic:
        return classicRejection(settings);
    case TargetPlatform::emulator:
        return emulatorRejection(settings);
    }
    // Reached only by a target that none of the cases names; it is not refused here.
    return std::nullopt;
}

// The group can be called directly with settings for another target, so it checks the target
// itself. That check comes first: wrong target is reported even when blank partitions are set too.
std::optional<BuildRejection> FullEmulatorBuildEngine::pistormRejection(const BuildSettings& settings) {
    if (settings.targetPlatform != TargetPlatform::pistorm)
        return BuildRejection::wrongTarget(TargetPlatform::pistorm);
    if (settings.blankAmigaPartitions)
        return BuildRejection::blankPartitions();
    return std::nullopt;
}

// Unlike the other two groups, this one does not look at the target.
std::optional<BuildRejection> FullEmulatorBuildEngine::classicRejection(const BuildSettings& settings) {
    if (settings.blankAmigaPartitions)
        return BuildRejection::blankPartitions();
    return std::nullopt;
}

std::optional<BuildRejection> FullEmulatorBuildEngine::emulatorRejection(const BuildSettings& settings) {
    if (settings.targetPlatform != TargetPlatform::emulator)
        return BuildRejection::wrongTarget(TargetPlatform::emulator);
    // With no profile chosen there is none to name, hence the empty argument.
    if (!settings.emulatorProfile)
        return BuildRejection::emulatorProfileUnsupported(std::nullopt);
    if (settings.blankAmigaPartitions)
        return BuildRejection::blankPartitions();
    return std::nullopt;
}

std::optional<std::string> FullEmulatorBuildEngine::pistormRejectReason(const BuildSettings& settings) {
    return diagnosticOf(pistormRejection(settings));
}
std::optional<std::string> FullEmulatorBuildEngine::classicRejectReason(const BuildSettings& settings) {
    return diagnosticOf(classicRejection(settings));
}
std::optional<std::string> FullEmulatorBuildEngine::emulatorRejectReason(const BuildSettings& settings) {
    return diagnosticOf(emulatorRejection(settings));
}

} // namespace VivovUveziRev
