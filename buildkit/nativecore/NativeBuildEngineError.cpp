/*
 * Turns a failure kind, its detail and an exit code into the one localised line that what()
 * returns. Each named factory fixes the kind and hands its text to the private constructor, which
 * asks describe for the line once; later calls only return the stored string. localizedCount
 * stands apart from the error class and builds counted phrases for log lines.
 */
#include "buildkit/nativecore/NativeBuildEngineError.hpp"

#include "buildkit/model/Localization.hpp"

namespace BuildKit {

namespace {

std::string describe(NativeBuildEngineError::Kind kind, const std::string& detail, int32_t exitCode) {
    using Kind = NativeBuildEngineError::Kind;
    switch (kind) {
    case Kind::unsupportedConfiguration:
        return localized("Native build engine: unsupported configuration (%@)", {detail});
    case Kind::toolMissing:
        return localized("Native build engine: required tool missing (%@)", {detail});
    case Kind::commandFailed:
        return localized("Native build engine: command failed (exit %d): %@",
                         {static_cast<int>(exitCode), detail});
    case Kind::layoutError:
        return localized("Native build engine: layout error: %@", {detail});
    case Kind::buildFailed:
        return localized("Native build engine: build failed: %@", {detail});
    case Kind::refused:
        return detail;
    }
    // Reached only for a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new kind lacks its text.
    return detail;
}

} // namespace

// description_ is built from the members because the parameter detail has already been moved from.
// This relies on the class declaring description_ after the other three, since members are
// initialised in declaration order.
NativeBuildEngineError::NativeBuildEngineError(Kind kind, std::string detail, int32_t exitCode)
    : kind_(kind), detail_(std::move(detail)), exitCode_(exitCode),
      description_(describe(kind_, detail_, exitCode_)) {}

NativeBuildEngineError NativeBuildEngineError::unsupportedConfiguration(std::string detail) {
    return {Kind::unsupportedConfiguration, std::move(detail), 0};
}
NativeBuildEngineError NativeBuildEngineError::refused(std::string detail) {
    return {Kind::refused, std::move(detail), 0};
}
NativeBuildEngineError NativeBuildEngineError::toolMissing(std::string detail) {
    return {Kind::toolMissing, std::move(detail), 0};
}
NativeBuildEngineError NativeBuildEngineError::commandFailed(std::string command, int32_t exitCode) {
    return {Kind::commandFailed, std::move(command), exitCode};
}
NativeBuildEngineError NativeBuildEngineError::layoutError(std::string detail) {
    return {Kind::layoutError, std::move(detail), 0};
}
NativeBuildEngineError NativeBuildEngineError::buildFailed(std::string detail) {
    return {Kind::buildFailed, std::move(detail), 0};
}

std::string localizedCount(int64_t count, const std::string& noun, const std::string& plural) {
    if (count == 1)
        return localized("1 " + noun);
    // An empty plural means the noun plus "s": 3 with "file" gives the key "%lld files", and 0
    // takes this path too.
    const std::string key = "%lld " + (plural.empty() ? noun + "s" : plural);
    return localized(key, {static_cast<long long>(count)});
}

} // namespace BuildKit
