/*
 * Examines the inputs of a build before it starts and returns what it finds as errors, warnings
 * and notes. validate runs the checks in a fixed order over the object's fields, and each check
 * appends to one shared list. Blank images and bootable systems take partly different routes
 * through them. Several checks hold a finding back because another one reports the same cause, so
 * their conditions belong together. The static functions stand apart from the list and only return
 * texts for their arguments.
 */
#include "Orvane/core/run/BuildValidator.hpp"

#include <algorithm>
#include <system_error>

#include "Orvane/core/downloads/PFS3HandlerPreparation.hpp"
#include "Orvane/core/run/SignedDecimal.hpp"
#include "buildkit/inspect/Utf8Text.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/packages/PackageResolver.hpp"
#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/formats/HostFile.hpp"

namespace Orvane {

namespace fs = std::filesystem;
using namespace BuildKit;
using Issues = std::vector<BuildIssue>;

namespace {

// The texts use %@ for strings and %lld for whole numbers, which is why counts are cast to long
// long where they are passed.
std::string L(std::string_view text, std::initializer_list<MessageArg> args = {}) {
    return localized(text, args);
}

void add(Issues& issues, IssueSeverity severity, std::string title, std::string detail) {
    issues.push_back(BuildIssue::make(severity, std::move(title), std::move(detail)));
}

// The overload with an error code does not throw: a path whose state cannot be read counts as
// absent, and so does a link whose target is gone.
bool existsAtPath(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

// Goes by the extension in any letter case and does not open the file. An unset path is no ISO.
bool isISO(const std::optional<fs::path>& url) {
    return url && lowercasedText(url->extension().string()) == ".iso";
}

std::string joinedNames(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& name : names)
        out += (out.empty() ? "" : ", ") + name;
    return out;
}

// Two paths of one file: the same device and inode when both exist, the same resolved path
// otherwise (the output image usually does not exist yet).
bool sameFile(const fs::path& a, const fs::path& b) {
    // Comparing identities also catches hard links, which no comparison of paths can show.
    const auto ia = DiskKit::HostFileIdentity::ofPath(a);
    const auto ib = DiskKit::HostFileIdentity::ofPath(b);
    if (ia && ib)
        return *ia == *ib;
    std::error_code ea, eb;
    // weakly_canonical resolves the part of the path that exists and only normalizes the rest, so
    // an image not yet written is still recognized when its folder is reached through a link.
    const fs::path ra = fs::weakly_canonical(fs::absolute(a, ea), ea);
    const fs::path rb = fs::weakly_canonical(fs::absolute(b, eb), eb);
    // When either path cannot be resolved, only the text is left to compare: "/a/./b" equals
    // "/a/b", but links go unnoticed.
    if (ea || eb)
        return a.lexically_normal() == b.lexically_normal();
    return ra == rb;
}

// The Kickstart version from the file's header. Only regular files of a Kickstart image's size
// are read, so a FIFO, a device or a huge sparse file named like a ROM cannot stall the window.
std::optional<std::pair<int, int>> kickstartHeaderVersion(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec))
        return std::nullopt;
    const auto size = fs::file_size(path, ec);
    // The size is tested before the read, as readHostFile is given no limit of its own.
    if (ec || !OrvaneCore::ROMValidator::isKickstartImageSize(int64_t(size)))
        return std::nullopt;
    const auto bytes = DiskKit::readHostFile(path);
    if (!bytes)
        return std::nullopt;
    return OrvaneCore::ROMValidator::headerVersion(*bytes);
}

// An empty text is not hexadecimal, and prefixes are refused: "D80001" passes, while "0xD80001"
// fails at the x.
bool isHex(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
}

} // namespace

// Findings keep the order of the checks and are not sorted by severity. An empty list is not the
// sign of a startable build, since a blank image always gets a note; callers have to look at the
// severities.
std::vector<BuildIssue> BuildValidator::validate() const {
    Issues issues;
    checkPaths(issues);
    checkKickstartResult(issues);
    if (vampireKickstartWarning)
        add(issues, IssueSeverity::warning, L("Vampire without Kickstart ROM"), *vampireKickstartWarning);
    checkInstallMedia(issues);
    if (isBlankImageMode)
        checkBlankImage(issues);
    checkAssets(issues);
    // checkBootableImage inserts the partition layout findings itself, among its own. Adding them
    // here for both modes would list them twice.
    if (isBlankImageMode)
        issues.insert(issues.end(), partitionLayoutIssues.begin(), partitionLayoutIssues.end());
    else
        checkBootableImage(issues);
    checkWhatFailsHalfWay(issues);
    // Has to come after every other check, because the engine's own finding is added only when no
    // error has been found so far.
    const bool anyError = std::any_of(issues.begin(), issues.end(),
                                      [](const BuildIssue& i) { return i.severity == IssueSeverity::error; });
    if (!anyError && enginePreflightIssue)
        issues.push_back(*enginePreflightIssue);
    return issues;
}

