/*
 * Turns the AmigaOS version, the interface mode and the state of the media scan into the card's
 * texts and states. versionGroup() folds the versions into three groups that the row titles and
 * mediaNote() choose by, so a release is assigned to its group in one place. adfCounts() condenses
 * the disk list, and sanityLine() builds its verdict on that. No function here keeps state, so a
 * caller has to ask again after a change.
 */
#include "Orvane/core/buildscreen/MediaSectionRules.hpp"

#include "Orvane/core/buildscreen/ScreenText.hpp"
#include "Orvane/core/run/BuildStartSummary.hpp"
#include "buildkit/model/Localization.hpp"

namespace Orvane::MediaSectionRules {

using namespace BuildKit;
using OrvaneCore::ADFInfo;
using OrvaneCore::ADFStatus;

VersionGroup versionGroup(AmigaOSVersion version) {
    switch (version) {
    case AmigaOSVersion::v32:
    case AmigaOSVersion::v321:
    case AmigaOSVersion::v322:
    case AmigaOSVersion::v3221:
    case AmigaOSVersion::v323:
        return VersionGroup::amigaOS32;
    case AmigaOSVersion::v39:
        return VersionGroup::amigaOS39;
    // Also takes versions added to the enum later: they get the general titles and notes until
    // they are listed above.
    default:
        return VersionGroup::other;
    }
}

std::string adfFolderRowTitle(AmigaOSVersion effective) {
    switch (versionGroup(effective)) {
    case VersionGroup::amigaOS39:
        return screenText("ADF source (not used for OS 3.9)");
    case VersionGroup::amigaOS32:
        return screenText("ADF source (or use 3.2 CD ISO below)");
    case VersionGroup::other:
        // Leaves the switch for the general title below, which fits releases that can be installed
        // from ADF files alone.
        break;
    }
    return screenText("ADF source (preferred)");
}

std::string isoRowTitle(AmigaOSVersion effective) {
    switch (versionGroup(effective)) {
    case VersionGroup::amigaOS39:
        return screenText("Select AmigaOS 3.9 CD ISO (required)");
    case VersionGroup::amigaOS32:
        return screenText("Select AmigaOS 3.2 CD ISO (contains ADFs)");
    case VersionGroup::other:
        break;
    }
    return screenText("Select AmigaOS ISO (optional)");
}

std::string detectionCaption(InstallMediaVersionChoice choice, AmigaOSVersion detected,
                             AmigaOSVersion effective) {
    // On auto the detected version is shown even when it is unknown, and the effective one is left
    // out.
    if (choice == InstallMediaVersionChoice::auto_)
        return screenText("Detected: ") + displayName(detected);
    // Both versions are named only when the detected one is known and differs. With 3.9 selected
    // and 3.2.3 detected the caption names both; with nothing recognised it names 3.9 alone.
    if (detected == AmigaOSVersion::unknown || detected == effective)
        return screenText("Selected: ") + displayName(effective);
    return localized("Selected: %@ (media detected as %@)", {displayName(effective), displayName(detected)});
}

std::optional<std::string> mediaNote(AmigaOSVersion effective, UIMode uiMode) {
    const VersionGroup group = versionGroup(effective);
    // Tested before the interface mode, so the 3.9 note appears in simple mode too; the other
    // notes are for advanced mode.
    if (group == VersionGroup::amigaOS39)
        return screenText("OS 3.9 uses the CD ISO plus Boing Bag updates.");
    if (uiMode != UIMode::advanced)
        return std::nullopt;
    if (group == VersionGroup::amigaOS32)
        return screenText(
            "The 3.2 CD ISO contains an ADF/ folder — use it on its own, or add an ADF folder above "
            "that holds only the 3.2.x update disks to apply them over the CD. A folder with its own "
            "Workbench disk replaces the CD entirely.");
    return screenText(
        "Preferred source is the ADF folder above. ISO is optional and used as fallback plus media "
        "validation.");
}

std::string useSuggestedFolderTitle(const std::filesystem::path& folder) {
    std::filesystem::path name = folder.filename();
    // A path that ends in a separator has an empty filename(). For "/disks/adf/" the parent path
    // is "/disks/adf", whose last part, "adf", is the name wanted.
    if (name.empty())
        name = folder.parent_path().filename();
    return localized("Use “%@” instead", {name.string()});
}

// An empty list gives 0 found, 0 missing and allRequiredPresent still true, so a caller must check
// for an empty list before it reads the flag as good news. sanityLine() does.
ADFCounts adfCounts(const std::vector<ADFInfo>& list) {
    ADFCounts counts;
    for (const ADFInfo& info : list) {
        if (info.status == ADFStatus::missing) {
            ++counts.missing;
            // Only a required disk clears the flag. One verified, one found and one missing locale
            // disk give 2 found, 1 missing and allRequiredPresent true.
            if (info.category == ADFCategory::required)
                counts.allRequiredPresent = false;
        } else {
            ++counts.found;
        }
    }
    return counts;
}

std::string countsText(const ADFCounts& counts) {
    return localized("%lld found, %lld missing", {counts.found, counts.missing});
}

// The order of the tests decides the answer. A running scan comes before any list, so a list still
// being filled is not judged. A list with entries is reported for every version, 3.9 included.
// Only an empty list leads on to the version and folder tests.
SanityLine sanityLine(const OrvaneCore::InstallMediaModel& media, bool adfFolderSet,
                      AmigaOSVersion effective) {
    using State = SanityLine::State;
    if (media.isEnumeratingADFs())
        return {State::scanning, screenText("ADF sanity check: scanning…")};
    if (!media.adfInfoList().empty()) {
        const ADFCounts counts = adfCounts(media.adfInfoList());
        // The source is taken from whether a folder is set, not from the entries themselves.
        const std::string source = adfFolderSet ? screenText("ADF folder") : screenText("ISO fallback");
        return {counts.allRequiredPresent ? State::allRequiredPresent : State::requiredMissing,
                localized("ADF sanity check (%@): %lld found, %lld missing",
                          {source, counts.found, counts.missing})};
    }
    // Ahead of the folder test, so an empty list is not reported as missing disks for 3.9.
    if (effective == AmigaOSVersion::v39)
        return {State::skippedFor39, screenText("ADF scan skipped for AmigaOS 3.9 (ISO-only media).")};
    // A scanned folder with nothing in it the release needs is a finding, not a folder yet to choose.
    if (adfFolderSet)
        return {State::requiredMissing,
                screenText("ADF sanity check (ADF folder): no AmigaOS install disks found")};
    // Reached when no scan runs, the list is empty, no folder is set and the version is not 3.9.
    return {State::waiting, screenText("ADF sanity check will run after selecting ADF folder or ISO.")};
}

bool showsADFContents(UIMode uiMode, const OrvaneCore::InstallMediaModel& media) {
    // A running scan is enough, so the table is already there before the first entry arrives.
    return uiMode == UIMode::advanced && (!media.adfInfoList().empty() || media.isEnumeratingADFs());
}

std::string adfCategoryText(ADFCategory category) {
    switch (category) {
    case ADFCategory::required:
        return screenText("Required");
    case ADFCategory::optional:
        return screenText("Optional");
    case ADFCategory::locale:
        return screenText("Locale");
    }
    // The switch has no default, so a compiler that checks enum switches can point out a category
    // without a text. This return serves values outside the enum.
    return {};
}

std::string adfStatusText(ADFStatus status) {
    switch (status) {
    case ADFStatus::found:
        return screenText("Found");
    case ADFStatus::verified:
        return screenText("Verified");
    case ADFStatus::missing:
        return screenText("Missing");
    }
    return {};
}

std::string checksumCell(const std::optional<std::string>& md5) {
    if (!md5 || md5->empty())
        return "—";
    // substr() returns what there is when the text is shorter than 8 characters.
    return md5->substr(0, 8);
}

std::string blankPlatformNote(TargetPlatform platform) {
    // Every target other than PiStorm gets the general text below.
    if (platform == TargetPlatform::pistorm)
        return screenText(
            "PiStorm FAT boot files are still prepared. Assigned partition source directories are "
            "copied to their matching Amiga partitions.");
    return screenText(
        "Empty formatted Amiga partitions are created first. Assigned partition source directories "
        "are then copied into the matching partition roots.");
}

std::string blankNoMediaNote(const std::vector<AmigaPartition>& partitions) {
    const std::string source = BuildStartSummary::handlerSource(partitions);
    // Compared with the exact words handlerSource() returns. If they were reworded or translated
    // there, these tests would stop matching and the mixed PFS3 and FFS text at the end would be
    // shown instead.
    if (source == "PFS3")
        return screenText("No AmigaOS media is required because the selected Amiga filesystem is PFS3.");
    if (source == "FFS from the Kickstart ROM")
        return screenText("No AmigaOS media is required: the Kickstart ROM's FastFileSystem mounts these FFS "
                          "partitions.");
    return screenText("No AmigaOS media is required: PFS3 brings its own handler, and the Kickstart ROM's "
                      "FastFileSystem mounts the FFS partitions.");
}

std::string blankMediaNote(bool bootMenuPlanned) {
    // The boot menu comes first because its own partition needs media whatever filesystem the
    // others use; the advice below to switch to PFS3 would not help there.
    if (bootMenuPlanned)
        return screenText(
            "The boot menu's own partition is FFS, and its commands come from the AmigaOS media: a "
            "card with a boot menu needs an ADF folder or ISO even when every partition is PFS3.");
    return screenText(
        "Blank FFS images still need AmigaOS media so the build can extract FastFileSystem. Switch "
        "the Amiga partitions to PFS3 to build without media.");
}

std::string adfFolderPanelMessage(bool blankLayout) {
    return blankLayout
               ? screenText("Used only to extract FastFileSystem for blank FFS partitions.")
               : screenText("Preferred source for system files. If omitted, the build will try ISO/ADF.");
}

InstallMediaLabel installMediaLabel(const MediaValidationResult& result, AmigaOSVersion detected) {
    InstallMediaLabel label;
    if (std::holds_alternative<KnownMedia>(result))
        label.icon = InstallMediaLabel::Icon::known;
    else if (std::holds_alternative<UnknownMedia>(result))
        label.icon = InstallMediaLabel::Icon::unknown;
    else
        label.icon = InstallMediaLabel::Icon::refused;
    label.summary = summaryText(result);
    if (detected != AmigaOSVersion::unknown)
        label.version = std::string("(").append(displayName(detected)).append(")");
    return label;
}

std::string statusBadgeText(OrvaneCore::InstallMediaStatus status) {
    switch (status) {
    case OrvaneCore::InstallMediaStatus::missing:
        return screenText("Missing");
    case OrvaneCore::InstallMediaStatus::present:
        return screenText("Present");
    case OrvaneCore::InstallMediaStatus::verified:
        return screenText("Verified");
    }
    // As in adfStatusText(), only a value outside the enum gets this empty text.
    return {};
}

} // namespace Orvane::MediaSectionRules
