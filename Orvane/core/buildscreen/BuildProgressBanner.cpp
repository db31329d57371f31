/*
 * Turns the state of a running build into the content of a status strip. An active card write
 * takes the strip over as step 2; otherwise the build's own progress fills it, labelled by
 * buildLabel, with a Cancel that asks the controller to stop.
 */
#include "Orvane/core/buildscreen/BuildProgressBanner.hpp"

#include <algorithm>
#include <cmath>

#include "Orvane/core/cardwrite/CardWriteBanner.hpp"
#include "Orvane/core/run/BuildController.hpp"
#include "buildkit/model/Localization.hpp"

namespace Orvane {

using BuildKit::localized;

std::optional<std::string> percentText(double fraction) {
    const double percent = fraction * 100;
    // The range is checked before the cast, since converting a NaN or an out-of-range double to an
    // integer is undefined.
    if (!std::isfinite(percent) || std::fabs(percent) >= 1e9)
        return std::nullopt;
    return std::to_string(static_cast<int64_t>(std::round(percent))) + "%";
}

namespace {

std::string buildLabel(const BuildController& build) {
    if (build.isCancellingBuild())
        return localized("Cancelling…");
    const BuildProgress& progress = *build.progress();
    std::string base;
    // A total below 1 means nothing can be counted yet, so no "0/0" is shown; the banner is marked
    // indeterminate on the same test.
    if (progress.total() < 1)
        base = progress.statusText().empty() ? localized("Building…") : progress.statusText();
    else if (progress.phase() == BuildPhase::building)
        base = localized("Building %lld/%lld — %@",
                         {progress.current(), progress.total(),
                          progress.detail().empty() ? progress.statusText() : progress.detail()});
    else
        base = localized("Preparing packages %lld/%lld", {progress.current(), progress.total()});
    return progress.cardWriteFollows() ? localized("Step 1 of 2: %@", {base}) : base;
}

} // namespace

std::optional<StatusBannerContent> buildProgressBanner(BuildController& build, CardWriteProgress& cardWrite) {
    if (!build.isBuilding())
        return std::nullopt;
    // This comes before the build's own banner because the build still counts as running during
    // the write that follows it.
    if (auto step = cardWriteBanner(cardWrite)) {
        step->label = localized("Step 2 of 2: %@", {step->label});
        return step;
    }
    StatusBannerContent banner;
    const BuildProgress& progress = *build.progress();
    banner.systemImage = "hammer.fill";
    banner.label = buildLabel(build);
    banner.fraction = progress.fraction();
    banner.indeterminate = progress.total() < 1;
    banner.actionTitle = localized(build.isCancellingBuild() ? "Cancelling…" : "Cancel");
    banner.actionDisabled = build.isCancellingBuild();
    // The action keeps a reference to the controller, which must outlive every copy of the banner.
    banner.action = [&build] { build.requestCancel(); };
    return banner;
}

} // namespace Orvane