// Collects the chosen paths with their labels and tests them in one loop at the end. Unset paths
// are passed over there: this check says that a chosen path is gone, while the later checks say
// that a needed one was not chosen.
void BuildValidator::checkPaths(Issues& issues) const {
    std::vector<std::pair<std::string, URL>> entries;
    entries.emplace_back(L("Assets folder"), assetsRootURL);
    // A missing output folder is said once, here, where the guided build's review hears it too.
    std::error_code noFolder;
    // A bare file name such as "image.hdf" has an empty parent path and is not tested. A folder
    // whose state cannot be read is reported as missing.
    if (builtImageURL && !builtImageURL->parent_path().empty() &&
        !fs::is_directory(builtImageURL->parent_path(), noFolder))
        add(issues, IssueSeverity::error, L("Output folder missing"),
            L("The folder for the output image does not exist: %@", {builtImageURL->parent_path().string()}));
    if (requiresInstallMediaForBuild) {
        entries.emplace_back(L("Install media"), installMediaURL);
        entries.emplace_back(L("ADF source folder"), adfFolderOverrideURL);
    }
    if (!isBlankImageMode) {
        entries.emplace_back(L("Roadshow archive"), roadshowFullURL);
        entries.emplace_back(L("P96 iComp archive"), p96IcompArchiveURL);
        entries.emplace_back(L("Boing Bag 1"), boingBag1URL);
        entries.emplace_back(L("Boing Bag 2"), boingBag2URL);
        // These files matter only while their package is selected, so a path left over from a
        // deselected package raises nothing. The table holds pointers to the fields and copies a
        // path only when it is added to the entries.
        const std::pair<const char*, std::pair<const char*, const URL*>> keyed[] = {
            {"whdload", {"WHDLoad kickstarts", &whdloadKickstartsURL}},
            {"ibrowse", {"IBrowse key file", &ibrowseKeyFileURL}},
            {"govd", {"GoVD key file", &govdKeyFileURL}},
            {"imp3", {"IMP3 registration", &imp3RegFileURL}},
        };
        for (const auto& [package, entry] : keyed)
            if (selectedPackageIDs.count(package))
                entries.emplace_back(L(entry.first), *entry.second);
    }
    for (const auto& [label, url] : entries) {
        if (!url || existsAtPath(*url))
            continue;
        add(issues, IssueSeverity::error, L("%@ not accessible", {label}),
            L("Path does not exist or volume is not mounted: %@", {url->string()}));
    }
}

// Adds one finding at most: each step returns once it has reported, so a file that is no Kickstart
// at all is not also called unsuitable for the release. Without a validation result, only the
// first step can say anything.
void BuildValidator::checkKickstartResult(Issues& issues) const {
    // A file the user named is checked whether or not this build needs one: a path to nothing or
    // a file no Kickstart can be is a mistake either way.
    if (kickstartURL)
        if (auto issue = BuildPreflightChecks::notAKickstart(*kickstartURL, romValidationResult)) {
            issues.push_back(std::move(*issue));
            return;
        }
    if (!romValidationResult)
        return;
    // Whoever starts the ROM, the system this build installs must start from it: a card's Emu68,
    // or the emulator whose configuration names it. A 3.2 image soft-kicks its own Kickstart from
    // a 3.1 ROM with the Update disk's start-up, which a PiStorm card does not use: Emu68 starts
    // the ROM file itself.
    if (!isBlankImageMode && kickstartURL)
        if (auto issue = BuildPreflightChecks::kickstartForRelease(
                *kickstartURL, *romValidationResult, effectiveInstallMediaVersion,
                targetPlatform != TargetPlatform::pistorm && updateADFAvailable)) {
            issues.push_back(std::move(*issue));
            return;
        }
    // The remaining findings concern only a build that needs a Kickstart. In a build that needs
    // none, an encrypted or unknown ROM passes without a word here.
    if (!requiresKickstartForBuild)
        return;
    using Kind = OrvaneCore::ROMValidationResult::Kind;
    // An unknown hash is only a warning and leaves the build possible; encrypted, oversized and
    // unreadable files are errors. Without a default label, a compiler can warn when a new kind is
    // not handled.
    switch (romValidationResult->kind) {
    case Kind::knownGood:
    case Kind::headerRecognized:
        break;
    case Kind::knownEncrypted:
        add(issues, IssueSeverity::error, L("Encrypted ROM"),
            L("Kickstart ROM is Cloanto encrypted and requires a rom.key file."));
        break;
    case Kind::unknownHash:
        add(issues, IssueSeverity::warning, L("Unknown ROM"),
            L("ROM hash not in database. It may still work."));
        break;
    case Kind::tooLarge:
    case Kind::unreadable:
        add(issues, IssueSeverity::error, L("Invalid ROM"), L("Kickstart ROM could not be validated."));
        break;
    }
}

