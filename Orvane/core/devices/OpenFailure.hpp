#pragma once

#include <string>

#include "Orvane/core/model/BrowserSourceDescriptor.hpp"

namespace Orvane {

// What a failed open of a disk says to the user. Only a denial by the system (errno 1 or 13, as
// the helper reports them) is about authorisation; a refusal by the whole-disk rules ("Refused:
// ...") and any other failure (a busy card, a node that is gone) say what is wrong with the disk
// itself, first.
BrowserError openFailure(const std::string& text);

} // namespace Orvane
