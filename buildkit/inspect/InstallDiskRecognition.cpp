#include "buildkit/inspect/InstallDiskRecognition.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "buildkit/inspect/FileDigest.hpp"
#include "buildkit/inspect/Utf8Text.hpp"
#include "buildkit/model/Localization.hpp"
#include "diskkit/ffs/FFSFileSystem.hpp"

namespace BuildKit::InstallDiskRecognition {

namespace fs = std::filesystem;

namespace {

// The first word of the volume names of the floppies of AmigaOS 3.1 to 3.2.x.
constexpr std::array<const char*, 17> installDiskWords{
    "workbench", "install",   "extras",    "storage",     "classes",    "fonts",
    "locale",    "backdrops", "glowicons", "4coloricons", "coloricons", "diskdoctor",
    "update",    "hotfix",    "modules",   "mmulibs",     "hdsetup"};

// Letters and digits only, lower case: "AmigaOS 3.2 Workbench" reads "amigaos32workbench".
std::string lettersAndDigits(const std::string& name) {
    std::string kept;
    for (const unsigned char c : name)
        if (std::isalnum(c))
            kept.push_back(char(std::tolower(c)));
    return kept;
}

// Letters and digits, without a leading "AmigaOS" and release number, so
// "AmigaOS 3.2 Workbench" and "Glow_Icons" read as their disk's word.
std::string wordsOf(const std::string& name) {
    std::string kept = lettersAndDigits(name);
    if (kept.starts_with("amigaos")) {
        kept.erase(0, 7);
        const size_t letters = kept.find_first_not_of("0123456789");
        kept.erase(0, letters == std::string::npos ? kept.size() : letters);
    }
    return kept;
}

// The words whose disks carry their release in the volume name ("Install3.2", "Workbench3.1.4",
// "Update3.2.2"): a volume that bears one of them without a release, or with another, is a game's
// or a tool's installer disk, whose C/Dir or Startup-Sequence would replace the system's.
constexpr std::array<const char*, 5> releaseBearingWords{"workbench", "install", "extras", "storage",
                                                         "update"};

// The release a volume name carries after its word: "install3.2" gives 3.2; nothing without.
std::optional<ADFVersionOrder::Version> releaseAfter(const std::string& words, const std::string& word) {
    const std::string rest = words.substr(word.size());
    std::string digits;
    for (const char c : rest) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            break;
        digits.push_back(c);
    }
    if (digits.empty())
        return std::nullopt;
    // Letters and digits only are kept, so "3.2.2" reads "322": the first digit is the major
    // release, the second the minor one.
    ADFVersionOrder::Version version;
    for (const char c : digits)
        version.push_back(c - '0');
    return version;
}

bool belongsTo(AmigaOSVersion version, const ADFVersionOrder::Version& release) {
    const auto components = ADFVersionOrder::components(std::string(rawValue(version)));
    return !components || ADFVersionOrder::belongsTo(*components, release);
}

// The drawers of a Workbench disk that no game or tool disk carries together.
bool holdsWorkbenchDrawers(DiskKit::FFSFileSystem& volume) {
    bool system = false, prefs = false;
    for (const auto& entry : volume.listEntries("")) {
        const std::string name = lowercasedText(entry.name);
        system = system || (entry.isDirectory && name == "system");
        prefs = prefs || (entry.isDirectory && name == "prefs");
    }
    return system && prefs;
}

// Whether a file's name is one an install disk's file goes by: as the disk list of the window
// takes names, a word of a disk that carries its release stands without one ("Workbench.adf"),
// but not with another release's.
bool fileNameIsInstallDisks(const std::string& stem, const std::optional<ADFVersionOrder::Version>& release) {
    const std::string words = wordsOf(stem);
    const std::string kept = lettersAndDigits(stem);
    const auto prefixed = kept.starts_with("amigaos") ? releaseAfter(kept, "amigaos") : std::nullopt;
    for (const char* word : releaseBearingWords)
        if (words.starts_with(word)) {
            const auto carried = prefixed ? prefixed : releaseAfter(words, word);
            return !carried || !release || ADFVersionOrder::belongsTo(*carried, *release);
        }
    return namesInstallDisk(stem, release);
}

// The label of one of the disks a release is made of: "Workbench3.2", "Install3.2",
// "AmigaOS 3.2 Workbench" (a word that carries its release, with one).
bool labelCarriesRelease(const std::string& volumeName) {
    const std::string words = wordsOf(volumeName);
    return std::any_of(releaseBearingWords.begin(), releaseBearingWords.end(),
                       [&](const char* word) { return words.starts_with(word); }) &&
           namesInstallDisk(volumeName);
}

bool containsAny(const std::string& text, std::initializer_list<const char*> words) {
    return std::any_of(words.begin(), words.end(),
                       [&](const char* word) { return text.find(word) != std::string::npos; });
}

// The role a name's words give, none when it has none of them ("Disk1", "Lemmings").
std::optional<Role> namedRole(const std::string& name) {
    const std::string n = lowercasedText(name);
    if (containsAny(n, {"locale"}))
        return Role::locale;
    if (containsAny(n, {"4coloricons"}))
        return Role::fourColorIcons;
    if (containsAny(n, {"glowicons", "glow_icons"}))
        return Role::glowIcons;
    if (containsAny(n, {"update", "hotfix", "patch"}))
        return Role::update;
    if (containsAny(n, {"install"}))
        return Role::install;
    if (containsAny(n, {"extras", "storage", "classes"}))
        return Role::releaseDisk;
    if (containsAny(n, {"modules"}))
        return Role::modules;
    if (containsAny(n, {"workbench"}))
        return Role::workbench;
    return std::nullopt;
}

Role roleOf(const fs::path& adf, const std::string& volumeName) {
    if (const auto named = namedRole(adf.stem().string()))
        return *named;
    return namedRole(volumeName).value_or(Role::releaseDisk);
}

} // namespace