// A blank image is asked only for a source of FastFileSystem and then returns. A bootable one goes
// through three steps: the type of the install file, the state of the ADF folder, and what the
// chosen release still lacks.
void BuildValidator::checkInstallMedia(Issues& issues) const {
    const bool iso = isISO(installMediaURL);
    if (isBlankImageMode) {
        // Either source is enough, the ADF folder or an ISO; install media with another extension
        // does not count.
        if (blankBuildNeedsInstallMediaForFilesystemHandler && !adfFolderOverrideURL && !iso)
            add(issues, IssueSeverity::error, L("Missing filesystem source media"),
                L("Blank builds skip OS installation, but FFS-formatted partitions still need an ADF source "
                  "folder "
                  "or ISO so the build can extract FastFileSystem. Switch the Amiga partitions to PFS3 to "
                  "build "
                  "without media."));
        return;
    }
    // Such a file does not count as an ISO further down either, so without an ADF folder a second
    // error about missing media follows.
    if (installMediaURL && !iso)
        add(issues, IssueSeverity::error, L("Invalid install ISO"),
            L("Install media must be a .iso file. Use ADF source folder for ADF files."));
    // Findings about the ADF folder are held back when an ISO is set and for AmigaOS 3.9, which
    // needs its CD. A folder that cannot be read gets its own finding instead of the finer ones,
    // as these depend on its contents.
    if (adfFolderUnreadable && !iso && effectiveInstallMediaVersion != AmigaOSVersion::v39) {
        issues.push_back(*adfFolderUnreadable);
    } else if (adfFolderOverrideURL && !iso && effectiveInstallMediaVersion != AmigaOSVersion::v39) {
        // Install disks without the Workbench disk are named for the one that is missing; the disks
        // left out say why one of them is none, unless the folder holds no system at all.
        auto noSystem =
            missingWorkbenchDisk
                ? std::nullopt
                : BuildPreflightChecks::adfFolderWithoutSystem(*adfFolderOverrideURL, adfInfoList);
        // Of these two findings at most one appears, since noSystem stays empty when the Workbench
        // disk is missing. The disks left out are therefore still listed in that case.
        if (missingWorkbenchDisk)
            issues.push_back(
                BuildPreflightChecks::workbenchDiskMissing(*adfFolderOverrideURL, *missingWorkbenchDisk));
        else if (noSystem)
            issues.push_back(std::move(*noSystem));
        if (!noSystem)
            if (auto leftOut = BuildPreflightChecks::adfsLeftOut(adfsLeftOut, adfRelease))
                issues.push_back(std::move(*leftOut));
        for (auto& issue : BuildPreflightChecks::disksOfOneLabel(disksOfOneLabel))
            issues.push_back(std::move(issue));
    }
    // For 3.9 the three parts are tested one by one, so a user who has chosen nothing sees three
    // errors at once. The other two branches test the same condition and differ only in their
    // wording.
    switch (effectiveInstallMediaVersion) {
    case AmigaOSVersion::v39:
        if (!iso)
            add(issues, IssueSeverity::error, L("Missing AmigaOS 3.9 ISO"),
                L("AmigaOS 3.9 requires the CD ISO plus Boing Bag updates."));
        if (!boingBag1URL)
            add(issues, IssueSeverity::error, L("Missing Boing Bag 1"),
                L("Select the Boing Bag 1 update (.lha) for AmigaOS 3.9."));
        if (!boingBag2URL)
            add(issues, IssueSeverity::error, L("Missing Boing Bag 2"),
                L("Select the Boing Bag 2 update (.lha) for AmigaOS 3.9."));
        break;
    case AmigaOSVersion::unknown:
        if (!iso && !adfFolderOverrideURL)
            add(issues, IssueSeverity::error, L("No source media"),
                L("Select an ADF source folder (preferred) or an AmigaOS ISO."));
        break;
    default:
        if (!adfFolderOverrideURL && !iso)
            add(issues, IssueSeverity::error, L("Missing ADF source"),
                L("Select an ADF source folder or an AmigaOS CD ISO."));
        break;
    }
}

