#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Orvane/core/buildscreen/BuildScreenSettings.hpp"
#include "Orvane/core/inputs/ADFEnumerator.hpp"
#include "Orvane/core/inputs/InstallMediaModel.hpp"
#include "buildkit/inspect/MediaValidator.hpp"
#include "buildkit/model/AmigaPartition.hpp"
#include "buildkit/model/BuildChoices.hpp"
#include "buildkit/model/HardwareCatalogues.hpp"

namespace Orvane {

// What the install-media card shows: row titles, captions and notes by AmigaOS version and
// interface mode, the scan's sanity line and contents table, and the blank-image layout's notes.
namespace MediaSectionRules {

// The 3.2 family (3.2 to 3.2.3), 3.9, and the rest (3.1, 3.1.4, unknown).
enum class VersionGroup { amigaOS32, amigaOS39, other };
VersionGroup versionGroup(BuildKit::AmigaOSVersion version);

std::string adfFolderRowTitle(BuildKit::AmigaOSVersion effective);
std::string isoRowTitle(BuildKit::AmigaOSVersion effective);
// "Selected: …" for a chosen version (naming a different detected one), "Detected: …" on auto.
std::string detectionCaption(BuildKit::InstallMediaVersionChoice choice, BuildKit::AmigaOSVersion detected,
                             BuildKit::AmigaOSVersion effective);
std::optional<std::string> mediaNote(BuildKit::AmigaOSVersion effective, UIMode uiMode);
// The button under the scan warnings that takes the suggested subfolder.
std::string useSuggestedFolderTitle(const std::filesystem::path& folder);

struct ADFCounts {
    int64_t found = 0; // found and verified
    int64_t missing = 0;
    bool allRequiredPresent = true;
    bool operator==(const ADFCounts&) const = default;
};
ADFCounts adfCounts(const std::vector<OrvaneCore::ADFInfo>& list);
// "12 found, 1 missing"
std::string countsText(const ADFCounts& counts);

struct SanityLine {
    enum class State { scanning, allRequiredPresent, requiredMissing, skippedFor39, waiting };
    State state = State::waiting;
    std::string text;
    bool operator==(const SanityLine&) const = default;
};
SanityLine sanityLine(const OrvaneCore::InstallMediaModel& media, bool adfFolderSet,
                      BuildKit::AmigaOSVersion effective);

// The collapsible table under the card: advanced mode, and a list or a scan to show.
bool showsADFContents(UIMode uiMode, const OrvaneCore::InstallMediaModel& media);
std::string adfCategoryText(BuildKit::ADFCategory category);
std::string adfStatusText(OrvaneCore::ADFStatus status);
// The first 8 characters of the checksum, or an em dash.
std::string checksumCell(const std::optional<std::string>& md5);

// The blank-image layout.
std::string blankPlatformNote(BuildKit::TargetPlatform platform);
// Why no media are asked for, by the filesystems the partitions use: PFS3 brings its own handler,
// FFS partitions that need no handler of their own are mounted by the Kickstart ROM's.
std::string blankNoMediaNote(const std::vector<BuildKit::AmigaPartition>& partitions);
std::string blankMediaNote(bool bootMenuPlanned);
std::string adfFolderPanelMessage(bool blankLayout);

// How a recognised (or not) install medium is labelled: icon, summary and detected version.
struct InstallMediaLabel {
    enum class Icon { known, unknown, refused };
    Icon icon = Icon::unknown;
    std::string summary;
    std::optional<std::string> version; // "(AmigaOS 3.9)"; none for an unknown version
    bool operator==(const InstallMediaLabel&) const = default;
};
InstallMediaLabel installMediaLabel(const BuildKit::MediaValidationResult& result,
                                    BuildKit::AmigaOSVersion detected);

// A Boing Bag file's badge: its label ("Missing", "Present", "Verified").
std::string statusBadgeText(OrvaneCore::InstallMediaStatus status);

} // namespace MediaSectionRules

} // namespace Orvane
