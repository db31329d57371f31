/*
 * Sorts a failure by its text: one naming no errno counts as denied access, unless it starts with
 * "Refused: ".
 */
#include "Orvane/core/devices/OpenFailure.hpp"

#include <regex>

namespace Orvane {

BrowserError openFailure(const std::string& text) {
    // The closing parenthesis keeps "(errno 16)" from matching 1.
    static const std::regex denied("\\(errno (1|13)\\)");
    if (!text.starts_with("Refused: ") &&
        (std::regex_search(text, denied) || text.find("(errno ") == std::string::npos))
        return BrowserError::deviceAccessDeniedDetail(text);
    return BrowserError::deviceRefused(text);
}

} // namespace Orvane