// The two problems arrive as finished texts in optional fields, and an unset field means nothing
// was found. The closing note is added to every blank build and differs between a PiStorm card and
// the other targets.
void BuildValidator::checkBlankImage(Issues& issues) const {
    if (bootMenuLimitProblem)
        add(issues, IssueSeverity::error, L("Boot menu too large"), *bootMenuLimitProblem);
    if (partitionContentSourceError)
        add(issues, IssueSeverity::error, L("Invalid partition content source"),
            *partitionContentSourceError);
    add(issues, IssueSeverity::info, L("Blank Amiga partitions mode"),
        targetPlatform == TargetPlatform::pistorm
            ? L("PiStorm FAT boot files will still be created. Assigned partition directories are copied "
                "into the "
                "matching Amiga partitions, and all AmigaOS/package setup is skipped.")
            : L("Amiga partitions will be created and formatted. Assigned partition directories are copied "
                "into "
                "the matching partition roots, and all AmigaOS/package setup is skipped."));
}

std::string BuildValidator::assetsCopyFailed(const std::string& failure) {
    return L("The Assets folder Orvane ships could not be copied into its data folder on this computer "
             "(%@). Make room on that disk and build again, or select an Assets folder.",
             {failure});
}

// Without an Assets folder there is nothing further to look into, so this ends with one error: the
// reason the copy failed if there is one, else the request to select a folder.
void BuildValidator::checkAssets(Issues& issues) const {
    if (!assetsRootURL) {
        if (assetsCopyFailure)
            add(issues, IssueSeverity::error, L("The Assets folder could not be copied"),
                assetsCopyFailed(*assetsCopyFailure));
        else
            add(issues, IssueSeverity::error, L("No Assets folder"), L("Select an Assets folder."));
        return;
    }
    const fs::path& assets = *assetsRootURL;
    if (!isBlankImageMode && !existsAtPath(assets / "AmigaFiles/System"))
        add(issues, IssueSeverity::error, L("Missing System payload"),
            L("Assets/AmigaFiles/System directory not found."));
    // The sources are asked in turn: a handler the user chose, then the Assets folder, then the
    // download cache. The cache is not touched when one of the first two has already answered.
    if (usesPFS3 && !pfs3HandlerChosen && !OrvaneCore::PFS3Handler::assetsPFS3Archive(assets)) {
        // A disk of this computer that fails while the cached archive or its pin is read is said
        // rather than thrown out of the check (the build would meet the same fault and end); the
        // archive is then not said to be missing.
        bool cached = false;
        try {
            cached = OrvaneCore::PFS3Handler::cachedPFS3Archive().has_value();
        } catch (const std::exception& error) {
            add(issues, IssueSeverity::error, L("The disk failed while pfs3aio.lha was looked for"),
                L("This computer's disk failed while the downloaded PFS3 archive was checked: %@",
                  {error.what()}));
            // Not a claim that the archive is there: it keeps both findings below from being added
            // to the disk error.
            cached = true;
        }
        // The same lack weighs differently: offline the archive cannot be fetched, which is an
        // error, while online the build downloads it and a warning is enough.
        if (!cached && offline)
            add(issues, IssueSeverity::error, L("The PFS3 handler cannot be had"),
                L("A PFS3 partition needs the handler pfs3aio from pfs3aio.lha: this computer is set to work "
                  "offline, and neither the Assets folder nor the download cache holds it. Put pfs3aio.lha "
                  "(Aminet disk/misc) into %@, choose the PFS3 handler in Settings, or go online and build "
                  "again.",
                  {(assets / "AmigaFiles" / "LocalAmigaPackages").string()}));
        else if (!cached)
            add(issues, IssueSeverity::warning, L("PFS3 archive missing"),
                L("PFS3 selected but pfs3aio.lha not found in Assets. It will be downloaded during build."));
    }
    if (!isBlankImageMode) {
        const char* templates[] = {"AmigaFiles/System/Prefs/Env-Archive/Sys/screenmode.prefs",
                                   "AmigaFiles/PrefsTemplates/ScreenMode.prefs",
                                   "AmigaFiles/System/Prefs/ScreenMode.prefs"};
        // Any one of the three places is enough. The finding is a mere note, as the build goes on
        // and leaves the screen mode preferences unpatched.
        if (std::none_of(std::begin(templates), std::end(templates),
                         [&](const char* t) { return existsAtPath(assets / t); }))
            add(issues, IssueSeverity::info, L("ScreenMode.prefs template missing"),
                L("Screen mode preferences will not be patched on the image."));
    }
}

