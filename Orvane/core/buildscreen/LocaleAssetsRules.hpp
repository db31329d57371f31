#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Orvane/core/buildscreen/BuildScreenSettings.hpp"
#include "Orvane/core/inputs/ADFEnumerator.hpp"
#include "buildkit/model/BuildChoices.hpp"
#include "buildkit/model/HardwareCatalogues.hpp"

namespace Orvane {

// What the locale and assets section shows: the locale block, the user-files note and the
// Kickstart rows.
namespace LocaleAssetsRules {

// The locale block: nothing in simple mode, a note in blank mode, else the collapsible grid.
enum class LocaleBlock { hidden, blankNote, grid };
LocaleBlock localeBlock(UIMode uiMode, BuildKit::BuildMode mode);
std::string blankLocaleNote();
// The grid cannot be changed for AmigaOS 3.9, which has no locale disks.
bool localeGridEnabled(BuildKit::AmigaOSVersion effective);
// "2/9": every selected id counts, also one that is not in the list.
std::string localeCountText(int64_t selected, int64_t total);
// "Missing locale disks: DE, FR" (names in code-point order), when a scan found some missing.
std::optional<std::string> missingLocaleLine(const std::vector<OrvaneCore::ADFInfo>& list);

// "UserFiles active — files loaded from AOS321/, Install/, Kickstarts/" ("?" for an unknown
// release), while the user-files folder supplies the media.
std::optional<std::string> userFilesNote(bool useUserFiles, BuildKit::AmigaOSVersion effective);

// The Kickstart rows stand for every target but the emulators.
bool showsKickstartRows(BuildKit::TargetPlatform platform);
std::string kickstartRowTitle(bool needsKickstartROM);
// "Clear" is offered only for a ROM that the build does not need.
bool offersKickstartClear(bool romSet, bool needsKickstartROM);

} // namespace LocaleAssetsRules

} // namespace Orvane
