/*
 * Turns the ORVANE_BUILD_VERSION text into the application's version, with an absent and an empty
 * string both ending as "dev".
 */
#include "buildkit/model/AppVersion.hpp"

#include "OrvaneBuildVersion.hpp"

namespace BuildKit {

std::string appVersionFrom(const std::optional<std::string>& shortVersionString) {
    if (!shortVersionString || shortVersionString->empty())
        return "dev";
    return *shortVersionString;
}

std::string appVersion() {
    return appVersionFrom(std::string(ORVANE_BUILD_VERSION));
}

} // namespace BuildKit