// The checks that only a system meant to boot needs; a blank image skips them all. They do not end
// early on an error, so one pass can report several independent problems.
void BuildValidator::checkBootableImage(Issues& issues) const {
    // Picks the names of one category whose status is missing, in the order of adfInfoList.
    auto missingADFs = [&](BuildKit::ADFCategory category) {
        std::vector<std::string> names;
        for (const auto& adf : adfInfoList)
            if (adf.category == category && adf.status == OrvaneCore::ADFStatus::missing)
                names.push_back(adf.name);
        return names;
    };
    // What a folder that cannot be listed lacks is not known; its own finding says so.
    if (!adfFolderUnreadable) {
        // The title carries the count and the detail the names, so two missing disks read "Missing
        // required ADFs (2)". These stay warnings; having no source at all is an error that
        // checkInstallMedia raises.
        if (const auto names = missingADFs(BuildKit::ADFCategory::required); !names.empty())
            add(issues, IssueSeverity::warning,
                L("Missing required ADFs (%lld)", {static_cast<long long>(names.size())}),
                joinedNames(names));
        if (const auto names = missingADFs(BuildKit::ADFCategory::locale); !names.empty())
            add(issues, IssueSeverity::warning,
                L("Missing locale ADFs (%lld)", {static_cast<long long>(names.size())}), joinedNames(names));
    }

    // Says only that the second folder is unset. One that is set but does not exist is reported by
    // checkPaths, provided the WHDLoad package is selected.
    if (whdGamesFolderURL && !whdloadKickstartsURL)
        add(issues, IssueSeverity::warning, L("WHDLoad games without Kickstart images"),
            L("A WHDLoad games folder is set but no WHDLoad kickstarts folder. Many games need kick13/kick31 "
              "images "
              "in DEVS:Kickstarts — set the WHDLoad kickstarts folder if your games fail to launch."));

    const bool uaeLike =
        emulatorProfile == EmulatorProfile::uae || emulatorProfile == EmulatorProfile::amiberry;
    // Asks for the package in effectiveSelectedPackages, not in the selectedPackageIDs that
    // checkPaths uses for the key files.
    if (targetPlatform == TargetPlatform::emulator && uaeLike && !emulatorEnableRTG &&
        std::find(effectiveSelectedPackages.begin(), effectiveSelectedPackages.end(), "scummvm") !=
            effectiveSelectedPackages.end())
        add(issues, IssueSeverity::warning, L("ScummVM needs RTG"),
            L("ScummVM (RTG build) opens on a Picasso96 screen. Enable RTG (uaegfx) or ScummVM will not "
              "start on "
              "this image."));

    checkOS32Kickstart(issues);
    issues.insert(issues.end(), partitionLayoutIssues.begin(), partitionLayoutIssues.end());

    if (networkStack == NetworkStack::roadshowFull && !roadshowFullURL)
        add(issues, IssueSeverity::info, L("Roadshow Full not provided"),
            L("Will fall back to Roadshow Demo if available. Provide Roadshow.lha for the full version."));

    if (targetPlatform == TargetPlatform::classic)
        checkClassicHardware(issues);

    // The condition does not look at a CPU setting, so this is a reminder that comes with every
    // such combination, even if the CPU is already set correctly on the device.
    if (targetPlatform == TargetPlatform::emulator && emulatorProfile == EmulatorProfile::mister &&
        misterCore == MiSTerCore::minimig && emulatorEnableRTG)
        add(issues, IssueSeverity::warning, L("MiSTer RTG requires 68020+ CPU"),
            L("Set the MiSTer OSD CPU to 68020 or better before booting this image, otherwise Picasso96 will "
              "refuse "
              "to start."));

    checkPicasso96(issues);
    checkPackageRows(issues);

    if (p96IcompArchiveURL && !existsAtPath(*p96IcompArchiveURL))
        add(issues, IssueSeverity::warning, L("iComp P96 archive not found"),
            L("Configured archive path does not exist: %@", {p96IcompArchiveURL->string()}));
}

