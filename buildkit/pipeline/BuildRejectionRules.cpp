/*
 * Decides before a build starts whether its settings can be built, and returns the first reason
 * why not. rejection() picks the check for the target platform, and that check runs small rules in
 * a fixed order, each returning nothing when satisfied. The order therefore determines which of
 * several problems the user hears about first. The rules read the settings and ask the file system
 * about chosen paths; they change neither.
 */
#include <algorithm>
#include <filesystem>

#include "buildkit/inspect/Utf8Text.hpp"
#include "buildkit/model/BuildSettings.hpp"
#include "buildkit/packages/AminetArchiveNames.hpp"
#include "buildkit/packages/PackageInstallCatalog.hpp"
#include "buildkit/pipeline/FullEmulatorBuildEngine.hpp"
#include "buildkit/steps/network/MiSTerNetworkStep.hpp"

namespace BuildKit {

namespace fs = std::filesystem;

namespace {

// The rules only ask the host whether chosen files are still there; a question that fails
// counts as missing.
bool exists(const std::string& path) {
    // This overload reports an error through ec and returns false, where the one without it would
    // throw out of the rules.
    std::error_code ec;
    return fs::exists(path, ec);
}

bool isDirectoryPath(const std::string& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// A missing optional text counts as empty, and an empty path as none chosen.
std::optional<std::string> chosen(const std::optional<std::string>& path) {
    if (!path || path->empty())
        return std::nullopt;
    return path;
}

// Compares exactly, including letter case; a caller that wants any case lowers the value first.
bool isIn(const std::string& value, std::initializer_list<const char*> list) {
    return std::any_of(list.begin(), list.end(), [&](const char* one) { return value == one; });
}

// Set, not empty and not "none" in any case.
bool namesSomething(const std::optional<std::string>& value) {
    // The order matters: the value is dereferenced only once it is known to be set. "None" and
    // "NONE" count as nothing chosen.
    return value && !value->empty() && lowercasedText(*value) != "none";
}

// A path of "-" counts as no ROM without asking the disk, and an empty path fails the existence
// test.
bool kickstartMissing(const BuildSettings& settings) {
    return settings.kickstartPath == "-" || !exists(settings.kickstartPath);
}

// An exact match: unlike card names, "None" or an empty stack is not accepted here.
bool stackIsSupported(const std::string& stack) {
    return stack == "none" || stack == "roadshow";
}

// The ADF folder wins over the CD image: when one is chosen the CD is not looked at.
std::optional<BuildRejection> osSourceRule(const BuildSettings& settings) {
    // The ADF path must be a directory, while the CD image below merely has to exist. A chosen ADF
    // folder that has gone is rejected even when a usable CD image is set too.
    if (const auto adf = chosen(settings.adfDirPath))
        return isDirectoryPath(*adf) ? std::nullopt : std::optional(BuildRejection::adfFolderMissing(*adf));
    if (const auto iso = chosen(settings.isoPath))
        return exists(*iso) ? std::nullopt : std::optional(BuildRejection::isoMissing(*iso));
    return BuildRejection::noOSSource();
}

// Without resolved packages the staging folder is irrelevant and may be unset. With some, it has
// to exist; its contents are not examined.
std::optional<BuildRejection> stagingRule(const BuildSettings& settings) {
    if (settings.resolvedPackages.empty())
        return std::nullopt;
    const auto staging = chosen(settings.packagesStagingDirPath);
    if (!staging || !exists(*staging))
        return BuildRejection::packageStagingMissing();
    return std::nullopt;
}

// Every package the build installs from an archive must be one the install steps can place: an
// archive that only a special installer handles must be one that some installer owns.
std::optional<BuildRejection> packageRule(const BuildSettings& settings) {
    for (const auto& package : settings.resolvedPackages) {
        // Packages with this strategy, and script-managed ones below, skip the archive checks but
        // still count for stagingRule at the end.
        if (package.strategy == InstallStrategy::archiveTree)
            continue;
        const auto entry = PackageInstallCatalog::package(package.id);
        if (entry && std::holds_alternative<PackageInstallSource::ScriptManaged>(entry->source.value))
            continue;
        // The catalogue's archive name takes precedence over the one the package carries; with
        // neither, the name stays empty and the package is refused below.
        std::string archive;
        if (entry && entry->archiveBasename())
            archive = *entry->archiveBasename();
        else
            archive = package.archive.value_or("");
        // handles() appears in both tests, so an archive it accepts always passes. What is refused
        // is a special archive that none of the three owners recognises; an ordinary archive is
        // not claimed and passes without an owner.
        const bool claimed =
            AminetArchiveNames::isSpecialArchive(archive) || AminetExplicitArchive::handles(archive);
        const bool owned = AminetExplicitArchive::handles(archive) ||
                           AminetArchiveNames::isStepOwnedArchive(archive) ||
                           AminetArchiveNames::isCPUVariantArchive(archive);
        // Reports the package's own archive field, which can differ from the catalogue name just
        // tested.
        if (archive.empty() || (claimed && !owned))
            return BuildRejection::packageNotInstallable(package.id, package.archive);
    }
    return stagingRule(settings);
}

std::optional<BuildRejection> rtgRule(const BuildSettings& settings) {
    if (!namesSomething(settings.classicRTGCard))
        return std::nullopt;
    const std::string& card = *settings.classicRTGCard;
    const std::string machine = settings.classicMachine.value_or("");
    // The one card tied to particular models, so it is kept out of the list below. An unset
    // machine is an empty string here and is rejected like an A4000.
    if (card == "PVision") {
        if (machine != "A600" && machine != "A1200")
            return BuildRejection::rtgCardNeedsMachine(card, {"A600", "A1200"});
    } else if (!isIn(card, {"VA2000", "ZZ9000", "VampireSAGA", "PicassoII", "PicassoII+", "PicassoIV",
                            "CyberVision64", "CyberVision64/3D", "RetinaBLT", "Spectrum", "Piccolo",
                            "PiccoloSD64", "A2410", "Domino", "Merlin", "UAEGFX"})) {
        return BuildRejection::rtgCardUnsupported(card);
    }
    // Both branches arrive here: a supported card on a suitable machine still needs a screen mode.
    if (settings.screenModeIDHex.empty())
        return BuildRejection::rtgCardNeedsScreenMode();
    return std::nullopt;
}

std::optional<BuildRejection> networkRule(const BuildSettings& settings) {
    const std::string& stack = settings.networkStackValue;
    if (!namesSomething(settings.classicNetworkCard)) {
        // The stack is checked even without a card, so an unknown stack is never silently ignored;
        // the false records that no card was chosen.
        if (!stackIsSupported(stack))
            return BuildRejection::networkStackUnsupported(stack, false);
        return std::nullopt;
    }
    const std::string& card = *settings.classicNetworkCard;
    if (!isIn(card,
              {"A314-CP", "Ariadne", "AriadneII", "A2065", "Hydra", "X-Surf", "X-Surf100", "EB920",
               "LanRover", "ZZ9000Net", "PicoWiFy", "V2ExpEth", "V4Net", "PCMCIA-NE2000", "PCMCIA-3Com"}))
        return BuildRejection::networkCardUnsupported(card);
    if (!stackIsSupported(stack))
        return BuildRejection::networkStackUnsupported(stack, true);
    return std::nullopt;
}

std::optional<BuildRejection> acceleratorRule(const BuildSettings& settings) {
    const std::string accelerator = settings.classicAccelerator.value_or("");
    // These names must match exactly, whereas the generic ones below match in any case: "None"
    // passes, but "aca1221" ends as unsupported.
    if (isIn(accelerator, {"ACA1221", "ACA1232", "ACA1233n", "ACA1234"})) {
        if (kickstartMissing(settings))
            return BuildRejection::acceleratorNeedsKickstart(accelerator);
        return std::nullopt;
    }
    if (!accelerator.empty() &&
        !isIn(lowercasedText(accelerator), {"none", "68030", "68040", "68060", "68080"}))
        return BuildRejection::acceleratorUnsupported(accelerator);
    return std::nullopt;
}

} // namespace

std::optional<BuildRejection> FullEmulatorBuildEngine::rejection(const BuildSettings& settings) {
    switch (settings.targetPlatform) {
    case TargetPlatform::pistorm:
        return pistormRejection(settings);
    case TargetPlatform::classic:
        return classicRejection(settings);
    case TargetPlatform::emulator:
        return emulatorRejection(settings);
    }
    return std::nullopt;
}

std::optional<BuildRejection> FullEmulatorBuildEngine::pistormRejection(const BuildSettings& settings) {
    // Already true when called through rejection(); it counts for a direct call.
    if (settings.targetPlatform != TargetPlatform::pistorm)
        return BuildRejection::wrongTarget(TargetPlatform::pistorm);
    if (settings.blankAmigaPartitions)
        return BuildRejection::blankPartitions();
    if (kickstartMissing(settings))
        return BuildRejection::missingKickstart();
    if (auto source = osSourceRule(settings))
        return source;
    // No card is considered on this path, so hasCard stays absent and the log uses its short form.
    if (!stackIsSupported(settings.networkStackValue))
        return BuildRejection::networkStackUnsupported(settings.networkStackValue, std::nullopt);
    // A card whose downloaded packages are gone would be built without them and reported done.
    return stagingRule(settings);
}

std::optional<BuildRejection> FullEmulatorBuildEngine::classicRejection(const BuildSettings& settings) {
    if (settings.blankAmigaPartitions)
        return BuildRejection::blankPartitions();
    const std::string machine = settings.classicMachine.value_or("");
    if (!isIn(machine, {"A500", "A600", "A1200", "A2000", "A3000", "A4000", "A4000T", "CD32"}))
        return BuildRejection::unknownMachine(settings.classicMachine);
    // The functions share one signature, which lets them sit in a single list. The first rejection
    // ends the loop, so a missing OS source is reported before a bad card, and packages come last.
    for (const auto& rule : {osSourceRule, rtgRule, networkRule, acceleratorRule, packageRule})
        if (auto rejection = rule(settings))
            return rejection;
    return std::nullopt;
}

std::optional<BuildRejection> FullEmulatorBuildEngine::emulatorRejection(const BuildSettings& settings) {
    if (settings.targetPlatform != TargetPlatform::emulator)
        return BuildRejection::wrongTarget(TargetPlatform::emulator);
    if (!settings.emulatorProfile)
        return BuildRejection::emulatorProfileUnsupported(std::nullopt);
    if (settings.blankAmigaPartitions)
        return BuildRejection::blankPartitions();
    if (auto source = osSourceRule(settings))
        return source;
    if (auto packages = packageRule(settings))
        return packages;
    // The address is checked just for the MiSTer profile with one of these two network kinds; in
    // other setups an invalid one does not block the build.
    const auto kind = MiSTerNetworkStep::networkKind(settings);
    if (settings.emulatorProfile == EmulatorProfile::mister &&
        (kind == MiSTerNetworkStep::NetworkKind::a2065 || kind == MiSTerNetworkStep::NetworkKind::zz9000Net))
        if (const auto field = settings.misterEthernet.invalidField())
            return BuildRejection::networkAddressInvalid(*field);
    return std::nullopt;
}

} // namespace BuildKit
