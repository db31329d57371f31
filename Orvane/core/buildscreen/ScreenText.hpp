#pragma once

#include <string>
#include <string_view>

namespace Orvane {

// A fixed text of the build screen in the user's language (the English text is the key); the
// windows take their words from here rather than from the build library.
std::string screenText(std::string_view english);

} // namespace Orvane