// Covers two separate needs of the 3.2 releases: the Update disk among the sources, and for a
// classic machine the version of the ROM it starts from. PiStorm cards are left out, as Emu68
// starts the ROM file itself and uses no soft-kick.
void BuildValidator::checkOS32Kickstart(Issues& issues) const {
    if (targetPlatform == TargetPlatform::pistorm)
        return;
    const auto v = effectiveInstallMediaVersion;
    // The releases are listed one by one: a new 3.2 value has to be added here, or it gets none of
    // the findings below.
    const bool os32 = v == AmigaOSVersion::v32 || v == AmigaOSVersion::v321 || v == AmigaOSVersion::v322 ||
                      v == AmigaOSVersion::v3221 || v == AmigaOSVersion::v323;
    if (!os32)
        return;
    // A folder that is not there, or cannot be listed, has its own finding; what it lacks is beside
    // the point.
    const bool folderMissing = adfFolderOverrideURL && !isISO(installMediaURL) &&
                               (!existsAtPath(*adfFolderOverrideURL) || adfFolderUnreadable.has_value());
    // folderMissing counts only while the folder is the source, not when an ISO is set. The lack
    // of the Update disk is a warning for the first two releases and an error for the later ones.
    if (!updateADFAvailable && !folderMissing)
        add(issues,
            (v == AmigaOSVersion::v32 || v == AmigaOSVersion::v321) ? IssueSeverity::warning
                                                                    : IssueSeverity::error,
            L("No 3.2.x Update disk — image won't boot on a 3.1 ROM"),
            L("No Update*.adf found in the ADF sources. The hard-drive Startup-Sequence that soft-kicks a "
              "3.1 "
              "(sub-V47) ROM comes from the 3.2.x Update disk; without it the image only boots on a machine "
              "with a "
              "physical V47 ROM. Add the Update disk of a 3.2.x point release (e.g. Update3.2.3.adf) to the "
              "ADF "
              "folder."));
    if (targetPlatform != TargetPlatform::classic)
        return;
    // No file chosen, a file of the wrong size and a header without a version all give nothing
    // here, and they share the general advice below.
    const auto version = kickstartURL ? kickstartHeaderVersion(*kickstartURL) : std::nullopt;
    if (!version) {
        add(issues, IssueSeverity::info, L("OS 3.2.x needs Kickstart 3.1 or newer in the machine"),
            L("A physical Kickstart 3.2 (V47) ROM is ideal; a 3.1 (V40) ROM works because the image "
              "soft-kicks the "
              "V47 modules at startup. A stock A3000 or A4000 has 3.0 (V39), which is BELOW that floor - "
              "3.2.x will "
              "not boot on it however the image is built. Those machines need new ROMs, or an OS 3.1 build. "
              "(On "
              "accelerated hardware a real V47 ROM is worth it anyway: it skips the soft-kick, which is the "
              "delicate "
              "part of the boot.)"));
    } else if (version->first <= 39) {
        // The first number is the major version: a file that reads as 39 gets this warning, one
        // that reads as 40 gets nothing.
        add(issues, IssueSeverity::warning, L("That ROM is too old for OS 3.2.x"),
            L("The selected Kickstart reads as V%lld. OS 3.2.x needs Kickstart 3.1 (V40) or newer in the "
              "machine: it "
              "boots on an older ROM by soft-kicking the V47 modules at startup, and that mechanism itself "
              "requires "
              "V40. On a V39 (OS 3.0) machine 3.2.x will not boot at all. Fit Kickstart 3.2 ROMs, or build "
              "OS 3.1 "
              "instead.",
              {static_cast<long long>(version->first)}));
    }
}

// The card, the network path and the screen mode are judged independently, so one setup can
// collect several errors.
void BuildValidator::checkClassicHardware(Issues& issues) const {
    if (!supports(classicRTGCard, classicMachine))
        add(issues, IssueSeverity::error, L("Unsupported RTG card for machine"),
            L("%@ is only available on compatible machines.", {displayName(classicRTGCard)}));
    if (classicNetworkCard == ClassicNetworkCard::a314) {
        if (!isRoadshow(networkStack))
            add(issues, IssueSeverity::error, L("A314 requires Roadshow"),
                L("The A314 clockport network path uses Roadshow. Select Roadshow Demo or Roadshow Full "
                  "before "
                  "building."));
        // The override fields count only while the override is switched on; otherwise leftovers in
        // them are ignored.
        if (a314ConfigOverrideEnabled) {
            // Format and presence are tested apart, so the findings do not overlap: two empty
            // fields give the one error below, while "D80001" with an empty interrupt gives none,
            // as one value is enough.
            if (!a314ClockportAddressOverride.empty() && !isHex(a314ClockportAddressOverride))
                add(issues, IssueSeverity::error, L("Invalid A314 clockport address"),
                    L("Use a hexadecimal clockport address such as D80001."));
            if (a314ClockportAddressOverride.empty() && a314InterruptOverride.empty())
                add(issues, IssueSeverity::error, L("A314 config is empty"),
                    L("The optional A314 override is enabled, but neither a clockport address nor an "
                      "interrupt value "
                      "is set."));
            if (!a314InterruptOverride.empty() && !parseSignedDecimal(a314InterruptOverride))
                add(issues, IssueSeverity::error, L("Invalid A314 interrupt"),
                    L("The optional A314 interrupt override must be a numeric value."));
        }
    }
    if (classicRTGCard != ClassicRTGCard::none) {
        // Chipset modes do not use the card, so choosing one together with a card is treated as a
        // contradiction and not silently accepted.
        if (!selectedModeUsesRTG)
            add(issues, IssueSeverity::error, L("RTG card needs an RTG screen mode"),
                L("A Classic RTG card is selected but the current screen mode is native chipset. Choose an "
                  "RTG screen "
                  "mode to install the card's runtime, or set the RTG card to None."));
        if (classicRTGCard == ClassicRTGCard::pVision) {
            // Because this error covers a P-Vision card without the archive, checkPicasso96 leaves
            // that card out of its own warning about a missing Picasso96.
            if (!p96IcompArchiveURL)
                add(issues, IssueSeverity::error, L("P-Vision requires commercial Picasso96"),
                    L("P-Vision needs the Picasso96 iComp archive (3.6.3 or newer). Aminet shareware "
                      "fallback is "
                      "intentionally disabled for this card."));
            if (classicAccelerator == ClassicAccelerator::none)
                add(issues, IssueSeverity::info, L("P-Vision without MMU accelerator"),
                    L("P-Vision can still boot in RTG, but without an MMU-backed accelerator only reduced "
                      "VRAM is "
                      "available."));
        }
    }
}

