/*
 * Supplies the top bar with its mode segments, guided-build conditions, window buttons and banner
 * texts. The functions work only from their arguments and fixed texts, and hold no view state.
 * Both update functions answer only for the updateAvailable kind.
 */
#include "Orvane/core/buildscreen/TopBarRules.hpp"

#include <QUrl>

#include "Orvane/core/updates/UpdateFeedChecker.hpp"
#include "buildkit/model/Localization.hpp"

namespace Orvane::TopBarRules {

using namespace BuildKit;

// The order is the order of the segments: bootable first, flashing last, and the blank mode
// between them only when asked for.
std::vector<std::pair<BuildMode, std::string>> modeSegments(bool showBlankImageMode) {
    std::vector<std::pair<BuildMode, std::string>> segments{
        {BuildMode::buildBootable, displayName(BuildMode::buildBootable)}};
    if (showBlankImageMode)
        segments.emplace_back(BuildMode::buildBlank, displayName(BuildMode::buildBlank));
    segments.emplace_back(BuildMode::flashExisting, displayName(BuildMode::flashExisting));
    return segments;
}

// One true condition against it is enough to hide the hint; a build that has begun keeps it hidden
// even when nothing is running any more.
bool showsGuidedBuildHint(bool hintSeen, BuildMode mode, bool buildBegun, bool running) {
    return !hintSeen && mode != BuildMode::flashExisting && !buildBegun && !running;
}

bool guidedBuildEnabled(bool busy, BuildMode mode) {
    return !busy && mode != BuildMode::flashExisting;
}

const std::vector<WindowButton>& windowButtons() {
    // Built on the first call and kept for the life of the program, so callers may hold on to the
    // reference.
    static const std::vector<WindowButton> buttons{
        {localized("Amiga File Manager"), "folder.badge.gearshape",
         localized("Open the Amiga File Manager (browse disk images and Amiga media)"), "amiga-disk-browser"},
        {localized("Software"), "shippingbox",
         localized("Manage Amiga Software (install, update, or remove packages on a disk image)"),
         "manage-software"},
        {localized("Varnel"), "desktopcomputer",
         localized("Open Varnel (monitor and control the Amigas on your network)"), "varnel"},
    };
    return buttons;
}

std::optional<std::string> updateBannerText(const UpdateStatus& status) {
    if (status.kind != UpdateStatus::Kind::updateAvailable)
        return std::nullopt;
    return localized("Update available: v%@", {status.latestVersion});
}

std::optional<std::string> updateDetailsAddress(const UpdateStatus& status) {
    if (status.kind != UpdateStatus::Kind::updateAvailable)
        return std::nullopt;
    const QUrl url(QString::fromStdString(status.detailsURL), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != "http" && scheme != "https") || url.host().isEmpty())
        return std::nullopt;
    return url.toString(QUrl::FullyEncoded).toStdString();
}

HelperBannerText helperAccessBanner() {
    return {
        localized("Let the disk helper open cards without asking each time"),
        localized("Add your user to the group orvane-disk (sudo usermod -aG orvane-disk $USER), then log in "
                  "again. Until then, this computer asks for authorization on each card write.")};
}

} // namespace Orvane::TopBarRules
