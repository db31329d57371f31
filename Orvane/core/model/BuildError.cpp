/*
 * Forms the two texts of a build error: the message for the user, fixed at construction, and the
 * technical form, put together from kind and payload at each call.
 */
#include "Orvane/core/model/BuildError.hpp"

#include "buildkit/model/Localization.hpp"

namespace Orvane {

namespace {

std::string describeKind(BuildError::Kind kind, const std::string& payload) {
    // Only this payload is a bare name that needs a sentence around it; the others are finished
    // messages.
    if (kind == BuildError::Kind::missingBundleResource)
        return BuildKit::localized("Missing app resource: %@", {payload});
    return payload;
}

} // namespace

BuildError::BuildError(Kind kind, const std::string& payload)
    : std::runtime_error(describeKind(kind, payload)), kind_(kind), payload_(payload) {}

std::string BuildError::technical() const {
    // The last branch stands for missingBundleResource, so a kind added later would be logged
    // under that name until it has its own.
    const char* name = kind_ == Kind::commandFailed ? "commandFailed"
                       : kind_ == Kind::badOutput   ? "badOutput"
                       : kind_ == Kind::refused     ? "refused"
                                                    : "missingBundleResource";
    return std::string("BuildError.") + name + "(\"" + payload_ + "\")";
}

} // namespace Orvane
