/*
 * Turns the build's enum choices into display texts and maps an install media choice to the
 * release it names. Build modes, "Unknown" and "Auto (detect)" go through `localized`; release
 * numbers and icon set names are fixed text.
 */
#include "buildkit/model/BuildChoices.hpp"

#include "buildkit/model/Localization.hpp"

namespace BuildKit {

std::string displayName(BuildMode mode) {
    switch (mode) {
    case BuildMode::buildBootable:
        return localized("Build bootable image");
    case BuildMode::buildBlank:
        return localized("Build blank image");
    case BuildMode::flashExisting:
        return localized("Flash existing image");
    }
    return {};
}

// Raises only an ASCII letter: "auto" becomes "Auto", and an empty string stays empty.
std::string title(Emu68BootMode mode) {
    std::string raw = rawString(mode);
    if (!raw.empty() && raw[0] >= 'a' && raw[0] <= 'z')
        raw[0] = static_cast<char>(raw[0] - 'a' + 'A');
    return raw;
}

std::string title(IconSet set) {
    return set == IconSet::standard ? "Standard" : "GlowIcons";
}

std::string displayName(AmigaOSVersion version) {
    if (version == AmigaOSVersion::unknown)
        return localized("Unknown");
    return "AmigaOS " + rawString(version);
}

std::string title(InstallMediaVersionChoice choice) {
    if (choice == InstallMediaVersionChoice::auto_)
        return localized("Auto (detect)");
    return "AmigaOS " + rawString(choice);
}

// Maps case by case because the two enums number their releases differently. A new choice needs
// its case here, or it falls through to the last return and looks like detection.
std::optional<AmigaOSVersion> amigaOSVersion(InstallMediaVersionChoice choice) {
    switch (choice) {
    case InstallMediaVersionChoice::auto_:
        return std::nullopt;
    case InstallMediaVersionChoice::v31:
        return AmigaOSVersion::v31;
    case InstallMediaVersionChoice::v32:
        return AmigaOSVersion::v32;
    case InstallMediaVersionChoice::v3221:
        return AmigaOSVersion::v3221;
    case InstallMediaVersionChoice::v323:
        return AmigaOSVersion::v323;
    case InstallMediaVersionChoice::v39:
        return AmigaOSVersion::v39;
    }
    return std::nullopt;
}

} // namespace BuildKit
