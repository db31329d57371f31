#include "buildkit/model/AppVersion.hpp"

namespace BuildKit {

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

} // namespace BuildKit