Role role(const std::string& name) {
    return namedRole(name).value_or(Role::releaseDisk);
}

int unpackGroup(Role role, bool classicOrder) {
    switch (role) {
    case Role::workbench:
        return 0;
    case Role::update:
        return 1;
    case Role::locale:
        return 2;
    case Role::fourColorIcons:
        return 3;
    case Role::glowIcons:
        return 4;
    case Role::install:
    case Role::releaseDisk:
    case Role::modules:
        break;
    }
    return classicOrder ? 0 : 1;
}

bool namesInstallDisk(const std::string& volumeName) {
    return namesInstallDisk(volumeName, std::nullopt);
}

bool namesInstallDisk(const std::string& volumeName, const std::optional<ADFVersionOrder::Version>& release) {
    const std::string words = wordsOf(volumeName);
    // "AmigaOS 3.2 Workbench" carries its release in front.
    const std::string kept = lettersAndDigits(volumeName);
    const auto prefixed = kept.starts_with("amigaos") ? releaseAfter(kept, "amigaos") : std::nullopt;
    for (const char* word : releaseBearingWords)
        if (words.starts_with(word)) {
            const auto carried = prefixed ? prefixed : releaseAfter(words, word);
            if (!carried)
                return false;
            return !release || ADFVersionOrder::belongsTo(*carried, *release);
        }
    return std::any_of(installDiskWords.begin(), installDiskWords.end(),
                       [&](const char* word) { return words.starts_with(word); });
}

Verdict examine(const fs::path& adf, const std::optional<ADFVersionOrder::Version>& release,
                const InstallMediaCatalog& catalog) {
    std::optional<std::string> digest;
    try {
        digest = md5Hex(adf);
    } catch (const FileDigestError&) {
    }
    if (digest)
        if (const auto it = catalog.adfByMd5.find(*digest); it != catalog.adfByMd5.end()) {
            const AmigaOSVersion version = it->second.osVersion;
            if (!release || version == AmigaOSVersion::unknown || belongsTo(version, *release)) {
                Verdict known{true, {}, {}, false, false, Role::releaseDisk};
                try {
                    known.volumeName = DiskKit::FFSFileSystem::openADF(adf, true)->volumeName();
                    known.labelCarriesRelease = labelCarriesRelease(known.volumeName);
                } catch (const std::exception&) {
                }
                known.role = roleOf(adf, known.volumeName);
                return known;
            }
            return {false,
                    localized("a disk of AmigaOS %@ (%@)", {std::string(rawValue(version)), it->second.name}),
                    {},
                    false,
                    false,
                    Role::releaseDisk};
        }
    // A floppy that does not read is told by its file name alone: a damaged install disk is still
    // one (its unpacking would fail, so the check before the build names it), a damaged game
    // beside the set is left out like a whole one.
    const auto unreadable = [&](const std::exception& failure) -> Verdict {
        if (fileNameIsInstallDisks(adf.stem().string(), release))
            return {true, {}, {}, false, false, roleOf(adf, {})};
        return {
            false,
            localized("it cannot be read as a floppy (%@), and its name is no install disk's", {failure.what()}),
            {},
            false,
            false,
            Role::releaseDisk};
    };
    std::shared_ptr<DiskKit::FFSFileSystem> volume;
    try {
        volume = DiskKit::FFSFileSystem::openADF(adf, true);
    } catch (const std::exception& failure) {
        return unreadable(failure);
    }
    std::string volumeName;
    try {
        volumeName = volume->volumeName();
        const bool named = namesInstallDisk(volumeName, release);
        if (named || holdsWorkbenchDrawers(*volume)) {
            const bool carries = labelCarriesRelease(volumeName);
            const bool numbered = ADFVersionOrder::version(volumeName + ".adf").has_value();
            // A role its label alone gives is the label's word only: any floppy may be labelled
            // "Update3.2", so such a disk unpacks in that role but replaces nothing.
            const bool roleByLabelAlone =
                !namedRole(adf.stem().string()) && namedRole(volumeName).has_value();
            return {true,
                    {},
                    volumeName,
                    carries,
                    !named || (!carries && !numbered) || roleByLabelAlone,
                    roleOf(adf, volumeName)};
        }
    } catch (const std::exception& failure) {
        return unreadable(failure);
    }
    return {false,      localized("not an AmigaOS install disk (volume “%@”)", {volumeName}),
            volumeName, false,
            false,      Role::releaseDisk};
}

} // namespace BuildKit::InstallDiskRecognition
