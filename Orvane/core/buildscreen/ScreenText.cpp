/*
 * Hands the English key to the build library's translation lookup.
 */
#include "Orvane/core/buildscreen/ScreenText.hpp"

#include "buildkit/model/Localization.hpp"

namespace Orvane {

std::string screenText(std::string_view english) {
    return BuildKit::localized(english);
}

} // namespace Orvane
