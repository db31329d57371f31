#pragma once

#include <string>

namespace Orvane {

// Says, over the active window, that an "orvane:" link opened nothing and why (its file is
// missing, say), with the text selectable. Does not wait for the answer.
void sayLinkNotOpened(const std::string& message);

} // namespace Orvane
