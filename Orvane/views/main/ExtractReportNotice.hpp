#pragma once

#include "Orvane/core/desktop/AmigaExtractService.hpp"

namespace Orvane {

// Tells the user, over the active window, what an unpack did not do as the file holds it: the
// files that could not be unpacked (a warning) or the entries written under other names (a
// notice). Names are shown as plain, selectable text, the whole list behind "Show Details…" when
// it is long. Does not wait for the answer.
void showExtractReport(const AmigaExtractService::Presentation& shown);

} // namespace Orvane
