/*
 * Answers, for each row of the step table, whether its step applies to the build in hand. The
 * gates combine small helpers that read the target platform, the emulator profile, the chosen
 * cards and the screen mode from the context; some also look at the disk for staged archives or
 * asset folders. No gate changes the context or remembers an answer, so one asked early may answer
 * differently once an earlier step has recorded a Workbench version or a folder has been filled.
 * Where that matters for the progress total, a separate count condition stands beside the gate.
 */
#include "buildkit/engine/StepGates.hpp"

#include <algorithm>

#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/inspect/Utf8Text.hpp"
#include "buildkit/model/PackageExclusions.hpp"

namespace BuildKit {

namespace fs = std::filesystem;

namespace {

const BuildSettings& settingsOf(const FullBuildContext& context) {
    return context.settings;
}

TargetPlatform target(const FullBuildContext& context) {
    return context.settings.targetPlatform;
}

bool isClassic(const FullBuildContext& context) {
    return target(context) == TargetPlatform::classic;
}

bool isEmulator(const FullBuildContext& context) {
    return target(context) == TargetPlatform::emulator;
}

bool profileIs(const FullBuildContext& context, EmulatorProfile profile) {
    return context.settings.emulatorProfile == profile;
}

// Looks at the profile alone, not at the target platform; a gate that also depends on the target
// has to ask isEmulator itself, as emulatorCPULibs does.
bool isUAEOrAmiberry(const FullBuildContext& context) {
    return profileIs(context, EmulatorProfile::uae) || profileIs(context, EmulatorProfile::amiberry);
}

// An unset option becomes an empty string, so a caller can test a prefix or emptiness without
// checking for a value first.
std::string text(const std::optional<std::string>& value) {
    return value.value_or("");
}

// A card choice that names a card: set, not empty and not "none" in any case.
bool namesCard(const std::optional<std::string>& value) {
    return value && !value->empty() && lowercasedText(*value) != "none";
}

bool hasScreenMode(const FullBuildContext& context) {
    return !context.settings.screenModeIDHex.empty();
}

// The card name must match exactly, case included, and the target must be classic. As the setting
// holds one card, at most one of the gates that ask only this can hold in a build.
bool rtgCardIs(const FullBuildContext& context, const std::string& card) {
    return isClassic(context) && context.settings.classicRTGCard == card;
}

bool isA600OrA1200(const FullBuildContext& context) {
    if (!isClassic(context) || !context.settings.classicMachine)
        return false;
    std::string machine = *context.settings.classicMachine;
    // The machine name is compared in upper case, so "a1200" counts as "A1200". The cast to
    // unsigned char is needed because std::toupper is undefined for negative values, which a plain
    // char may hold for non-ASCII bytes.
    std::transform(machine.begin(), machine.end(), machine.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return machine == "A600" || machine == "A1200";
}

// The error_code overload makes a missing or unreadable path answer false instead of throwing out
// of a gate.
bool isDirectory(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

bool isDirectory(const std::optional<std::string>& path) {
    return path && !path->empty() && isDirectory(fs::path(*path));
}

// Lower-cased names in the package staging folder; none when it is missing or unreadable.
std::vector<std::string> stagedNames(const FullBuildContext& context) {
    std::vector<std::string> names;
    if (!context.settings.packagesStagingDirPath)
        return names;
    std::error_code ec;
    // A folder that cannot be opened sets ec, and the loop never starts. An error while stepping
    // on ends the loop but keeps the names read so far. The folder is read anew at each call, so
    // the answer follows what is staged at that moment.
    fs::directory_iterator it(*context.settings.packagesStagingDirPath, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec))
        names.push_back(lowercasedText(it->path().filename().string()));
    return names;
}

// The wanted names must be given in lower case and in full, because the staged names are
// lower-cased before the comparison: "WHDLoad.lha" on disk matches "whdload.lha", "whdload-2.lha"
// does not.
bool stagingHolds(const FullBuildContext& context, std::initializer_list<const char*> wanted) {
    const auto names = stagedNames(context);
    return std::any_of(names.begin(), names.end(), [&](const std::string& name) {
        return std::any_of(wanted.begin(), wanted.end(), [&](const char* one) { return name == one; });
    });
}

// A prefix test, so point releases count too: "3.2.2" holds and "3.1" does not. A version not yet
// detected answers false, and the count conditions have to treat that case themselves.
bool workbenchIs32Or39(const FullBuildContext& context) {
    return context.detectedWBVersion &&
           (context.detectedWBVersion->starts_with("3.2") || context.detectedWBVersion->starts_with("3.9"));
}

bool poseidonListed(const FullBuildContext& context) {
    return packageListIncludesPoseidon(context.settings.packagesCSV);
}

} // namespace

// The order of the two candidates is the rule: a user's own file wins over the shipped one. A
// folder of that name is passed over. `relative` must not be an absolute path, since joining one
// would replace the root instead of extending it.
std::optional<fs::path> userSuppliedAsset(const fs::path& assetsRoot, const std::string& relative) {
    for (const fs::path& candidate : {assetsRoot / "UserFiles" / relative, assetsRoot / relative}) {
        std::error_code ec;
        if (fs::is_regular_file(candidate, ec))
            return candidate;
    }
    return std::nullopt;
}

// Compares whole entries, not parts of them. For "a, Poseidon" the first comma is at 1 and gives
// "a"; the next search finds none, is cut to the length 11 and gives "Poseidon" without its space,
// which matches. "poseidon-extras" would not.
bool packageListIncludesPoseidon(const std::string& packagesCSV) {
    size_t start = 0;
    while (start <= packagesCSV.size()) {
        const size_t comma = std::min(packagesCSV.find(',', start), packagesCSV.size());
        std::string entry;
        for (size_t i = start; i < comma; ++i)
            if (!std::isspace(static_cast<unsigned char>(packagesCSV[i])))
                entry += packagesCSV[i];
        if (lowercasedText(entry) == "poseidon")
            return true;
        // Steps past the comma. After the last entry this is size + 1, which ends the loop;
        // without the + 1 the same comma would be found again for ever.
        start = comma + 1;
    }
    return false;
}

namespace StepGates {

bool always(const FullBuildContext&) {
    return true;
}

bool hasFatRoot(const FullBuildContext& context) {
    return context.hasFatRoot;
}

bool classicModules(const FullBuildContext& context) {
    return isClassic(context) && context.effectiveADFDir.has_value();
}

bool assetsOverlay(const FullBuildContext& context) {
    std::error_code ec;
    return fs::exists(context.assetsRoot / "AmigaFiles" / "System", ec);
}

// The gate is the count narrowed to a known version, so a step that runs has also been counted.
// With an ADF folder on a classic target, "3.2" passes both, "3.1" fails both, and an undetected
// version passes the count only.
bool hdStartupSequence(const FullBuildContext& context) {
    return hdStartupSequenceCount(context) && workbenchIs32Or39(context);
}

bool hdStartupSequenceCount(const FullBuildContext& context) {
    if (!(isClassic(context) || isEmulator(context)) || !context.effectiveADFDir)
        return false;
    // An undetected version counts as possible, because the total may be asked for before the
    // version is known.
    return !context.detectedWBVersion || workbenchIs32Or39(context);
}

// Holds for any card whose name begins with "PCMCIA"; with no card set the text is empty and the
// prefix test fails.
bool cardPatch(const FullBuildContext& context) {
    return isClassic(context) && settingsOf(context).classicMachine == "A1200" &&
           text(settingsOf(context).classicNetworkCard).starts_with("PCMCIA");
}

bool injectScriptOverlays(const FullBuildContext& context) {
    return isDirectory(context.assetsRoot / "AmigaFiles" / "System" / "S");
}

// The ACA boards and "68080" must be spelled exactly as listed. Any other name, such as "68020",
// leaves the step out.
bool accelerator(const FullBuildContext& context) {
    if (!isClassic(context) || !settingsOf(context).classicAccelerator)
        return false;
    const std::string& name = *settingsOf(context).classicAccelerator;
    const std::string lower = lowercasedText(name);
    if (lower == "68030" || lower == "68040" || lower == "68060")
        return true;
    return name == "ACA1221" || name == "ACA1232" || name == "ACA1233n" || name == "ACA1234" ||
           name == "68080";
}

bool emulatorCPULibs(const FullBuildContext& context) {
    return isEmulator(context) && isUAEOrAmiberry(context);
}

// On a classic target a named graphics card is required; on the others it is enough that an
// emulator profile is set, whichever it is. Without a screen mode neither is enough.
bool p96Install(const FullBuildContext& context) {
    const bool wanted = isClassic(context) ? namesCard(settingsOf(context).classicRTGCard)
                                           : settingsOf(context).emulatorProfile.has_value();
    return wanted && hasScreenMode(context);
}

bool pvision(const FullBuildContext& context) {
    return rtgCardIs(context, "PVision");
}

bool va2000(const FullBuildContext& context) {
    return rtgCardIs(context, "VA2000");
}

// Has a second way in besides the card: the settings' own big-box test, which is asked whatever
// the classic card is.
bool zz9000(const FullBuildContext& context) {
    return rtgCardIs(context, "ZZ9000") || settingsOf(context).isBigMigWithScreenMode();
}

bool vampireSAGA(const FullBuildContext& context) {
    return rtgCardIs(context, "VampireSAGA");
}

bool screenModePrefs(const FullBuildContext& context) {
    return hasScreenMode(context) && !settingsOf(context).wbDepthHex.empty();
}

bool rtgFinalize(const FullBuildContext& context) {
    return isUAEOrAmiberry(context) && hasScreenMode(context);
}

// Unlike p96Install, this never holds off a classic target, even when a profile and a screen mode
// are set.
bool classicRTGScreenMode(const FullBuildContext& context) {
    return isClassic(context) && namesCard(settingsOf(context).classicRTGCard) && hasScreenMode(context);
}

bool misterRTG(const FullBuildContext& context) {
    return profileIs(context, EmulatorProfile::mister) && hasScreenMode(context);
}

bool misterNetwork(const FullBuildContext& context) {
    return isEmulator(context) && profileIs(context, EmulatorProfile::mister) &&
           settingsOf(context).networkStackValue != "none";
}

bool transferDrawer(const FullBuildContext& context) {
    return isDirectory(settingsOf(context).transferDirPath);
}

// The same as cfCardDevice with one case more: a FAT root is enough by itself, whatever the target
// or machine.
bool fat95(const FullBuildContext& context) {
    return context.hasFatRoot || target(context) == TargetPlatform::pistorm || isA600OrA1200(context);
}

bool cfCardDevice(const FullBuildContext& context) {
    return target(context) == TargetPlatform::pistorm || isA600OrA1200(context);
}

bool vampireSagaSD(const FullBuildContext& context) {
    return context.settings.isVampireTarget() && settingsOf(context).vampireSDAutoMount;
}

bool vampireTarget(const FullBuildContext& context) {
    return context.settings.isVampireTarget();
}

bool vampireApolloTools(const FullBuildContext& context) {
    return context.settings.isVampireTarget() && settingsOf(context).vampireApolloTools;
}

bool imp3CommunityTools(const FullBuildContext& context) {
    return settingsOf(context).imp3CommunityTools;
}

bool aminetPackages(const FullBuildContext& context) {
    return isDirectory(settingsOf(context).packagesStagingDirPath);
}

bool amelinium(const FullBuildContext& context) {
    return context.isPackageSelected("amelinium");
}

// The target is checked first, so the package list is searched only where the games can go. One
// resolved package whose id is in the catalogue, in any case, is enough.
bool scummvmGames(const FullBuildContext& context) {
    const bool fits =
        isClassic(context) || context.hasFatRoot || (isEmulator(context) && isUAEOrAmiberry(context));
    if (!fits)
        return false;
    const auto& games = PackageInstallCatalog::scummvmGameIDs();
    return std::any_of(settingsOf(context).resolvedPackages.begin(),
                       settingsOf(context).resolvedPackages.end(), [&](const ResolvedPackage& package) {
                           const std::string id = lowercasedText(package.id);
                           return std::any_of(games.begin(), games.end(), [&](const std::string& game) {
                               return lowercasedText(game) == id;
                           });
                       });
}

bool whdloadGames(const FullBuildContext& context) {
    return isDirectory(settingsOf(context).whdGamesDirPath);
}

// Either source will do: one of three archive names in the staging folder, or a Kickstart folder
// in the settings. The latter is only checked for being set, not for existing on disk.
bool whdload(const FullBuildContext& context) {
    return stagingHolds(context, {"whdload_usr.lha", "whdload-user.lha", "whdload.lha"}) ||
           settingsOf(context).whdloadKickstartsDirPath.has_value();
}

bool releaseVideoCoreCard(const FullBuildContext& context) {
    return context.hasFatRoot && context.emu68BundleIsV2 && context.emu68ReleaseTag.has_value();
}

bool dopusToolType(const FullBuildContext& context) {
    return stagingHolds(context, {"dopus414jrbin.lha", "dopus416jrbin.lha"});
}

bool misterShare(const FullBuildContext& context) {
    return profileIs(context, EmulatorProfile::mister) && settingsOf(context).misterSharedFolderEnabled;
}

bool misterWheel(const FullBuildContext& context) {
    return profileIs(context, EmulatorProfile::mister) && settingsOf(context).misterMouseWheelEnabled;
}

// Matches by the start of the name and ".lha", not by full names as stagingHolds does, so archives
// with a version in their name are found: "AmiSSL-5.lha" counts, "amissl.txt" does not.
bool ibrowseAmiSSL(const FullBuildContext& context) {
    const auto names = stagedNames(context);
    return std::any_of(names.begin(), names.end(), [](const std::string& name) {
        return (name.starts_with("ibrowse") || name.starts_with("amissl")) && name.ends_with(".lha");
    });
}

// Needs both the option and the file; the option alone leaves the step out when neither asset
// location holds it.
bool bundraInstall(const FullBuildContext& context) {
    return settingsOf(context).installBundra &&
           userSuppliedAsset(context.assetsRoot, "AmigaFiles/PkgManager/bundra").has_value();
}

bool wbDock(const FullBuildContext& context) {
    return stagingHolds(context, {"wbdock2.lha"});
}

bool newMeter(const FullBuildContext& context) {
    return isClassic(context) || isEmulator(context) || context.hasFatRoot;
}

// Never on a classic target; elsewhere a FAT root or a screen mode is enough.
bool iprefsRelocate(const FullBuildContext& context) {
    return !isClassic(context) && (context.hasFatRoot || hasScreenMode(context));
}

bool a314(const FullBuildContext& context) {
    return isClassic(context) && settingsOf(context).classicNetworkCard == "A314-CP";
}

// "A314-CP" also passes namesCard, so it has to be excluded by name here. That keeps this gate and
// a314 from both holding in one build.
bool classicNICDriver(const FullBuildContext& context) {
    return isClassic(context) && namesCard(settingsOf(context).classicNetworkCard) &&
           settingsOf(context).classicNetworkCard != "A314-CP";
}

bool roadshow(const FullBuildContext& context) {
    return settingsOf(context).networkStackValue == "roadshow" && (isClassic(context) || context.hasFatRoot);
}

bool diz2ur(const FullBuildContext& context) {
    return context.isPackageSelected("diz2ur");
}

bool rovikAutostart(const FullBuildContext& context) {
    return settingsOf(context).rovikAutostart && context.isPackageSelected("rovik");
}

// A PiStorm target needs Roadshow; a classic one needs Roadshow and a named network card. The uae
// and amiberry profiles need no stack setting at all, and mister accepts any stack but "none".
bool clockSync(const FullBuildContext& context) {
    const auto& settings = settingsOf(context);
    if (!settings.syncClock)
        return false;
    const bool roadshowStack = settings.networkStackValue == "roadshow";
    return (target(context) == TargetPlatform::pistorm && roadshowStack) ||
           (isClassic(context) && roadshowStack && namesCard(settings.classicNetworkCard)) ||
           isUAEOrAmiberry(context) ||
           (profileIs(context, EmulatorProfile::mister) && settings.networkStackValue != "none");
}

// Tests only that an archive path is set; whether the file is there is not looked at.
bool usbDriverInstall(const FullBuildContext& context) {
    return isClassic(context) && !text(settingsOf(context).usbDriverArchivePath).empty();
}

bool usbXHCIDriver(const FullBuildContext& context) {
    return context.hasFatRoot && poseidonListed(context);
}

bool freewayCPDriver(const FullBuildContext& context) {
    return isClassic(context) && settingsOf(context).classicUSBCard == "FreeWay-CP";
}

// Wider than usbXHCIDriver, which needs a FAT root: a classic target with Poseidon in its package
// list gets the configuration too.
bool poseidonConfig(const FullBuildContext& context) {
    return (isClassic(context) || context.hasFatRoot) && poseidonListed(context);
}

// Differs from hdStartupSequence in asking for no ADF folder. Its count likewise lets an
// undetected version through while the gate does not.
bool bootStartupSequenceSanity(const FullBuildContext& context) {
    return (isClassic(context) || isEmulator(context)) && workbenchIs32Or39(context);
}

bool bootStartupSequenceSanityCount(const FullBuildContext& context) {
    if (!(isClassic(context) || isEmulator(context)))
        return false;
    return !context.detectedWBVersion || workbenchIs32Or39(context);
}

} // namespace StepGates

} // namespace BuildKit
