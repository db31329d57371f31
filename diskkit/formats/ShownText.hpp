#pragma once

#include <string>
#include <string_view>

namespace DiskKit {

// Text for a terminal or a log that may hold names from volumes, images and archives: a crafted
// name must not reach the terminal as a command (ESC sequences that retitle the window or recolour
// it, BEL, a carriage return that overwrites the line), nor hide or reorder what is shown. The C0
// control characters other than tab and line feed and DEL are written as "\xNN"; the C1 controls
// (U+0080-U+009F) and the format characters (soft hyphen, zero-width and bidirectional marks, line
// and paragraph separators, byte order mark) as "\uNNNN"; a backslash as it is. Everything else,
// invalid UTF-8 included, passes unchanged.
std::string shownText(std::string_view text);

// The same for text that must stay on one line, such as one entry of a report that lists an entry
// a line: a line feed is written as a backslash and "n" and a tab as a backslash and "t" as well, so
// a name holding one can never pass for two entries or push the rest of its line out of place.
std::string shownLine(std::string_view text);

} // namespace DiskKit
