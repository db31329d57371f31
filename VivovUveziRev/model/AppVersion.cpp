/*
 * Gives the version text, with "dev" standing in when the build defines no version or an empty
 * one.
 */
#include "VivovUveziRev/model/AppVersion.hpp"

namespace VivovUveziRev {

std::string appVersionFrom(const std::optional<std::string>& shortVersionString) {
    if (!shortVersionString || shortVersionString->empty())
        return "dev";
    return *shortVersionString;
}

std::string appVersion() {
#ifdef ORVANE_APP_VERSION
    return appVersionFrom(std::string(ORVANE_APP_VERSION));
#else
    return "dev";
#endif
}

} // namespace VivovUveziRev