// Counts the possible sources of Picasso96, which only an RTG screen mode needs: a selected Assets
// package, the Aminet package and the iComp archive. None is a warning, and a source next to the
// iComp archive is a note.
void BuildValidator::checkPicasso96(Issues& issues) const {
    if (!selectedModeUsesRTG)
        return;
    const bool assetsP96 =
        std::any_of(effectiveSelectedPackages.begin(), effectiveSelectedPackages.end(),
                    [](const std::string& id) { return PackageResolver::looksLikePicasso96(id); });
    const bool aminetP96 =
        effectiveSelectedAminetPackages.count(PackageResolver::aminetPicasso96PackageID) > 0;
    const bool icomp = p96IcompArchiveURL.has_value();
    // Each of the other sources is paired with the iComp archive separately, so with all three set
    // this note and the last one below both appear, under the same title.
    if (assetsP96 && icomp)
        add(issues, IssueSeverity::info, L("Multiple P96 sources selected"),
            L("Both Assets Picasso96 package and iComp archive are configured. This may install Picasso96 "
              "twice."));
    if (!assetsP96 && !aminetP96 && !icomp && classicRTGCard != ClassicRTGCard::pVision)
        add(issues, IssueSeverity::warning, L("P96 package missing for RTG mode"),
            L("RTG screen mode selected but no Picasso96 source is available (Assets package, Aminet "
              "shareware "
              "fallback, or iComp archive)."));
    if (aminetP96 && icomp)
        add(issues, IssueSeverity::info, L("Multiple P96 sources selected"),
            L("Both Aminet Picasso96 shareware and iComp archive are configured. This may install Picasso96 "
              "twice."));
}

// Returns the first problem as a text for the user, or nothing when the file passes. Only its
// identity, extension and size are judged; the size comes from the caller, and the contents are
// not read.
std::optional<std::string> BuildValidator::kickstartFileIssues(const fs::path& kickstartURL,
                                                               const fs::path& outputURL, int64_t fileSize) {
    // By identity, not by name: a link to the output image would otherwise pass, and the build
    // would overwrite the ROM.
    if (sameFile(kickstartURL, outputURL))
        return L("Kickstart ROM and output image are the same file.");
    std::string extension = kickstartURL.extension().string();
    // Drops the dot, so ".ROM" becomes "rom". A file named just ".rom" has no extension by the
    // rules of std::filesystem and ends at the last message.
    if (!extension.empty())
        extension = lowercasedText(extension.substr(1));
    if (extension == "rom" || extension == "bin") {
        // The limit is 32 MiB, and a file of exactly that size still passes.
        if (fileSize <= 33'554'432)
            return std::nullopt;
        // The shift divides by 1048576 and rounds down: 50000000 bytes are reported as 47 MB.
        return L("Selected Kickstart file is too large (%lld MB).", {static_cast<long long>(fileSize >> 20)});
    }
    if (!extension.empty())
        return L("Kickstart file must be a .rom or .bin (you selected: .%@).", {extension});
    return L("Kickstart file must be a .rom or .bin (you selected: .(none)).");
}

