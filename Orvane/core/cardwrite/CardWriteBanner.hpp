#pragma once

#include <optional>

#include "Orvane/core/model/StatusBannerContent.hpp"

namespace Orvane {

class CardWriteProgress;

// What the card-write strip shows: nothing while no write runs or the window hides it; otherwise
// "sdcard.fill", the write's label ("Writing to card…" while it has none), its fraction or a
// running bar, and Cancel, which reads "Cancelling…" and is disabled once asked, or while the
// write cannot be stopped.
std::optional<StatusBannerContent> cardWriteBanner(CardWriteProgress& progress, bool hidden = false);

} // namespace Orvane
