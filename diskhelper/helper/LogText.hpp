#pragma once

#include <string>
#include <string_view>

namespace OrvaneDiskHelper {

// The text as one log line can hold it: control characters (below 0x20, and DEL) as "\n", "\t",
// "\r" or "\xNN", and a backslash doubled, so that what a caller sends (a path with a line break)
// can neither start a line of its own nor pass for an escape.
std::string escapedForLog(std::string_view text);

} // namespace OrvaneDiskHelper