// Joins the missing inputs into one sentence, in the fixed order of the tests. With the first
// three missing it reads "an output image, an Assets folder and a Kickstart ROM".
std::string BuildValidator::blankPartitionIssues(const BlankBuildLacks& lacks) {
    std::vector<std::string> needed;
    if (lacks.outputImage)
        needed.push_back(L("an output image"));
    if (lacks.assetsFolder)
        needed.push_back(L("an Assets folder"));
    if (lacks.kickstart)
        needed.push_back(L("a Kickstart ROM"));
    if (lacks.fileSystemMedia)
        needed.push_back(L("AmigaOS media for FastFileSystem (or PFS3 as the selected filesystem)"));
    if (needed.empty())
        return L("This blank-partition build has every input it needs.");
    // Copied before pop_back, which destroys the last element; a reference to it would dangle.
    std::string list = needed.back();
    if (needed.size() > 1) {
        needed.pop_back();
        list = joinedNames(needed) + L(" and ") + list;
    }
    return L("This blank-partition build still needs %@.", {list});
}

// Gathers findings from BuildPreflightChecks for the fields filled in beforehand. An unset field
// or an empty list skips its check, so silence here can also mean that nothing was examined.
void BuildValidator::checkWhatFailsHalfWay(Issues& issues) const {
    const auto append = [&issues](std::vector<BuildIssue> found) {
        issues.insert(issues.end(), found.begin(), found.end());
    };
    // Only a blank image takes over the contents of the assigned folders, so their names are
    // examined there. In a bootable build the folders are instead reported as unused.
    if (isBlankImageMode) {
        for (const auto& source : sourceFolders)
            append(BuildPreflightChecks::sourceFolderNames(source));
    } else {
        append(BuildPreflightChecks::unusedSourceFolders(amigaPartitions));
    }
    append(BuildPreflightChecks::unreadableInstallDisks(installDisks));
    for (const auto& [what, folder] : copiedFolders)
        if (auto issue = BuildPreflightChecks::unreadableEntries(folder, what))
            issues.push_back(std::move(*issue));
    // Without a known release the text stays unset, and the findings below are asked for without
    // one.
    const auto release =
        adfRelease ? std::optional(OSInstallStaging::versionText(*adfRelease)) : std::nullopt;
    append(BuildPreflightChecks::fastFileSystemFindings(plannedPartitions, handlerCheck, release));
    // The finding names the Assets folder and so needs its path. When that is unset, checkAssets
    // has already added an error.
    if (bootBundleUnavailable && assetsRootURL)
        issues.push_back(BuildPreflightChecks::bootBundleUnavailable(*assetsRootURL));
    for (const auto& download : unavailableDownloads)
        issues.push_back(BuildPreflightChecks::downloadUnavailable(download, offline));
    // The room is judged only when the output image, the expected writes and the temporary folder
    // are all known.
    if (builtImageURL && buildWrites && temporaryFolder)
        append(BuildPreflightChecks::notEnoughRoom(*builtImageURL, *temporaryFolder, *buildWrites));
}

// Reports what the package list cannot install, from a coverage worked out beforehand. LhA is an
// error because every bootable system gets it; the other packages are warnings, since the build
// goes on without them.
void BuildValidator::checkPackageRows(Issues& issues) const {
    const auto& coverage = packageRowCoverage;
    if (coverage.lhaWithoutRow)
        add(issues, IssueSeverity::error, L("LhA cannot be installed"),
            L("Every bootable system gets C:lha, and no row of ListofPackagestoInstall.CSV installs "
              "lha_68k.lha: put your own ListofPackagestoInstall.CSV with a row for it into %@ (it is read "
              "before the one Orvane ships).",
              {packageListFolder}));
    if (!coverage.packagesWithoutRows.empty()) {
        // Each one with the reason the build's summary gives it once it is left out.
        std::vector<std::string> named;
        // Every name carries the same reason, which depends only on whether a list was found.
        for (const auto& name : coverage.packagesWithoutRows)
            named.push_back(L("%@ — %@", {name, PackageRowCoverage::leftOutReason(coverage.listFound)}));
        std::string list;
        // Separated by "; " and not through joinedNames, so that an entry with its reason stays
        // apart from the next.
        for (const auto& one : named)
            list += (list.empty() ? "" : "; ") + one;
        add(issues, IssueSeverity::warning,
            L("Packages that will not be installed (%lld)",
              {static_cast<long long>(coverage.packagesWithoutRows.size())}),
            L("%@. Deselect them, or put your own ListofPackagestoInstall.CSV with rows for them into %@ (it "
              "is read before the one Orvane ships).",
              {list, packageListFolder}));
    }
}

} // namespace Orvane
