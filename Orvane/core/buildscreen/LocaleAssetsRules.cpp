/*
 * Decides what the locale and Kickstart controls show, from plain values and a scan result passed
 * in. Nothing is stored, so each answer is only as fresh as its arguments. Optional texts come
 * back empty when there is nothing to say.
 */
#include "Orvane/core/buildscreen/LocaleAssetsRules.hpp"

#include <algorithm>

#include "Orvane/core/buildscreen/ScreenText.hpp"
#include "Orvane/core/inputs/UserFiles.hpp"

namespace Orvane::LocaleAssetsRules {

using namespace BuildKit;

// The interface mode is tested first, so a blank build outside advanced mode shows no note either.
LocaleBlock localeBlock(UIMode uiMode, BuildMode mode) {
    if (uiMode != UIMode::advanced)
        return LocaleBlock::hidden;
    return mode == BuildMode::buildBlank ? LocaleBlock::blankNote : LocaleBlock::grid;
}

std::string blankLocaleNote() {
    return screenText(
        "Locale selection is skipped in blank-image mode because no AmigaOS files are installed.");
}

bool localeGridEnabled(AmigaOSVersion effective) {
    return effective != AmigaOSVersion::v39;
}

std::string localeCountText(int64_t selected, int64_t total) {
    return std::to_string(selected) + "/" + std::to_string(total);
}

std::optional<std::string> missingLocaleLine(const std::vector<OrvaneCore::ADFInfo>& list) {
    std::vector<std::string> names;
    for (const auto& info : list)
        if (info.category == ADFCategory::locale && info.status == OrvaneCore::ADFStatus::missing)
            names.push_back(info.name);
    if (names.empty())
        return std::nullopt;
    // Sorting makes the text independent of scan order: FR, DE and DE, FR both read "DE, FR".
    std::sort(names.begin(), names.end());
    std::string joined;
    for (const auto& name : names)
        joined += (joined.empty() ? "" : ", ") + name;
    return screenText("Missing locale disks: ") + joined;
}

std::optional<std::string> userFilesNote(bool useUserFiles, AmigaOSVersion effective) {
    if (!useUserFiles)
        return std::nullopt;
    const auto folders = OrvaneCore::userFilesFolderCandidates(effective);
    // Calling front() on an empty list is undefined, hence the check; with several candidates only
    // the first is named.
    const std::string folder = folders.empty() ? "?" : folders.front();
    return screenText("UserFiles active — files loaded from ") + folder + "/, Install/, Kickstarts/";
}

bool showsKickstartRows(TargetPlatform platform) {
    return platform != TargetPlatform::emulator;
}

std::string kickstartRowTitle(bool needsKickstartROM) {
    return needsKickstartROM ? screenText("Select Amiga ROM") : screenText("Select Amiga ROM (optional)");
}

// With needsKickstartROM true, a set ROM gets no Clear.
bool offersKickstartClear(bool romSet, bool needsKickstartROM) {
    return romSet && !needsKickstartROM;
}

} // namespace Orvane::LocaleAssetsRules
