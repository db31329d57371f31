/*
 * Maps a running card write's state to the banner's content, with the button's action leading back
 * into the same progress object.
 */
#include "Orvane/core/cardwrite/CardWriteBanner.hpp"

#include "Orvane/core/cardwrite/CardWriteProgress.hpp"
#include "buildkit/model/Localization.hpp"

namespace Orvane {

using BuildKit::localized;

std::optional<StatusBannerContent> cardWriteBanner(CardWriteProgress& progress, bool hidden) {
    if (!progress.active() || hidden)
        return std::nullopt;
    StatusBannerContent banner;
    banner.systemImage = "sdcard.fill";
    banner.label = progress.label().empty() ? localized("Writing to card…") : progress.label();
    banner.fraction = progress.fraction();
    banner.indeterminate = progress.indeterminate();
    banner.actionTitle = localized(progress.cancelling() ? "Cancelling…" : "Cancel");
    banner.actionDisabled = progress.cancelling() || !progress.onCancel();
    // Holds a reference, not a copy, so `progress` must outlive any banner whose action can still
    // be called.
    banner.action = [&progress] { progress.cancel(); };
    return banner;
}

} // namespace Orvane
